// The service panel against the MCA simulator over a real pseudo-terminal: control measurement,
// Stop, the high-voltage field, spectrum file, Info HW and the automatic calibration.
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <climits>
#include <functional>

#include "ui/buttonarray.h"
#include "core/trail.h"
#include "instrument/mcainfowindow.h"
#include "instrument/mcalink.h"
#include "instrument/settingsfile.h"
#include "spectrum/peakwindow.h"
#include "spectrum/servicepanel.h"
#include "spectrum/spectrumfile.h"
#include "support/qtwarnings.h"
#include "support/scripteddialogs.h"
#include "support/simulator.h"
#include "support/tempfolder.h"
#include "simport/inprocessmca.h"
#include "synthetic.h"
#include "support/linkstate.h"

using namespace tessaly;
using namespace tessaly::test;

namespace {

// A station in a temporary program folder, its link open to the simulator on COM1, the service
// panel with the main window's button array, and a dispatcher that routes clicks as the shell's.
class ServicePanelTest : public ::testing::Test {
protected:
    // Builds the simulator in the temporary folder, then the station, then a link over the
    // simulator, then the panel. The link is made from st and the panel from st and the link, so
    // this order has to stay. An empty script falls back to the Cs-137 default, so a test that
    // sets only speed, baud or faults still gets a Cs-137 peak to count.
    void start(SimulatorOptions options = {})
    {
        if (options.script.isEmpty())
            options.script = QStringLiteral("cs:Cs-137=3000");
        sim = std::make_unique<Simulator>(folder.path(), options);
        ASSERT_TRUE(sim->isReady()) << sim->errorText().toStdString();
        setUpStation();
        link = std::make_unique<McaLink>(st, dialogs);
        openPanel();
    }

    // The same on the simulated MCA in this process, the link's limits twenty times faster than
    // real time: for a case that waits out a silent MCA.
    void startInProcess(InProcessMcaOptions options)
    {
        // Uses the same Cs-137 default as start(). setClock comes before openPanel, so opening the
        // port and the GA command already run on the fast clock.
        if (options.script.isEmpty())
            options.script = QStringLiteral("cs:Cs-137=3000");
        mca = std::make_unique<InProcessMca>(options);
        setUpStation();
        link = std::make_unique<McaLink>(st, dialogs, *mca);
        link->setClock(fastClock);
        openPanel();
    }

    void setUpStation()
    {
        st.programFolder = folder.path();
        st.dialogs = &dialogs;
        st.platform = &platform;
        st.settings.portNumber = 1;
        st.settings.portSettings = lineSettings;
        // The peak window, with centre 512 and edges 462 and 565, and the 10 s measuring time come
        // back verbatim in the calibration start frame "#01CSZ;10;512;462;565;50". The trailing 50
        // there is the raised fwhm.
        st.settings.peakCentre = 512;
        st.settings.peakLeft = 462;
        st.settings.peakRight = 565;
        st.settings.measureTime = 10;
        st.settings.highVoltage = 600;
        // Each nuclide row carries an id, a name and a low and a high energy in keV. Tc-99m's
        // 126.6..153.4 keV becomes the window the service plot draws.
        st.nuclides = {{1, QStringLiteral("Cs-137"), 595.0f, 728.0f},
                       {2, QStringLiteral("Tc-99m"), 126.6f, 153.4f}};
    }

    // Opens the link and the panel.
    void openPanel()
    {
        QString error;
        // The port number passed here matches settings.portNumber. GA is sent before framesBefore
        // is taken, so its traffic never shows in newFrames(). Every frame that follows is
        // addressed 01, and the GA reply in the Info HW log is "!GA01".
        ASSERT_TRUE(link->openPort(1, st.settings.portSettings, &error)) << error.toStdString();
        ASSERT_TRUE(link->sendMcaCommand(QStringLiteral("GA")));
        // open() reads this flag. When it is false, only button 13 stays enabled, as the last test
        // but one checks.
        LinkStateTestAccess::setConnected(st.link, true);
        releaseLinkQuiet(st.link);
        // Toolbar buttons of the main window that the panel locks and unlocks.
        for (int i : {0, 1, 2, 10, 11, 18, 19}) {
            toolbar.push_back(std::make_unique<QPushButton>());
            buttons.add(i, toolbar.back().get());
        }
        panel = std::make_unique<ServicePanel>(st, *link, buttons);
        // Maps indices to panel actions: 12 control measurement, 14 calibration, 15 Stop, 16 save
        // spectrum, 17 Info HW. Index 13 and every toolbar index fall through. The panel is the
        // context object, so Qt drops this connection when the panel is destroyed.
        QObject::connect(&buttons, &ButtonArray::clicked, panel.get(), [this](int index) {
            switch (index) {
            case 12: panel->startControlMeasurement(); break;
            case 14: panel->calibrate(); break;
            case 15: panel->stopMeasurement(); break;
            case 16: panel->saveSpectrum(); break;
            case 17: panel->infoHw(); break;
            default: break;
            }
            // Because the release runs after every action, a later linkBusy() check sees the state
            // the dispatcher leaves behind.
            releaseLinkQuiet(st.link);  // the dispatcher's last step
        });
        panel->reloadNuclides();
        panel->open();
        // Marks the end of the opening traffic: GA and whatever open() sends. newFrames() and
        // afterFrames() count only from here. The unplugged test moves this mark forward again
        // before its calibration.
        framesBefore = frames().size();
    }

