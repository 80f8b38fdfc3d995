// The series run against the MCA simulator over a real pseudo-terminal: rows, TEMP.CSV, the
// stop condition, Stop and Start again, interrupt and resume through the window, the last row,
// and a link that fails.
#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>
#include <memory>

#include "ui/buttonarray.h"
#include "core/numbers.h"
#include "core/station.h"
#include "core/textfile.h"
#include "instrument/mcalink.h"
#include "repeat/linkrepeathost.h"
#include "repeat/repeatdialog.h"
#include "repeat/repeatseries.h"
#include "spectrum/servicepanel.h"
#include "support/qtwarnings.h"
#include "support/scripteddialogs.h"
#include "support/simulator.h"
#include "support/tempfolder.h"
#include "support/linkstate.h"

namespace tessaly {
namespace {

using test::RecordingPlatform;
using test::ScriptedDialogs;
using test::Simulator;
using test::SimulatorOptions;
using test::TempFolder;

// The nuclides of a NUKLIDY.DAT: number, name, lower and upper window in keV, four lines each.
NuclideList readNuclides(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    const QStringList lines = splitLines(decodeStationText(f.readAll()));
    NuclideList list;
    for (int k = 0; k + 3 < lines.size(); k += 4) {
        Nuclide n;
        n.number = std::int16_t(lines[k].trimmed().toInt());
        n.name = lines[k + 1];
        n.windowLowKeV = lines[k + 2].trimmed().replace(u',', u'.').toFloat();
        n.windowHighKeV = lines[k + 3].trimmed().replace(u',', u'.').toFloat();
        list.append(n);
    }
    return list;
}

SeriesFields fields(const char *n, const char *h, const char *m, const char *s, const char *stop,
                    int nuclide = 0)
{
    return {QString::fromLatin1(n), QString::fromLatin1(h), QString::fromLatin1(m),
            QString::fromLatin1(s), QString::fromLatin1(stop), nuclide};
}

class SeriesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        station.programFolder = folder.path();
        station.dialogs = &dialogs;
        station.platform = &platform;
        station.settings.portNumber = 1;
        station.settings.portSettings = QStringLiteral("115200,n,8,1");
        station.settings.peakCentre = 512;
        releaseLinkQuiet(station.link);
        ASSERT_TRUE(Simulator::writeNuklidyDat(folder.file("NUKLIDY.DAT")));
        station.nuclides = readNuclides(folder.file("NUKLIDY.DAT"));
        ASSERT_FALSE(station.nuclides.isEmpty());
        for (int index : {0, 1, 2, 10, 19}) {
            auto *b = new QPushButton(QString::number(index));
            owned.emplace_back(b);
            buttons.add(index, b);
        }
        link = std::make_unique<McaLink>(station, dialogs);
        // The real service panel: its plot counts the window, its list chooses the nuclide,
        // and it brings the main window's buttons 12 to 17.
        panel = std::make_unique<ServicePanel>(station, *link, buttons);
        panel->reloadNuclides();
        host = std::make_unique<LinkRepeatHost>(station, *link, &buttons, panel.get());
        series = std::make_unique<RepeatSeries>(station);
        series->setHost(host.get());
        QObject::connect(series.get(), &RepeatSeries::rowFinished, series.get(), [this](int row) {
            if (afterRow)
                afterRow(row);
        });
        // A series that does not end as the test expects is stopped, never left to run on.
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, series.get(), [this] {
            ADD_FAILURE() << "the series did not end; stopped by the watchdog";
            series->stop();
        });
        watchdog.start(60000);
    }

    void startSimulator(SimulatorOptions options = {})
    {
        sim = std::make_unique<Simulator>(folder.path(), options);
        ASSERT_TRUE(sim->isReady()) << sim->errorText().toStdString();
        QString error;
        ASSERT_TRUE(link->openPort(1, station.settings.portSettings, &error)) << error.toStdString();
        ASSERT_TRUE(link->sendMcaCommand(QStringLiteral("GA")));
        ASSERT_EQ(station.link.mcaAddress(), QStringLiteral("01"));
    }

    // Stops the series once row `row` is finished for the `times`-th time.
    void stopAfterRow(int row, int times = 1)
    {
        auto seen = std::make_shared<int>(0);
        afterRow = [this, row, times, seen](int r) {
            if (r == row && ++*seen == times)
                series->stop();
        };
    }

    // The count figure (header field 3) of every final spectrum the simulator sent.
    QStringList finalHeaderCounts() const
    {
        QStringList out;
        bool finalAsked = false;
        for (const QString &l : sim->logLines()) {
            if (l.contains(QLatin1String("RX")) && l.contains(QLatin1String("GXT;2,-1")))
                finalAsked = true;
            else if (finalAsked && l.contains(QLatin1String("TX")) &&
                     l.contains(QLatin1String("GXT;"))) {
                const QString after = l.mid(l.indexOf(QLatin1String("GXT;")) + 4);
                out << after.section(u';', 2, 2);
                finalAsked = false;
            }
        }
        return out;
    }

    QStringList journal() const
    {
        return splitLines(QString::fromUtf8(folder.read("TEMP.CSV")));
    }

    QDateTime startOf(int row) const
    {
        return QDateTime::fromString(series->table().cell(row, 1),
                                     QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    }

    TempFolder folder;
    Station station;
    test::QtWarningsFail qtWarnings;  // a Qt warning fails the test
    ScriptedDialogs dialogs;
    RecordingPlatform platform;
    ButtonArray buttons;
    std::vector<std::unique_ptr<QPushButton>> owned;
    std::unique_ptr<Simulator> sim;
    std::unique_ptr<McaLink> link;
    std::unique_ptr<ServicePanel> panel;
    std::unique_ptr<LinkRepeatHost> host;
    std::unique_ptr<RepeatSeries> series;
    std::function<void(int)> afterRow;
    QTimer watchdog;
};

