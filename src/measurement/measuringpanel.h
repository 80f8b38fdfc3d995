#pragma once
// The measuring panel Mer_P of the main window: the kit to measure (name, method, nuclide), the
// background rate, the time and count lines of the running acquisition, the spectrum plot graf0,
// and the buttons 8 "Zavřít" and 9 "Start" of the main window's button array. The purity test
// itself is MeasurementSequence; the panel shows its state and forwards the two buttons.
//
// The shell installs the panel and routes the dispatcher's indexes 8 and 9 to closePanel() and
// start(); the kit editor's "Start" hands the kit over with showKit().

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include "measurement/sequence.h"

class QLabel;
class QPushButton;

namespace tessaly {

class ButtonArray;
class SpectrumPlot;

class MeasuringPanel : public QWidget, public MeasuringDisplay {
    Q_OBJECT
public:
    static constexpr int kCloseButton = 8;
    static constexpr int kStartButton = 9;

    // Registers "Zavřít" (8) and "Start" (9) in `buttons`.
    MeasuringPanel(Station &station, McaLink &link, Dialogs &dialogs,
                   ResultWindows &resultWindows, ResultStore &results, ButtonArray &buttons,
                   SequenceHooks hooks = {}, QWidget *parent = nullptr);
    ~MeasuringPanel() override;

    // The kit editor's "Start": the kit's texts on the panel; its nuclide's window is counted.
    void showKit(const KitRecord &kit);

    // Button 9: the purity test.
    void start();
    // Button 8: hides the panel and runs `onClosed` (the shell shows the kit panel).
    void closePanel();
    void setOnClosed(std::function<void()> onClosed) { onClosed_ = std::move(onClosed); }

    MeasurementSequence &sequence() { return *sequence_; }
    SpectrumPlot *plot() const { return graf0_; }
    QPushButton *startButton() const { return start_; }
    QPushButton *closeButton() const { return close_; }
    QString backgroundLine() const;  // plain text of the background line
    QString timeLine() const;
    QString countLine() const;

    // MeasuringDisplay
    MeasuringKitTexts kitTexts() const override { return kit_; }
    void redrawPlot() override;
    void setBackgroundValue(const QString &value) override;
    void setTimeLine(const QString &text) override;
    void setCountLine(const QString &text) override;
    void setPanelButtonsEnabled(bool enabled) override;
    bool startEnabled() const override;

private:
    Station &station_;
    MeasuringKitTexts kit_;
    std::unique_ptr<MeasurementSequence> sequence_;
    std::function<void()> onClosed_;
    QString backgroundValue_;

    QLabel *kitLabel_ = nullptr;
    QLabel *methodLabel_ = nullptr;
    QLabel *nuclideLabel_ = nullptr;
    QLabel *background_ = nullptr;
    QLabel *time_ = nullptr;
    QLabel *count_ = nullptr;
    SpectrumPlot *graf0_ = nullptr;
    QPushButton *close_ = nullptr;
    QPushButton *start_ = nullptr;
};

}  // namespace tessaly