    // Exactly one of sim and mca is created in a test. sim is consulted first.
    QStringList frames() const { return sim ? sim->frames() : mca->frames(); }

    // What a calibration shows: its question, the MCA's state at every poll, and its result.
    void expectCalibrationWindows()
    {
        dialogs.expect("question", "Vlož kontrolní zářič Cs-137 na detektor");
        dialogs.expect("message", "Stav kalibrace");
        dialogs.expect("message", "Výsledek KALIBRACE");
    }

    // Runs `then` once, as soon as the MCA has received, since the panel opened, frames that
    // begin with each of `prefixes` in that order (what it received is looked at every 5 ms).
    void afterFrames(const QStringList &prefixes, std::function<void()> then)
    {
        // Stopping and disconnecting first drops any earlier watcher. A second afterFrames in the
        // same test then replaces the first instead of running beside it.
        onFrames_.stop();
        onFrames_.disconnect();
        QObject::connect(&onFrames_, &QTimer::timeout, [this, prefixes, then] {
            // Prefixes are matched in order as a subsequence, not as adjacent frames. Example: for
            // {"#01CST;", "#01GXT;0", "#01GXT;0"} and frames CST, GXT;0, X, GXT;0, next reaches 3
            // only at the last frame.
            int next = 0;
            for (const QString &f : newFrames())
                if (next < prefixes.size() && f.startsWith(prefixes[next]))
                    ++next;
            if (next < prefixes.size())
                return;
            // The timer is stopped before then() runs. If then() presses a button and waits in a
            // nested event loop, this timer cannot fire it a second time.
            onFrames_.stop();
            then();
        });
        // buttons.press() returns only once its action has ended, since the tests read the
        // action's frames right after it. So these 5 ms polls run inside the event loop that press
        // keeps turning while it waits.
        onFrames_.start(5);
    }
    QStringList newFrames() const { return frames().mid(framesBefore); }

    // The pointer at that index is dereferenced directly, so the index must have been registered.
    bool enabled(int index) const { return buttons.button(index)->isEnabled(); }

    // The port's baud and the simulator's baud option are independent. The slow-line test changes
    // both; the 4800 baud test changes only the simulator's, to make the two sides disagree.
    QString lineSettings = QStringLiteral("115200,n,8,1");  // what the port is told
    TempFolder folder;
    std::unique_ptr<Simulator> sim;     // the MCA over a pseudo-terminal, or
    std::unique_ptr<InProcessMca> mca;  // the MCA in this process
    // Only startInProcess uses this clock. The MCA's counting speed still comes from
    // options.speed.
    LinkClock fastClock = LinkClock::faster(20);
    Station st;
    test::QtWarningsFail qtWarnings;  // a Qt warning fails the test
    ScriptedDialogs dialogs;
    RecordingPlatform platform;
    std::unique_ptr<McaLink> link;
    ButtonArray buttons;
    std::vector<std::unique_ptr<QPushButton>> toolbar;
    // The panel is built from st, *link and buttons and declared after them, so it is destroyed
    // first. onFrames_ comes last and is destroyed before everything else, which ends any pending
    // watcher.
    std::unique_ptr<ServicePanel> panel;
    int framesBefore = 0;
    QTimer onFrames_;
};

}  // namespace

