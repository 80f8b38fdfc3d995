/*
 * Builds and runs the MCA information window: a read-only log, seven buttons, two input-resistance
 * options and three scroll bars that edit the station's instrument settings directly. open() first
 * brings the settings into the bars' ranges through infoScalesFor, then sets the bars with their
 * signals blocked and shows the window. After that, each bar move writes into station_.settings
 * through scrollBarMoved. The buttons send commands through the McaLink and append the exchange
 * that station_.link records to the log. logRaw_ keeps the log with its original CR and CR LF line
 * ends, while the widget shows it with LF only.
 */
#include "mcainfowindow.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "core/dialogs.h"
#include "ui/dialogwindow.h"
#include "core/numbers.h"
#include "frm_port.h"
#include "mcalink.h"
#include "mcaprotocol.h"

namespace tessaly {

namespace {
constexpr int kCurrentMin = 100, kCurrentMax = 25000;
constexpr int kGainMin = 5, kGainMax = 1000;
constexpr int kLldMin = 0, kLldMax = 1023;
}  // namespace

// Changes the settings in place as well as returning positions, so the caller sees the corrected
// values. Example: minCurrent 0 is raised to 100, halved to 50, lifted to the scale start 100, and
// written back as 200 nA. Gain 250 is raised to 500 and gives position 5. Gain 1234 gives 12.34,
// rounds to 12 and is written back as 1200.
InfoScales infoScalesFor(InstrumentSettings &s)
{
    InfoScales r;
    QStringList notes;

    if (s.minCurrent < 100)
        s.minCurrent = 100;
    double current = double(roundHalfEven(double(s.minCurrent) / 2.0));
    // Example: minCurrent 60000 gives 30000, so the note reports 50000 nA and the bar stands at
    // 25000.
    if (current > kCurrentMax) {
        notes << QStringLiteral("minimální proud VN %1 nA je nad rozsahem stupnice, nastaveno "
                                "%2 nA.")
                     .arg(formatGeneral(s.minCurrent))
                     .arg(2 * kCurrentMax);
        current = kCurrentMax;
    }
    r.current = int(std::max<double>(current, kCurrentMin));

    if (s.gain < 500)
        s.gain = 500;
    double gain = double(roundHalfEven(double(s.gain) / 100.0));
    if (gain > kGainMax) {
        notes << QStringLiteral("zesílení %1 je nad rozsahem stupnice, nastaveno %2.")
                     .arg(formatGeneral(s.gain))
                     .arg(kGainMax * 100);
        gain = kGainMax;
    }
    r.gain = int(std::max<double>(gain, kGainMin));

    // A negative threshold becomes 1, not 0; the scale's lower clamp is then never reached.
    if (s.lld < 0)
        s.lld = 1;
    int lld = s.lld;
    if (lld > kLldMax) {
        notes << QStringLiteral("LLD %1 je nad rozsahem stupnice, nastaveno %2.")
                     .arg(s.lld)
                     .arg(kLldMax);
        lld = kLldMax;
    }
    r.lld = std::max(lld, kLldMin);

    // The write-back makes the settings equal to what the positions give, so a later
    // scrollBarMoved reproduces the same values.
    s.minCurrent = float(2 * r.current);
    s.gain = float(100 * r.gain);
    s.lld = std::int16_t(r.lld);
    if (!notes.isEmpty())
        r.warning = QStringLiteral("Pozor : ") + notes.join(u' ');
    return r;
}

QString currentLabelText(int position)
{
    // Position 100 reads "200", the current in nA.
    return QString::number(2 * position);
}

QString gainLabelText(int position)
{
    // Shows position / 10 while the settings hold 100 × position, so position 5 (gain 500) reads
    // 0.5 to three decimals.
    return formatFixed(position / 10.0, 3);
}

QString lldLabelText(int position)
{
    return format0(position);
}

QString exchangeLogEntry(const LinkState &link)
{
    // The entry uses CR LF separators; appendLog turns them into plain line ends for display only.
    return QStringLiteral("\r\n") + link.exchangeLabel() + QStringLiteral("\r\n")
           + link.lastCommandFrame() + QStringLiteral("\r\n") + link.replyBuffer();
}

McaInfoWindow::McaInfoWindow(Station &station, McaLink &link, QWidget *parent)
    : QWidget(parent, Qt::Window), station_(station), link_(link)
{
    setObjectName(QStringLiteral("Form_info"));
    setWindowTitle(QStringLiteral("Info HW"));
    setAccessibleName(QStringLiteral("Info HW"));
    prepareDialogWindow(this, false);
    resize(11640 / 15, 8055 / 15);  // 776 x 537
    setAutoFillBackground(true);

    auto *title = new TitleLabel(QStringLiteral("Informace of MCA"), this);

    log_ = new QPlainTextEdit(this);
    log_->setObjectName(QStringLiteral("Text1"));
    log_->setAccessibleName(QStringLiteral("Záznam komunikace s MCA"));
    log_->setReadOnly(true);
    log_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    log_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: black; color: rgb(0, 255, 0); "
                                       "font-family: monospace; }"));

    // The index order matters: button(i) and the connections below use it, and button 0 (Ok) is
    // placed last, under the stretch.
    static const char *const captions[7] = {"&Ok",       "DEMO ON",   "DEMO OFF", "HW info",
                                            "Smazat TEXT", "HW nastav", "RS232"};
    for (int i = 0; i < 7; ++i) {
        buttons_[i] = new QPushButton(QString::fromUtf8(captions[i]), this);
        buttons_[i]->setObjectName(QStringLiteral("Command1_%1").arg(i));
        buttons_[i]->setMinimumSize(130, 36);
    }
    // Ok is the default button, so Enter in the window closes it.
    buttons_[0]->setDefault(true);
    connect(buttons_[0], &QPushButton::clicked, this, &QWidget::close);
    connect(buttons_[1], &QPushButton::clicked, this, [this] { demoOn(); });
    connect(buttons_[2], &QPushButton::clicked, this, [this] { demoOff(); });
    connect(buttons_[3], &QPushButton::clicked, this, [this] { hardwareInfo(); });
    connect(buttons_[4], &QPushButton::clicked, this, [this] { clearLog(); });
    connect(buttons_[5], &QPushButton::clicked, this, [this] { sendSettings(); });
    connect(buttons_[6], &QPushButton::clicked, this, [this] { serialSettings(); });

    auto *resistance = new QGroupBox(QStringLiteral("Vstupní odpor"), this);
    auto *resLayout = new QVBoxLayout(resistance);
    static const char *const optionCaptions[2] = {"10kOhm", "50Ohm"};
    for (int i = 0; i < 2; ++i) {
        options_[i] = new QRadioButton(QString::fromUtf8(optionCaptions[i]), resistance);
        options_[i]->setObjectName(QStringLiteral("Option1_%1").arg(i));
        resLayout->addWidget(options_[i]);
        connect(options_[i], &QRadioButton::clicked, this, [this, i] { chooseInputResistance(i); });
    }
    options_[0]->setChecked(true);

    // Scroll bars: minimum HV current, gain, lower threshold.
    struct Bar {
        const char *label;
        int min, max, single, page, initial;
        QString value;
    } bars[4] = {{},
                 {"MIN proud VN [nA]", kCurrentMin, kCurrentMax, 10, 1000, 100, "100"},
                 {"Zesílení", kGainMin, kGainMax, 1, 10, 5, "0.5"},
                 {"LLD", kLldMin, kLldMax, 1, 10, 5, "0"}};
    auto *scales = new QGridLayout;
    for (int i = 1; i <= 3; ++i) {
        const Bar &b = bars[i];
        auto *name = new QLabel(QString::fromUtf8(b.label), this);
        bars_[i] = new QScrollBar(Qt::Horizontal, this);
        bars_[i]->setObjectName(QStringLiteral("HScroll%1").arg(i));
        bars_[i]->setAccessibleName(QString::fromUtf8(b.label));
        bars_[i]->setRange(b.min, b.max);
        bars_[i]->setSingleStep(b.single);
        bars_[i]->setPageStep(b.page);
        bars_[i]->setValue(b.initial);
        bars_[i]->setMinimumHeight(26);
        values_[i] = new QLabel(b.value, this);
        values_[i]->setObjectName(QStringLiteral("LabelV%1").arg(i));
        values_[i]->setMinimumWidth(70);
        values_[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        scales->addWidget(name, i - 1, 0);
        scales->addWidget(bars_[i], i - 1, 1);
        scales->addWidget(values_[i], i - 1, 2);
        connect(bars_[i], &QScrollBar::valueChanged, this,
                [this, i](int position) { scrollBarMoved(i, position); });
    }
    scales->setColumnStretch(1, 1);

    auto *right = new QVBoxLayout;
    for (int i = 1; i < 7; ++i)
        right->addWidget(buttons_[i]);
    right->addWidget(resistance);
    right->addStretch();
    right->addWidget(buttons_[0]);

    auto *middle = new QHBoxLayout;
    middle->addWidget(log_, 1);
    middle->addLayout(right);

    auto *body = new QVBoxLayout;
    body->setContentsMargins(12, 8, 12, 12);
    body->addLayout(middle, 1);
    body->addLayout(scales);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(title);
    outer->addLayout(body, 1);
}

