/*
 * The kit panel widget. It shows a list of catalogue kits, or a detail view with entry fields, a
 * method list and a nuclide list, plus buttons 3 to 7 registered in the shared button array.
 * Button presses reach handleButton, which asks KitEditor for the action in the current mode; each
 * on* handler changes editor_'s mode and then re-reads captions and enabled states from it.
 * currentKit_ is the state they all share: the list's current row sets it, and Start, "Změň" and
 * "Vymaž" act on it. Catalogue changes go through KitCommands, and every key typed into a field,
 * physical or on-screen, passes through kitFieldInput.
 */
#include "kitpanel.h"

#include "kits/kitcommands.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QTableWidget>
#include <algorithm>

#include "ui/buttonarray.h"
#include "core/dialogs.h"
#include "core/keyboardlayout.h"
#include "core/numbers.h"
#include "core/operatorwindows.h"
#include "core/platform.h"
#include "ui/stationlook.h"
#include "store/kitcatalogue.h"
#include "operators/operators.h"

namespace tessaly {

namespace {

// Sizes of the panel in pixels (15 twips a pixel).
constexpr int kPanelWidth = 713;          // 10695 twips
// The panel switches between this height and kDetailHeight as it changes view.
constexpr int kListHeight = 511;          // 7665 twips
constexpr int kDetailHeight = 255;        // 3832 twips
// With fewer than two kits the list still shows this many rows, padded with "?" rows.
constexpr int kMinimumListRows = 9;

const QColor kGreen(0, 128, 0);
const QColor kLightGreen(192, 255, 192);
const QColor kOrange(255, 190, 110);
const QColor kRed(255, 0, 0);
const QColor kYellow(255, 255, 0);

const QColor kListGrid(0, 100, 0);
const QColor kCaptionRim(0, 90, 0);

// Builds text from UTF-8 literals, which keeps the accented Czech captions intact.
QString tr8(const char *s)
{
    return QString::fromUtf8(s);
}

void setPointSize(QWidget *w, double points, bool bold = false)
{
    QFont f = w->font();
    f.setPointSizeF(points);
    if (bold)
        f.setBold(true);
    w->setFont(f);
}

// An entry field or list: 12 pt, in the toolkit's own colours (its rim and face are not
// drawn from the panel's green).
void makeEntry(QWidget *w)
{
    setPointSize(w, 12);
    // The application palette for this widget's class, not the panel's green one, supplies the
    // window brush in all three colour groups.
    const QPalette toolkit = QApplication::palette(w);
    QPalette pal = w->palette();
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        pal.setBrush(g, QPalette::Window, toolkit.brush(g, QPalette::Window));
    w->setPalette(pal);
}

// A prompt or unit: white bold 11 pt on the panel's green.
void makePromptLabel(QLabel *l)
{
    setPointSize(l, 11, true);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    l->setPalette(pal);
}

// The kit list's grid lines in dark green (the list asks its style for their colour); all
// else as the station's style draws it.
class ListStyle : public QProxyStyle {
public:
    // Wraps a new style of the same name as the application's, so the proxy owns its own base
    // style and leaves the global one as it is.
    ListStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}

    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returned) const override
    {
        if (hint == SH_Table_GridLineColor)
            return int(kListGrid.rgba());
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }
};

// The kit list's column captions: white bold 12 pt on green, each in a dark green rim with
// 3 pixels of room around its text; the strip beyond the last column stays green.
class CaptionHeader : public QHeaderView {
public:
    explicit CaptionHeader(QWidget *parent) : QHeaderView(Qt::Horizontal, parent)
    {
        setSectionsClickable(true);
        setHighlightSections(false);
        setPointSize(this, 12, true);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(viewport());
        // The whole viewport is filled green first, so any gap between or beyond sections is
        // green.
        p.fillRect(viewport()->rect(), kGreen);
        int end = 0;
        for (int i = 0; i < count(); ++i) {
            const int logical = logicalIndex(i);
            // Hidden columns, which are every column from 4 in the list, and zero-width sections
            // get no caption.
            if (isSectionHidden(logical) || sectionSize(logical) <= 0)
                continue;
            const QRect r(sectionViewportPosition(logical), 0, sectionSize(logical), height());
            // end follows the right edge of the furthest drawn section; the green strip below
            // starts there.
            end = std::max(end, r.x() + r.width());
            if (r.intersects(viewport()->rect()))
                paintSection(&p, r, logical);
        }
        // The strip beyond the last column, laid over the edge of its rim.
        if (end < viewport()->width())
            p.fillRect(QRect(end, 0, viewport()->width() - end, height()), kGreen);
    }

    void paintSection(QPainter *p, const QRect &r, int logical) const override
    {
        p->save();
        p->fillRect(r, kGreen);
        paintRim(*p, r, 1, kCaptionRim);
        p->setPen(Qt::white);
        p->setFont(font());
        const QString text = model() ? model()->headerData(logical, orientation()).toString()
                                     : QString();
        // The text is inset by kRoom on every side and centred.
        p->drawText(r.adjusted(kRoom, kRoom, -kRoom, -kRoom), Qt::AlignCenter, text);
        p->restore();
    }

    QSize sectionSizeFromContents(int logical) const override
    {
        const QString text = model() ? model()->headerData(logical, orientation()).toString()
                                     : QString();
        const QFontMetrics fm(font());
        // With kRoom 4 and kTextMargin 2, a section is 12 pixels wider and taller than its text.
        const int around = 2 * (kRoom + kTextMargin);
        return QSize(fm.horizontalAdvance(text) + around, fm.height() + around);
    }

private:
    static constexpr int kRoom = 4;        // the rim and the room inside it
    static constexpr int kTextMargin = 2;  // and around the text in height
};

}  // namespace