TEST_F(ServicePanelTest, ControlMeasurementShowsTheSpectrumLiveAndEndsWithTheFinalOne)
{
    start({.speed = 4});  // 10 s of counting in 2.5 s
    EXPECT_TRUE(enabled(12));
    EXPECT_FALSE(enabled(15));

    // flush settles any pending paint, so rendersBefore counts only the renders the measurement
    // causes.
    panel->plot()->flush();
    const int rendersBefore = panel->plot()->renders();
    bool stopEnabledWhileCounting = false, toolbarLockedWhileCounting = false;
    int rendersWhileCounting = 0;
    QTimer watch;
    // The watcher samples only while an action runs, every 100 ms. It records whether Stop was
    // enabled, whether toolbar 0, start 12 and toolbar 19 were all disabled, and how many renders
    // had happened. The flags are OR-ed, so a single sample in the right state is enough.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!panel->actionRunning())
            return;
        stopEnabledWhileCounting |= enabled(15);
        toolbarLockedWhileCounting |= !enabled(0) && !enabled(12) && !enabled(19);
        rendersWhileCounting = panel->plot()->renders() - rendersBefore;
    });
    watch.start(100);

    ASSERT_TRUE(buttons.press(12));
    const QStringList frames = newFrames();
    ASSERT_FALSE(frames.isEmpty());
    // The start frame carries the measuring time 10 from setUpStation.
    EXPECT_EQ(frames.first(), QStringLiteral("#01CST;0;10"));
    // How many polls fit into the 2.5 s depends on the machine; one is what counts.
    EXPECT_GE(frames.count(QStringLiteral("#01GXT;0")), 1) << "the running spectrum was read";
    EXPECT_GE(rendersWhileCounting, 1) << "and drawn while counting";
    // The final spectrum read "#01GXT;2,-1" also closes the stopped measurement and the
    // calibrations below.
    EXPECT_EQ(frames.last(), QStringLiteral("#01GXT;2,-1")) << "ends with the final spectrum";
    EXPECT_TRUE(stopEnabledWhileCounting);
    EXPECT_TRUE(toolbarLockedWhileCounting);

    // The final spectrum is shown and counted in the Cs-137 window.
    const SpectrumState &s = st.spectra;
    const PlotFrame &shown = panel->plot()->frame();
    EXPECT_EQ(shown.spectrum, s.displaySpectrum);
    EXPECT_GT(s.windowCounts, 10000);
    // windowSum adds up the displayed spectrum between the plot frame's window edges. Equality
    // means the count shown and the window drawn cover the same channels.
    EXPECT_EQ(s.windowCounts, windowSum(s.displaySpectrum, shown.windowLow, shown.windowHigh));
    // realTime is 10 even at speed 4, so the reported time is the simulated counting time, not
    // wall time.
    EXPECT_FLOAT_EQ(float(s.realTime), 10.0f);
    EXPECT_TRUE(panel->timeLine().startsWith(QStringLiteral("Čas : 10 / ")));
    EXPECT_EQ(panel->countLine(), QStringLiteral("N[Imp] = %1 / %2").arg(s.windowCounts).arg(s.headerCounts));
    EXPECT_TRUE(enabled(12) && enabled(0) && enabled(19));
    EXPECT_FALSE(enabled(15));
    EXPECT_FALSE(st.link.linkBusy());
    EXPECT_EQ(st.link.acquisitionState(), AcquisitionState::Idle);
    // A clean run shows no dialog at all. Any text that was shown is printed on failure.
    EXPECT_TRUE(dialogs.shown.isEmpty()) << dialogs.texts().join(u'|').toStdString();
}

TEST_F(ServicePanelTest, StopEndsTheControlMeasurement)
{
    start({.speed = 1});
    // measureTime is changed after start(), and the press below starts a 300 s measurement from
    // it.
    st.settings.measureTime = 300;
    // Stop once the MCA has counted for a poll's time (its second running spectrum is asked for).
    afterFrames({QStringLiteral("#01CST;"), QStringLiteral("#01GXT;0"), QStringLiteral("#01GXT;0")},
                [this] { EXPECT_TRUE(buttons.press(15)); });
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(buttons.press(12));
    // The 8 s bound is far below 300 s, so only Stop can have ended the measurement this soon.
    EXPECT_LT(clock.elapsed(), 8000) << "Stop ended a 300 s measurement";
    const QStringList frames = newFrames();
    // Stop sends CSP;0, and the final spectrum is still read afterwards.
    EXPECT_TRUE(frames.contains(QStringLiteral("#01CSP;0")));
    EXPECT_EQ(frames.last(), QStringLiteral("#01GXT;2,-1"));
    EXPECT_EQ(st.link.acquisitionState(), AcquisitionState::Idle);
    EXPECT_TRUE(enabled(12));
    EXPECT_FALSE(enabled(15));
    // The MCA counted at least until its second poll and stopped long before 300 s.
    EXPECT_GT(st.spectra.realTime, 0.5);
    EXPECT_LT(st.spectra.realTime, 8.0);
}