void McaInfoWindow::open()
{
    const InfoScales s = infoScalesFor(station_.settings);
    // Positions first, then labels; the settings already hold what the positions give.
    const QSignalBlocker b1(bars_[1]), b2(bars_[2]), b3(bars_[3]);
    bars_[1]->setValue(s.current);
    bars_[2]->setValue(s.gain);
    bars_[3]->setValue(s.lld);
    values_[1]->setText(currentLabelText(s.current));
    values_[2]->setText(gainLabelText(s.gain));
    values_[3]->setText(lldLabelText(s.lld));
    centreWindow(this, parentWidget());
    show();
    raise();
    activateWindow();
    // The warning comes after show() so its message box appears over the window that has already
    // been corrected.
    if (!s.warning.isEmpty())
        link_.dialogs().messageBox(MessageIcon::None, s.warning);
}

// The inverse of infoScalesFor's mapping. It writes the station settings on every move, so they
// take effect without any Ok. An unknown index changes nothing.
void McaInfoWindow::scrollBarMoved(int index, int position)
{
    switch (index) {
    case 1:
        station_.settings.minCurrent = float(2 * position);
        values_[1]->setText(currentLabelText(position));
        break;
    case 2:
        station_.settings.gain = float(100 * position);
        values_[2]->setText(gainLabelText(position));
        break;
    case 3:
        station_.settings.lld = std::int16_t(position);
        values_[3]->setText(lldLabelText(position));
        break;
    default:
        break;
    }
}

