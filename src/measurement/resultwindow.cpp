/*
 * Builds a result dialog from a ResultView and shows it. From top to bottom, the constructor lays
 * out a title bar, a grid of part rates followed by the method's percentages, the verdict line, an
 * optional note and the two answer buttons. The Vysl_10 kind adds a header row and a second rate
 * column. Each button stores 1 or 2 through finishWith and ends exec. StationResultWindows runs a
 * window modally and maps its answer to 1 or 2; a stored row becomes a view through
 * storedResultView, which refuses a method without a plan.
 */
#include "resultwindow.h"

#include "core/numbers.h"

#include <QEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include "verdict/evaluation.h"
#include "measurement/methodplan.h"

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

QLabel *label(QWidget *parent, const QString &name, const QString &text, double points,
              bool bold, Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setFont(serif(points, bold));
    l->setAlignment(align);
    return l;
}

// Superscript markup, rendered because unit() forces rich text.
const char *kRateUnit = "[ s<sup>-1</sup> ]";

// The boxes show a rate or a percentage (or "?" / "-") with the operator's decimal separator.
QLabel *rateBox(QWidget *parent, const QString &name, const QString &number)
{
    const QString text = withSystemSeparator(number);
    QLabel *l = label(parent, name, text, 12, true, Qt::AlignRight | Qt::AlignVCenter);
    l->setStyleSheet(QStringLiteral(
        "QLabel { background: white; color: black; border: 1px solid rgb(128,128,128);"
        " padding: 1px 6px; }"));
    // The minimum width keeps short texts such as "?" in a box as wide as the longer ones.
    l->setMinimumWidth(110);
    // The accessible name carries the shown text, so the value can be read without the pixels.
    l->setAccessibleName(text);
    return l;
}

// Same as rateBox, but white on green and larger, for the method's percentages.
QLabel *percentBox(QWidget *parent, const QString &name, const QString &number)
{
    const QString text = withSystemSeparator(number);
    QLabel *l = label(parent, name, text, 13.5, true, Qt::AlignRight | Qt::AlignVCenter);
    l->setStyleSheet(QStringLiteral(
        "QLabel { background: rgb(0,128,0); color: white; border: 1px solid rgb(0,64,0);"
        " padding: 1px 6px; }"));
    l->setMinimumWidth(110);
    l->setAccessibleName(text);
    return l;
}

QLabel *unit(QWidget *parent, const QString &name, const QString &richText)
{
    QLabel *l = label(parent, name, richText, 12, true);
    // Rich text is forced so that the <sup> in kRateUnit is rendered rather than left to Qt's
    // guess; "[%]" goes through the same path.
    l->setTextFormat(Qt::RichText);
    return l;
}

QPushButton *answerButton(QWidget *parent, const QString &name, const QString &caption)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setAccessibleName(caption);
    b->setFont(serif(14.25, true));
    b->setMinimumHeight(48);
    b->setStyleSheet(QStringLiteral(
        "QPushButton { background: qlineargradient(x1:0,y1:0,x2:0,y2:1, stop:0 rgb(240,255,240),"
        " stop:1 rgb(160,224,160)); border: 2px solid rgb(0,128,0); border-radius: 8px;"
        " padding: 4px 16px; color: black; }"
        "QPushButton:pressed { background: rgb(128,255,128); }"
        "QPushButton:disabled { color: rgb(128,128,128); border-color: rgb(160,160,160); }"));
    return b;
}

}  // namespace

// Integer division: Vysl is 8895 / 15 = 593 by 5640 / 15 = 376 px, and every other kind is 593 by
// 6480 / 15 = 432 px.
QSize ResultWindow::windowSize(ResultWindowKind kind)
{
    return kind == ResultWindowKind::Vysl ? QSize(8895 / 15, 5640 / 15)
                                          : QSize(8895 / 15, 6480 / 15);
}