TEST_F(ServicePanelTest, UnpluggedAdapterEndsTheMeasurementsWithOneMessage)
{
    // Control measurement: the line vanishes while counting.
    start({.speed = 1});
    st.settings.measureTime = 300;
    // The expected text is only a prefix. The checks below confirm that exactly one box appeared
    // and that it was the communication error.
    dialogs.expect("box", "Chyba komunikace...");
    afterFrames({QStringLiteral("#01CST;"), QStringLiteral("#01GXT;0"), QStringLiteral("#01GXT;0")},
                [this] { EXPECT_TRUE(sim->vanish()); });
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(buttons.press(12));
    EXPECT_LT(clock.elapsed(), 8000) << "ended without Stop";
    EXPECT_EQ(dialogs.count(QStringLiteral("box")), 1) << dialogs.texts().join(u'|').toStdString();
    EXPECT_TRUE(dialogs.shown[0].text.startsWith(QStringLiteral("Chyba komunikace...")));
    EXPECT_TRUE(enabled(12));
    EXPECT_FALSE(enabled(15));
    EXPECT_EQ(st.link.acquisitionState(), AcquisitionState::Idle);

    // Calibration: the line comes back, the calibration starts, and the line vanishes again.
    ASSERT_TRUE(sim->appear());
    ASSERT_TRUE(link->sendMcaCommand(QStringLiteral("CSP")));  // the MCA still counted
    // The dialogs and framesBefore are reset, so the calibration half starts from a clean record.
    // The answer 1 picks START.
    dialogs.shown.clear();
    dialogs.questionAnswers = {1};
    expectCalibrationWindows();
    framesBefore = int(sim->frames().size());
    // Gone while the calibration runs: after its start and its first state poll.
    afterFrames({QStringLiteral("#01CSZ;"), QStringLiteral("#01GSZ")},
                [this] { EXPECT_TRUE(sim->vanish()); });
    clock.restart();
    ASSERT_TRUE(buttons.press(14));
    EXPECT_LT(clock.elapsed(), 8000);
    EXPECT_EQ(dialogs.count(QStringLiteral("box")), 1) << dialogs.texts().join(u'|').toStdString();
    EXPECT_EQ(dialogs.shown.last().title, QStringLiteral("Výsledek KALIBRACE"));
    // calibrationNoAnswerText is the result text for an MCA that stopped answering. On failure,
    // the frames and dialog texts are printed beside it.
    EXPECT_EQ(dialogs.shown.last().text, calibrationNoAnswerText()) << sim->frames().join(u' ').toStdString() << dialogs.texts().join(u'|').toStdString();
    EXPECT_TRUE(enabled(12));
    EXPECT_TRUE(enabled(0));
    EXPECT_FALSE(st.link.linkBusy());
}

TEST_F(ServicePanelTest, RefusedStartLeavesStopAsTheOneAction)
{
    // The "busy" fault makes the simulated MCA refuse the start. Only the CST frame goes out, with
    // no poll after it.
    start({.faults = {QStringLiteral("busy")}});
    dialogs.expect("message", "Měření již probíhá.");
    ASSERT_TRUE(buttons.press(12));
    EXPECT_EQ(newFrames(), QStringList{QStringLiteral("#01CST;0;10")});
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].title, QStringLiteral("Pozor"));
    // After the refusal, start and the toolbar stay locked and only Stop is offered.
    EXPECT_FALSE(enabled(12));
    EXPECT_FALSE(enabled(0));
    EXPECT_TRUE(enabled(15));
}

TEST_F(ServicePanelTest, HighVoltageTypedAndEnteredIsSentAndSaved)
{
    start();
    // Field 1 is the high-voltage field. The window must be active so that key clicks reach the
    // focused field. fieldFocused and fieldDoubleClicked are called directly rather than through
    // mouse events.
    ServiceField *hv = panel->field(1);
    panel->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel.get()));
    hv->setFocus();
    panel->fieldFocused(1);
    panel->fieldDoubleClicked(1);
    EXPECT_TRUE(panel->editing());
    // Double-clicking enters edit mode, which resizes the panel to kEditingHeight. Return below
    // leaves edit mode and restores kNormalHeight.
    EXPECT_EQ(panel->height(), ServicePanel::kEditingHeight);
    if (const QString out = qEnvironmentVariable("TESSALY_SCREENSHOTS"); !out.isEmpty())
        panel->grab().save(out + QStringLiteral("/service_panel_editing.png"));

    // Five backspaces empty the field's stored value, so the typed text below stands alone.
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(hv, Qt::Key_Backspace);
    // A letter changes nothing; the decimal comma of a Czech keypad is a decimal point.
    QTest::keyClicks(hv, QStringLiteral("6x50,75"));
    QTest::keyClick(hv, Qt::Key_Tab);  // nor does Tab, which keeps the focus
    // After Tab, the text is exactly what was typed without the letter, with the comma kept.
    EXPECT_EQ(hv->text(), QStringLiteral("650,75"));
    EXPECT_TRUE(hv->hasFocus());
    dialogs.expect("box", "POZOR, VN nastaveno U = ");
    QTest::keyClick(hv, Qt::Key_Return);

    EXPECT_FALSE(panel->editing());
    EXPECT_EQ(panel->height(), ServicePanel::kNormalHeight);
    // The comma typed in the field is stored as a decimal point: 650.75.
    EXPECT_FLOAT_EQ(st.settings.highVoltage, 650.75f);
    // waitForFrame looks for this frame from framesBefore on, for up to 2000 ms. 1302 is the value
    // the simulator has to receive for 650.75 V.
    EXPECT_TRUE(sim->waitForFrame(QStringLiteral("#01SN;HV=1302"), 2000, framesBefore));
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].text, QStringLiteral("POZOR, VN nastaveno U = 650.75 [V]"));
    EXPECT_EQ(dialogs.shown[0].icon, MessageIcon::Warning);

    // MCA.CFG is read back as Latin-1 and parsed over default settings. A parse error is printed
    // if it fails.
    const SettingsParse saved = parseInstrumentSettings(
        QString::fromLatin1(folder.read(QStringLiteral("MCA.CFG"))), InstrumentSettings{});
    ASSERT_TRUE(saved.ok) << saved.error.toStdString();
    EXPECT_FLOAT_EQ(saved.settings.highVoltage, 650.75f);
    // The raw file holds the value with a point, on its own CRLF-ended line.
    EXPECT_TRUE(folder.read(QStringLiteral("MCA.CFG")).contains("\r\n650.75\r\n"));
    // The other settings, such as the peak centre, are written out together with the voltage.
    EXPECT_EQ(saved.settings.peakCentre, 512);
}

