#pragma once
// The repeat dialog (form Frm_opak), the repeated-measurement window: the parameter fields, the
// nuclide list, the series table `Grid_o`, the three status lines and the eight buttons. It shows
// the series kept by RepeatSeries and forwards the operator's clicks to it; the rules live there.
//
// Opened modally over the main window by its button 13 ("Opak.měř."). Return closes it (the
// table is rebuilt at the next opening) or, while a series is interrupted, only hides it, so the
// next opening shows the same window with the same table: RepeatWindow keeps it.

#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <array>

#include "repeatseries.h"

class QComboBox;
class QLabel;
class QTableView;
class QToolButton;

namespace tessaly {

// A parameter field: digits, Backspace and Tab only; the whole text is selected when it gets
// the focus; a double click starts the system keyboard for it.
class DigitField : public QLineEdit {
    Q_OBJECT
public:
    DigitField(int maxLength, const QString &text, QWidget *parent);

signals:
    void doubleClicked();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
};

class RepeatDialog : public QDialog {
    Q_OBJECT
public:
    // Buttons, by their index in the window's button array.
    enum Button { ReturnButton = 0, StartButton = 1, StopButton = 2, SaveButton = 3,
                  ClearButton = 4, InterruptButton = 5, KeyboardButton = 6, LoadButton = 7 };
    static constexpr int kButtons = 8;
    static constexpr int kWidth = 11610 / 15;   // 774 px
    static constexpr int kHeight = 8040 / 15;   // 536 px

    RepeatDialog(RepeatSeries &series, QWidget *parent = nullptr);

    RepeatSeries &series() { return series_; }

    // Presses button `index` as the operator would (a disabled button does nothing).
    bool press(int index);
    QToolButton *button(int index) const { return buttons_[std::size_t(index)]; }

    DigitField *measureTimeField() const { return fields_[0]; }
    DigitField *hoursField() const { return fields_[1]; }
    DigitField *minutesField() const { return fields_[2]; }
    DigitField *secondsField() const { return fields_[3]; }
    DigitField *stopRateField() const { return fields_[4]; }
    QComboBox *nuclideList() const { return nuclides_; }
    QTableView *table() const { return grid_; }
    QString countdownLine() const;
    QString timesLine() const;
    QString countsLine() const;

    // The field texts as Start reads them.
    SeriesFields fieldTexts() const;

    // Button actions.
    void onButton(int index);

    // Esc and closing the window act as Return.
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildLayout();
    void load();
    void setSeriesMode(bool running);
    void showRow(int row);
    void startKeyboard(QLineEdit *field);
    void doReturn();

    RepeatSeries &series_;
    std::array<QToolButton *, kButtons> buttons_{};
    std::array<DigitField *, 5> fields_{};
    QComboBox *nuclides_ = nullptr;
    QTableView *grid_ = nullptr;
    QLabel *countdown_ = nullptr;
    QLabel *times_ = nullptr;
    QLabel *counts_ = nullptr;
    bool closing_ = false;
};

// Keeps the window of an interrupted series between openings.
class RepeatWindow {
public:
    explicit RepeatWindow(RepeatSeries &series) : series_(series) {}
    ~RepeatWindow();

    // Shows the window modally over `parent`: the hidden window of an interrupted series again,
    // otherwise a new one. Returns when the operator leaves it.
    void exec(QWidget *parent);

    // The window while it exists (open, or hidden for a resume).
    RepeatDialog *window() const { return window_; }
    // Creates the window without showing it (tests, screenshots), or returns the kept one.
    RepeatDialog *create(QWidget *parent);

private:
    RepeatSeries &series_;
    QPointer<RepeatDialog> window_;
};

}  // namespace tessaly
