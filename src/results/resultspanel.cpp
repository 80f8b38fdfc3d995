/*
 * Builds the panel Vys_list: the table Grid_v on the browser's model, a hidden line for the local
 * send queue, a hidden review row and the row of buttons. The panel holds no results; every touch
 * and button is passed to ResultsBrowser, which owns the model and the current row. After each
 * model reset the panel reapplies column widths and selects the browser's current row again.
 * programmatic_ marks selection changes the panel makes itself, so they are not taken for the
 * operator's touches and do not call chooseRow. showResults settles the review row before it reads
 * today's list.
 */
#include "resultspanel.h"

#include "ui/dialogwindow.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <algorithm>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "ui/buttonarray.h"
#include "results/resultsbrowser.h"

namespace tessaly {

namespace {

// Sizes and positions are given in twips and divided by this, e.g. 10695 / 15 = 713 and 7695 / 15
// = 513 pixels for the panel.
constexpr int kTwipsPerPixel = 15;

// A button of the panel's row: as high as a finger needs, never narrower than its caption in
// the font it is shown with; the row shares the rest of its width among its buttons.
class PanelButton : public QPushButton {
public:
    using QPushButton::QPushButton;
    // The caption's width plus 12 pixels of padding, so a shared row never squeezes a caption; 52
    // pixels matches the minimum height set below.
    QSize minimumSizeHint() const override
    {
        return QSize(fontMetrics().horizontalAdvance(text()) + 12, 52);
    }
};

QPushButton *panelButton(const QString &caption, const QString &tooltip, QWidget *parent)
{
    auto *b = new PanelButton(caption, parent);
    b->setToolTip(tooltip);
    b->setAccessibleName(caption);
    b->setAccessibleDescription(tooltip);
    b->setMinimumHeight(52);
    // Horizontally expanding so the buttons of one row share its width; the vertical policy is
    // kept.
    b->setSizePolicy(QSizePolicy::Expanding, b->sizePolicy().verticalPolicy());
    // Pressing a button does not take keyboard focus from the grid.
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

}  // namespace

ResultsPanel::ResultsPanel(ResultsBrowser &browser, ButtonArray &buttons, QWidget *parent)
    : QFrame(parent), browser_(browser), buttons_(buttons)
{
    setObjectName(QStringLiteral("Vys_list"));
    setAccessibleName(QStringLiteral("Výsledky měření"));
    setFixedSize(10695 / kTwipsPerPixel, 7695 / kTwipsPerPixel);
    setAutoFillBackground(true);
    setStyleSheet(QStringLiteral(
        "#Vys_list { background: rgb(0, 128, 0); }"
        "#Vys_list QPushButton { font-size: 13pt; font-weight: bold; color: rgb(0, 64, 0);"
        "  background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 white,"
        "  stop:1 rgb(192, 255, 192)); border: 2px solid rgb(0, 64, 0); border-radius: 8px; }"
        "#Vys_list QPushButton:pressed { background: rgb(255, 190, 110); }"
        "#Vys_list QPushButton:disabled { color: gray; }"
        "#Vys_list QPushButton:checked { background: rgb(255, 230, 120); }"
        "#Grid_v { background: rgb(192, 255, 192); gridline-color: rgb(0, 128, 0);"
        "  font-size: 11pt; selection-background-color: rgb(0, 90, 0); selection-color: white; }"
        "#Grid_v QHeaderView { background: rgb(0, 128, 0); }"
        "#Grid_v QHeaderView::section { background: rgb(0, 128, 0); color: white;"
        "  font-weight: bold; font-size: 11pt; padding: 4px 2px; border: 1px solid rgb(0, 64, 0); }"));

    grid_ = new QTableView(this);
    enableFingerScrolling(grid_);
    grid_->setObjectName(QStringLiteral("Grid_v"));
    grid_->setAccessibleName(QStringLiteral("Seznam výsledků měření"));
    grid_->setModel(&browser_.model());
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setWordWrap(false);
    grid_->setCornerButtonEnabled(false);
    grid_->verticalHeader()->hide();
    // Fixed 30-pixel rows; the vertical header is hidden, so rows carry no numbers.
    grid_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid_->verticalHeader()->setDefaultSectionSize(30);
    grid_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid_->horizontalHeader()->setStretchLastSection(false);
    grid_->horizontalHeader()->setHighlightSections(false);
    grid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    applyColumns();

    // A reset can add or remove the review column and clears the selection, so widths and the
    // selected row are both made again.
    connect(&browser_.model(), &QAbstractItemModel::modelReset, this, [this] {
        applyColumns();
        selectCurrentRow();
    });
    // Covers moves of the current row by keyboard; the panel's own moves are skipped through
    // programmatic_.
    connect(grid_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) {
                if (!programmatic_ && current.isValid())
                    browser_.chooseRow(current.row());
            });
    // Touching the row that is already current does not change the current row, so the click
    // signal passes that touch on too.
    connect(grid_, &QTableView::clicked, this, [this](const QModelIndex &index) {
        if (index.isValid())
            browser_.chooseRow(index.row());
    });