TEST_F(ServicePanelTest, EscPutsBackTheStoredValuesAndOutOfRangeIsRefused)
{
    start();
    // Field 5 is the measuring time. Typing appends to the shown "10" because nothing is selected,
    // so "99" gives "1099".
    ServiceField *time = panel->field(5);
    time->setFocus();
    panel->fieldFocused(5);
    QTest::keyClicks(time, QStringLiteral("99"));
    EXPECT_EQ(time->text(), QStringLiteral("1099"));
    // Esc puts back the stored value. The setting is left as it was and no MCA.CFG is written.
    QTest::keyClick(time, Qt::Key_Escape);
    EXPECT_EQ(time->text(), QStringLiteral("10"));
    EXPECT_EQ(st.settings.measureTime, 10);
    EXPECT_FALSE(folder.exists(QStringLiteral("MCA.CFG")));

    // A channel beyond the 16-bit field: a message, nothing taken, nothing sent.
    ServiceField *centre = panel->field(3);
    centre->setFocus();
    panel->fieldFocused(3);
    QTest::keyClicks(centre, QStringLiteral("99999"));
    dialogs.expect("box", "je mimo rozsah");
    QTest::keyClick(centre, Qt::Key_Return);
    // The out-of-range value is refused with an error box. The centre keeps 512 and nothing is
    // saved.
    EXPECT_EQ(st.settings.peakCentre, 512);
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].icon, MessageIcon::Error);
    EXPECT_FALSE(folder.exists(QStringLiteral("MCA.CFG")));
}

TEST_F(ServicePanelTest, SpectrumIsReadAndWrittenToItsFile)
{
    // At speed 20 the 10 s measurement finishes in about half a second. It gives the save action a
    // spectrum to write.
    start({.speed = 20});
    ASSERT_TRUE(buttons.press(12));  // something to read
    dialogs.shown.clear();
    dialogs.expect("message", "Spektrum bylo uloženo do souboru");
    ASSERT_TRUE(buttons.press(16));
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].title, QStringLiteral("Uložení spektra"));
    const QString text = dialogs.shown[0].text;
    // The message shows the path shortened to "...\SPEKTRA\SP_". The part after the last backslash
    // is the file name inside SPEKTRA.
    ASSERT_TRUE(text.startsWith(QStringLiteral(" \nSpektrum bylo uloženo do souboru\n...\\SPEKTRA\\SP_")));
    const QString name = text.mid(text.lastIndexOf(u'\\') + 1);
    const QByteArray file = folder.read(QStringLiteral("SPEKTRA/") + name);
    // The 1026 lines are the two time lines plus one line for each channel from 1 to 1024.
    EXPECT_EQ(file.count("\r\n"), 1026);
    EXPECT_TRUE(file.startsWith("\"T Real\";\"10\"\r\n"));
    EXPECT_EQ(file, spectrumFileContent(st.spectra.realTime, st.spectra.liveTime,
                                        st.spectra.displaySpectrum));
}

TEST_F(ServicePanelTest, SpectrumThatCannotBeWrittenIsNeverReportedSaved)
{
    start();
    // A plain file called SPEKTRA stops the folder from being created. The panel must show an
    // error box and never the success text.
    folder.write(QStringLiteral("SPEKTRA"), "a file where the folder should be");
    dialogs.expect("box", "Spektrum nebylo uloženo do souboru");
    ASSERT_TRUE(buttons.press(16));
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].icon, MessageIcon::Error);
    EXPECT_TRUE(dialogs.shown[0].text.startsWith(QStringLiteral("Spektrum nebylo uloženo")));
    EXPECT_FALSE(dialogs.texts().join(u'\n').contains(QStringLiteral("Spektrum bylo uloženo")));
    EXPECT_FALSE(st.link.linkBusy());
}