TEST_F(SeriesTest, ThreeMeasurementsWithTwoSecondWait)
{
    startSimulator({.script = "a:Tc-99m=3000;b:Tc-99m=1500;c:Tc-99m=300"});
    QSignalSpy countdown(series.get(), &RepeatSeries::countdownChanged);
    QSignalSpy mode(series.get(), &RepeatSeries::seriesModeChanged);
    bool lockedWhileMeasuring = false;
    QObject::connect(series.get(), &RepeatSeries::timesChanged, series.get(), [&] {
        if (station.link.acquisitionState() == AcquisitionState::Counting)
            lockedWhileMeasuring = !buttons.button(0)->isEnabled() &&
                                   !buttons.button(19)->isEnabled() &&
                                   buttons.button(15)->isEnabled() && station.link.linkBusy();
    });
    stopAfterRow(3);

    ASSERT_TRUE(series->start(fields("0000001", "00", "00", "02", "0")));

    EXPECT_TRUE(dialogs.shown.isEmpty()) << dialogs.texts().join(" | ").toStdString();
    EXPECT_EQ(series->state(), SeriesState::Stopped);
    EXPECT_EQ(series->lastRow(), 3);
    EXPECT_TRUE(sim->frames().contains(QStringLiteral("#01CST;0;1")));
    EXPECT_EQ(station.settings.measureTime, 10) << "the service panel's stored time stays";

    // Three rows with the simulator's counts, the newest ones at the lower rates.
    const QStringList sums = finalHeaderCounts();
    ASSERT_EQ(sums.size(), 3);
    const SeriesTable &t = series->table();
    for (int row = 1; row <= 3; ++row) {
        EXPECT_EQ(t.cell(row, 0), QString::number(row));
        EXPECT_TRUE(startOf(row).isValid()) << t.cell(row, 1).toStdString();
        EXPECT_EQ(t.cell(row, 3), sums[row - 1]);
        const double live = t.cell(row, 4).toDouble();
        EXPECT_GT(live, 0.9);
        EXPECT_LE(live, 1.0);
        EXPECT_TRUE(t.cell(row, 4).contains(u'.'));  // kept and journalled with "."
        // ... and shown with the PC's decimal separator (a comma on a Czech PC).
        EXPECT_EQ(t.data(t.index(row - 1, 4)).toString(), withSystemSeparator(t.cell(row, 4)));
        EXPECT_EQ(t.data(t.index(row - 1, 4)).toString().contains(u','),
                  systemDecimalSeparator() == QLatin1String(","));
    }
    EXPECT_GT(t.cell(1, 2).toInt(), t.cell(2, 2).toInt());
    EXPECT_GT(t.cell(2, 2).toInt(), t.cell(3, 2).toInt());
    EXPECT_GT(t.cell(3, 2).toInt(), 0);
    EXPECT_EQ(t.cell(4, 1), QString());

    // Two waits of 2 s between the three starts.
    for (int row = 1; row < 3; ++row) {
        const qint64 gap = startOf(row).secsTo(startOf(row + 1));
        EXPECT_GE(gap, 2) << row;
        EXPECT_LE(gap, 5) << row;
    }
    bool sawTwo = false;
    for (const auto &args : countdown)
        sawTwo |= args[0].toString() == QString::fromUtf8("Čekám : 2 [s]");
    EXPECT_TRUE(sawTwo);

    // The journal holds the same three lines, and the settings file the parameters.
    EXPECT_EQ(journal(), QStringList({t.csvLine(1), t.csvLine(2), t.csvLine(3)}));
    EXPECT_TRUE(folder.read("TEMP.CSV").endsWith("\r\n"));
    EXPECT_EQ(folder.read("OPAK.CFG"), formatOpakConfig({1, 0, 0, 2, 0, 0.0f}));

    // The main window was locked while counting and is free again; so is the link.
    EXPECT_TRUE(lockedWhileMeasuring);
    EXPECT_TRUE(buttons.button(0)->isEnabled());
    EXPECT_FALSE(buttons.button(15)->isEnabled());
    EXPECT_FALSE(station.link.linkBusy());
    ASSERT_EQ(mode.size(), 2);
    EXPECT_TRUE(mode[0][0].toBool());
    EXPECT_FALSE(mode[1][0].toBool());
    EXPECT_FALSE(series->WaitT().isRunning());
}

