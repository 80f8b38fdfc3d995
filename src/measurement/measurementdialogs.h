#pragma once
// Form8, the background dialog (repetitions and background time), and Form9, the sample time
// dialog. Both answer Start (1) or Zpět (2); the caller stores the chosen times.

#include <QDialog>
#include <QFrame>

#include "core/dialogs.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace tessaly {

// A number in a white field on a light green plate, with an increase button above it and a
// decrease button below it.
class ValueBox : public QFrame {
    Q_OBJECT
public:
    ValueBox(const QString &name, int value, int max, QWidget *parent = nullptr);

    int value() const;
    void setValue(int value);
    void increase();
    void decrease();

    QLineEdit *field() const { return field_; }
    QToolButton *upButton() const { return up_; }
    QToolButton *downButton() const { return down_; }

private:
    QLineEdit *field_;
    QToolButton *up_;
    QToolButton *down_;
    int max_;
};

// Common frame of the two dialogs: title bar, Start (`tla1`) and Zpět (`tla2`).
class MeasurementDialog : public QDialog {
    Q_OBJECT
public:
    int answer() const { return answer_; }  // 0 open, 1 Start, 2 Zpět
    QPushButton *startButton() const { return tla1_; }
    QPushButton *backButton() const { return tla2_; }
    QLabel *titleLabel() const { return title_; }

    // Places the dialog centred on `mainWindow` (or the screen when there is none).
    void placeOver(const QWidget *mainWindow);

protected:
    MeasurementDialog(const QString &objectName, const QString &title, int height,
                      QWidget *parent);
    QLabel *addRowLabel(const QString &text, int y);
    void keyPressEvent(QKeyEvent *event) override;
    void reject() override;

    static constexpr int kWidth = 473;

private:
    void press(int answer);

    QLabel *title_;
    QPushButton *tla1_;
    QPushButton *tla2_;
    int answer_ = 0;
};

class BackgroundDialog : public MeasurementDialog {
    Q_OBJECT
public:
    explicit BackgroundDialog(QWidget *parent = nullptr);  // Form8, 7095 x 4410 twips
    ValueBox *repetitionsBox() const { return repetitions_; }
    ValueBox *secondsBox() const { return seconds_; }
    BackgroundChoice choice() const;

private:
    ValueBox *repetitions_;
    ValueBox *seconds_;
};

class SampleTimeDialog : public MeasurementDialog {
    Q_OBJECT
public:
    // Form9, 7095 x 3360 twips; opens with the stored sample time.
    explicit SampleTimeDialog(int currentSeconds, QWidget *parent = nullptr);
    ValueBox *secondsBox() const { return seconds_; }
    SampleChoice choice() const;

private:
    ValueBox *seconds_;
};

}  // namespace tessaly