KitPanel::KitPanel(Station &station, KitCatalogue &kits, Dialogs &dialogs, Platform &platform,
               OperatorWindows &operatorWindows, ButtonArray &buttons, QWidget *parent)
    : QWidget(parent), station_(station), kits_(kits), dialogs_(dialogs), platform_(platform),
      operatorWindows_(operatorWindows), buttons_(buttons)
{
    setObjectName(QStringLiteral("Hlavni"));
    setAccessibleName(tr8("Katalog kitů"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kGreen);
    setPalette(pal);
    setFixedWidth(kPanelWidth);
    // The panel starts at the list height; showListView at the end of the constructor sets the
    // same size again.
    resize(kPanelWidth, kListHeight);

    // The kit list.
    grid_ = new QTableWidget(this);
    grid_->setObjectName(QStringLiteral("Grid"));
    grid_->setAccessibleName(tr8("Seznam kitů"));
    // The list ends at 444 pixels, leaving room for buttons 3 and 7, which showListView places at
    // 454.
    grid_->setGeometry(8, 8, kPanelWidth - 16, 436);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A contiguous selection is always one rectangle, which copySelection turns into a block of
    // text.
    grid_->setSelectionMode(QAbstractItemView::ContiguousSelection);
    grid_->setSelectionBehavior(QAbstractItemView::SelectItems);
    grid_->verticalHeader()->setVisible(false);
    grid_->verticalHeader()->setDefaultSectionSize(30);
    setPointSize(grid_, 12);
    {
        QPalette gp = grid_->palette();
        for (QPalette::ColorRole role : {QPalette::Base, QPalette::Window, QPalette::Button})
            gp.setColor(role, kLightGreen);
        gp.setColor(QPalette::Highlight, kOrange);
        gp.setColor(QPalette::HighlightedText, Qt::black);
        grid_->setPalette(gp);
        // The list is light green from edge to edge under its frame; the cells' area shows
        // it through rather than painting over the frame's inner edge on a scaled screen.
        grid_->setAutoFillBackground(true);
        grid_->viewport()->setAutoFillBackground(false);
    }
    grid_->setHorizontalHeader(new CaptionHeader(grid_));
    // Made after the list, so that it is deleted after the list that uses it.
    auto *listStyle = new ListStyle;
    listStyle->setParent(this);
    grid_->setStyle(listStyle);
    grid_->setWordWrap(false);
    // The filter handles focus and keys on the list: Space, Ctrl+C, Enter. It also swallows paste,
    // cut and Delete.
    grid_->installEventFilter(this);
    // The highlighted row and the chosen kit move together, whether the row is touched or
    // reached with the arrow keys: what Start, "Změň" and "Vymaž" act on is the orange row.
    connect(grid_, &QTableWidget::currentCellChanged, this, [this](int row, int, int previous) {
        // fillKitList sets filling_ while it rebuilds the rows, so the changes of the current cell
        // during the rebuild neither repaint nor choose kits. It does both once at the end.
        if (filling_)
            return;
        highlightRow();
        // Moving between columns of the same row only repaints; only a new row chooses a kit
        // again.
        if (row != previous)
            chooseCurrentRow();
    });
    connect(grid_, &QTableWidget::cellClicked, this, [this] { chooseCurrentRow(); });
    // A double click marks the row for the number exchange, the same as Enter.
    connect(grid_, &QTableWidget::cellDoubleClicked, this, [this] { markAndExchange(); });

    // Entry fields with their prompts and units.
    static const char *const fieldPrompts[] = {"Zadejte název kitu :", "Zadejte číslo metody :"};
    // Each field gets its own prompt and unit label. Only fields 0 and 1 have fixed prompts;
    // fields 2 and up get theirs from layOutLimits for each method.
    for (int i = 0; i < kKitFieldCount; ++i) {
        auto *f = new QLineEdit(this);
        f->setObjectName(QStringLiteral("Text1_%1").arg(i));
        makeEntry(f);
        f->installEventFilter(this);
        f->hide();
        fields_[std::size_t(i)] = f;
        auto *p = new QLabel(this);
        p->setObjectName(QStringLiteral("Label_%1").arg(i));
        p->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        makePromptLabel(p);
        p->hide();
        prompts_[std::size_t(i)] = p;
        auto *u = new QLabel(this);
        u->setObjectName(QStringLiteral("Jednotka_%1").arg(i));
        makePromptLabel(u);
        u->hide();
        units_[std::size_t(i)] = u;
        if (i < 2) {
            p->setText(tr8(fieldPrompts[i]));
            f->setAccessibleName(p->text());
        }
    }
    // The name is cut to its limit while typing, as kitFromFields also does when storing.
    fields_[0]->setMaxLength(kKitNameLimit);
    fields_[1]->setAlignment(Qt::AlignCenter);
    // Every row stands above the keyboard panel, which covers the panel from 240 px down
    // while a kit is added or changed (a method with four limits included).
    prompts_[0]->setGeometry(8, 8, 222, 30);
    fields_[0]->setGeometry(236, 8, 330, 30);
    prompts_[1]->setGeometry(8, 42, 222, 30);
    fields_[1]->setGeometry(236, 42, 36, 30);
    // The limit rows start at 110 pixels and are 32 pixels apart: field 2 sits at 110 and field 5
    // at 206, ending at 236, just above the keyboard panel.
    for (int i = 2; i < kKitFieldCount; ++i) {
        const int y = 110 + (i - 2) * 32;
        prompts_[std::size_t(i)]->setGeometry(8, y, 362, 30);
        fields_[std::size_t(i)]->setGeometry(376, y, 110, 30);
        units_[std::size_t(i)]->setGeometry(492, y, 40, 30);
    }

    combo3_ = new QComboBox(this);
    combo3_->setObjectName(QStringLiteral("Combo3"));
    combo3_->setAccessibleName(QStringLiteral("Metoda"));
    // The method list sits to the right of the narrow method-number field (236 to 272 pixels), on
    // the same row.
    combo3_->setGeometry(280, 42, 286, 30);
    makeEntry(combo3_);
    combo3_->hide();
    // activated fires only on the operator's choice, not when the code calls setCurrentIndex, so
    // filling the fields from a kit does not re-lay them here.
    connect(combo3_, &QComboBox::activated, this, [this](int index) {
        // The operator's choice lays the fields out; the method-number field keeps what it
        // shows, and the kit is changed only by "Ulož".
        layOutLimits(index);
    });

    nuclidePrompt_ = new QLabel(tr8("Radionuklid :"), this);
    nuclidePrompt_->setObjectName(QStringLiteral("Label_nuklid"));
    nuclidePrompt_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    makePromptLabel(nuclidePrompt_);
    nuclidePrompt_->setGeometry(8, 76, 222, 30);
    nuclidePrompt_->hide();
    combo1_ = new QComboBox(this);
    combo1_->setObjectName(QStringLiteral("Combo1"));
    combo1_->setAccessibleName(QStringLiteral("Radionuklid"));
    combo1_->setGeometry(236, 76, 180, 30);
    makeEntry(combo1_);
    combo1_->hide();

    // Buttons 3 to 7 of the main window's button array.
    struct Spec {
        int index;
        const char *caption;
        const char *tip;
    };
    // These are only the first captions and tips; showListView replaces the captions at once
    // through showCaptions.
    const Spec specs[] = {
        {3, "Start", "Nový záznam"},
        {4, "Ulož", "Uložení záznamu"},
        {5, "Změň", "Změda dat v záznamu"},
        {6, "Zpět", "vymazání záznamu z databáze"},
        {7, "Vyber", "Výběr záznamu z databáze"},
    };
    for (const Spec &s : specs) {
        auto *b = new StationPushButton(tr8(s.caption), this);
        b->setToolTip(tr8(s.tip));
        b->setAccessibleDescription(tr8(s.tip));
        // Pressing a button leaves the focus in the list or in the field being typed.
        b->setFocusPolicy(Qt::NoFocus);
        buttonsByIndex_[std::size_t(s.index)] = b;
        // The button array and buttonsByIndex_ hold the same button under the same index; button()
        // looks buttons up in the latter.
        buttons_.add(s.index, b);
    }
    for (int i = 3; i <= 7; ++i)
        button(i)->setAccessibleName(button(i)->text());

    // The panel opens in the list view; the list rows themselves are filled by fillKitList, not
    // here.
    showListView();
}

QPushButton *KitPanel::button(int index) const
{
    // Any index outside 3 to 7 gives null; every caller in this panel passes 3 to 7.
    return index >= 3 && index <= 7 ? buttonsByIndex_[std::size_t(index)] : nullptr;
}

// ---------------------------------------------------------------------------------------------
// The kit list

void KitPanel::fillKitList()
{
    filling_ = true;
    grid_->setUpdatesEnabled(false);
    bool readOk = true;
    // A catalogue held by another program at the start is read once it is free.
    if (kits_.reopen())
        readOk = kits_.refresh();
    // Without an open catalogue, or after a failed read, the list shows only "?" rows.
    const QVector<KitRecord> rows = kits_.isOpen() && readOk ? kits_.rows() : QVector<KitRecord>{};
    const int n = int(rows.size());
    // With no kit or one kit there are nine rows: for one kit, the kit and eight "?" rows. Ten
    // kits give exactly ten rows.
    const int dataRows = n < 2 ? kMinimumListRows : n;
    const QStringList &columns = kitColumns();

    grid_->clearSelection();
    // Dropping every row first discards all old items before the column count changes.
    grid_->setRowCount(0);
    grid_->setColumnCount(int(columns.size()));
    grid_->setRowCount(dataRows);
    // Columns 4 to 6 have blank captions and column 7 takes its caption from kitColumns. Every
    // column from 4 on is hidden below.
    QStringList headers = {tr8("č"), tr8("Název kitu"), QStringLiteral("Metoda"),
                           QStringLiteral("Nuklid"), {}, {}, {}, columns.value(7)};
    grid_->setHorizontalHeaderLabels(headers);
    for (int r = 0; r < dataRows; ++r) {
        const QStringList cells = r < n ? kitListCells(rows[r], station_.methodNames,
                                                       station_.nuclides)
                                        : QStringList();
        for (int c = 0; c < grid_->columnCount(); ++c) {
            // Filler rows have "?" in every cell, which chooseCurrentRow reads as no kit.
            auto *item = new QTableWidgetItem(r < n ? cells.value(c) : QStringLiteral("?"));
            // The number column and columns 3 onward are centred; the name and method columns are
            // left-aligned.
            const bool centred = c == 0 || c >= 3;
            item->setTextAlignment((centred ? Qt::AlignHCenter : Qt::AlignLeft)
                                   | Qt::AlignVCenter);
            if (c == 0) {
                item->setBackground(kGreen);
                item->setForeground(Qt::white);
                QFont f = item->font();
                f.setBold(true);
                item->setFont(f);
            } else {
                item->setBackground(kLightGreen);
            }
            grid_->setItem(r, c, item);
        }
    }
    const int widths[] = {53, 227, 187, 80};
    for (int c = 0; c < grid_->columnCount(); ++c) {
        if (c < 4)
            grid_->setColumnWidth(c, widths[c]);
        grid_->setColumnHidden(c, c >= 4);
    }
    grid_->horizontalHeader()->setStretchLastSection(false);
    // The new items are all green, so no row is left marked red.
    markedRow_ = -1;
    grid_->setCurrentCell(0, 1);
    filling_ = false;
    highlightRow();
    grid_->setUpdatesEnabled(true);
    // Row 1 is now the current row: its kit becomes the chosen one, so that the highlighted row
    // and the kit that Start measures are one and the same after every refill.
    chooseCurrentRow();
    // The read error is shown only after the list is rebuilt, so the list behind the message is
    // already the empty one.
    if (kits_.isOpen() && !readOk)
        dialogs_.messageBox(MessageIcon::Error, kits_.errorText());
}

QStringList KitPanel::listedKitNames() const
{
    QStringList names;
    for (int r = 0; r < grid_->rowCount(); ++r)
        names << (grid_->item(r, 1) ? grid_->item(r, 1)->text() : QString());
    return names;
}

int KitPanel::currentRow() const
{
    return grid_->currentRow();
}

int KitPanel::rowOfId(int id) const
{
    // Matching on the number column's text means "?" rows never match. The result is -1 when the
    // id is not listed.
    for (int r = 0; r < grid_->rowCount(); ++r)
        if (grid_->item(r, 0) && grid_->item(r, 0)->text() == QString::number(id))
            return r;
    return -1;
}

void KitPanel::highlightRow()
{
    const int row = currentRow();
    grid_->setUpdatesEnabled(false);
    for (int r = 0; r < grid_->rowCount(); ++r)
        for (int c = 1; c < grid_->columnCount(); ++c)
            if (QTableWidgetItem *item = grid_->item(r, c))
                item->setBackground(r == row ? kOrange : kLightGreen);
    grid_->setUpdatesEnabled(true);
}

void KitPanel::paintMarks(int redRow)
{
    for (int r = 0; r < grid_->rowCount(); ++r)
        if (QTableWidgetItem *item = grid_->item(r, 0))
            item->setBackground(r == redRow ? kRed : kGreen);
    markedRow_ = redRow;
}

void KitPanel::chooseCurrentRow()
{
    const int row = currentRow();
    // A row without a kit chooses no kit: nothing of the kit chosen before stays behind to be
    // measured under the "?" row.
    currentKit_ = KitRecord{};
    QTableWidgetItem *item = row >= 0 ? grid_->item(row, 0) : nullptr;
    const QString text = item ? item->text() : QString();
    bool ok = false;
    const int id = text.toInt(&ok);
    const std::optional<KitRecord> kit =
        text.isEmpty() || text == QStringLiteral("?") || !ok ? std::nullopt : kits_.find(id);
    if (kit)
        currentKit_ = *kit;
    // The signal goes out on every call, even when the same kit is chosen again.
    emit kitChosen(currentKit_);
}

void KitPanel::markAndExchange()
{
    const int row = currentRow();
    // The marked row turns red before the pair is known, so the first mark stays visible until the
    // second one arrives.
    paintMarks(row);
    // A "?" row passes id 0. A pair that changes nothing skips the rights check below, but still
    // goes to exchange and refills the list.
    const std::optional<KitExchange> pair = editor_.markForExchange(currentKit_.id);
    if (!pair)
        return;
    const int first = pair->first;
    const int second = pair->second;
    // Exchanging two kits' numbers changes the catalogue: it needs the catalogue right.
    if (pair->changesCatalogue()
        && !checkRightPosition(station_, operatorWindows_, kRightCatalogue)) {
        // When the right is refused, the marks are cleared. The editor has already forgotten the
        // pair, so the next mark starts a new one.
        paintMarks(-1);
        return;
    }
    if (!kits_.exchange(first, second))
        dialogs_.messageBox(MessageIcon::Error,
                            tr8("Kity nebyly přečíslovány; katalog zůstává beze změny.\n")
                                + kits_.errorText());
    // The list is refilled after success and after failure alike, which clears the marks and moves
    // the current row to the top.
    fillKitList();
    if (row >= 0 && row < grid_->rowCount()) {
        // The current cell returns to the marked row after the refill.
        grid_->setCurrentCell(row, 0);
        paintMarks(-1);
        // The chosen kit follows its row: the number it carried now belongs to the other kit.
        chooseCurrentRow();
    }
}

void KitPanel::copySelection()
{
    // The whole grid's text, hidden columns included, is collected so that copyCells can cut the
    // block out of it.
    QVector<QStringList> cells;
    for (int r = 0; r < grid_->rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < grid_->columnCount(); ++c)
            row << (grid_->item(r, c) ? grid_->item(r, c)->text() : QString());
        cells << row;
    }
    // The block runs from the current cell to the furthest bottom row and right column of any
    // selection. For example, current cell (2,1) with a selection reaching (4,3) copies rows 2–4,
    // columns 1–3.
    int endRow = currentRow();
    int endColumn = grid_->currentColumn();
    for (const QTableWidgetSelectionRange &range : grid_->selectedRanges()) {
        endRow = std::max(endRow, range.bottomRow());
        endColumn = std::max(endColumn, range.rightColumn());
    }
    QClipboard *clip = QApplication::clipboard();
    clip->clear();
    clip->setText(copyCells(cells, currentRow(), endRow, grid_->currentColumn(), endColumn));
}