TEST_F(SeriesTest, StopRateMetExactlyEndsTheSeriesWithTheWarning)
{
    startSimulator({.script = "a:Tc-99m=800"});
    // After the second row the threshold becomes exactly that row's rate N-INT / N.
    afterRow = [this](int row) {
        if (row == 2)
            series->settings().stopRate =
                float(series->table().cell(2, 3).toDouble() / double(series->settings().measureTime));
    };
    QSignalSpy countdown(series.get(), &RepeatSeries::countdownChanged);
    dialogs.expect("box", "Měření ukončeno podmínkou :");

    ASSERT_TRUE(series->start(fields("2", "00", "00", "00", "0")));

    EXPECT_EQ(series->state(), SeriesState::Idle);
    EXPECT_EQ(series->lastRow(), 2);
    ASSERT_EQ(dialogs.shown.size(), 1) << dialogs.texts().join(" | ").toStdString();
    const float rate = float(series->table().cell(2, 3).toDouble() / 2.0);
    EXPECT_EQ(dialogs.shown[0].icon, MessageIcon::Warning);
    EXPECT_EQ(dialogs.shown[0].text, stopWarningText(rate, rate));
    EXPECT_TRUE(dialogs.shown[0].text.startsWith(QString::fromUtf8("Měření ukončeno podmínkou :\r\n")));
    // One wait after row 1 (of 0 s), none after the stop.
    int waits = 0;
    for (const auto &args : countdown)
        waits += args[0].toString().startsWith(QString::fromUtf8("Čekám"));
    EXPECT_EQ(waits, 1);
    EXPECT_EQ(journal().size(), 2);
}

