/*
 * Builds the repeated-measurement window and ties it to RepeatSeries. The constructor calls
 * buildLayout, which creates the table view over the series' own model, eight tool buttons with
 * painted icons, the digit fields laid over the blank runs of their labels, the nuclide list and
 * three status labels. It then connects the series' signals to the labels and the button states,
 * and finally calls load to fill the fields from the stored settings. A click goes through
 * onButton to a method of the series. Return, Esc and the title-bar close all go to doReturn,
 * where the series chooses to stay, hide or close. RepeatWindow holds the one dialog in a
 * QPointer, so exec reuses a hidden window.
 */
#include "repeatdialog.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QToolButton>

#include "ui/dialogwindow.h"
#include "core/numbers.h"
#include "core/platform.h"
#include "core/station.h"
#include "repeathost.h"

namespace tessaly {

namespace {

QString u(const char *text)
{
    return QString::fromUtf8(text);
}

// Icons of the window's buttons, drawn for the station: 40 x 40, dark blue on transparent.
QIcon drawIcon(int index)
{
    QPixmap pm(40, 40);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink(0x1F, 0x4E, 0x79);
    p.setPen(QPen(ink, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // The index follows the Button enum; an index with no case leaves a blank transparent 40 x 40
    // pixmap.
    switch (index) {
    case RepeatDialog::ReturnButton: {  // arrow back
        QPainterPath path;
        path.moveTo(32, 28);
        path.lineTo(32, 16);
        path.lineTo(10, 16);
        p.drawPath(path);
        p.drawLine(QPointF(10, 16), QPointF(17, 9));
        p.drawLine(QPointF(10, 16), QPointF(17, 23));
        break;
    }
    case RepeatDialog::StartButton: {  // play
        p.setBrush(QColor(0x2E, 0x8B, 0x57));
        p.setPen(Qt::NoPen);
        p.drawPolygon(QPolygonF({QPointF(12, 7), QPointF(33, 20), QPointF(12, 33)}));
        break;
    }
    case RepeatDialog::StopButton:  // square
        p.setBrush(QColor(0xC0, 0x20, 0x20));
        p.setPen(Qt::NoPen);
        p.drawRect(QRectF(10, 10, 20, 20));
        break;
    case RepeatDialog::SaveButton:  // disk
        p.drawRoundedRect(QRectF(8, 8, 24, 24), 3, 3);
        p.drawRect(QRectF(14, 8, 12, 8));
        p.drawRect(QRectF(13, 22, 14, 10));
        break;
    case RepeatDialog::ClearButton:  // cross over a table
        p.drawRect(QRectF(7, 9, 26, 22));
        p.drawLine(QPointF(7, 16), QPointF(33, 16));
        p.setPen(QPen(QColor(0xC0, 0x20, 0x20), 3.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(13, 19), QPointF(27, 33));
        p.drawLine(QPointF(27, 19), QPointF(13, 33));
        break;
    case RepeatDialog::InterruptButton:  // pause
        p.setBrush(ink);
        p.setPen(Qt::NoPen);
        p.drawRect(QRectF(11, 9, 6, 22));
        p.drawRect(QRectF(23, 9, 6, 22));
        break;
    case RepeatDialog::KeyboardButton:  // keyboard
        p.drawRoundedRect(QRectF(4, 11, 32, 19), 3, 3);
        p.setPen(QPen(ink, 2.5, Qt::SolidLine, Qt::RoundCap));
        for (int k = 0; k < 5; ++k)
            p.drawPoint(QPointF(10 + 5 * k, 17));
        for (int k = 0; k < 4; ++k)
            p.drawPoint(QPointF(12.5 + 5 * k, 21.5));
        p.drawLine(QPointF(13, 26), QPointF(27, 26));
        break;
    case RepeatDialog::LoadButton: {  // open folder
        QPainterPath path;
        path.moveTo(6, 31);
        path.lineTo(6, 10);
        path.lineTo(15, 10);
        path.lineTo(18, 13);
        path.lineTo(31, 13);
        path.lineTo(31, 18);
        p.drawPath(path);
        p.drawPolygon(QPolygonF({QPointF(6, 31), QPointF(11, 18), QPointF(35, 18),
                                 QPointF(30, 31)}));
        break;
    }
    default:
        break;
    }
    return QIcon(pm);
}

QString tooltipOf(int index)
{
    // These texts also serve as each button's accessible name and description; an unknown index
    // gives an empty string.
    switch (index) {
    case RepeatDialog::ReturnButton: return u("Návrat");
    case RepeatDialog::StartButton: return u("Start měření");
    case RepeatDialog::StopButton: return u("Stop měření");
    case RepeatDialog::SaveButton: return u("Uložení dat");
    case RepeatDialog::ClearButton: return u("Vymazání dat z tabulky");
    case RepeatDialog::InterruptButton: return u("Přerušení měření");
    case RepeatDialog::KeyboardButton: return u("Zobrazení klávesnice");
    case RepeatDialog::LoadButton: return u("Načtení dat");
    default: return {};
    }
}

// Runs of three or more blanks in `text`: where the fields stand on their label.
QVector<QPair<int, int>> blankRuns(const QString &text, const QFontMetrics &fm)
{
    // Each run is returned as a pair of pixel offsets from the text's left edge: the width of the
    // text before the run and the width up to its last blank. Single and double blanks between
    // words are skipped because they are shorter than three.
    QVector<QPair<int, int>> runs;
    int k = 0;
    while (k < text.size()) {
        if (text[k] != u' ') {
            ++k;
            continue;
        }
        int end = k;
        while (end < text.size() && text[end] == u' ')
            ++end;
        if (end - k >= 3)
            runs.append({fm.horizontalAdvance(text.left(k)), fm.horizontalAdvance(text.left(end))});
        k = end;
    }
    return runs;
}

}  // namespace

// --- DigitField --------------------------------------------------------------------------------

DigitField::DigitField(int maxLength, const QString &text, QWidget *parent) : QLineEdit(parent)
{
    // The limit is set before the text, so an initial text longer than the limit is cut to it.
    setMaxLength(maxLength);
    setText(text);
    // Pasted text is held to digits as well.
    setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this));
    setContextMenuPolicy(Qt::NoContextMenu);
}

void DigitField::keyPressEvent(QKeyEvent *event)
{
    const QString t = event->text();
    // A digit counts only when Ctrl and Alt are not held, so shortcuts such as paste fall to the
    // discard branch, as do Delete and the arrow keys.
    const bool digit = t.size() == 1 && t[0] >= u'0' && t[0] <= u'9' &&
                       !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    if (digit || event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Tab ||
        event->key() == Qt::Key_Backtab) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    event->accept();  // every other key is discarded
}

void DigitField::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    // The field is raised so it stays above the label it is placed on; buildLayout lowers the
    // labels.
    raise();
    // After the click that gave the focus has placed the caret.
    QTimer::singleShot(0, this, [this] {
        // The lambda is bound to `this`, so it is dropped if the field is destroyed first, and it
        // selects only if the field still has the focus.
        if (hasFocus())
            selectAll();
    });
}

void DigitField::mouseDoubleClickEvent(QMouseEvent *event)
{
    QLineEdit::mouseDoubleClickEvent(event);
    emit doubleClicked();
}

void DigitField::inputMethodEvent(QInputMethodEvent *event)
{
    // Composed text (an input method) is not typed into these fields.
    event->accept();
}

// --- The window --------------------------------------------------------------------------------

RepeatDialog::RepeatDialog(RepeatSeries &series, QWidget *parent) : QDialog(parent), series_(series)
{
    setObjectName(QStringLiteral("Frm_opak"));
    prepareDialogWindow(this, false);
    setWindowTitle(u("Opakovaná měření"));
    setAccessibleName(u("Opakovaná měření"));
    setModal(true);
    setFixedSize(kWidth, kHeight);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    buildLayout();

    // These connections are made before load(), so any signal the series raises from
    // windowLoaded() already reaches the labels and the buttons.
    connect(&series_, &RepeatSeries::seriesModeChanged, this, &RepeatDialog::setSeriesMode);
    connect(&series_, &RepeatSeries::countdownChanged, countdown_, &QLabel::setText);
    connect(&series_, &RepeatSeries::timesChanged, times_, &QLabel::setText);
    connect(&series_, &RepeatSeries::countsChanged, counts_, &QLabel::setText);
    // The newest row stays in view, however many rows the table's height shows.
    connect(&series_, &RepeatSeries::rowFinished, this, [this](int row) { showRow(row); });
    load();
}

void RepeatDialog::buildLayout()
{
    QFont base = font();
    base.setPointSize(11);
    setFont(base);

    auto *title = new TitleLabel(u("Opakovaná měření"), this);
    title->setGeometry(0, 0, kWidth, 32);
    title->setStyleSheet(QStringLiteral(
        "QLabel { background: #1F4E79; color: white; font-size: 13pt; font-weight: bold; }"));

    grid_ = new QTableView(this);
    grid_->setObjectName(QStringLiteral("Grid_o"));
    grid_->setAccessibleName(QStringLiteral("Grid_o"));
    // The view shows the model the series keeps, so the dialog holds no rows of its own.
    grid_->setModel(&series_.table());
    grid_->setGeometry(8, 40, 432, kHeight - 48);
    grid_->verticalHeader()->hide();
    grid_->verticalHeader()->setDefaultSectionSize(20);
    grid_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    grid_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The columns keep their proportions and fill the table beside its scroll bar.
    int designed = 0;
    for (int c = 0; c < SeriesTable::kColumns; ++c)
        designed += SeriesTable::columnWidth(c);
    // The room is the view's inner width less a vertical scroll bar and one pixel. For example,
    // with designed widths 300 and 700 and a room of 401, the first column gets 300 * 401 / 1000 =
    // 120 and the last gets 401 - 120 = 281. Integer division may shorten each earlier column, but
    // the last column takes the remainder, so the widths always add up to exactly the room.
    const int room = grid_->width() - 2 * grid_->frameWidth() -
                     grid_->style()->pixelMetric(QStyle::PM_ScrollBarExtent) - 1;
    int used = 0;
    for (int c = 0; c < SeriesTable::kColumns; ++c) {
        const int width = c + 1 < SeriesTable::kColumns
                              ? SeriesTable::columnWidth(c) * room / designed
                              : room - used;
        grid_->setColumnWidth(c, width);
        used += width;
    }
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setSelectionMode(QAbstractItemView::NoSelection);
    grid_->setFocusPolicy(Qt::NoFocus);
    grid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QFont gridFont = base;
    gridFont.setPointSize(10);
    grid_->setFont(gridFont);
    QFont headerFont = base;
    headerFont.setPointSize(9);
    grid_->horizontalHeader()->setFont(headerFont);

    // Buttons: one column at the right edge (1, 5, 2, 3, 7, 4 and at the bottom 0); the
    // keyboard button left of the parameter fields.
    for (int i = 0; i < kButtons; ++i) {
        auto *b = new QToolButton(this);
        b->setObjectName(QStringLiteral("Command1_%1").arg(i));
        b->setIcon(drawIcon(i));
        b->setIconSize(QSize(40, 40));
        b->setToolTip(tooltipOf(i));
        b->setAccessibleName(tooltipOf(i));
        b->setAccessibleDescription(tooltipOf(i));
        b->setFocusPolicy(Qt::NoFocus);
        b->setStyleSheet(QStringLiteral(
            "QToolButton { background: #EEF3F8; border: 1px solid #9FB6CD; border-radius: 6px; }"
            "QToolButton:pressed { background: #C9D9EA; }"
            "QToolButton:disabled { background: #F4F4F4; border-color: #D0D0D0; }"));
        // The index is captured by value, so each button sends its own index to onButton.
        connect(b, &QToolButton::clicked, this, [this, i] { onButton(i); });
        buttons_[std::size_t(i)] = b;
    }
    // With kWidth 774, the button column starts at x = 702. The six buttons stack 68 pixels apart
    // from y = 40, and Return sits at the bottom, at y = 464.
    const int column = kWidth - 8 - 64;
    const int order[] = {StartButton, InterruptButton, StopButton, SaveButton, LoadButton,
                         ClearButton};
    for (int k = 0; k < 6; ++k)
        buttons_[std::size_t(order[k])]->setGeometry(column, 40 + 68 * k, 64, 64);
    buttons_[ReturnButton]->setGeometry(column, kHeight - 8 - 64, 64, 64);
    buttons_[KeyboardButton]->setGeometry(444, 44, 48, 48);

    // Parameter fields over the blank runs of their labels.
    const int x0 = 498;
    const QFontMetrics fm(base);
    auto label = [&](const QString &text, int y) {
        // Labels use the full width up to the button column and are lowered, so the fields placed
        // later stay on top.
        auto *l = new QLabel(text, this);
        l->setGeometry(x0, y, column - 8 - x0, 28);
        // A touch on the label's blank run reaches the field that stands there.
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
        l->lower();
        return blankRuns(text, fm);
    };
    auto place = [&](DigitField *f, int left, int right, int y) {
        // The field starts one pixel inside its blank run and is two pixels narrower than the run,
        // but it is never narrower than 26 pixels.
        f->setGeometry(x0 + left + 1, y, std::max(right - left - 2, 26), 28);
        f->raise();
    };
    const QString measureLabel = u("Čas měření               [s]");
    const QString waitLabel = u("Čas čekání          :      :");
    fields_[0] = new DigitField(7, QStringLiteral("0000000"), this);
    fields_[1] = new DigitField(2, QStringLiteral("00"), this);
    fields_[2] = new DigitField(2, QStringLiteral("00"), this);
    fields_[3] = new DigitField(2, QStringLiteral("00"), this);
    fields_[4] = new DigitField(4, QStringLiteral("0000"), this);
    const char *names[] = {"Text_cas", "Text_hod", "Text_min", "Text_sec", "Text_stop"};
    const char *accessible[] = {"Čas měření [s]", "Čas čekání: hodiny", "Čas čekání: minuty",
                                "Čas čekání: sekundy", "STOP n [1/s]"};
    for (int k = 0; k < 5; ++k) {
        fields_[std::size_t(k)]->setObjectName(QString::fromLatin1(names[k]));
        fields_[std::size_t(k)]->setAccessibleName(u(accessible[k]));
        connect(fields_[std::size_t(k)], &DigitField::doubleClicked, this,
                [this, k] { startKeyboard(fields_[std::size_t(k)]); });
    }
    const auto m = label(measureLabel, 48);
    // If a label had no run, QVector::value gives the pair (0, 0), and the field lands at the
    // label's left edge, 26 pixels wide.
    place(fields_[0], m.value(0).first, m.value(0).second, 48);
    const auto w = label(waitLabel, 88);
    place(fields_[1], w.value(0).first, w.value(0).second, 88);
    place(fields_[2], w.value(1).first, w.value(1).second, 88);
    // After the last colon there is no blank run, so the seconds field goes three pixels past the
    // end of the label's text and is as wide as two zeros plus 10 pixels.
    const int afterLast = fm.horizontalAdvance(waitLabel) + 3;
    place(fields_[3], afterLast, afterLast + fm.horizontalAdvance(QStringLiteral("00")) + 10, 88);
    const QString nuclideLabel = u("Radionuklid ");
    label(nuclideLabel, 128);
    nuclides_ = new QComboBox(this);
    nuclides_->setObjectName(QStringLiteral("Combo1"));
    nuclides_->setAccessibleName(u("Radionuklid"));
    nuclides_->setEditable(false);
    const int comboX = x0 + fm.horizontalAdvance(nuclideLabel) + 4;
    nuclides_->setGeometry(comboX, 128, column - 12 - comboX, 28);
    const QString stopLabel = QStringLiteral("STOP n [1/s]");
    label(stopLabel, 168);
    const int stopX = fm.horizontalAdvance(stopLabel) + 8;
    place(fields_[4], stopX, stopX + fm.horizontalAdvance(QStringLiteral("00000")) + 10, 168);
    // Tab goes through the fields in reading order.
    setTabOrder(fields_[0], fields_[1]);
    setTabOrder(fields_[1], fields_[2]);
    setTabOrder(fields_[2], fields_[3]);
    setTabOrder(fields_[3], nuclides_);
    setTabOrder(nuclides_, fields_[4]);

    // activated fires even when the operator picks the same entry again; currentIndexChanged
    // covers changes made from code, and the -1 that an emptied list reports is skipped.
    connect(nuclides_, &QComboBox::activated, this, [this](int i) { series_.selectNuclide(i); });
    connect(nuclides_, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (i >= 0)
            series_.selectNuclide(i);
    });

