#pragma once
// The results panel Vys_list of the main window: the results table Grid_v and the buttons
// "Info" (20), "Výběr" (21), "Zruš" (22) and "Tisk" (23), registered in the main window's button
// array. Where approvers are listed (operators/approvers.h) a row of its own under them holds
// "Schválení" (24, registered only then) and the filter "Ke schválení", and the table gets its
// mark column "Stav"; without approvers the panel is as it always was. The shell's dispatcher runs the panel's actions by index; the rules are in
// ResultsBrowser.

#include <QFrame>
#include <functional>

class QLabel;
class QPushButton;
class QTableView;

namespace tessaly {

class ButtonArray;
class ResultsBrowser;

// The index of "Schválení" in the main window's button array.
constexpr int kApprovalButton = 24;

class ResultsPanel : public QFrame {
    Q_OBJECT
public:
    ResultsPanel(ResultsBrowser &browser, ButtonArray &buttons, QWidget *parent = nullptr);

    // Button 19 ("Výsledky měření"): today's results, the panel placed and shown.
    void showResults();
    void info();       // 20
    void selection();  // 21
    void remove();     // 22
    void print();      // 23
    void review();     // 24 "Schválení"
    // Shows or hides the review row and the list's marks as the approvers file says now.
    void refreshReview();
    QPushButton *awaitingButton() const { return awaiting_; }
    QWidget *reviewRow() const { return reviewRow_; }

    // The line that tells how many results wait to be sent to the database server (hidden when
    // none do).
    void refreshWaiting();
    QLabel *waitingLine() const { return waiting_; }

    QTableView *grid() const { return grid_; }
    ResultsBrowser &browser() { return browser_; }

    // Touches table row `row` as the operator would (0 = first data row).
    void touchRow(int row);

    // The rights check that "Záloha" passes before it runs (the same as the panel's numbered
    // buttons); without one the backup runs at once.
    void setRightsCheck(std::function<bool()> check) { rightsCheck_ = std::move(check); }

private:
    void applyColumns();
    void selectCurrentRow();

    ResultsBrowser &browser_;
    ButtonArray &buttons_;
    QWidget *reviewRow_ = nullptr;
    QPushButton *approval_ = nullptr;
    QPushButton *awaiting_ = nullptr;
    QTableView *grid_ = nullptr;
    QLabel *waiting_ = nullptr;
    bool programmatic_ = false;
    std::function<bool()> rightsCheck_;
};

}  // namespace tessaly
