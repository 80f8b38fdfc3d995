/*
 * Builds the Mer_P panel from fixed-position labels, the measuring spectrum plot and two buttons
 * registered in the shared button array. It then creates the MeasurementSequence, which runs the
 * acquisition and writes back through the MeasuringDisplay methods here. showKit stores the kit's
 * texts in kit_, points the spectra at the kit's nuclide and redraws; the sequence reads kit_
 * through kitTexts(). The labels hold the shown state, which backgroundLine, timeLine and
 * countLine read back as text.
 */
#include "measuringpanel.h"

#include <QLabel>
#include <QPushButton>
#include <QTextDocumentFragment>

#include "ui/buttonarray.h"
#include "core/numbers.h"
#include "measurement/methodplan.h"
#include "spectrum/spectrumplot.h"

namespace tessaly {

namespace {

QString u(const char *s)
{
    return QString::fromUtf8(s);
}

QFont serif(double points, bool bold)
{
    QFont f(QStringLiteral("Liberation Serif"));
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

// Every panel label is bold serif on a transparent background, so the panel's green shows through
// behind the text.
QLabel *panelLabel(QWidget *parent, const char *name, const QRect &geometry, double points,
                   const QString &colour)
{
    auto *l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setGeometry(geometry);
    l->setFont(serif(points, true));
    l->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; }").arg(colour));
    return l;
}

const QString kBackgroundPrefix = QStringLiteral("N<sub>p</sub> [s<sup>-1</sup>] = ");

}  // namespace

MeasuringPanel::MeasuringPanel(Station &station, McaLink &link, Dialogs &dialogs,
                               ResultWindows &resultWindows, ResultStore &results,
                               ButtonArray &buttons, SequenceHooks hooks, QWidget *parent)
    : QWidget(parent), station_(station)
{
    setObjectName(QStringLiteral("Mer_P"));
    setAccessibleName(u("Měření kitu"));
    // Twips divided by 15 give the panel size in pixels: 10455 / 15 = 697 wide and 7455 / 15 = 497
    // high.
    setFixedSize(10455 / 15, 7455 / 15);
    // WA_StyledBackground lets the stylesheet paint this QWidget subclass; in the selector the
    // namespace separator is written as "--".
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("tessaly--MeasuringPanel { background: rgb(0,128,0); }"));

    const QString white = QStringLiteral("white");
    const QString yellow = QStringLiteral("rgb(255,255,128)");
    kitLabel_ = panelLabel(this, "Label_kit", {12, 8, 320, 36}, 17, yellow);
    methodLabel_ = panelLabel(this, "Label_method", {12, 48, 320, 28}, 13.5, white);
    nuclideLabel_ = panelLabel(this, "Label_nuclide", {12, 78, 320, 28}, 13.5, white);
    background_ = panelLabel(this, "Label_background", {12, 140, 320, 34}, 15, white);
    background_->setTextFormat(Qt::RichText);
    time_ = panelLabel(this, "Label_time", {12, 186, 320, 28}, 13.5, white);
    count_ = panelLabel(this, "Label_count", {12, 218, 320, 28}, 13.5, white);
    // Filled before the sequence exists, so backgroundLine() reads "Np [s-1] = 0.00" from the
    // start.
    setBackgroundValue(QStringLiteral("0.00"));
    time_->setText(u("Čas[s] = 0/0"));
    count_->setText(QStringLiteral("N [imp] = 0/0"));
    kitLabel_->setWordWrap(false);

    graf0_ = new SpectrumPlot(station, PlotKind::Measuring, this);
    graf0_->setGeometry(340, 10, 347, 345);

    const QString buttonStyle = QStringLiteral(
        "QPushButton { background: qlineargradient(x1:0,y1:0,x2:0,y2:1, stop:0 rgb(240,255,240),"
        " stop:1 rgb(150,220,150)); border: 2px solid rgb(0,64,0); border-radius: %1px;"
        " color: black; }"
        "QPushButton:pressed { background: rgb(128,255,128); }"
        "QPushButton:disabled { color: rgb(120,120,120); background: rgb(190,210,190); }");
    close_ = new QPushButton(u("Zavřít"), this);
    close_->setGeometry(12, 420, 160, 64);
    close_->setFont(serif(14.25, true));
    close_->setToolTip(u("Ukončení práce s přístrojem"));
    close_->setAccessibleName(close_->text());
    close_->setAccessibleDescription(close_->toolTip());
    // One style serves both buttons: radius 8 on the 160 x 64 Zavřít, and radius 62 on the 124 x
    // 124 Start, which makes Start round.
    close_->setStyleSheet(buttonStyle.arg(8));