    // Status lines at the bottom, countdown first, then times, then counts.
    auto status = [&](const char *name, int y) {
        auto *l = new QLabel(this);
        l->setObjectName(QString::fromLatin1(name));
        l->setGeometry(440, y, column - 8 - 440, 26);
        QFont f = base;
        f.setBold(true);
        l->setFont(f);
        return l;
    };
    countdown_ = status("Label_cekam", kHeight - 96);
    times_ = status("Label_cas", kHeight - 66);
    counts_ = status("Label_imp", kHeight - 36);
    // These lines start at zero time and zero counts until the series sends its first values.
    times_->setText(timesText(0, 0));
    counts_->setText(countsText(0, 0));
}

void RepeatDialog::load()
{
    const SeriesSettings &s = series_.settings();
    fields_[0]->setText(format0(s.measureTime));
    fields_[1]->setText(formatTwoDigits(s.waitHours));
    fields_[2]->setText(formatTwoDigits(s.waitMinutes));
    fields_[3]->setText(formatTwoDigits(s.waitSeconds));
    fields_[4]->setText(format0(s.stopRate));

    const Station &station = series_.station();
    int count = int(station.nuclides.size());
    // The list is no longer than either the station's nuclides or the service panel's list, so any
    // index chosen here exists in both.
    if (series_.host())
        count = std::min(count, series_.host()->serviceNuclideCount());
    {
        // Signals are blocked while the list is refilled, so neither clear() nor the index changes
        // in between call selectNuclide; a single call follows after the block.
        const QSignalBlocker quiet(nuclides_);
        nuclides_->clear();
        for (int k = 0; k < count; ++k)
            nuclides_->addItem(station.nuclides[k].name);
        // A stored position beyond the list (a shorter nuclide file) falls back to the first.
        const int stored = s.nuclideIndex;
        // For example, a stored index of 7 with 5 entries falls back to 0, and an empty list gets
        // -1, so no nuclide is selected below.
        nuclides_->setCurrentIndex(stored >= 0 && stored < count ? stored : (count > 0 ? 0 : -1));
    }
    if (nuclides_->currentIndex() >= 0)
        series_.selectNuclide(nuclides_->currentIndex());

    series_.windowLoaded();
    // A window opened while the loop runs starts with only Stop and Interrupt enabled.
    setSeriesMode(series_.loopRunning());
}