// The whole text is rebuilt and reset on each append, which scrolls the view to the end.
void McaInfoWindow::appendLog(const QString &text)
{
    logRaw_ += text;
    QString shown = logRaw_;
    // CR LF must be replaced before lone CR; in the other order each CR LF would become two line
    // ends.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(u'\r', u'\n');
    log_->setPlainText(shown);
    log_->moveCursor(QTextCursor::End);
    log_->ensureCursorVisible();
}

QString McaInfoWindow::logText() const
{
    return logRaw_;
}

void McaInfoWindow::clearLog()
{
    logRaw_.clear();
    log_->clear();
}

// On failure the window closes before the error box appears, and the failed exchange is not
// logged.
void McaInfoWindow::sendAndLog(const QString &command)
{
    if (!link_.sendMcaCommand(command)) {
        close();
        link_.dialogs().messageBox(MessageIcon::Error, QStringLiteral("Chyba komunikace !"));
        return;
    }
    appendLog(exchangeLogEntry(station_.link));
}

// Unlike sendAndLog, this keeps the window open and logs even after a failure. The logged reply is
// then whatever the link left in station_.link, such as "ERR".
void McaInfoWindow::sendSettings()
{
    if (!link_.sendMcaCommand(mcaSettingsCommand(station_.settings)))
        link_.dialogs().messageBox(MessageIcon::Error,
                                   QStringLiteral("POZOR, chyba při komunikaci s MCA !"));
    appendLog(exchangeLogEntry(station_.link));
}

// The window hides while the modal dialog runs and comes back raised afterwards. The log then gets
// the link's last exchange, which may be older than the dialog if the dialog sent nothing.
void McaInfoWindow::serialSettings()
{
    hide();
    if (portDialogRunner_) {
        portDialogRunner_();
    } else {
        PortDialog dialog(station_, link_, parentWidget());
        centreWindow(&dialog, parentWidget());
        dialog.exec();
    }
    show();
    raise();
    appendLog(exchangeLogEntry(station_.link));
}

// Option 1 ("50Ohm") sends R50R=1 and anything else sends R50R=0. The reply is not logged, and the
// radio button stays as clicked even when the send fails.
void McaInfoWindow::chooseInputResistance(int option)
{
    const QString command = option == 1 ? QStringLiteral("SN;R50R=1") : QStringLiteral("SN;R50R=0");
    if (!link_.sendMcaCommand(command))
        link_.dialogs().messageBox(MessageIcon::Error, QStringLiteral("Pozor, chyba komunikace !"));
}

// Indices outside the valid ranges return nullptr rather than reading past the arrays.
QPushButton *McaInfoWindow::button(int index) const
{
    return index >= 0 && index < 7 ? buttons_[index] : nullptr;
}

QRadioButton *McaInfoWindow::option(int index) const
{
    return index >= 0 && index < 2 ? options_[index] : nullptr;
}

QScrollBar *McaInfoWindow::scrollBar(int index) const
{
    return index >= 1 && index <= 3 ? bars_[index] : nullptr;
}

QLabel *McaInfoWindow::valueLabel(int index) const
{
    return index >= 1 && index <= 3 ? values_[index] : nullptr;
}

}  // namespace tessaly