void KitPanel::focusKitTable()
{
    grid_->setFocus(Qt::OtherFocusReason);
    // The focus chooses the current kit even where the platform gives no focus event.
    highlightRow();
    chooseCurrentRow();
}

// ---------------------------------------------------------------------------------------------
// Views and buttons

void KitPanel::fillMethodList()
{
    combo3_->clear();
    // The count is fixed at 14, so a list position equals the method number from 0 to 13.
    for (int i = 0; i < 14; ++i)
        combo3_->addItem(station_.methodNames[std::size_t(i)]);
    combo3_->setCurrentIndex(0);
    // In the list view layOutLimits returns at once, so this only lays out the fields when the
    // detail view is shown.
    layOutLimits(0);
}

void KitPanel::fillNuclideList()
{
    combo1_->clear();
    for (const Nuclide &n : station_.nuclides)
        combo1_->addItem(n.name);
    if (combo1_->count() > 0)
        combo1_->setCurrentIndex(0);
}

void KitPanel::prepareEditor()
{
    // The method list is filled once; later calls only reset it to position 0.
    if (combo3_->count() == 0)
        fillMethodList();
    combo3_->setCurrentIndex(0);
    button(3)->setEnabled(true);
    button(4)->setEnabled(false);
    // Change and delete are enabled only when the catalogue is open and holds kits.
    const bool any = kits_.isOpen() && kits_.count() > 0;
    button(5)->setEnabled(any);
    button(6)->setEnabled(any);
    for (QLineEdit *f : fields_)
        f->clear();
    // The name field becomes the input field again.
    inputField_ = 0;
}