TEST_F(ServicePanelTest, InfoHwLogsAddressStatusAndHardware)
{
    start();
    // Info HW sends three commands in order: the address read GA, the state GS and the hardware
    // settings GN;HW. In the log, each appears as a section title, the command with its CR, and
    // the reply.
    ASSERT_TRUE(buttons.press(17));
    McaInfoWindow *info = panel->infoWindow();
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->isVisible());
    const QString log = info->logText();
    EXPECT_TRUE(log.startsWith(QStringLiteral("\r\nČtení adresy MCA\r\n#GA\r\r\n!GA01")));
    EXPECT_TRUE(log.contains(QStringLiteral("\r\nStav MCA\r\n#01GS\r\r\n!01GS;")));
    EXPECT_TRUE(log.contains(QStringLiteral(" STAV : ")));
    EXPECT_TRUE(log.contains(QStringLiteral("\r\nAktuální nastavení MCA\r\n#01GN;HW\r\r\n!01GN")));
    // The last reply is not followed by a line end, although every command line is.
    EXPECT_FALSE(log.endsWith(QStringLiteral("\r\r\n"))) << "no line end after the last reply";
    EXPECT_EQ(newFrames(), QStringList({"#GA", "#01GS", "#01GN;HW"}));
}

// The audit trail as the service panel sees it: what it was told.
struct RecordingTrail : Trail {
    QVector<TrailEntry> notes;
    // begin always hands back id 1, and confirm and abandon always succeed. Only note() records
    // anything, so the test can inspect what the panel noted.
    qint64 begin(const TrailEntry &) override { return 1; }
    bool confirm(qint64) override { return true; }
    bool abandon(qint64) override { return true; }
    bool note(const TrailEntry &e) override
    {
        notes << e;
        return true;
    }
    QString errorText() const override { return {}; }
};

// Result flag of the simulated calibration: 0 calibrated, 1 no peak found, 2 gain out of limits.
class CalibrationTest : public ServicePanelTest, public ::testing::WithParamInterface<int> {};

TEST_P(CalibrationTest, ReportsTheResultFlag)
{
    const int flag = GetParam();
    QStringList faults;
    // A nonzero flag becomes the simulator fault "cal-flag-N". Flag 0 runs with no fault at all.
    if (flag != 0)
        faults << QStringLiteral("cal-flag-%1").arg(flag);
    start({.speed = 20, .faults = faults});
    RecordingTrail trail;
    // The trail is local to the test, so st.trail is cleared below before the trail is destroyed.
    st.trail = &trail;
    st.settings.fwhm = 0;  // opening the panel raises it to 50
    // open() runs again after fwhm is set to 0, because opening is where the panel raises it.
    panel->open();
    expectCalibrationWindows();
    dialogs.questionAnswers = {1};
    ASSERT_TRUE(buttons.press(14));
    // The calibration is in the audit trail with what the MCA reported.
    ASSERT_EQ(trail.notes.size(), 1);
    EXPECT_EQ(trail.notes[0].event, TrailEvent::Calibration);
    EXPECT_EQ(trail.notes[0].newValues.value("flag").toString(), QString::number(flag));
    st.trail = nullptr;
    const QStringList frames = newFrames();
    ASSERT_GE(frames.size(), 4);
    // The calibration reads the state (GSZ) before starting (CSZ). The start frame carries
    // measuring time 10, centre 512, edges 462 and 565, and fwhm 50.
    EXPECT_EQ(frames[0], QStringLiteral("#01GSZ"));
    EXPECT_EQ(frames[1], QStringLiteral("#01CSZ;10;512;462;565;50"));
    EXPECT_EQ(frames.last(), QStringLiteral("#01GXT;2,-1"));
    const ShownMessage &result = dialogs.shown.last();
    EXPECT_EQ(result.title, QStringLiteral("Výsledek KALIBRACE"));
    const QString expected[3] = {
        QStringLiteral("\n\nKalibrace proběhla úspěšně !\nProces měření je ukončen !"),
        QStringLiteral("\n\nPOZOR, kalibrace neproběhla !\nNebyl nalezen pík !\n"
                       "Proces měření je ukončen !"),
        QStringLiteral("\n\nPOZOR, kalibrace neproběhla !\n"
                       "výsledné zesílení je mimo povolené meze !\nProces měření je ukončen !")};
    // expected is indexed by the flag, so the parameter values must stay within 0..2.
    EXPECT_EQ(result.text, expected[flag]);
    // The question counts as a separate kind. So at least three messages means at least two status
    // windows plus the result.
    EXPECT_GE(dialogs.count(QStringLiteral("message")), 3) << "status window shown while polling";
    EXPECT_TRUE(enabled(12));
    EXPECT_FALSE(enabled(15));
    EXPECT_TRUE(enabled(0));
    EXPECT_FALSE(st.link.linkBusy());
}
INSTANTIATE_TEST_SUITE_P(Flags, CalibrationTest, ::testing::Values(0, 1, 2));

