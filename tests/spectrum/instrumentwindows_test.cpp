// The MCA information window and the serial settings dialog.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "instrument/frm_port.h"
#include "instrument/mcainfowindow.h"
#include "instrument/mcalink.h"
#include "instrument/settingsfile.h"
#include "support/scripteddialogs.h"
#include "support/simulator.h"
#include "support/tempfolder.h"

using namespace tessaly;
using namespace tessaly::test;

// infoScalesFor turns the stored settings into scroll bar positions and writes the clamped values
// back into the same InstrumentSettings, so each case checks the returned positions and the
// settings after the call. For example, a gain of 1250 gives position 12.5, which rounds to 12 and
// is stored back as 1200. A minimum current of 60000 is held at 50000, position 25000, and a
// warning is returned.
TEST(McaInfoWindow, ScrollBarsStandForTheSettings)
{
    // Each row holds three inputs, then the expected scroll positions, then the values expected in
    // the settings after the call, then whether a warning text comes back.
    struct Case {
        float minCurrent, gain;
        int lld;
        int current, gainPos, lldPos;
        float minCurrentAfter, gainAfter;
        bool warning;
    } cases[] = {
        {5000, 1200, 40, 2500, 12, 40, 5000, 1200, false},
        {5000, 0, 40, 2500, 5, 40, 5000, 500, false},        // gain never set: 0.500
        {0, 500, 5, 100, 5, 5, 200, 500, false},             // below the scale: at its start
        {150, 500, -3, 100, 5, 1, 200, 500, false},          // lld below 0 becomes 1
        {60000, 1200, 40, 25000, 12, 40, 50000, 1200, true}, // above the scale
        {5000, 1250, 40, 2500, 12, 40, 5000, 1200, false},   // 12.5 rounds to even
        {5000, 200000, 2000, 2500, 1000, 1023, 5000, 100000, true},
    };
    for (const Case &c : cases) {
        InstrumentSettings s;
        s.minCurrent = c.minCurrent;
        s.gain = c.gain;
        // lld is stored as int16_t, so the table's int is narrowed here; the values used (-3 to
        // 2000) all fit.
        s.lld = std::int16_t(c.lld);
        // s is not const, because this call may change minCurrent, gain and lld in place.
        const InfoScales r = infoScalesFor(s);
        SCOPED_TRACE(testing::Message() << c.minCurrent << " " << c.gain << " " << c.lld);
        EXPECT_EQ(r.current, c.current);
        EXPECT_EQ(r.gain, c.gainPos);
        EXPECT_EQ(r.lld, c.lldPos);
        EXPECT_EQ(s.minCurrent, c.minCurrentAfter);
        EXPECT_EQ(s.gain, c.gainAfter);
        // The stored lld ends up equal to its scroll position, e.g. -3 becomes 1 and 2000 becomes
        // 1023.
        EXPECT_EQ(s.lld, c.lldPos);
        // A non-empty warning is the only sign that a value was outside its scale; clamping alone,
        // as for minCurrent 0, gives no warning.
        EXPECT_EQ(!r.warning.isEmpty(), c.warning);
        if (c.warning) {
            EXPECT_TRUE(r.warning.startsWith(QStringLiteral("Pozor : ")));
        }
    }
    // The label functions turn positions back into text: the current label shows twice the
    // position (2500 gives "5000"), and the gain label shows the position divided by ten with
    // three decimals (12 gives "1.200").
    EXPECT_EQ(currentLabelText(2500), QStringLiteral("5000"));
    EXPECT_EQ(gainLabelText(12), QStringLiteral("1.200"));
    EXPECT_EQ(gainLabelText(5), QStringLiteral("0.500"));
    EXPECT_EQ(lldLabelText(40), QStringLiteral("40"));
}