bool KitPanel::handleButton(int index)
{
    // false means the index is not this panel's. true is returned even when the action is None.
    if (index < 3 || index > 7)
        return false;
    switch (editor_.action(index)) {
    case KitAction::Start: onStart(); break;
    case KitAction::New: onNew(); break;
    case KitAction::Back: onBack(); break;
    case KitAction::Save: onSave(); break;
    case KitAction::Change: onChange(); break;
    case KitAction::Delete: onDelete(); break;
    case KitAction::Select: onSelect(); break;
    case KitAction::None: break;
    }
    return true;
}

void KitPanel::setLimitsHidden()
{
    for (int i = 2; i < kKitFieldCount; ++i) {
        fields_[std::size_t(i)]->hide();
        prompts_[std::size_t(i)]->hide();
        // Prompts and units are cleared as well as hidden, so a method with fewer limits leaves no
        // old text behind.
        prompts_[std::size_t(i)]->clear();
        units_[std::size_t(i)]->hide();
        units_[std::size_t(i)]->clear();
    }
}

void KitPanel::layOutLimits(int method)
{
    setLimitsHidden();
    // In the list view the limit rows stay hidden whatever the method.
    if (editor_.listShown())
        return;
    // limitLayout gives four slots for fields 2 to 5. Each shown slot gets its prompt, which also
    // becomes the field's accessible name, and a "[%]" unit.
    const LimitLayout layout = limitLayout(method);
    for (int i = 0; i < 4; ++i) {
        const LimitField &l = layout[std::size_t(i)];
        if (!l.shown)
            continue;
        const std::size_t f = std::size_t(i + 2);
        prompts_[f]->setText(l.prompt);
        prompts_[f]->show();
        fields_[f]->setAccessibleName(l.prompt);
        fields_[f]->show();
        units_[f]->setText(QStringLiteral("[%]"));
        units_[f]->show();
    }
}