// The calibration's final spectrum at its widest (every channel -2147483648, about 12.3 kB).
TEST_F(ServicePanelTest, CalibrationReadsItsWidestSpectrumOnASlowLine)
{
    // The port and the simulator both run at 19200 baud. The fill argument sets every channel to
    // INT32_MIN, the longest number a channel can send.
    lineSettings = QStringLiteral("19200,n,8,1");
    start({.speed = 20, .baud = 19200, .extraArguments = {"--fill-counts", "-2147483648"}});
    expectCalibrationWindows();
    dialogs.questionAnswers = {1};
    ASSERT_TRUE(buttons.press(14));
    EXPECT_EQ(newFrames().last(), QStringLiteral("#01GXT;2,-1"));
    EXPECT_EQ(dialogs.count(QStringLiteral("box")), 0) << dialogs.texts().join(u'|').toStdString();
    // calibrationResultText("0") is the success text. No box appeared, so the long read went
    // through.
    EXPECT_EQ(dialogs.shown.last().text, calibrationResultText(QStringLiteral("0")));
    // Reading INT32_MIN back from channel 100 shows the widest reply was parsed whole.
    EXPECT_EQ(st.spectra.displaySpectrum[100], INT32_MIN);
}

TEST_F(ServicePanelTest, CalibrationWhoseSpectrumCannotBeReadIsNotReportedAsSuccess)
{
    // The MCA sends at 4800 baud on a port told 115200: its widest spectrum (26 s on the line)
    // outlasts the read, while the short calibration replies come in time.
    start({.speed = 20, .baud = 4800, .extraArguments = {"--fill-counts", "-2147483648"}});
    expectCalibrationWindows();
    // The read-error box comes on top of the usual calibration windows. The result must then be
    // the unverified text, never the success text.
    dialogs.expect("box", "Chyba při čtení spektra !");
    dialogs.questionAnswers = {1};
    ASSERT_TRUE(buttons.press(14));
    EXPECT_EQ(newFrames().last(), QStringLiteral("#01GXT;2,-1"));
    EXPECT_TRUE(dialogs.texts().contains(QStringLiteral("Chyba při čtení spektra !")))
        << dialogs.texts().join(u'|').toStdString();
    const ShownMessage &result = dialogs.shown.last();
    EXPECT_EQ(result.title, QStringLiteral("Výsledek KALIBRACE"));
    EXPECT_EQ(result.text, calibrationUnverifiedText());
    EXPECT_FALSE(result.text.contains(QStringLiteral("úspěšně")));
}

TEST_F(ServicePanelTest, StopEndsTheCalibrationAtItsNextPoll)
{
    start({.speed = 1});
    // At speed 1 with 300 s, the calibration would run for minutes. Stop is pressed once the start
    // and the first state poll have been sent.
    st.settings.measureTime = 300;
    expectCalibrationWindows();
    dialogs.questionAnswers = {1};
    afterFrames({QStringLiteral("#01CSZ;"), QStringLiteral("#01GSZ")},
                [this] { EXPECT_TRUE(buttons.press(15)); });
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(buttons.press(14));
    EXPECT_LT(clock.elapsed(), 8000) << "Stop ended a 300 s calibration";
    const QStringList frames = newFrames();
    const int stop = int(frames.indexOf(QStringLiteral("#01CSP;0")));
    // CSP;0 is preceded at least by GSZ and CSZ, so its index is above 0.
    ASSERT_GT(stop, 0);
    // The frame right after CSP;0 is a GSZ, because the panel reads the final state before it
    // reports.
    EXPECT_EQ(frames.mid(stop + 1, 1), QStringList{QStringLiteral("#01GSZ")}) << "the final state is read";
    EXPECT_EQ(dialogs.shown.last().title, QStringLiteral("Výsledek KALIBRACE"));
    EXPECT_TRUE(enabled(12));
    EXPECT_FALSE(enabled(15));
    EXPECT_FALSE(st.link.linkBusy());
}

// The MCA in this process, the link's limits twenty times faster than real time: the silence is
// waited out in milliseconds.
TEST_F(ServicePanelTest, CalibrationWithAnMcaThatFallsSilentEndsOnStopAndSaysSo)
{
    startInProcess({.speed = 1});
    st.settings.measureTime = 300;
    expectCalibrationWindows();
    dialogs.questionAnswers = {1};
    // Silent once the MCA has answered a state poll of the running calibration; Stop while the
    // next poll waits for its reply.
    int silencedAt = -1;
    bool stopped = false;
    QTimer operatorHand;
    QObject::connect(&operatorHand, &QTimer::timeout, [&] {
        const QStringList f = newFrames();
        // Phase one finds the first CSZ and a GSZ after it. indexOf starts at the CSZ, and ">
        // started" requires the GSZ to come later.
        if (silencedAt < 0) {
            int started = -1;
            for (int i = 0; i < f.size() && started < 0; ++i)
                if (f[i].startsWith(QLatin1String("#01CSZ;")))
                    started = i;
            if (started >= 0 && f.indexOf(QStringLiteral("#01GSZ"), started) > started) {
                // From here on, the in-process MCA answers nothing.
                EXPECT_TRUE(mca->setFault(QStringLiteral("silence")));
                silencedAt = int(f.size());
            }
        } else if (!stopped && f.size() > silencedAt) {
            stopped = true;
            EXPECT_TRUE(buttons.press(15));
        }
    });
    operatorHand.start(5);
    ASSERT_TRUE(buttons.press(14));
    // stopped being true proves that a poll was sent after the silence began.
    EXPECT_TRUE(stopped);
    const ShownMessage &result = dialogs.shown.last();
    EXPECT_EQ(result.title, QStringLiteral("Výsledek KALIBRACE"));
    EXPECT_TRUE(result.text.contains(QStringLiteral("POZOR, kalibrace neproběhla !")));
    EXPECT_TRUE(result.text.contains(QStringLiteral("MCA neodpověděl")));
    EXPECT_FALSE(st.link.linkBusy());
    EXPECT_TRUE(enabled(0)) << "the side toolbar is back";
}