// portSelectionFromSettings splits "speed,parity,bits,stop" at the commas and returns an index
// into each combo list; the parity letter n, e, o or m selects None, Even, Odd or Mark.
TEST(PortDialog, CurrentSettingsAreReadByPosition)
{
    struct Case {
        const char *settings;
        int port;
        const char *speed, *parity, *bits, *stop;
    } cases[] = {
        {"115200,n,8,1", 1, "115200", "None", "8", "1"},
        {"9600,e,7,1.5", 2, "9600", "Even", "7", "1.5"},
        {"19200,o,7,2", 3, "19200", "Odd", "7", "2"},
        {"4800,m,5,1", 16, "4800", "Mark", "5", "1"},
    };
    for (const Case &c : cases) {
        // The port number is one-based in the settings and zero-based in the selection, so COM16
        // gives index 15.
        const PortSelection s = portSelectionFromSettings(QString::fromLatin1(c.settings), c.port);
        SCOPED_TRACE(c.settings);
        EXPECT_EQ(s.port, c.port - 1);
        // The expected index is looked up by entry text, so the test does not depend on the order
        // of the lists.
        EXPECT_EQ(s.speed, portSpeedEntries().indexOf(QString::fromLatin1(c.speed)));
        EXPECT_EQ(s.parity, portParityEntries().indexOf(QString::fromLatin1(c.parity)));
        EXPECT_EQ(s.dataBits, portDataBitEntries().indexOf(QString::fromLatin1(c.bits)));
        EXPECT_EQ(s.stopBits, portStopBitEntries().indexOf(QString::fromLatin1(c.stop)));
        // This keeps the speed check above from passing by accident when both sides would be -1
        // because the speed is missing from the list.
        EXPECT_GE(s.speed, 0);
    }
    // Damaged texts select nothing instead of reading out of the text.
    for (const char *bad : {"", "1", ",", "12345678901234"}) {
        // Port 0 becomes index -1, and a text without four fields gives -1 for the speed instead
        // of a position read from the wrong place.
        const PortSelection s = portSelectionFromSettings(QString::fromLatin1(bad), 0);
        EXPECT_EQ(s.port, -1);
        EXPECT_EQ(s.speed, -1) << bad;
    }
    // portSettingsText goes the other way, building the settings text from the combo texts with a
    // lower-case parity letter.
    EXPECT_EQ(portSettingsText("19200", "Odd", "7", "2"), QStringLiteral("19200,o,7,2"));
}

namespace {

// Saves a picture of a window for a look at it when TESSALY_SCREENSHOTS names a folder.
void saveScreenshot(QWidget &w, const QString &name)
{
    // An unset or empty variable turns screenshots off.
    const QString out = qEnvironmentVariable("TESSALY_SCREENSHOTS");
    if (!out.isEmpty())
        w.grab().save(out + u'/' + name);
}

// A station whose link is open to the simulator, linked as COM<port>.
struct Rig {
    // The simulator and the station share one temporary folder, so the station finds the
    // simulator's COM<port> link in its program folder.
    explicit Rig(int port = 1)
        : sim(folder.path(), {.script = QStringLiteral("bg:"),
                              .linkName = QStringLiteral("COM%1").arg(port)})
    {
        st.programFolder = folder.path();
        st.dialogs = &dialogs;
        st.settings.portNumber = std::int16_t(port);
        st.settings.portSettings = QStringLiteral("115200,n,8,1");
        st.settings.highVoltage = 600;
        // The link is built in the body, after the port settings are filled in and after st and
        // dialogs exist.
        link = std::make_unique<McaLink>(st, dialogs);
    }
    bool open()
    {
        // This is true only when the simulator is ready, the port opens with the stored settings,
        // and the MCA answers a GA command.
        return sim.isReady() && link->openPort(st.settings.portNumber, st.settings.portSettings)
               && link->sendMcaCommand(QStringLiteral("GA"));
    }
    // Members are built in declaration order, so folder must stay before sim, whose initializer
    // reads folder.path().
    TempFolder folder;
    Simulator sim;
    Station st;
    ScriptedDialogs dialogs;
    std::unique_ptr<McaLink> link;
};

}  // namespace