    auto *info = panelButton(QStringLiteral("Info"),
                             QStringLiteral("Výběr záznamu z databáze výsledků"), this);
    auto *choose = panelButton(QStringLiteral("Výběr"), QString(), this);
    auto *remove = panelButton(QStringLiteral("Zruš"),
                               QStringLiteral("Vymazání záznamu z databáze"), this);
    auto *print = panelButton(QStringLiteral("Tisk"), QString(), this);
    // The listed results as a CSV file (not one of the main window's numbered buttons).
    auto *exportButton = panelButton(QStringLiteral("Export"),
                                     QStringLiteral("Uložení vybraných výsledků do souboru CSV"), this);
    exportButton->setObjectName(QStringLiteral("Export"));
    connect(exportButton, &QAbstractButton::clicked, this, [this] { browser_.exportCsv(); });
    auto *certificate = panelButton(QStringLiteral("Protokol"),
                                    QStringLiteral("Protokol vybraného výsledku do souboru PDF"), this);
    certificate->setObjectName(QStringLiteral("Protokol"));
    connect(certificate, &QAbstractButton::clicked, this, [this] { browser_.certificate(); });
    // A copy of the databases into a folder of choice (a USB stick).
    auto *backup = panelButton(QStringLiteral("Záloha"),
                               QStringLiteral("Záloha databází do zvolené složky"), this);
    backup->setObjectName(QStringLiteral("Zaloha"));
    connect(backup, &QAbstractButton::clicked, this, [this] {
        // The backup runs when no rights check is set or the check passes.
        if (!rightsCheck_ || rightsCheck_())
            browser_.backup();
    });
    // The check of the audit trail's chain (not one of the main window's numbered buttons).
    auto *audit = panelButton(QStringLiteral("Audit"),
                              QStringLiteral("Kontrola neporušenosti auditního záznamu"), this);
    audit->setObjectName(QStringLiteral("Audit"));
    connect(audit, &QAbstractButton::clicked, this, [this] { browser_.checkTrail(); });
    // Only these four buttons get numbers in the main window's button array; Export, Protokol,
    // Záloha and Audit are reached only on the panel.
    buttons.add(20, info);
    buttons.add(21, choose);
    buttons.add(22, remove);
    buttons.add(23, print);