void KitPanel::setListsLocked(bool locked)
{
    // The lists are locked while browsing, so they show the kit but can only be changed during an
    // addition or a change.
    combo1_->setEnabled(!locked);
    combo3_->setEnabled(!locked);
}

void KitPanel::setEditButtons()
{
    showCaptions();
    const bool any = kits_.isOpen() && kits_.count() > 0;
    // Button 7 is left as it is; the editor reports it as always enabled.
    for (int i = 3; i <= 6; ++i)
        button(i)->setEnabled(editor_.enabled(i, any));
}

void KitPanel::showCaptions()
{
    for (int i = 3; i <= 7; ++i) {
        button(i)->setText(editor_.caption(i));
        button(i)->setAccessibleName(button(i)->text());
    }
}

void KitPanel::fillFieldsFromKit(const KitRecord &kit)
{
    fields_[0]->setText(kit.nazevKitu);
    fields_[1]->setText(QString::number(kit.metoda));
    fields_[2]->setText(formatGeneral(kit.cistota));
    fields_[3]->setText(formatGeneral(kit.necistota));
    fields_[4]->setText(formatGeneral(kit.par1));
    fields_[5]->setText(formatGeneral(kit.par2));
}

void KitPanel::showListView()
{
    // The mode changes first, so shown and showCaptions below read the list mode.
    editor_.showList();
    // Buttons 4 to 6 are hidden here; 3 and 7 are placed and shown below.
    for (int i = 3; i <= 7; ++i)
        if (!editor_.shown(i))
            button(i)->hide();
    combo1_->hide();
    combo3_->hide();
    nuclidePrompt_->hide();
    for (int i = 0; i < kKitFieldCount; ++i) {
        fields_[std::size_t(i)]->hide();
        prompts_[std::size_t(i)]->hide();
    }
    setLimitsHidden();
    showCaptions();
    button(3)->setGeometry(8, 454, 170, 48);
    button(7)->setGeometry(186, 454, 170, 48);
    grid_->show();
    button(3)->show();
    button(7)->show();
    resize(kPanelWidth, kListHeight);
}