// portEntryText follows a COM<n> link in the station folder to its final device and adds the name
// from the by-id folder that leads to the same device.
TEST(PortDialog, EntryNamesTheAdapterByItsStableName)
{
    // A program folder whose COM1 leads (through the udev link) to an adapter that
    // /dev/serial/by-id knows, and whose COM2 leads to a device it does not list.
    TempFolder dev;
    dev.write("ttyUSB7", "");
    dev.write("ttyACM0", "");
    QDir(dev.path()).mkpath("serial/by-id");
    const QString byId = dev.file("serial/by-id");
    const QString stable = "usb-FTDI_FT232R_USB_UART_A10K1B2C-if00-port0";
    // The link is relative: from serial/by-id, "../../ttyUSB7" resolves to the ttyUSB7 file in
    // dev.
    ASSERT_TRUE(QFile::link("../../ttyUSB7", byId + "/" + stable));
    // This extra hop (COM1 to tessaly-mca to ttyUSB7) checks that the whole chain of links is
    // followed before matching.
    ASSERT_TRUE(QFile::link(dev.file("ttyUSB7"), dev.file("tessaly-mca")));
    TempFolder station;
    ASSERT_TRUE(QFile::link(dev.file("tessaly-mca"), station.file("COM1")));
    ASSERT_TRUE(QFile::link(dev.file("ttyACM0"), station.file("COM2")));

    EXPECT_EQ(portEntryText(station.path(), 1, byId),
              "Com1   (" + station.file("COM1") + ")   " + stable);
    EXPECT_EQ(portEntryText(station.path(), 2, byId), "Com2   (" + station.file("COM2") + ")");
    // A by-id folder that does not exist leaves out the stable name without failing.
    EXPECT_EQ(portEntryText(station.path(), 1, dev.file("no-such")),
              "Com1   (" + station.file("COM1") + ")");
    // With no COM4 link in the station folder, the entry falls back to /dev/ttyS3, the port number
    // minus one.
    EXPECT_EQ(portEntryText(station.path(), 4, byId), "Com4   (/dev/ttyS3)");
}

// OK opens the chosen port, stores the choice in the station settings and writes MCA.CFG.
TEST(PortDialog, OkAppliesToThePortAndSavesMcaCfg)
{
    // The simulator listens on COM3 while the settings point at COM1, so the dialog starts on
    // entry 0 and the test has to move it.
    Rig rig(3);  // the simulator answers on COM3
    rig.st.settings.portNumber = 1;
    ASSERT_TRUE(rig.sim.isReady()) << rig.sim.errorText().toStdString();
    PortDialog dialog(rig.st, *rig.link);
    EXPECT_EQ(dialog.cboPort()->currentIndex(), 0);
    EXPECT_EQ(dialog.cboSpeed()->currentText(), QStringLiteral("115200"));
    EXPECT_EQ(dialog.cboParity()->currentText(), QStringLiteral("None"));
    EXPECT_TRUE(dialog.cboPort()->itemText(2).startsWith(QStringLiteral("Com3")));
    EXPECT_TRUE(dialog.cboPort()->itemData(2, Qt::ToolTipRole).toString().contains(rig.folder.file(QStringLiteral("COM3"))))
        << "the entry shows the device it opens";
    // COM2 has no link in the folder, so its entry shows the /dev/ttyS1 fallback.
    EXPECT_TRUE(dialog.cboPort()->itemText(1).contains(QStringLiteral("/dev/ttyS1")));

    dialog.cboPort()->setCurrentIndex(2);
    dialog.cboSpeed()->setCurrentText(QStringLiteral("19200"));
    dialog.cboParity()->setCurrentText(QStringLiteral("Odd"));
    dialog.cboDataBits()->setCurrentText(QStringLiteral("7"));
    dialog.cboStopBits()->setCurrentText(QStringLiteral("2"));
    dialog.show();
    saveScreenshot(dialog, QStringLiteral("frm_port.png"));
    QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
    // No message box may appear on a successful OK; the joined texts of any boxes shown explain a
    // failure.
    EXPECT_TRUE(rig.dialogs.shown.isEmpty()) << rig.dialogs.texts().join(u'|').toStdString();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(rig.st.settings.portNumber, 3);
    EXPECT_EQ(rig.st.settings.portSettings, QStringLiteral("19200,o,7,2"));
    EXPECT_TRUE(rig.link->port().isOpen());
    EXPECT_EQ(rig.link->port().portNumber(), 3);
    EXPECT_TRUE(rig.link->sendMcaCommand(QStringLiteral("GA"))) << "the MCA answers on the new port";

    // The saved file is read back and parsed over default settings, so the port values can only
    // have come from MCA.CFG.
    const SettingsParse saved = parseInstrumentSettings(
        QString::fromLatin1(rig.folder.read(QStringLiteral("MCA.CFG"))), InstrumentSettings{});
    ASSERT_TRUE(saved.ok) << saved.error.toStdString();
    EXPECT_EQ(saved.settings.portNumber, 3);
    EXPECT_EQ(saved.settings.portSettings, QStringLiteral("19200,o,7,2"));
}