ResultWindow::ResultWindow(const ResultView &view, QWidget *parent) : QDialog(parent)
{
    setObjectName(resultWindowName(view.kind));
    // Frameless, so there is no system title bar. The title label takes over the dragging through
    // eventFilter.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setModal(true);
    setWindowTitle(view.title);
    setAccessibleName(view.title);
    setFixedSize(windowSize(view.kind));
    // "tessaly--ResultWindow" is Qt's style-sheet form of the namespaced class.
    // WA_StyledBackground makes the dialog itself paint this background and border.
    setStyleSheet(QStringLiteral(
        "tessaly--ResultWindow { background: rgb(192,255,192);"
        " border: 5px solid rgb(128,128,128); }"
        "QLabel { color: black; }"));
    setAttribute(Qt::WA_StyledBackground, true);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(5, 5, 5, 8);
    outer->setSpacing(4);

    title_ = label(this, QStringLiteral("Label_title"), view.title, 13.5, true, Qt::AlignCenter);
    title_->setStyleSheet(
        QStringLiteral("QLabel { background: rgb(0,192,0); color: white; padding: 4px; }"));
    // Lets a press on the title start a window move (see eventFilter).
    title_->installEventFilter(this);
    outer->addWidget(title_);

    auto *grid = new QGridLayout;
    grid->setContentsMargins(14, 6, 14, 2);
    grid->setHorizontalSpacing(10);
    // Vysl gets 10 px between rows; the taller kinds get 6 px.
    grid->setVerticalSpacing(view.kind == ResultWindowKind::Vysl ? 10 : 6);
    // Column 0 takes all spare width, so the captions spread while the boxes and units keep to the
    // right.
    grid->setColumnStretch(0, 1);
    int row = 0;

    // Only Vysl_10 has the two-column table. Vysl_67 is laid out like Vysl apart from its size and
    // row spacing.
    const bool table = view.kind == ResultWindowKind::Vysl_10;
    if (table) {
        grid->addWidget(label(this, QStringLiteral("header_left"), view.leftHeader, 12, true,
                              Qt::AlignCenter),
                        row, 1);
        grid->addWidget(label(this, QStringLiteral("header_right"), view.rightHeader, 12, true,
                              Qt::AlignCenter),
                        row, 2);
        ++row;
    }
    // A hidden part keeps its place, so rows and object names (caption_part1, value_part1, ...)
    // follow the position in view.parts, not the count of visible lines.
    for (int i = 0; i < view.parts.size(); ++i, ++row) {
        const ResultLine &line = view.parts[i];
        const QString n = QString::number(i + 1);
        QLabel *cap = label(this, QStringLiteral("caption_part") + n, line.caption, 12, true);
        QLabel *val = rateBox(this, QStringLiteral("value_part") + n, line.value);
        grid->addWidget(cap, row, 0);
        grid->addWidget(val, row, 1);
        int unitColumn = 2;
        if (table) {
            // rightColumn may be shorter than parts; a missing entry gets an empty string, and its
            // box is still created.
            const QString right = i < view.rightColumn.size() ? view.rightColumn[i] : QString();
            grid->addWidget(rateBox(this, QStringLiteral("value_right") + n, right), row, 2);
            // In the table the unit moves one column right, after the second box.
            unitColumn = 3;
        }
        QLabel *un = unit(this, QStringLiteral("unit_part") + n, u(kRateUnit));
        grid->addWidget(un, row, unitColumn);
        for (QWidget *w : {static_cast<QWidget *>(cap), static_cast<QWidget *>(val),
                           static_cast<QWidget *>(un)})
            w->setVisible(line.visible);
    }
    // A little air between the rates and the percentages.
    grid->setRowMinimumHeight(row++, table ? 4 : 8);
    // The first result line is the main one and gets a 13.5 pt caption. In the table the
    // percentages sit under the right column (2), otherwise beside the captions (1).
    for (int i = 0; i < view.results.size(); ++i, ++row) {
        const ResultLine &line = view.results[i];
        const QString n = QString::number(i + 1);
        QLabel *cap = label(this, QStringLiteral("caption_result") + n, line.caption,
                            i == 0 ? 13.5 : 12, true);
        // The main result carries its expanded uncertainty where the counts are known.
        const bool withU = i == 0 && !view.uncertainty.isEmpty() && line.value != u("?");
        // The uncertainty is joined to the value before withSystemSeparator, so both numbers get
        // the same separator. For example, "98.5" with "0.4" becomes "98.5 ± 0.4".
        QLabel *val = percentBox(this, QStringLiteral("value_result") + n,
                                 withU ? line.value + u(" ± ") + view.uncertainty : line.value);
        QLabel *un = unit(this, QStringLiteral("unit_result") + n, QStringLiteral("[%]"));
        grid->addWidget(cap, row, 0);
        grid->addWidget(val, row, table ? 2 : 1);
        grid->addWidget(un, row, table ? 3 : 2);
        cap->setVisible(line.visible);
        val->setVisible(line.visible);
        un->setVisible(line.visible);
        // Only the table wraps captions, since there they share the row with two boxes.
        cap->setWordWrap(table);
    }
    outer->addLayout(grid);
    // The stretch pushes the verdict, note and buttons to the bottom of the fixed-size window.
    outer->addStretch(1);

    auto *verdict = label(this, QStringLiteral("verdict"), verdictText(view.verdict), 16, true,
                          Qt::AlignCenter);
    const QColor bg = verdictBackground(view.verdict), fg = verdictForeground(view.verdict);
    verdict->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; padding: 6px;"
                                          " border: 1px solid rgb(0,64,0); }")
                               .arg(bg.name(), fg.name()));
    verdict->setAccessibleName(verdict->text());
    auto *verdictRow = new QHBoxLayout;
    verdictRow->setContentsMargins(14, 0, 14, 0);
    verdictRow->addWidget(verdict);
    outer->addLayout(verdictRow);
    // The note line exists only when the view carries a note, and is shown in dark red.
    if (!view.note.isEmpty()) {
        auto *note = label(this, QStringLiteral("note"), view.note, 11, true, Qt::AlignCenter);
        note->setWordWrap(true);
        note->setStyleSheet(QStringLiteral("QLabel { color: rgb(128,0,0); }"));
        note->setAccessibleName(view.note);
        note->setContentsMargins(14, 0, 14, 0);
        outer->addWidget(note);
    }

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(14, 6, 14, 0);
    auto *ok = answerButton(this, QStringLiteral("tla1"), QStringLiteral("Ok"));
    auto *repeat = answerButton(this, QStringLiteral("tla2"), u("Opakovat měření"));
    // A view with repeatEnabled false (a stored result shown again) leaves only Ok to answer.
    repeat->setEnabled(view.repeatEnabled);
    buttons->addWidget(ok, 1);
    buttons->addSpacing(40);
    buttons->addWidget(repeat, 1);
    outer->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, [this] { finishWith(1); });
    connect(repeat, &QPushButton::clicked, this, [this] { finishWith(2); });
    // Ok is the default button, so Enter in the dialog answers 1.
    ok->setDefault(true);

    // Centred on the screen.
    if (QScreen *screen = parent && parent->screen() ? parent->screen()
                                                      : QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - rect().center());
    }
}