void KitPanel::showDetailView(bool fill)
{
    // showDetail moves only from List to Browsing; called in any other mode, it leaves the mode as
    // it is.
    editor_.showDetail();
    grid_->hide();
    showCaptions();
    for (int i = 3; i <= 7; ++i) {
        // The buttons are stacked at x 578, 46 pixels apart: button 3 at y 8 down to button 7 at y
        // 192.
        button(i)->setGeometry(578, 8 + (i - 3) * 46, 127, 40);
        button(i)->setVisible(editor_.shown(i));
    }
    const bool any = kits_.isOpen() && kits_.count() > 0;
    // Buttons 3 and 7 keep their state; only 4 to 6 follow the mode and the kit count.
    for (int i = 4; i <= 6; ++i)
        button(i)->setEnabled(editor_.enabled(i, any));
    nuclidePrompt_->show();
    combo1_->show();
    combo3_->show();
    for (int i = 0; i < 2; ++i) {
        fields_[std::size_t(i)]->show();
        prompts_[std::size_t(i)]->show();
    }
    setListsLocked(true);
    const KitRecord &kit = currentKit_;
    // nuklid is an unsigned byte, so only the upper bound is checked. An index past the list
    // leaves the list where it was.
    if (kit.nuklid < combo1_->count())
        combo1_->setCurrentIndex(kit.nuklid);
    if (kit.metoda >= 0 && kit.metoda < combo3_->count())
        combo3_->setCurrentIndex(kit.metoda);
    if (fill)
        fillFieldsFromKit(kit);
    // Methods outside 1–13 are laid out as method 0, while the method list above still shows any
    // position up to 13.
    layOutLimits(kit.metoda >= 1 && kit.metoda <= 13 ? kit.metoda : 0);
    resize(kPanelWidth, kDetailHeight);
}

void KitPanel::methodNotIdentified()
{
    platform_.beep(200, 100);
    platform_.beep(50, 100);
    dialogs_.showMessage(QStringLiteral("Pozor"),
                         QStringLiteral("Metodu nelze identifikovat.\r\n\r\n"), true);
}

void KitPanel::onSelect()
{
    if (editor_.listShown()) {
        const int method = currentKit_.metoda;
        // The warning does not stop the detail view: it opens anyway, with the kit's fields
        // filled.
        if (method < 1 || method > 13)
            methodNotIdentified();
        showDetailView(true);
        return;
    }
    // Back to the list; a pending addition or change is dropped.
    showListView();
    // The refill shows any stored changes and chooses the kit of the top row.
    fillKitList();
    emit editEnded();
}

void KitPanel::onStart()
{
    MeasuringKit m;
    m.kit = currentKit_;
    m.kitLabel = m.kit.nazevKitu + u' ';
    m.methodLabel = methodLabel(station_.methodNames, m.kit.metoda);
    // Methods outside 1–13 set the method list to 0. The nuclide label is empty when the kit's
    // nuclide lies past the list.
    const int method = m.kit.metoda >= 1 && m.kit.metoda <= 13 ? m.kit.metoda : 0;
    if (method < combo3_->count())
        combo3_->setCurrentIndex(method);
    m.nuclideLabel = (m.kit.nuklid < combo1_->count() ? combo1_->itemText(m.kit.nuklid)
                                                      : QString()) + u' ';
    // A kit with method 0, including the empty kit of a "?" row, is sent with open false.
    m.open = m.kit.metoda > 0;
    emit startRequested(m);
}

void KitPanel::onNew()
{
    // If called during an addition or change, New behaves as "Zpět".
    if (editor_.editing()) {
        onBack();
        return;
    }
    // The new kit's number is taken from the catalogue now and kept as the pending id. beginAdding
    // refuses outside Browsing, and then nothing happens.
    if (!editor_.beginAdding(kits_.nextId()))
        return;
    emit editStarted();
    setEditButtons();
    if (combo1_->count() > 0)
        combo1_->setCurrentIndex(0);
    combo3_->setCurrentIndex(0);
    layOutLimits(0);
    // The lists are unlocked so that a method and nuclide can be chosen for the new kit.
    setListsLocked(false);
    for (QLineEdit *f : fields_)
        f->clear();
    inputField_ = 0;
    paintInputField();
    // The focus goes to the name field, and its FocusIn filter makes it the input field again.
    fields_[0]->setFocus();
}

void KitPanel::onBack()
{
    // The pending addition or change is dropped; the fields keep what was typed.
    if (!editor_.back())
        return;
    setEditButtons();
    setListsLocked(true);
    emit editEnded();
}