// A port that cannot be opened shows an error box, keeps the dialog open and writes no MCA.CFG.
TEST(PortDialog, AFailedOpenKeepsTheDialogAndEscChangesNothing)
{
    Rig rig;
    ASSERT_TRUE(rig.open());
    {
        PortDialog dialog(rig.st, *rig.link);
        // COM16 has no link in the folder, so the dialog tries /dev/ttyS15.
        dialog.cboPort()->setCurrentIndex(15);  // COM16: no such entry, /dev/ttyS15 is no MCA
        rig.dialogs.expect("box", "Sériový port COM16");
        dialog.show();
        QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
        // No box means the port did open on this machine, and the failure path cannot be tested
        // here.
        if (rig.dialogs.shown.isEmpty()) {
            GTEST_SKIP() << "this machine has a /dev/ttyS15 that opens";
        }
        EXPECT_TRUE(dialog.isVisible()) << "the dialog stays open";
        EXPECT_EQ(rig.dialogs.shown[0].icon, MessageIcon::Error);
        EXPECT_FALSE(rig.folder.exists(QStringLiteral("MCA.CFG")));
    }
    // Esc: nothing changes.
    rig.st.settings.portNumber = 1;
    rig.st.settings.portSettings = QStringLiteral("115200,n,8,1");
    // The link is opened on COM1 again, so the closing GA check shows that cancelling left a
    // working link.
    ASSERT_TRUE(rig.link->openPort(1, rig.st.settings.portSettings));
    PortDialog dialog(rig.st, *rig.link);
    dialog.cboSpeed()->setCurrentText(QStringLiteral("9600"));
    dialog.show();
    // Escape rejects the dialog, and the speed change to 9600 never reaches the settings.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(rig.st.settings.portSettings, QStringLiteral("115200,n,8,1"));
    EXPECT_TRUE(rig.link->sendMcaCommand(QStringLiteral("GA")));
}