TEST_F(SeriesTest, StopThenStartBeginsAtRowOneWithThePreviousParameters)
{
    startSimulator();
    stopAfterRow(2);
    ASSERT_TRUE(series->start(fields("1", "00", "00", "01", "0")));
    ASSERT_EQ(series->state(), SeriesState::Stopped);
    EXPECT_EQ(series->currentRow(), 0);
    const QByteArray settingsFile = folder.read("OPAK.CFG");
    const QString row2 = series->table().csvLine(2);
    const QDateTime firstStart = startOf(1);
    const int framesBefore = int(sim->frames().size());

    stopAfterRow(1);
    QTest::qWait(1100);  // a later start second for row 1
    ASSERT_TRUE(series->start(fields("30", "01", "00", "05", "7", 1)));

    // The fields were not read and the settings file not written again.
    EXPECT_EQ(series->settings().measureTime, 1);
    EXPECT_EQ(series->settings().waitSeconds, 1);
    EXPECT_EQ(series->settings().stopRate, 0.0f);
    EXPECT_EQ(folder.read("OPAK.CFG"), settingsFile);
    const QStringList later = sim->frames().mid(framesBefore);
    EXPECT_TRUE(later.contains(QStringLiteral("#01CST;0;1")));
    EXPECT_FALSE(later.contains(QStringLiteral("#01CST;0;30")));
    // Row 1 again, row 2 of the earlier series still shown.
    EXPECT_GT(startOf(1), firstStart);
    EXPECT_EQ(series->table().csvLine(2), row2);
    EXPECT_EQ(journal().size(), 3);
}

TEST_F(SeriesTest, InterruptReturnReopenAndStartResumeWithTheSameTable)
{
    startSimulator();
    RepeatWindow windows(*series);
    RepeatDialog *w = windows.create(nullptr);
    w->show();
    w->measureTimeField()->setText(QStringLiteral("1"));
    w->secondsField()->setText(QStringLiteral("02"));
    w->stopRateField()->setText(QStringLiteral("0"));

    bool onlyStopAndInterrupt = false;
    afterRow = [&](int row) {
        if (row == 1) {
            onlyStopAndInterrupt = true;
            for (int i = 0; i < RepeatDialog::kButtons; ++i)
                onlyStopAndInterrupt &=
                    w->button(i)->isEnabled() ==
                    (i == RepeatDialog::StopButton || i == RepeatDialog::InterruptButton);
            QTest::keyClick(w, Qt::Key_Escape);  // while the series runs: two beeps, it stays
        }
        if (row == 2)
            w->press(RepeatDialog::InterruptButton);
    };
    ASSERT_TRUE(w->press(RepeatDialog::StartButton));
    ASSERT_EQ(series->state(), SeriesState::Interrupted);
    EXPECT_TRUE(onlyStopAndInterrupt);
    EXPECT_EQ(platform.calls, QStringList({"beep 200 100", "beep 100 100"}));
    EXPECT_TRUE(w->button(RepeatDialog::ReturnButton)->isEnabled());
    const QString row1 = series->table().csvLine(1);
    const QString row2 = series->table().csvLine(2);

    // Return hides the window; opening it again shows the same one with the same table.
    ASSERT_TRUE(w->press(RepeatDialog::ReturnButton));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(w->isVisible());
    ASSERT_EQ(windows.window(), w);
    EXPECT_EQ(windows.create(nullptr), w);
    w->show();
    EXPECT_EQ(series->table().csvLine(1), row1);
    EXPECT_EQ(series->table().csvLine(2), row2);

    // Start resumes: row 3 follows on the series' grid of N + W = 3 s.
    w->measureTimeField()->setText(QStringLiteral("20"));  // not read by a resume
    afterRow = [&](int row) {
        if (row == 3)
            w->press(RepeatDialog::StopButton);
    };
    ASSERT_TRUE(w->press(RepeatDialog::StartButton));
    EXPECT_EQ(series->state(), SeriesState::Stopped);
    EXPECT_EQ(series->lastRow(), 3);
    EXPECT_EQ(series->table().csvLine(1), row1);
    EXPECT_EQ(series->table().csvLine(2), row2);
    const qint64 gap = startOf(2).secsTo(startOf(3));
    EXPECT_GE(gap, 2);
    EXPECT_LE(gap, 5);
    EXPECT_FALSE(sim->frames().contains(QStringLiteral("#01CST;0;20")));
    EXPECT_EQ(journal().size(), 3);
    EXPECT_EQ(w->countsLine(), countsText(station.spectra.windowCounts, station.spectra.headerCounts));
    ASSERT_TRUE(w->grab().save(QDir::temp().filePath(QStringLiteral("tessaly-frm_opak-series.png"))));

    // Return after Stop closes the window; the next opening is a new window.
    ASSERT_TRUE(w->press(RepeatDialog::ReturnButton));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(windows.window(), nullptr);
    EXPECT_EQ(series->state(), SeriesState::Idle);
}