void KitPanel::onSave()
{
    if (!editor_.editing())
        return;
    const int pendingKitId_ = editor_.pendingKitId();
    // Empty fields show what is stored for them.
    if (fields_[0]->text().isEmpty())
        fields_[0]->setText(QStringLiteral("NONAME"));
    for (int i = 1; i < kKitFieldCount; ++i)
        if (fields_[std::size_t(i)]->text().isEmpty())
            fields_[std::size_t(i)]->setText(QStringLiteral("0"));
    // The method and nuclide come from the lists' positions; the text of field 1 is not used.
    const KitRecord k = kitFromFields(pendingKitId_, fieldTexts(), combo3_->currentIndex(),
                                      combo1_->currentIndex());
    // A change of a stored kit says why; without a reason nothing is changed and the editor
    // stays open with what was typed.
    const bool adding = editor_.mode() == Mode::Adding;
    QString reason;
    // The reason is asked only for a change. An empty answer makes save refuse with a message and
    // store nothing.
    if (!adding)
        reason = operatorWindows_.askReason(tr8("Změna záznamu KITU"),
                                            tr8("Kit č. %1: %2").arg(pendingKitId_).arg(k.nazevKitu),
                                            commonKitReasons());
    // KitCommands is built for this one call and holds only a reference to the catalogue.
    const KitChangeOutcome outcome = KitCommands(kits_).save(k, adding, reason);
    if (!outcome.done) {
        tell(outcome);  // nothing typed is lost: the editor stays open with the fields as they are
        return;
    }
    // The mode returns to Browsing before the buttons are re-read, so "Ulož" is disabled and
    // button 3 says "Nový".
    editor_.saved();
    // The refresh lets find below see the stored kit. The hidden list is not refilled here; that
    // happens when the list is shown again.
    kits_.refresh();
    setEditButtons();
    setListsLocked(true);
    // currentKit_ becomes the stored kit, so the next Start, "Změň" or "Vymaž" acts on the kit on
    // screen.
    if (const std::optional<KitRecord> kit = kits_.find(pendingKitId_))
        currentKit_ = *kit;
    emit editEnded();
}

void KitPanel::tell(const KitChangeOutcome &outcome)
{
    // With no icon the outcome opens a titled message window; otherwise a message box with the
    // icon and no title.
    if (outcome.icon == MessageIcon::None)
        dialogs_.showMessage(outcome.title, outcome.text, true);
    else
        dialogs_.messageBox(outcome.icon, outcome.text);
}

void KitPanel::onChange()
{
    if (editor_.mode() != Mode::Browsing)
        return;
    const int id = currentKit_.id;
    std::optional<KitRecord> kit;
    // An id of 0 is never looked up, so no kit is found for it.
    if (id > 0)
        kit = kits_.find(id);
    if (!kit) {
        dialogs_.showMessage(tr8("Editace záznamu KITU"),
                             tr8(" \r\nPozor, nemáte vybraný žádný záznam ke změně !"), true);
        setListsLocked(true);
        // Only the id is cleared; the rest of currentKit_ stays as it was.
        currentKit_.id = 0;
        return;
    }
    // The mode was checked above as Browsing, so beginEditing succeeds here.
    editor_.beginEditing(id);
    emit editStarted();
    setListsLocked(false);
    setEditButtons();
    // The fields show the kit being changed, whatever an abandoned addition left in them.
    currentKit_ = *kit;
    if (kit->nuklid < combo1_->count())
        combo1_->setCurrentIndex(kit->nuklid);
    if (kit->metoda >= 0 && kit->metoda < combo3_->count())
        combo3_->setCurrentIndex(kit->metoda);
    fillFieldsFromKit(*kit);
    // The stored method is passed as it is, not limited to 1–13 as in showDetailView.
    layOutLimits(kit->metoda);
    paintInputField();
}

void KitPanel::onDelete()
{
    // In the list, or with no stored kit chosen, Delete opens the detail view without filling its
    // fields, or only warns when the method lies outside 1–13.
    if (currentKit_.id < 1 || editor_.listShown()) {
        const int method = currentKit_.metoda;
        if (method < 1 || method > 13) {
            methodNotIdentified();
            return;
        }
        showDetailView(false);
        return;
    }
    // The kit shown in the detail view is the one deleted, never a row of the hidden list
    // (after "Nový" and "Ulož" the list's row and the kit on screen differ).
    const int id = currentKit_.id;
    // A kit no longer in the catalogue ends the deletion without any message.
    const std::optional<KitRecord> kit = kits_.find(id);
    if (!kit)
        return;
    currentKit_ = *kit;
    const int answer = dialogs_.askQuestion(
        tr8("Zrušení záznamu KITU z databáze"),
        tr8("Chcete zrušit záznam KITU\r\nNázev : ") + kit->nazevKitu + QStringLiteral(" ?"),
        QStringLiteral("Ano"), QStringLiteral("Ne"));
    // Only an answer of 1 goes on; any other answer leaves the kit in place.
    if (answer != 1)
        return;
    const QString reason = operatorWindows_.askReason(tr8("Zrušení záznamu KITU z databáze"),
                                                      tr8("Kit č. %1: %2").arg(id).arg(kit->nazevKitu),
                                                      commonKitReasons());
    // An empty reason gives an outcome titled like the question, and nothing is deleted.
    const KitChangeOutcome outcome = KitCommands(kits_).remove(id, reason);
    if (!outcome.done) {
        tell(outcome);
        return;
    }
    kits_.refresh();
    // The deleted kit can no longer be measured or changed.
    currentKit_ = KitRecord{};
    const bool any = kits_.count() > 0;
    button(5)->setEnabled(any);
    button(6)->setEnabled(any);
    // When the last kit was deleted the list is not refilled here. When it is refilled,
    // chooseCurrentRow sets currentKit_ to the top row's kit, which is why it is cleared again
    // below.
    if (any)
        fillKitList();
    // The detail view stays, with empty fields: no kit is on screen, so none is chosen.
    currentKit_ = KitRecord{};
    for (QLineEdit *f : fields_)
        f->clear();
}

