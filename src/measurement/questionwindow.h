#pragma once
// Form7: the station's question and message window. A title bar, a text of a few lines and one
// or two large buttons (`tla1` left, `tla2` right). Shown through WidgetDialogs; a press of a
// button records the answer (1 left, 2 right) and closes the window.

#include <QDialog>
#include <QElapsedTimer>

class QLabel;
class QPushButton;

namespace tessaly {

class TitleLabel;

// Left edge of a single centred button: half the inner width minus half the button's width.
int centredButtonLeft(int innerWidth, int buttonWidth);

class QuestionWindow : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 473;   // 7095 x 3735 twips
    static constexpr int kHeight = 249;
    static constexpr int kButtonWidth = 170;
    static constexpr int kButtonHeight = 52;

    explicit QuestionWindow(QWidget *parent = nullptr);

    void setTitle(const QString &title);
    void setText(const QString &text);
    // Two buttons in their places with these captions.
    void setCaptions(const QString &left, const QString &right);
    // One button (the left one) centred with `caption`; the right one hidden.
    void setSingleButton(const QString &caption);

    // Closes the window without an answer (the caller takes it away, e.g. the acquisition ended).
    void dismiss() { QDialog::done(0); }

    // Its buttons answer nothing for `ms` from now: the window takes the place of another one
    // with its button in the same spot, and a touch meant for that one must not answer this one
    // before the operator has seen it.
    void holdPresses(int ms);
    bool pressesHeld() const { return holdMs_ > 0 && held_.isValid() && held_.elapsed() < holdMs_; }

    // 0 until a button was pressed, then 1 (left) or 2 (right).
    int answer() const { return answer_; }

    QLabel *titleLabel() const;
    QLabel *textLabel() const { return text_; }
    QPushButton *leftButton() const { return tla1_; }
    QPushButton *rightButton() const { return tla2_; }

signals:
    void answered(int answer);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void reject() override;

private:
    void press(int answer);

    TitleLabel *title_;
    QLabel *text_;
    QPushButton *tla1_;
    QPushButton *tla2_;
    int answer_ = 0;
    QElapsedTimer held_;
    int holdMs_ = 0;
};

// Styles shared by the station's measurement dialogs.
QString stationDialogStyle(const QString &objectName);
QFont stationButtonFont();  // Times-metric bold 14.25 pt
void styleTitleLabel(QLabel *label, double pointSize = 13.5);

}  // namespace tessaly