void RepeatDialog::showRow(int row)
{
    // The view scrolls to model row `row - 1`, so the row number sent by rowFinished is counted
    // from 1 here.
    grid_->scrollTo(series_.table().index(row - 1, 0), QAbstractItemView::EnsureVisible);
}

void RepeatDialog::setSeriesMode(bool running)
{
    for (int i = 0; i < kButtons; ++i)
        buttons_[std::size_t(i)]->setEnabled(!running || i == StopButton || i == InterruptButton);
}

SeriesFields RepeatDialog::fieldTexts() const
{
    SeriesFields f;
    f.measureTime = fields_[0]->text();
    f.hours = fields_[1]->text();
    f.minutes = fields_[2]->text();
    f.seconds = fields_[3]->text();
    f.stopRate = fields_[4]->text();
    // The index is -1 when the nuclide list is empty.
    f.nuclide = nuclides_->currentIndex();
    return f;
}

QString RepeatDialog::countdownLine() const
{
    return countdown_->text();
}

QString RepeatDialog::timesLine() const
{
    return times_->text();
}

QString RepeatDialog::countsLine() const
{
    return counts_->text();
}

bool RepeatDialog::press(int index)
{
    // An index out of range or a disabled button returns false without doing anything; click()
    // runs the same clicked connection that a real click would.
    if (index < 0 || index >= kButtons || !buttons_[std::size_t(index)]->isEnabled())
        return false;
    buttons_[std::size_t(index)]->click();
    return true;
}