// ---------------------------------------------------------------------------------------------
// Field input

std::array<QString, kKitFieldCount> KitPanel::fieldTexts() const
{
    std::array<QString, kKitFieldCount> t;
    for (int i = 0; i < kKitFieldCount; ++i)
        t[std::size_t(i)] = fields_[std::size_t(i)]->text();
    return t;
}

void KitPanel::setFieldTexts(const std::array<QString, kKitFieldCount> &texts)
{
    for (int i = 0; i < kKitFieldCount; ++i)
        if (fields_[std::size_t(i)]->text() != texts[std::size_t(i)])
            fields_[std::size_t(i)]->setText(texts[std::size_t(i)]);
}

void KitPanel::kitFieldInput(int &field, int key, const QString &typed)
{
    std::array<QString, kKitFieldCount> texts = fieldTexts();
    // The key's on-screen caption depends on the station's caps and Czech keyboard settings.
    const QString caption =
        onScreenKeyCaption(key, station_.keyboardCaps, station_.keyboardCzech);
    // applyKitKey edits a copy of the texts and may move `field` on. When it refuses the key,
    // nothing on screen changes.
    const KitKeyResult r = applyKitKey(texts, field, key, caption, typed);
    if (!r.accepted)
        return;
    setFieldTexts(texts);
    // A layout method of 0 or more means the key changed the method, so the limit rows are laid
    // out again; -1 leaves them as they are.
    if (r.layoutMethod >= 0)
        layOutLimits(r.layoutMethod);
    // `field` can leave the range, and then no field is focused.
    if (field >= 0 && field < kKitFieldCount) {
        QLineEdit *f = fields_[std::size_t(field)];
        f->setCursorPosition(int(f->text().size()));
        // Only a visible field takes the focus; hidden limit fields are skipped.
        if (f->isVisible())
            f->setFocus();
    }
    paintInputField();
}

void KitPanel::keyboardKey(int key)
{
    // The key goes to the field that was last the input field, and kitFieldInput may move it on.
    int field = inputField_;
    kitFieldInput(field, key);
    inputField_ = field;
    paintInputField();
}

void KitPanel::paintInputField()
{
    for (int i = 0; i < kKitFieldCount; ++i) {
        QLineEdit *f = fields_[std::size_t(i)];
        QPalette p = f->palette();
        // The yellow base marks the field that keyboard input goes to.
        p.setColor(QPalette::Base, i == inputField_ ? kYellow : QColor(Qt::white));
        f->setPalette(p);
    }
}

bool KitPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == grid_) {
        // Focusing the list chooses its current row's kit, as focusKitTable does.
        if (event->type() == QEvent::FocusIn) {
            highlightRow();
            chooseCurrentRow();
        } else if (event->type() == QEvent::KeyPress) {
            auto *k = static_cast<QKeyEvent *>(event);
            const bool ctrl = k->modifiers() & Qt::ControlModifier;
            if (k->key() == Qt::Key_Space) {
                // Space only marks the row red; it starts no exchange.
                paintMarks(currentRow());
                return true;
            }
            if (ctrl && k->key() == Qt::Key_C) {
                copySelection();
                return true;
            }
            // Paste, cut and Delete are swallowed, so the list cannot be edited from the keyboard.
            if ((ctrl && (k->key() == Qt::Key_V || k->key() == Qt::Key_X))
                || k->key() == Qt::Key_Delete)
                return true;
            if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
                // Enter with Ctrl alone is swallowed without marking; any other Enter marks the
                // row, as a double click does.
                if (!(k->modifiers() == Qt::ControlModifier))
                    markAndExchange();
                return true;
            }
        }
        return QWidget::eventFilter(watched, event);
    }
    for (int i = 0; i < kKitFieldCount; ++i) {
        if (watched != fields_[std::size_t(i)])
            continue;
        QLineEdit *f = fields_[std::size_t(i)];
        if (event->type() == QEvent::FocusIn) {
            // Clicking or tabbing into a field makes it the input field for the on-screen keyboard
            // as well.
            inputField_ = i;
            f->setCursorPosition(int(f->text().size()));
            paintInputField();
        } else if (event->type() == QEvent::KeyPress) {
            auto *k = static_cast<QKeyEvent *>(event);
            const int code = hardwareKeyCode(k->key(), k->text());
            // Returning false lets the field handle the key itself.
            if (code < 0 || (k->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
                return false;  // arrows, Home, End and shortcuts: the field's own
            // Backspace, Tab, Enter, Escape and Space (ASCII 8, 9, 13, 27 and 32) pass no text, so
            // applyKitKey acts on them by code alone.
            const bool control = code == 8 || code == 9 || code == 13 || code == 27 || code == 32;
            int field = i;
            kitFieldInput(field, code, control ? QString() : k->text());
            inputField_ = field;
            paintInputField();
            // Every mapped key is consumed, so typing always goes through applyKitKey rather than
            // the field's own editing.
            return true;
        }
        // Once the watched field is found the loop stops, and any other event goes on to the base
        // filter.
        break;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace tessaly