    start_ = new QPushButton(QStringLiteral("Start"), this);
    start_->setGeometry(556, 366, 124, 124);
    start_->setFont(serif(20, true));
    start_->setToolTip(u("Start měření"));
    start_->setAccessibleName(start_->text());
    start_->setAccessibleDescription(start_->toolTip());
    start_->setStyleSheet(buttonStyle.arg(62));

    buttons.add(kCloseButton, close_);
    buttons.add(kStartButton, start_);

    // A stopped acquisition leaves the service panel ready to start: its "Start" (12) enabled,
    // its "Stop" (15) disabled, unless the shell wants more.
    if (!hooks.acquisitionStopped) {
        // QPointer becomes null when the button array is destroyed, so the stored lambda then
        // returns without touching it.
        QPointer<ButtonArray> array(&buttons);
        hooks.acquisitionStopped = [array] {
            if (!array)
                return;
            if (QAbstractButton *b = array->button(12))
                b->setEnabled(true);
            if (QAbstractButton *b = array->button(15))
                b->setEnabled(false);
        };
    }

    // Built last, with *this as its display, so every label and the plot exist when the sequence
    // is constructed; the hooks, including the default above, move into it.
    sequence_ = std::make_unique<MeasurementSequence>(station, link, dialogs, resultWindows,
                                                      results, *this, std::move(hooks));
}

MeasuringPanel::~MeasuringPanel() = default;

void MeasuringPanel::showKit(const KitRecord &kit)
{
    kit_ = MeasuringKitTexts{};
    // The kit and nuclide names carry a trailing space; a nuclide index at or past the nuclide
    // count shows as "?".
    kit_.kitName = kit.nazevKitu + u' ';
    kit_.method = kit.metoda;
    kit_.methodName = methodNameOrUnknown(station_.methodNames, kit.metoda);
    const int n = int(kit.nuklid);
    kit_.nuclideName = (n < station_.nuclides.size() ? station_.nuclides[n].name
                                                     : QStringLiteral("?")) +
                       u' ';
    kit_.cistota = formatGeneral(kit.cistota);
    kit_.necistota = formatGeneral(kit.necistota);
    kit_.par1 = formatGeneral(kit.par1);
    kit_.par2 = formatGeneral(kit.par2);
    // Set before the redraw, so the plot uses the window of the new kit's nuclide.
    station_.spectra.windowNuclide = n;

    kitLabel_->setText(kit_.kitName);
    methodLabel_->setText(kit_.methodName);
    nuclideLabel_->setText(kit_.nuclideName);
    graf0_->redraw();
}

void MeasuringPanel::start()
{
    sequence_->runMeasurementSequence();
}

void MeasuringPanel::closePanel()
{
    hide();
    // hide() comes first, so the panel is already hidden when the callback shows another panel.
    if (onClosed_)
        onClosed_();
}

QString MeasuringPanel::backgroundLine() const
{
    // The label holds HTML with sub and sup tags; its plain text is "Np [s-1] = value", which
    // matches the accessible name.
    return QTextDocumentFragment::fromHtml(background_->text()).toPlainText();
}

QString MeasuringPanel::timeLine() const
{
    return time_->text();
}

QString MeasuringPanel::countLine() const
{
    return count_->text();
}

void MeasuringPanel::redrawPlot()
{
    graf0_->redraw();
}

void MeasuringPanel::setBackgroundValue(const QString &value)
{
    backgroundValue_ = value;
    // The value is escaped because the label is rich text; a "<" in it would otherwise be read as
    // markup.
    background_->setText(kBackgroundPrefix + value.toHtmlEscaped());
    background_->setAccessibleName(QStringLiteral("Np [s-1] = ") + value);
}

void MeasuringPanel::setTimeLine(const QString &text)
{
    time_->setText(text);
}

void MeasuringPanel::setCountLine(const QString &text)
{
    count_->setText(text);
}

void MeasuringPanel::setPanelButtonsEnabled(bool enabled)
{
    // Both buttons are switched together.
    close_->setEnabled(enabled);
    start_->setEnabled(enabled);
}

bool MeasuringPanel::startEnabled() const
{
    return start_->isEnabled();
}

}  // namespace tessaly