void RepeatDialog::onButton(int index)
{
    switch (index) {
    case ReturnButton:
        doReturn();
        break;
    case StartButton:
        series_.start(fieldTexts());
        break;
    case StopButton:
        series_.stop();
        break;
    case SaveButton:
        series_.save();
        break;
    case ClearButton:
        series_.clearTable();
        break;
    case InterruptButton:
        series_.interrupt();
        break;
    case KeyboardButton:
        startKeyboard(fields_[0]);
        break;
    case LoadButton:
        series_.load();
        break;
    default:
        break;
    }
}

void RepeatDialog::startKeyboard(QLineEdit *field)
{
    if (Platform *p = series_.station().platform)
        p->startSystemKeyboard();
    // The field gets the focus even without a platform, and even if no system keyboard was
    // started.
    field->setFocus(Qt::OtherFocusReason);
}

void RepeatDialog::doReturn()
{
    // The series decides what happens. Stay keeps the window open; Hide keeps the window and its
    // table for the next exec. Close sets closing_ so that closeEvent lets the close through, ends
    // the modal loop and schedules deletion, and the deletion clears RepeatWindow's QPointer.
    switch (series_.returnRequested()) {
    case RepeatSeries::ReturnAction::Stay:
        break;
    case RepeatSeries::ReturnAction::Hide:
        hide();
        break;
    case RepeatSeries::ReturnAction::Close:
        closing_ = true;
        done(0);
        deleteLater();
        break;
    }
}

void RepeatDialog::reject()
{
    doReturn();
}

void RepeatDialog::closeEvent(QCloseEvent *event)
{
    if (closing_) {
        QDialog::closeEvent(event);
        return;
    }
    // Without closing_, the close is ignored and handed to doReturn, so the title-bar close
    // follows the same rule as Return.
    event->ignore();
    doReturn();
}

// --- RepeatWindow ------------------------------------------------------------------------------

RepeatWindow::~RepeatWindow()
{
    // Deleting a null pointer does nothing, so a window that has already closed and been deleted
    // needs no check.
    delete window_.data();
}

RepeatDialog *RepeatWindow::create(QWidget *parent)
{
    // A window that still exists, hidden during an interruption, is reused. A closed window has
    // been deleted and the QPointer is null, so a new window is built, which reloads the settings.
    if (!window_)
        window_ = new RepeatDialog(series_, parent);
    return window_;
}

void RepeatWindow::exec(QWidget *parent)
{
    RepeatDialog *w = create(parent);
    centreWindow(w, nullptr);
    // This call blocks until the modal loop ends, either through done(0) on Close or through
    // hide(), since hiding a dialog also ends exec.
    w->exec();
}

}  // namespace tessaly