TEST_F(ServicePanelTest, CalibrationRefusedByTheMcaIsNotReportedAsDone)
{
    // With the "busy" fault, the MCA refuses the calibration start. Nothing follows the CSZ: no
    // polls and no final spectrum read.
    start({.faults = {QStringLiteral("busy")}});
    expectCalibrationWindows();
    dialogs.questionAnswers = {1};
    ASSERT_TRUE(buttons.press(14));
    EXPECT_EQ(newFrames(), QStringList({"#01GSZ", "#01CSZ;10;512;462;565;50"}));
    const ShownMessage &result = dialogs.shown.last();
    EXPECT_EQ(result.title, QStringLiteral("Výsledek KALIBRACE"));
    EXPECT_TRUE(result.text.contains(QStringLiteral("POZOR, kalibrace neproběhla !")));
    EXPECT_TRUE(result.text.contains(QStringLiteral("STOP")));
    EXPECT_FALSE(dialogs.texts().join(u'|').contains(QStringLiteral("úspěšně")));
    EXPECT_TRUE(enabled(12));
    EXPECT_TRUE(enabled(0));
    EXPECT_FALSE(st.link.linkBusy());
    // calibrationRefusedText turns an error reply into the refusal text naming the code, here E02.
    // An OK reply gives an empty string, which means the start was not refused.
    EXPECT_EQ(calibrationRefusedText(QStringLiteral("!01CSZ;E02\r")),
              QStringLiteral("\n\nPOZOR, kalibrace neproběhla !\nMCA kalibraci nespustil. MCA hlásí "
                             "chybu E02.\nProces měření je ukončen !"));
    EXPECT_TRUE(calibrationRefusedText(QStringLiteral("!01CSZ;OK\r")).isEmpty());
}

TEST_F(ServicePanelTest, CalibrationBackedOutSendsNothing)
{
    start();
    dialogs.expect("question", "Vlož kontrolní zářič Cs-137 na detektor");
    // Answer 2 is the right button, "Zpět", which backs out. Only the question is shown and
    // nothing reaches the MCA.
    dialogs.questionAnswers = {2};
    ASSERT_TRUE(buttons.press(14));
    EXPECT_TRUE(newFrames().isEmpty());
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].title, QStringLiteral("kalibrace MCA"));
    EXPECT_EQ(dialogs.shown[0].left, QStringLiteral("START"));
    EXPECT_EQ(dialogs.shown[0].right, QStringLiteral("Zpět"));
}

TEST_F(ServicePanelTest, OpeningWithoutTheMcaLeavesOnlyTheRepeatedMeasurement)
{
    start();
    // With the link marked disconnected, open() disables every MCA action (12 and 14–17) and
    // leaves 13 enabled.
    LinkStateTestAccess::setConnected(st.link, false);
    panel->open();
    for (int i : {12, 14, 15, 16, 17})
        EXPECT_FALSE(enabled(i)) << i;
    EXPECT_TRUE(enabled(13));

    LinkStateTestAccess::setConnected(st.link, true);
    // Connected but still Counting: open() offers both start and Stop.
    LinkStateTestAccess::setAcquisitionState(st.link, AcquisitionState::Counting);  // an earlier start that failed
    panel->open();
    EXPECT_TRUE(enabled(12));
    EXPECT_TRUE(enabled(15));
}

TEST_F(ServicePanelTest, ScreenshotWithCs137)
{
    start({.speed = 20});
    ASSERT_TRUE(buttons.press(12));
    panel->show();
    panel->plot()->flush();
    const QImage shot = panel->grab().toImage();
    // The panel's rendered size is fixed at 697 × 497.
    EXPECT_EQ(shot.size(), QSize(697, 497));
    const QString out = qEnvironmentVariable("TESSALY_SCREENSHOTS");
    if (!out.isEmpty())
        shot.save(out + QStringLiteral("/service_panel.png"));
    // The Cs-137 peak at channel 512 stands in the red window.
    const QRect area = plotAreaFor(panel->plot()->size(), panel->plot()->font());
    // The point is two pixels right of the plot area's middle and three above its bottom, moved by
    // the plot's position in the panel. It falls on the peak inside the window, so it shows the
    // window body colour.
    const QPoint inPeak = panel->plot()->geometry().topLeft() + QPoint(area.left() + area.width() / 2 + 2, area.bottom() - 3);
    EXPECT_EQ(shot.pixelColor(inPeak), QColor(250, 150, 150));
}