TEST(McaInfoWindow, ButtonsTalkToTheMcaAndLogTheExchange)
{
    Rig rig;
    ASSERT_TRUE(rig.open()) << rig.sim.errorText().toStdString();
    rig.st.settings.minCurrent = 5000;
    rig.st.settings.gain = 1200;
    rig.st.settings.lld = 40;
    rig.st.settings.uld = 1000;
    McaInfoWindow info(rig.st, *rig.link);
    info.open();
    EXPECT_TRUE(info.isVisible());
    // Scroll bar 1 is the current scale: 5000 gives position 2500, as in the first test.
    EXPECT_EQ(info.scrollBar(1)->value(), 2500);
    EXPECT_EQ(info.valueLabel(2)->text(), QStringLiteral("1.200"));
    EXPECT_EQ(info.valueLabel(3)->text(), QStringLiteral("40"));

    // Moving a scroll bar changes the setting at once; "HW nastav" sends them all.
    info.scrollBar(3)->setValue(60);
    EXPECT_EQ(rig.st.settings.lld, 60);
    EXPECT_EQ(info.valueLabel(3)->text(), QStringLiteral("60"));
    // Only frames after this count are searched, so frames from rig.open() cannot satisfy the
    // wait.
    const int before = rig.sim.frames().size();
    QTest::mouseClick(info.button(5), Qt::LeftButton);
    EXPECT_TRUE(rig.sim.waitForFrame(QStringLiteral("#01SN;HV=1200;MI=5000;ZES=1200;LLD=60;ULD=1000"),
                                     2000, before));
    // The log holds the command, the line ends seen after it and the MCA's reply.
    EXPECT_TRUE(info.logText().contains(QStringLiteral("#01SN;HV=1200;MI=5000;ZES=1200;LLD=60;ULD=1000\r\r\n!01SN")));

    // The option sends its setting at once, as a separate SN frame.
    QTest::mouseClick(info.option(1), Qt::LeftButton);
    EXPECT_TRUE(rig.sim.waitForFrame(QStringLiteral("#01SN;R50R=1"), 2000, before));

    QTest::mouseClick(info.button(4), Qt::LeftButton);
    EXPECT_TRUE(info.logText().isEmpty());
    // The log is empty after button 4, so this heading and query are the first text in it.
    QTest::mouseClick(info.button(3), Qt::LeftButton);
    EXPECT_TRUE(info.logText().startsWith(QStringLiteral("\r\nAktuální nastavení MCA\r\n#01GN;HW\r\r\n!01GN")));
    EXPECT_TRUE(info.logText().contains(QStringLiteral("R50R=1")) ) << "the MCA reports what it was set to";

    // RS232 hides the window while the dialog runs and shows it again.
    bool hiddenWhileOpen = false;
    // The runner stands in for the real dialog and records whether the window was hidden while it
    // ran.
    info.setPortDialogRunner([&] { hiddenWhileOpen = !info.isVisible(); });
    QTest::mouseClick(info.button(6), Qt::LeftButton);
    EXPECT_TRUE(hiddenWhileOpen);
    EXPECT_TRUE(info.isVisible());

    // This text is appended only so the screenshot shows a filled log.
    info.appendLog(QStringLiteral("\r\nStav MCA\r\n#01GS\r\r\n!01GS;0001\r STAV : 0000000000000001\r\n"));
    saveScreenshot(info, QStringLiteral("form_info.png"));
    QTest::mouseClick(info.button(0), Qt::LeftButton);
    EXPECT_FALSE(info.isVisible());
    EXPECT_TRUE(rig.dialogs.shown.isEmpty()) << rig.dialogs.texts().join(u'|').toStdString();
}

// When a button's command gets no answer, the window closes with an error box; "HW nastav" instead
// keeps the window and logs an error.
TEST(McaInfoWindow, ACommandWithoutAnswerClosesTheWindowWithAMessage)
{
    Rig rig;
    ASSERT_TRUE(rig.open()) << rig.sim.errorText().toStdString();
    McaInfoWindow info(rig.st, *rig.link);
    info.open();
    rig.dialogs.expect("box", "Chyba komunikace !");
    rig.dialogs.expect("box", "POZOR, chyba při komunikaci s MCA !");
    // Only the next exchange goes unanswered, so later commands work again.
    ASSERT_TRUE(rig.sim.faultOnce(QStringLiteral("silence")));
    QTest::mouseClick(info.button(1), Qt::LeftButton);  // "DEMO ON"
    EXPECT_FALSE(info.isVisible());
    // Two boxes are expected, but this failure shows only the first.
    ASSERT_EQ(rig.dialogs.shown.size(), 1);
    EXPECT_EQ(rig.dialogs.shown[0].text, QStringLiteral("Chyba komunikace !"));
    EXPECT_EQ(rig.dialogs.shown[0].icon, MessageIcon::Error);
    EXPECT_TRUE(info.logText().isEmpty()) << "a failed exchange is not logged";

    // "HW nastav" keeps the window and logs the exchange even when it fails.
    info.open();
    ASSERT_TRUE(rig.sim.faultOnce(QStringLiteral("silence")));
    // The second unanswered exchange goes through "HW nastav", which shows the second expected
    // box.
    QTest::mouseClick(info.button(5), Qt::LeftButton);
    EXPECT_TRUE(info.isVisible());
    ASSERT_EQ(rig.dialogs.shown.size(), 2);
    EXPECT_EQ(rig.dialogs.shown[1].text, QStringLiteral("POZOR, chyba při komunikaci s MCA !"));
    EXPECT_TRUE(info.logText().contains(QStringLiteral("\r\nERR"))) << info.logText().toStdString();
}