TEST_F(SeriesTest, RowTwentyThousandIsOverwrittenOnceReached)
{
    startSimulator();
    afterRow = [this](int row) {
        if (row == 1)
            series->interrupt();
    };
    ASSERT_TRUE(series->start(fields("1", "00", "00", "00", "0")));
    ASSERT_EQ(series->state(), SeriesState::Interrupted);

    // The series stands at row 19999, as if it had run for a long time.
    series->setRows(19999, 19999);
    series->table().rebuild(19999);
    QSignalSpy scrolled(series.get(), &RepeatSeries::scrollRequested);
    stopAfterRow(kMaxSeriesRows, 2);
    ASSERT_TRUE(series->start({}));

    const SeriesTable &t = series->table();
    EXPECT_EQ(t.dataRows(), kMaxSeriesRows + 1);
    EXPECT_EQ(t.csvLine(19999), QStringLiteral("19999;;;;"));
    EXPECT_FALSE(t.cell(20000, 3).isEmpty());
    EXPECT_EQ(t.csvLine(20001), QStringLiteral("20001;;;;"));
    const QStringList lines = journal();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("20000;")));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("20000;")));
    EXPECT_EQ(lines[2], t.csvLine(20000));  // the newer measurement is the one in the table
    ASSERT_GE(scrolled.size(), 1);
    EXPECT_EQ(scrolled.last()[0].toInt(), 20000 - 23);
}

TEST_F(SeriesTest, TheServicePanelCountsTheWindowOfTheChosenNuclide)
{
    startSimulator({.script = "a:I-131=2000"});
    ASSERT_EQ(station.nuclides[1].name, QStringLiteral("I-131"));
    QSignalSpy counts(series.get(), &RepeatSeries::countsChanged);
    QSignalSpy times(series.get(), &RepeatSeries::timesChanged);
    stopAfterRow(1);
    ASSERT_TRUE(series->start(fields("2", "00", "00", "00", "0", 1)));

    EXPECT_EQ(panel->nuclideList()->currentIndex(), 1);
    EXPECT_EQ(station.spectra.windowNuclide, 1);
    const SeriesTable &t = series->table();
    // 2000 counts/s in the I-131 window for about 2 s of live time.
    EXPECT_GT(t.cell(1, 2).toInt(), 3400);
    EXPECT_LT(t.cell(1, 2).toInt(), 4600);
    // The service panel's lines and the window's own show the same final spectrum.
    EXPECT_EQ(panel->countLine(),
              QStringLiteral("N[Imp] = ") + t.cell(1, 2) + QStringLiteral(" / ") + t.cell(1, 3));
    ASSERT_GE(counts.size(), 1);
    EXPECT_EQ(counts.last()[0].toString(), panel->countLine());
    EXPECT_EQ(times.last()[0].toString(),
              timesText(station.spectra.realTime, station.spectra.liveTime));
    EXPECT_EQ(t.cell(1, 4), format0_0(station.spectra.liveTime));
    EXPECT_TRUE(sim->frames().contains(QStringLiteral("#01CST;0;2")));
}