    auto *row = new QHBoxLayout;
    row->setSpacing(4);
    row->addWidget(info);
    row->addWidget(choose);
    row->addWidget(remove);
    row->addWidget(audit);
    row->addWidget(certificate);
    row->addWidget(exportButton);
    row->addWidget(backup);
    row->addWidget(print);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(10);
    layout->addWidget(grid_, 1);
    // Stays hidden until refreshWaiting finds results in the local queue.
    waiting_ = new QLabel(this);
    waiting_->setObjectName(QStringLiteral("Fronta"));
    waiting_->setStyleSheet(QStringLiteral("color: white; font-size: 12pt; font-weight: bold;"));
    waiting_->hide();
    layout->addWidget(waiting_);
    // The review row: made now, shown (and its button registered) only with approvers.
    reviewRow_ = new QWidget(this);
    reviewRow_->setObjectName(QStringLiteral("Schvalovani"));
    auto *reviewLayout = new QHBoxLayout(reviewRow_);
    reviewLayout->setContentsMargins(0, 0, 0, 0);
    reviewLayout->setSpacing(4);
    reviewRow_->hide();
    layout->addWidget(reviewRow_);
    layout->addLayout(row);
}

// The approval buttons are made once, the first time approval is offered; later calls only show or
// hide the row and switch the list's review marks.
void ResultsPanel::refreshReview()
{
    const bool on = browser_.reviewOffered();
    if (on && !approval_) {
        approval_ = panelButton(QStringLiteral("Schválení"),
                                QStringLiteral("Schválení nebo zamítnutí vybraného výsledku podpisem"),
                                reviewRow_);
        buttons_.add(kApprovalButton, approval_);
        awaiting_ = panelButton(QStringLiteral("Ke schválení"),
                                QStringLiteral("Jen výsledky, které čekají na schválení"), reviewRow_);
        awaiting_->setObjectName(QStringLiteral("KeSchvaleni"));
        awaiting_->setCheckable(true);
        connect(awaiting_, &QAbstractButton::toggled, this,
                [this](bool checked) { browser_.setAwaitingOnly(checked); });
        auto *legend = new QLabel(QStringLiteral("Stav: změřeno · schváleno · zamítnuto · neplatné "
                                                 "(změněn po podpisu)"),
                                  reviewRow_);
        legend->setObjectName(QStringLiteral("Legenda"));
        legend->setWordWrap(true);
        legend->setStyleSheet(QStringLiteral("color: white; font-size: 10pt; font-weight: bold;"));
        // The row's layout is the QHBoxLayout made for reviewRow_ in the constructor.
        auto *layout = static_cast<QHBoxLayout *>(reviewRow_->layout());
        layout->addWidget(approval_, 1);
        layout->addWidget(awaiting_, 1);
        layout->addWidget(legend, 2);
    }
    // Unchecking emits toggled, which calls setAwaitingOnly(false), so the list is not left
    // narrowed to awaiting results behind a hidden row.
    if (!on && awaiting_ && awaiting_->isChecked())
        awaiting_->setChecked(false);
    reviewRow_->setVisible(on);
    browser_.showReviews(on);
}

void ResultsPanel::review()
{
    browser_.review();
    // A stored signature makes the browser read the list again, which moves the selection, so the
    // browser's current row is selected again.
    selectCurrentRow();
}

void ResultsPanel::refreshWaiting()
{
    const int waiting = browser_.waitingResults();
    // Zero waiting results hide the line; the count is read afresh on each call.
    if (waiting <= 0) {
        waiting_->hide();
        return;
    }
    waiting_->setText(QStringLiteral("Na odeslání na databázový server čeká výsledků: %1 "
                                     "(uloženy v místní frontě)")
                          .arg(waiting));
    waiting_->show();
}

void ResultsPanel::applyColumns()
{
    // The widths of the station's layout; a column whose header or time of measurement (in the
    // locale's date format) would not fit is widened so nothing is cut.
    const QFontMetrics cells(grid_->font());
    const QFontMetrics headers(grid_->horizontalHeader()->font());
    // A fixed date and time whose text in the locale's format is used only to measure the time
    // column; its digits are the widest the column needs.
    const QString sampleTime = browser_.model().format().dateTime(
        QDateTime(QDate(2028, 12, 28), QTime(23, 58, 58)));
    for (int c = 0; c < kResultTableColumns; ++c) {
        // E.g. 1500 twips give 100 pixels. A layout width of 0 hides the column and is never
        // widened.
        int width = resultColumnWidthTwips(c) / kTwipsPerPixel;
        if (width > 0) {
            width = std::max(width, headers.horizontalAdvance(resultColumnHeader(c)) + 14);
            if (c == ColDatum)
                width = std::max(width, cells.horizontalAdvance(sampleTime) + 12);
        }
        grid_->setColumnHidden(c, width == 0);
        if (width > 0)
            grid_->setColumnWidth(c, width);
    }
    // The review marks after them (with approvers only).
    if (browser_.model().showsReviews()) {
        // The widest of the header and the four state texts, each with 14 pixels of padding.
        int width = headers.horizontalAdvance(reviewColumnHeader()) + 14;
        for (ReviewState s : {ReviewState::Measured, ReviewState::Approved, ReviewState::Rejected,
                              ReviewState::Void})
            width = std::max(width, cells.horizontalAdvance(reviewStateText(s)) + 14);
        grid_->setColumnHidden(kReviewColumn, false);
        grid_->setColumnWidth(kReviewColumn, width);
    }
}

void ResultsPanel::selectCurrentRow()
{
    programmatic_ = true;
    // Column 1, since column 0 holds the ID and is never painted. programmatic_ keeps this move
    // from calling chooseRow again.
    const QModelIndex index = browser_.model().index(browser_.currentRow(), 1);
    grid_->selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    grid_->scrollTo(index);
    programmatic_ = false;
}

// Selects the row as a touch would; an invalid row, e.g. past the end, is ignored. chooseRow is
// called even when the row was already current.
void ResultsPanel::touchRow(int row)
{
    const QModelIndex index = browser_.model().index(row, 1);
    if (!index.isValid())
        return;
    grid_->selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    browser_.chooseRow(row);
}

void ResultsPanel::showResults()
{
    refreshReview();
    browser_.showToday();
    refreshWaiting();
    // Placed at 8 by 64 pixels, then raised above the other windows.
    move(120 / kTwipsPerPixel, 960 / kTwipsPerPixel);
    show();
    raise();
}

void ResultsPanel::info()
{
    // The selection colour would hide the orange of the row being shown.
    grid_->selectionModel()->clearSelection();
    browser_.info();
    selectCurrentRow();
}

void ResultsPanel::selection()
{
    browser_.openSelection();
}

void ResultsPanel::remove()
{
    // Any new read of the list resets the model, and the modelReset handler selects the current
    // row again.
    browser_.removeCurrent();
}

void ResultsPanel::print()
{
    browser_.print();
}

}  // namespace tessaly