// answer_ is set before done(), so that once exec returns the caller can read it through answer().
void ResultWindow::finishWith(int answer)
{
    answer_ = answer;
    done(answer);
}

bool ResultWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Only a left press on the title, with a native window present, hands the drag to the window
    // system; the press is then consumed. Every other event goes on to QDialog.
    if (watched == title_ && event->type() == QEvent::MouseButtonPress) {
        auto *me = static_cast<QMouseEvent *>(event);
        if (me->button() == Qt::LeftButton && windowHandle()) {
            windowHandle()->startSystemMove();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

StationResultWindows::StationResultWindows(const MethodTable &methods, QWidget *parent)
    : methods_(methods), parent_(parent)
{
}

int StationResultWindows::showResultWindow(const ResultView &view)
{
    // A window built on the stack for each call, so every showing starts with answer_ at 0.
    ResultWindow w(view, parent_);
    w.exec();
    // Closing the window any other way (there is no other way on the station) counts as "Ok".
    return w.answer() == 2 ? 2 : 1;
}

void StationResultWindows::showStoredResult(const ResultRecord &result,
                                            const ReleasedVerdict &verdict)
{
    ResultView view;
    // For a method without a plan nothing is shown.
    if (storedResultView(result, verdict, methods_, view))
        showResultWindow(view);
}

bool storedResultView(const ResultRecord &result, const ReleasedVerdict &verdict,
                      const MethodTable &methods, ResultView &view)
{
    // A method outside the plans returns false and leaves view as it was.
    if (!planForMethod(result.metoda))
        return false;
    // Built from the released verdict passed in and the row's stored rates, in Stored mode, with
    // the kit name from the row and the method name from the table ("?" when the table has no name
    // for it).
    view = composeResultView(evaluationOf(result.metoda, verdict), ratesOf(result),
                             EvaluationMode::Stored, result.nazevKitu,
                             methodNameOrUnknown(methods, result.metoda));
    return true;
}

}  // namespace tessaly