TEST_F(SeriesTest, AJournalThatCannotBeWrittenIsReportedOnceAndTheSeriesGoesOn)
{
    startSimulator();
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("TEMP.CSV")));  // in the way of the file
    dialogs.expect("message", "nebyl zapsán do souboru TEMP.CSV");
    stopAfterRow(2);
    ASSERT_TRUE(series->start(fields("1", "00", "00", "00", "0")));
    EXPECT_EQ(series->lastRow(), 2);
    EXPECT_FALSE(series->table().cell(2, 4).isEmpty());
    ASSERT_EQ(dialogs.shown.size(), 1) << dialogs.texts().join(" | ").toStdString();
    EXPECT_TRUE(dialogs.shown[0].text.contains(QStringLiteral("TEMP.CSV")));
    EXPECT_FALSE(dialogs.shown[0].modal);  // the series does not wait for the operator
}

TEST_F(SeriesTest, AnMcaLostDuringAMeasurementDoesNotHoldTheSeries)
{
    startSimulator({.speed = 2});
    dialogs.expect("box", "Chyba komunikace...");  // the link finds the line gone
    dialogs.expect("box", "Chyba při čtení spektra !");
    // At the first running spectrum the adapter is unplugged and the operator presses Stop.
    bool lost = false;
    QObject::connect(series.get(), &RepeatSeries::timesChanged, series.get(), [&] {
        if (lost)
            return;
        lost = true;
        sim->vanish();
        series->stop();
    });
    ASSERT_TRUE(series->start(fields("20", "00", "00", "00", "0")));

    EXPECT_TRUE(lost);
    EXPECT_EQ(series->state(), SeriesState::Stopped);
    EXPECT_TRUE(dialogs.texts().contains(QString::fromUtf8("Chyba při čtení spektra !")));
    // The row keeps what was read while counting, and the main window is free again.
    EXPECT_EQ(series->table().cell(1, 3), QString::number(station.spectra.headerCounts));
    EXPECT_FALSE(series->table().cell(1, 4).isEmpty());
    EXPECT_TRUE(buttons.button(0)->isEnabled());
    EXPECT_FALSE(station.link.linkBusy());
}

TEST_F(SeriesTest, FailedStartsGiveEmptyRowsNotTheLastValues)
{
    startSimulator({.faults = {"error"}});
    dialogs.expect("message", "Nastala chyba při startu měření.");  // row 1
    dialogs.expect("box", "Chyba komunikace...");  // row 2, the line gone
    series->settings().stopRate = 0;
    int row1Locked = -1;
    afterRow = [&](int row) {
        if (row == 1) {
            // A refused start leaves the main window as the refusal asks: only "Stop" usable.
            row1Locked = !buttons.button(0)->isEnabled() && buttons.button(15)->isEnabled();
            sim->clearFaults();
            sim->vanish();
        }
        if (row == 2)
            series->stop();
    };
    // Counts from an earlier acquisition must not reappear in this series.
    station.spectra.headerCounts = 4242;
    station.spectra.windowCounts = 4141;
    station.spectra.liveTime = 9.5;
    ASSERT_TRUE(series->start(fields("1", "00", "00", "00", "9999")));

    EXPECT_EQ(row1Locked, 1);
    const SeriesTable &t = series->table();
    for (int row = 1; row <= 2; ++row) {
        EXPECT_TRUE(startOf(row).isValid());
        EXPECT_EQ(t.csvLine(row), QString::number(row) + u';' + t.cell(row, 1) + QStringLiteral(";;;"));
    }
    EXPECT_EQ(journal(), QStringList({t.csvLine(1), t.csvLine(2)}));
    // No stop warning for rows without a measurement, and the link is free again.
    for (const auto &m : dialogs.shown)
        EXPECT_FALSE(m.text.contains(QString::fromUtf8("ukončeno"))) << m.text.toStdString();
    EXPECT_TRUE(dialogs.texts().join(u'|').contains(QString::fromUtf8("Kód chyby")));
    EXPECT_FALSE(station.link.linkBusy());
}

}  // namespace
}  // namespace tessaly
