// The whole purity test from Start to the stored Result row, against the simulated MCA in the
// test's own process (the link's port is the simulator's device; the whole program runs over a
// real pseudo-terminal in tests/e2e), with a real Results.db, the real measuring panel and a
// scripted operator.

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <gtest/gtest.h>

#include <QPushButton>
#include <cmath>
#include <deque>

#include "ui/buttonarray.h"
#include "core/resultwindows.h"
#include "instrument/mcalink.h"
#include "verdict/evaluation.h"
#include "measurement/measurementdialogs.h"
#include "measurement/measuringpanel.h"
#include "measurement/methodplan.h"
#include "measurement/resultwindow.h"
#include "measurement/widgetdialogs.h"
#include "spectrum/spectrumplot.h"
#include "core/numbers.h"
#include "store/database.h"
#include "store/resultstore.h"
#include "spectrum/peakwindow.h"
#include "support/qtwarnings.h"
#include "support/scripteddialogs.h"
#include "simport/inprocessmca.h"
#include "support/tempfolder.h"
#include "support/linkstate.h"

// Readable QStrings in failure messages.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

namespace tessaly {
namespace {

using test::ScriptedDialogs;
using test::InProcessMca;
using test::InProcessMcaOptions;
using test::TempFolder;

// Result windows answered by the test: records every view and answers from a script (1 "Ok"
// when the script is empty).
class ScriptedResultWindows : public ResultWindows {
public:
    std::deque<int> answers;
    QVector<ResultView> shown;
    int showResultWindow(const ResultView &view) override
    {
        shown.push_back(view);
        if (answers.empty())
            return 1;
        const int a = answers.front();
        answers.pop_front();
        return a;
    }
    void showStoredResult(const ResultRecord &, const ReleasedVerdict &) override {}
};

QString u(const char *s)
{
    return QString::fromUtf8(s);
}

// A station on a fresh program folder with the simulated MCA as its port.
struct StationRig {
    TempFolder folder;
    std::unique_ptr<InProcessMca> sim;
    Station station;
    test::QtWarningsFail qtWarnings;  // a Qt warning fails the test
    ScriptedDialogs dialogs;
    ScriptedResultWindows resultWindows;
    ResultStore results;
    ButtonArray buttons;
    // For a test that waits out a silent MCA: the link's limits twenty times faster than real
    // time (the simulated MCA in this process answers at once).
    LinkClock fastClock = LinkClock::faster(20);
    std::unique_ptr<McaLink> link;
    std::unique_ptr<MeasuringPanel> panel;
    QStringList toolbar;  // "off" / "on" as the sequence locks and unlocks it
    int kitPanelShown = 0;

    // `use`: the dialogs the station talks to (the scripted ones unless given).
    explicit StationRig(const QString &script, double natural = 0, Dialogs *use = nullptr)
    {
        Dialogs &d = use ? *use : static_cast<Dialogs &>(dialogs);
        InProcessMcaOptions o;
        o.script = script;
        o.speed = 40;
        o.natural = natural;
        sim = std::make_unique<InProcessMca>(o);

        station.programFolder = folder.path();
        station.settings.portNumber = 1;
        station.settings.portSettings = QStringLiteral("115200,n,8,1");
        station.settings.peakCentre = 512;
        station.settings.sampleTime = 10;
        station.settings.highVoltage = 650;
        fillMethodTable(station.methodNames);
        station.nuclides = {Nuclide{1, QStringLiteral("Tc-99m"), 126.6f, 153.4f},
                            Nuclide{2, QStringLiteral("I-131"), 328.0f, 401.0f}};
        station.ops.operatorName = QStringLiteral("Jana Nováková");
        station.ops.currentOperator = 1;
        station.dialogs = &d;

        createResultDatabase(folder.path(), dialogs);
        upgradeDatabases(folder.path());
        results.open(databasePath(folder.path(), kResultDatabaseFile));

        link = std::make_unique<McaLink>(station, d, *sim);
        SequenceHooks hooks;
        hooks.setToolbarEnabled = [this](bool on) { toolbar << (on ? "on" : "off"); };
        hooks.showKitPanel = [this] { ++kitPanelShown; };
        panel = std::make_unique<MeasuringPanel>(station, *link, d, resultWindows, results,
                                                 buttons, hooks);
    }

    bool ready(QString *why)
    {
        if (!results.isOpen()) {
            *why = results.errorText();
            return false;
        }
        QString err;
        if (!link->openPort(1, station.settings.portSettings, &err)) {
            *why = err;
            return false;
        }
        // As at start-up: the MCA's address first.
        if (!link->sendMcaCommand(QStringLiteral("GA"))) {
            *why = QStringLiteral("the simulator does not answer GA");
            return false;
        }
        releaseLinkQuiet(station.link);
        return true;
    }

    void chooseKit(int method, float cistota, float necistota = 0)
    {
        KitRecord kit;
        kit.id = 1;
        kit.nazevKitu = QStringLiteral("Pertechnetát");
        kit.metoda = method;
        kit.nuklid = 0;
        kit.cistota = cistota;
        kit.necistota = necistota;
        kit.par1 = 1.5f;
        panel->showKit(kit);
    }

    // The operator: Start in Form8 with `reps` x `seconds`, Start in Form9 with `seconds`, and
    // START at the question of every part.
    void answerDialogs(int reps = 1, int seconds = 10)
    {
        dialogs.backgroundAnswers.push_back({1, reps, seconds});
        dialogs.sampleAnswers.push_back({1, seconds});
        expectPartQuestions();
    }
    void expectPartQuestions() { dialogs.expect(QStringLiteral("question"), u("zmáčkni START.")); }

    QStringList questionTexts() const
    {
        QStringList out;
        for (const auto &m : dialogs.shown)
            if (m.kind == QLatin1String("question"))
                out << m.text.trimmed().section(u'\n', 0, 0);
        return out;
    }
    QStringList messages() const
    {
        QStringList out;
        for (const auto &m : dialogs.shown)
            if (m.kind == QLatin1String("message") || m.kind == QLatin1String("box"))
                out << m.text.trimmed();
        return out;
    }
    int frameCount(const QString &suffix) const
    {
        int n = 0;
        for (const QString &f : sim->frames())
            n += f.endsWith(suffix);
        return n;
    }
    QVector<ResultRecord> rows()
    {
        QVector<ResultRecord> out;
        ResultFilter all;
        all.order = ResultFilter::Order::ById;
        results.select(all, &out);
        return out;
    }
};

// With TESSALY_SHOT_DIR set, keeps a picture of a widget as the operator saw it.
void keepPicture(QWidget &w, const QString &name)
{
    const QString dir = qEnvironmentVariable("TESSALY_SHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    w.show();
    QApplication::processEvents();
    w.grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
    w.hide();
}

#define RIG_READY(rig)                                        \
    do {                                                      \
        QString why;                                          \
        ASSERT_TRUE((rig).ready(&why)) << why.toStdString();  \
    } while (0)

// Counting statistics: a rate r counted for about t s is known to sqrt(r t) / t; allow 5 sigma
// plus the background's own spread.
void expectRate(float measured, double expected, double seconds, const char *what)
{
    const double sigma = std::sqrt(std::max(expected, 1.0) * seconds) / seconds;
    EXPECT_NEAR(measured, expected, 5 * sigma + 1.0) << what;
}

TEST(MeasurementSequence, TwoPartMethodStoresRowWithSimulatorRates)
{
    StationRig rig(QStringLiteral("bg:Tc-99m=30;s1:Tc-99m=100;s2:Tc-99m=900"));
    RIG_READY(rig);
    rig.chooseKit(1, 85);
    rig.answerDialogs(1, 10);
    rig.panel->start();

    EXPECT_EQ(rig.questionTexts(),
              QStringList({u("Vlož SPODNÍ část chromatogramu na hrazdu"),
                           u("Vlož HORNÍ část chromatogramu na hrazdu")}));
    // Form8, Form9, then one question a part.
    QStringList order;
    for (const auto &m : rig.dialogs.shown)
        if (m.kind != QLatin1String("acquisition") && m.kind != QLatin1String("message"))
            order << m.kind;
    EXPECT_EQ(order, QStringList({"background", "sample", "question", "question"}));
    // Question title: kit name as the panel shows it, " / ", the method name.
    for (const auto &m : rig.dialogs.shown) {
        if (m.kind == QLatin1String("question")) {
            EXPECT_EQ(m.title, u("Pertechnetát  / CHROMATOGRAFIE I"));
        }
    }

    ASSERT_EQ(rig.resultWindows.shown.size(), 1) << rig.messages().join(u'|').toStdString();
    const ResultView &view = rig.resultWindows.shown[0];
    EXPECT_EQ(view.kind, ResultWindowKind::Vysl);
    EXPECT_EQ(view.verdict, Verdict::Pass);

    const auto rows = rig.rows();
    ASSERT_EQ(rows.size(), 1);
    const ResultRecord &r = rows[0];
    EXPECT_EQ(r.id, 1);
    EXPECT_EQ(r.metoda, 1);
    EXPECT_EQ(r.uzivatelM, u("Jana Nováková"));
    EXPECT_EQ(r.nazevKitu, u("Pertechnetát "));
    EXPECT_EQ(r.nuklid, QStringLiteral("Tc-99m "));
    EXPECT_FLOAT_EQ(r.cistota, 85);
    EXPECT_FLOAT_EQ(r.par1.value_or(-1), 1.5f);
    expectRate(r.pozadi, 30, 10, "background");
    // Each part's rate is its window count over the live time less the background.
    expectRate(r.spod1, 100 - 30, 10, "Spod_1");
    expectRate(r.horn1, 900 - 30, 10, "Horn_1");
    EXPECT_FLOAT_EQ(r.spod2, 0);
    EXPECT_FLOAT_EQ(r.spod3.value_or(-1), 0);
    EXPECT_NEAR(evaluateResult(1, ratesOf(r), 85, 0).main, 100.0 * 870 / 940, 1.0);
    ASSERT_TRUE(rig.station.currentResult.has_value());
    EXPECT_EQ(rig.station.currentResult->id, 1);

    // Every way out unlocks: toolbar locked once and unlocked once, linkBusy clear, panel
    // buttons enabled again; each part counted the sample time.
    EXPECT_EQ(rig.toolbar, QStringList({"off", "on"}));
    EXPECT_FALSE(rig.station.link.linkBusy());
    EXPECT_TRUE(rig.panel->startButton()->isEnabled());
    EXPECT_EQ(rig.station.settings.sampleTime, 10);
    EXPECT_EQ(rig.frameCount(QStringLiteral("CST;0;10")), 3);
    EXPECT_TRUE(rig.panel->countLine().startsWith(QStringLiteral("N[Imp] = ")));
    EXPECT_TRUE(rig.panel->backgroundLine().endsWith(format0_00(r.pozadi)));

    rig.panel->plot()->flush();
    keepPicture(*rig.panel, QStringLiteral("Mer_P_after_method1"));
    ResultWindow window(view);
    keepPicture(window, QStringLiteral("Vysl_live_method1"));
}

// A service plot drawn on another nuclide while the purity test runs (the service panel, a
// repeated series' window) neither moves the test's window nor changes what it stores.
TEST(MeasurementSequence, AServicePlotDrawnDuringTheTestDoesNotMoveItsWindow)
{
    StationRig rig(QStringLiteral("bg:Tc-99m=30;s1:Tc-99m=100;s2:Tc-99m=900"));
    RIG_READY(rig);
    rig.chooseKit(1, 85);  // Tc-99m
    rig.answerDialogs(1, 10);
    SpectrumPlot service(rig.station, PlotKind::Service);
    service.setServiceNuclide(1);  // I-131
    int redraws = 0;
    rig.dialogs.onAcquisition = [&](const test::ShownMessage &) {
        service.redraw();
        ++redraws;
    };
    rig.panel->start();

    EXPECT_GT(redraws, 3);
    EXPECT_EQ(rig.station.spectra.windowNuclide, 0);
    const auto rows = rig.rows();
    ASSERT_EQ(rows.size(), 1) << rig.messages().join(u'|').toStdString();
    expectRate(rows[0].spod1, 100 - 30, 10, "Spod_1 in the Tc-99m window");
    expectRate(rows[0].horn1, 900 - 30, 10, "Horn_1 in the Tc-99m window");
    EXPECT_EQ(rig.panel->sequence().lastRawData().nuclide, QStringLiteral("Tc-99m"));
}

// One method of each other plan shape: rates within counting statistics, verdict as computed.
TEST(MeasurementSequence, FourThreeAndSixPartMethods)
{
    struct Shape {
        int method;
        const char *script;
        std::array<double, 6> rates;  // S1 H1 S2 H2 S3 H3
        float cistota, necistota;
        Verdict verdict;
    };
    const Shape shapes[] = {
        // Method 3: RCP = 100 - (5 + 5) = 90; T = 5, judged against 4: fails on T.
        {3, "bg:;a:Tc-99m=50;b:Tc-99m=950;c:Tc-99m=950;d:Tc-99m=50", {50, 950, 950, 50, 0, 0},
         85, 4, Verdict::Fail},
        // Method 11: a = 5, b = 5: RCP 90.
        {11, "bg:;a:Tc-99m=50;b:Tc-99m=900;c:Tc-99m=50", {50, 0, 900, 0, 50, 0}, 85, 0,
         Verdict::Pass},
        // Method 10: a = 2, b = 3, c = 4: RCP 91.
        {10,
         "bg:;a:Tc-99m=20;b:Tc-99m=980;c:Tc-99m=970;d:Tc-99m=30;e:Tc-99m=960;f:Tc-99m=40",
         {20, 980, 970, 30, 960, 40}, 85, 0, Verdict::Pass},
    };
    for (const Shape &s : shapes) {
        SCOPED_TRACE(s.method);
        StationRig rig(QString::fromLatin1(s.script));
        RIG_READY(rig);
        rig.chooseKit(s.method, s.cistota, s.necistota);
        rig.answerDialogs(1, 10);
        rig.panel->start();
        const auto rows = rig.rows();
        ASSERT_EQ(rows.size(), 1);
        const PartRates r = ratesOf(rows[0]);
        const float got[6] = {r.Spod_1, r.Horn_1, r.Spod_2, r.Horn_2, r.Spod_3, r.Horn_3};
        for (int k = 0; k < 6; ++k)
            expectRate(got[k], s.rates[std::size_t(k)], 10, "slot");
        ASSERT_EQ(rig.resultWindows.shown.size(), 1);
        EXPECT_EQ(rig.resultWindows.shown[0].verdict, s.verdict);
        ResultWindow window(rig.resultWindows.shown[0]);
        keepPicture(window, QStringLiteral("live_method%1").arg(s.method));
        EXPECT_EQ(rig.questionTexts().size(), planForMethod(s.method)->parts.size());
    }
}

TEST(MeasurementSequence, BackgroundIsTheMeanOfTheRepetitions)
{
    StationRig rig(QStringLiteral("b1:Tc-99m=20;b2:Tc-99m=40;b3:Tc-99m=60;s1:Tc-99m=500;"
                                  "s2:Tc-99m=500"));
    RIG_READY(rig);
    rig.chooseKit(1, 0);
    rig.answerDialogs(3, 10);
    rig.panel->start();

    // Three background acquisitions under their repetition numbers.
    EXPECT_EQ(rig.frameCount(QStringLiteral("CST;0;10")), 5);
    const float b = rig.panel->sequence().backgroundRate();
    expectRate(b, 40, 30, "mean of 20, 40 and 60");
    const auto rows = rig.rows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_FLOAT_EQ(rows[0].pozadi, b);
    // The summed background spectrum holds all three repetitions: about (20+40+60) x 10 s.
    const auto win = windowLimits(kMeasuringReferenceKeV, 512, 126.6f, 153.4f);
    const double sum = double(windowSum(rig.panel->sequence().backgroundSum(), win.low, win.high));
    EXPECT_NEAR(sum, 1200, 5 * std::sqrt(1200.0) + 20);
    // Parts are corrected by the mean: 500 - (about 40).
    expectRate(rows[0].spod1 + b, 500, 10, "Spod_1 + B");
}

TEST(MeasurementSequence, RepeatStoresARowPerPassAndZpetKeepsTheBackground)
{
    StationRig rig(QStringLiteral("bg:Tc-99m=50;s1:Tc-99m=300;s2:Tc-99m=700;s3:Tc-99m=200;"
                                  "s4:Tc-99m=800"));
    RIG_READY(rig);
    rig.chooseKit(6, 10);
    rig.dialogs.backgroundAnswers = {{1, 1, 10}, {2, 3, 10}};  // second pass: Zpět
    rig.dialogs.sampleAnswers = {{1, 10}, {1, 10}};
    rig.resultWindows.answers = {2, 1};  // "Opakovat měření", then "Ok"
    rig.expectPartQuestions();
    // The first row is stored before the second pass asks for the background.
    int rowsWhenAskedAgain = -1;
    rig.dialogs.onQuestion = [&](const test::ShownMessage &) {
        if (rig.dialogs.count("background") == 2 && rowsWhenAskedAgain < 0)
            rowsWhenAskedAgain = rig.rows().size();
        return 0;
    };
    rig.panel->start();

    const auto rows = rig.rows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rowsWhenAskedAgain, 1);
    EXPECT_EQ(rows[0].id, 1);
    EXPECT_EQ(rows[1].id, 2);
    EXPECT_EQ(rows[1].pozadi, rows[0].pozadi);  // Zpět in Form8: the first pass's background
    expectRate(rows[0].pozadi, 50, 10, "background");
    // The second pass subtracts the first pass's background.
    expectRate(rows[1].spod1, 200 - 50, 10, "second pass Spod_1");
    expectRate(rows[1].horn1, 800 - 50, 10, "second pass Horn_1");
    EXPECT_EQ(rig.frameCount(QStringLiteral("CST;0;10")), 5);  // one background only
    EXPECT_EQ(rig.resultWindows.shown.size(), 2);
    EXPECT_EQ(rig.station.currentResult->id, 2);
}

// "Zpět" keeps the earlier background with its counts: the pass after it is judged by the same
// counting rules as any other. A background above an empty part cannot be evaluated in the first
// pass, nor after "Opakovat měření" and "Zpět" with the same parts; each window shows the value
// with its uncertainty and the reason, and the verdict stored with each row is the one shown.
TEST(MeasurementSequence, ZpetKeepsTheBackgroundsCountsAndItsRules)
{
    StationRig rig(QStringLiteral("b1:Tc-99m=500;s1:;s2:Tc-99m=1250;s3:;s4:Tc-99m=1250"));
    RIG_READY(rig);
    rig.chooseKit(1, 85);
    rig.dialogs.backgroundAnswers = {{1, 1, 10}, {2, 1, 10}};  // second pass: Zpět
    rig.dialogs.sampleAnswers = {{1, 10}, {1, 10}};
    rig.resultWindows.answers = {2, 1};  // "Opakovat měření", then "Ok"
    rig.expectPartQuestions();
    rig.panel->start();

    ASSERT_EQ(rig.resultWindows.shown.size(), 2) << rig.messages().join(u'|').toStdString();
    const auto rows = rig.rows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[1].pozadi, rows[0].pozadi);
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass + 1);
        const ResultView &view = rig.resultWindows.shown[pass];
        EXPECT_EQ(view.verdict, Verdict::CannotEvaluate);
        EXPECT_FALSE(view.uncertainty.isEmpty());
        EXPECT_TRUE(view.note.contains(u("Pozadí je vyšší"))) << view.note.toStdString();
        const auto stored = rig.results.readVerdict(rows[pass].id);
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(stored->verdict, Verdict::CannotEvaluate);
        EXPECT_EQ(stored->reason, view.note);
    }
    // The second pass's counts carry the first pass's background repetition.
    const auto first = rig.results.readRaw(rows[0].id);
    const auto second = rig.results.readRaw(rows[1].id);
    ASSERT_TRUE(first && second);
    ASSERT_EQ(second->raw.background.size(), 1u);
    EXPECT_EQ(second->raw.background[0].windowCounts, first->raw.background[0].windowCounts);
}

// STOP in a part: what follows for methods 3, 10 and 11, and which rate the stopped part gets.
TEST(MeasurementSequence, StopTable)
{
    struct Row {
        int method;
        const char *stopTitle;  // acquisition stopped at its first showing
        QStringList questions;  // the prompts asked, in order
        bool stored;
        std::array<bool, 6> zero;  // slots that must be 0 (S1 H1 S2 H2 S3 H3)
    };
    const Row rows[] = {
        {3, "Informace o měření vzorku SPODNÍ I.",
         {u("Vlož SPODNÍ část chromatogramu I. na hrazdu"),
          u("Vlož SPODNÍ část chromatogramu II. na hrazdu"),
          u("Vlož HORNÍ část chromatogramu II. na hrazdu")},
         true, {true, true, false, false, true, true}},
        {3, "Informace o měření vzorku HORNÍ I.",
         {u("Vlož SPODNÍ část chromatogramu I. na hrazdu"),
          u("Vlož HORNÍ část chromatogramu I. na hrazdu"),
          u("Vlož SPODNÍ část chromatogramu II. na hrazdu"),
          u("Vlož HORNÍ část chromatogramu II. na hrazdu")},
         true, {false, true, false, false, true, true}},
        {3, "Informace o měření vzorku SPODNÍ II.",
         {u("Vlož SPODNÍ část chromatogramu I. na hrazdu"),
          u("Vlož HORNÍ část chromatogramu I. na hrazdu"),
          u("Vlož SPODNÍ část chromatogramu II. na hrazdu")},
         false, {}},
        {10, "Informace o měření vzorku SPODNÍ č.2",
         {u("Vlož SPODNÍ část chromatogramu č.1 na hrazdu"),
          u("Vlož HORNÍ část chromatogramu č.1 na hrazdu"),
          u("Vlož SPODNÍ část chromatogramu č.2 na hrazdu"),
          u("Vlož SPODNÍ část chromatogramu č.3 na hrazdu"),
          u("Vlož HORNÍ část chromatogramu č.3 na hrazdu")},
         true, {false, false, true, true, false, false}},
        {10, "Informace o měření vzorku HORNÍ č.3",
         {u("Vlož SPODNÍ část chromatogramu č.1 na hrazdu"),
          u("Vlož HORNÍ část chromatogramu č.1 na hrazdu"),
          u("Vlož SPODNÍ část chromatogramu č.2 na hrazdu"),
          u("Vlož HORNÍ část chromatogramu č.2 na hrazdu"),
          u("Vlož SPODNÍ část chromatogramu č.3 na hrazdu"),
          u("Vlož HORNÍ část chromatogramu č.3 na hrazdu")},
         false, {}},
        {11, "Informace o měření vzorku STŘEDNÍ",
         {u("Vlož SPODNÍ část chromatogramu na hrazdu"),
          u("Vlož STŘEDNÍ část chromatogramu na hrazdu"),
          u("Vlož HORNÍ část chromatogramu na hrazdu")},
         true, {false, true, true, true, false, true}},
        {11, "Informace o měření vzorku HORNÍ",
         {u("Vlož SPODNÍ část chromatogramu na hrazdu"),
          u("Vlož STŘEDNÍ část chromatogramu na hrazdu"),
          u("Vlož HORNÍ část chromatogramu na hrazdu")},
         false, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::to_string(row.method) + " " + row.stopTitle);
        StationRig rig(QStringLiteral("bg:;s:Tc-99m=500"));
        RIG_READY(rig);
        rig.chooseKit(row.method, 0);
        rig.answerDialogs(1, 10);  // stopped at its first showing, while it counts
        rig.dialogs.expect("message", "Měření bylo zastaveno příkazem STOP !");
        const QString stopTitle = QString::fromUtf8(row.stopTitle);
        rig.dialogs.onAcquisition = [&](const test::ShownMessage &m) {
            if (m.title == stopTitle)
                rig.dialogs.stop();
        };
        rig.panel->start();

        EXPECT_EQ(rig.questionTexts(), row.questions);
        EXPECT_TRUE(rig.messages().contains(u("Měření bylo zastaveno příkazem STOP !")));
        EXPECT_GE(rig.frameCount(QStringLiteral("CSP;0")), 1);
        const auto stored = rig.rows();
        ASSERT_EQ(stored.size(), row.stored ? 1 : 0);
        EXPECT_EQ(rig.resultWindows.shown.size(), row.stored ? 1 : 0);
        if (row.stored) {
            const PartRates r = ratesOf(stored[0]);
            const float got[6] = {r.Spod_1, r.Horn_1, r.Spod_2, r.Horn_2, r.Spod_3, r.Horn_3};
            for (int k = 0; k < 6; ++k) {
                if (row.zero[std::size_t(k)]) {
                    EXPECT_EQ(got[k], 0.0f) << "slot " << k;
                } else {
                    expectRate(got[k], 500, 10, "measured slot");
                }
            }
        }
        EXPECT_FALSE(rig.station.link.linkBusy());
        EXPECT_EQ(rig.toolbar, QStringList({"off", "on"}));
    }
}

// A source near the detector while the background was counted: the lower part's net rate lies
// far below zero. The pass cannot be judged (never a purity above 100 % that passes); the row
// is stored with the rates as measured, and the counts and spectra behind it with it.
TEST(MeasurementSequence, BackgroundAbovePartCannotBeEvaluatedAndItsCountsAreKept)
{
    StationRig rig(QStringLiteral("b1:Tc-99m=500;b2:Tc-99m=500;s1:;s2:Tc-99m=900"));
    RIG_READY(rig);
    rig.chooseKit(1, 85);
    rig.answerDialogs(2, 10);
    rig.panel->start();

    ASSERT_EQ(rig.resultWindows.shown.size(), 1) << rig.messages().join(u'|').toStdString();
    const ResultView &view = rig.resultWindows.shown[0];
    EXPECT_EQ(view.verdict, Verdict::CannotEvaluate);
    EXPECT_TRUE(view.note.contains(u("Pozadí je vyšší"))) << view.note.toStdString();
    EXPECT_FALSE(view.uncertainty.isEmpty()) << "the value shown carries its uncertainty";

    const auto rows = rig.rows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_LT(rows[0].spod1, -400);  // stored as measured
    const auto kept = rig.results.readRaw(rows[0].id);
    ASSERT_TRUE(kept.has_value());
    const PassRawData &raw = kept->raw;
    ASSERT_EQ(raw.background.size(), 2u);
    ASSERT_TRUE(raw.parts[0] && raw.parts[1]);
    EXPECT_FALSE(raw.parts[2] || raw.parts[3] || raw.parts[4] || raw.parts[5]);
    EXPECT_EQ(raw.nuclide, QStringLiteral("Tc-99m"));
    EXPECT_LT(raw.windowLow, raw.windowHigh);
    // Each reading's window counts are those of its kept spectrum, and its rate the stored one.
    std::vector<CountReading> readings = raw.background;
    readings.push_back(*raw.parts[0]);
    readings.push_back(*raw.parts[1]);
    for (const CountReading &r : readings) {
        std::int64_t inWindow = 0;
        for (int ch = raw.windowLow; ch <= raw.windowHigh; ++ch)
            inWindow += r.spectrum[std::size_t(ch)];
        EXPECT_EQ(inWindow, r.windowCounts);
        EXPECT_GT(r.liveTime, 9.0);
    }
    const double background = (double(raw.background[0].windowCounts) / raw.background[0].liveTime +
                               double(raw.background[1].windowCounts) / raw.background[1].liveTime) / 2;
    EXPECT_NEAR(rows[0].pozadi, background, 1e-3);
    EXPECT_NEAR(rows[0].horn1, double(raw.parts[1]->windowCounts) / raw.parts[1]->liveTime - background, 1e-2);

    // A result deleted takes its counts with it.
    ASSERT_TRUE(rig.results.remove(rows[0].id));
    EXPECT_FALSE(rig.results.readRaw(rows[0].id).has_value());
}

// MCA.CFG may hold a sample time above the dialog's 99 s; the dialog shows it unchanged, and
// what it shows when Start is pressed is what every part counts.
TEST(MeasurementSequence, SampleTimeShownAboveNinetyNineIsTheTimeCounted)
{
    {
        SampleTimeDialog shown(150);
        EXPECT_EQ(shown.choice().seconds, 150);
    }
    StationRig rig(QStringLiteral("bg:;s1:Tc-99m=100;s2:Tc-99m=900"));
    RIG_READY(rig);
    rig.station.settings.sampleTime = 150;
    rig.chooseKit(1, 85);
    rig.dialogs.backgroundAnswers.push_back({1, 1, 10});
    rig.dialogs.sampleAnswers.push_back({1, 150});
    rig.expectPartQuestions();
    rig.panel->start();
    ASSERT_EQ(rig.resultWindows.shown.size(), 1) << rig.messages().join(u'|').toStdString();
    EXPECT_EQ(rig.frameCount(QStringLiteral("CST;0;150")), 2);
    EXPECT_EQ(rig.station.settings.sampleTime, 150);
}

TEST(MeasurementSequence, BackgroundStoppedEndsWithItsMessage)
{
    StationRig rig(QStringLiteral("bg:;s:Tc-99m=500"));
    RIG_READY(rig);
    rig.chooseKit(1, 0);
    rig.answerDialogs(3, 30);
    rig.dialogs.expect("message", "Měření bylo zastaveno příkazem STOP !");
    rig.dialogs.expect("message", "Měření pozadí bylo ukončeno příkazem STOP !");
    rig.dialogs.onAcquisition = [&](const test::ShownMessage &) { rig.dialogs.stop(); };
    // The service panel's Start and Stop, as a control measurement would have left them.
    QPushButton serviceStart, serviceStop;
    serviceStart.setEnabled(false);
    rig.buttons.add(12, &serviceStart);
    rig.buttons.add(15, &serviceStop);
    rig.panel->start();
    EXPECT_TRUE(serviceStart.isEnabled());
    EXPECT_FALSE(serviceStop.isEnabled());
    EXPECT_EQ(rig.messages(),
              QStringList({u("Měření bylo zastaveno příkazem STOP !"),
                           u("Měření pozadí bylo ukončeno příkazem STOP !\nProces měření je "
                             "ukončen !")}));
    EXPECT_EQ(rig.frameCount(QStringLiteral("CST;0;30")), 1);  // the other repetitions skipped
    EXPECT_EQ(rig.panel->sequence().backgroundRate(), 0.0f);
    EXPECT_EQ(rig.dialogs.count("sample"), 0);
    EXPECT_TRUE(rig.rows().isEmpty());

    // The stop is still the last word of the MCA: Zpět in Form8 at the next Start ends at once.
    rig.dialogs.shown.clear();
    rig.dialogs.backgroundAnswers = {{2, 3, 10}};
    rig.panel->start();
    EXPECT_EQ(rig.messages(), QStringList({u("Měření pozadí bylo ukončeno příkazem STOP !\n"
                                             "Proces měření je ukončen !")}));
    EXPECT_EQ(rig.dialogs.count("sample"), 0);
}

TEST(MeasuringPanelWidget, KitTextsButtonsAndClose)
{
    StationRig rig(QStringLiteral("bg:"));
    RIG_READY(rig);
    MeasuringPanel &panel = *rig.panel;
    EXPECT_EQ(panel.objectName(), QStringLiteral("Mer_P"));
    EXPECT_EQ(panel.size(), QSize(697, 497));
    EXPECT_EQ(panel.timeLine(), u("Čas[s] = 0/0"));
    EXPECT_EQ(panel.countLine(), QStringLiteral("N [imp] = 0/0"));
    EXPECT_EQ(panel.backgroundLine(), QStringLiteral("Np [s-1] = 0.00"));

    QAbstractButton *close = rig.buttons.button(8);
    QAbstractButton *start = rig.buttons.button(9);
    ASSERT_TRUE(close && start);
    EXPECT_EQ(close->text(), u("Zavřít"));
    EXPECT_EQ(close->accessibleName(), u("Zavřít"));
    EXPECT_EQ(close->accessibleDescription(), u("Ukončení práce s přístrojem"));
    EXPECT_EQ(start->text(), QStringLiteral("Start"));
    EXPECT_EQ(start->toolTip(), u("Start měření"));

    KitRecord kit;
    kit.nazevKitu = QStringLiteral("MAG3");
    kit.metoda = 12;
    kit.nuklid = 1;
    kit.cistota = 92.5f;
    kit.necistota = 3;
    rig.panel->showKit(kit);
    const MeasuringKitTexts t = panel.kitTexts();
    EXPECT_EQ(t.kitName, QStringLiteral("MAG3 "));
    EXPECT_EQ(t.methodName, u("EXTRAKCE V P.FÁZI I"));
    EXPECT_EQ(t.nuclideName, QStringLiteral("I-131 "));
    EXPECT_EQ(t.cistota, QStringLiteral("92.5"));
    EXPECT_EQ(rig.station.spectra.windowNuclide, 1);
    kit.metoda = 14;
    rig.panel->showKit(kit);
    EXPECT_EQ(panel.kitTexts().methodName, QStringLiteral("?"));

    int closed = 0;
    panel.setOnClosed([&] { ++closed; });
    panel.show();
    panel.closePanel();
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(closed, 1);
}

TEST(MeasurementSequence, NobodyLoggedInMeasuresNothing)
{
    StationRig rig(QStringLiteral("bg:"));
    RIG_READY(rig);
    rig.station.ops.operatorName = QStringLiteral("Neznamy");
    rig.station.ops.currentOperator = 0;
    rig.chooseKit(1, 90);
    rig.answerDialogs();
    rig.dialogs.expect("message", "Nemáte určeného UŽIVATELE !");
    const int framesBefore = rig.sim->frames().size();
    rig.panel->start();
    ASSERT_EQ(rig.dialogs.shown.size(), 1);
    EXPECT_EQ(rig.dialogs.shown[0].title, QStringLiteral("Pozor"));
    EXPECT_EQ(rig.dialogs.shown[0].text,
              u("\nNemáte určeného UŽIVATELE !\nProces měření nelze odstartovat !\n"
                "MUSÍTE SE PŘIHLÁSIT !"));
    EXPECT_EQ(rig.kitPanelShown, 1);
    EXPECT_EQ(rig.sim->frames().size(), framesBefore);
    EXPECT_TRUE(rig.toolbar.isEmpty());
    EXPECT_TRUE(rig.rows().isEmpty());
}

TEST(MeasurementSequence, MethodWithoutPlanMeasuresNothing)
{
    StationRig rig(QStringLiteral("bg:"));
    RIG_READY(rig);
    rig.chooseKit(0, 90);
    rig.answerDialogs();
    rig.panel->start();
    EXPECT_TRUE(rig.dialogs.shown.isEmpty());
    EXPECT_EQ(rig.frameCount(QStringLiteral("CST;0;10")), 0);
    EXPECT_EQ(rig.toolbar, QStringList({"off", "on"}));
    EXPECT_FALSE(rig.station.link.linkBusy());
}

// The MCA stops answering while a part counts: after 10 s without a good poll the operator is
// told, the part counts as stopped, and the station is free again.
TEST(MeasurementSequence, SilentMcaEndsThePoll)
{
    StationRig rig(QStringLiteral("bg:;s:Tc-99m=500"));
    RIG_READY(rig);
    rig.chooseKit(1, 0);
    rig.answerDialogs(1, 60);
    rig.dialogs.expect("message", "Chyba komunikace s MCA !");
    bool silenced = false;
    rig.dialogs.onAcquisition = [&](const test::ShownMessage &m) {
        if (!silenced && m.title == u("Informace o měření vzorku SPODNÍ")) {
            silenced = true;
            rig.sim->setFault(QStringLiteral("silence"));
        }
    };
    rig.link->setClock(rig.fastClock);
    rig.panel->start();
    EXPECT_TRUE(silenced);
    EXPECT_TRUE(rig.messages().contains(u("Chyba komunikace s MCA !")));
    EXPECT_EQ(rig.messages().size(), 1) << rig.messages().join(u'|').toStdString();
    EXPECT_EQ(rig.questionTexts().size(), 1);  // method 1: a stopped part ends the sequence
    EXPECT_TRUE(rig.rows().isEmpty());
    EXPECT_FALSE(rig.station.link.linkBusy());
    EXPECT_EQ(rig.toolbar, QStringList({"off", "on"}));
    EXPECT_TRUE(rig.panel->startButton()->isEnabled());
}

// A start the MCA refuses, and a final spectrum that does not arrive: no rate from stale data,
// and a pass that lacks a final spectrum is not evaluated.
TEST(MeasurementSequence, FailedAcquisitionsGiveNoResult)
{
    {
        SCOPED_TRACE("start refused in the first part of method 1");
        StationRig rig(QStringLiteral("bg:;s:Tc-99m=500"));
        RIG_READY(rig);
        rig.chooseKit(1, 0);
        rig.answerDialogs(1, 10);
        rig.dialogs.expect("message", "Měření již probíhá.");
        rig.dialogs.onQuestion = [&](const test::ShownMessage &) {
            rig.sim->faultOnce(QStringLiteral("busy"));
            return 0;
        };
        rig.panel->start();
        EXPECT_EQ(rig.questionTexts().size(), 1);
        EXPECT_EQ(rig.frameCount(QStringLiteral("GXT;2,-1")), 1);  // the background's only
        EXPECT_TRUE(rig.rows().isEmpty());
        EXPECT_TRUE(rig.resultWindows.shown.isEmpty());
        EXPECT_FALSE(rig.station.link.linkBusy());
    }
    {
        SCOPED_TRACE("final spectrum of the upper part lost");
        StationRig rig(QStringLiteral("bg:;s:Tc-99m=500"));
        RIG_READY(rig);
        rig.chooseKit(1, 0);
        rig.answerDialogs(1, 10);
        rig.dialogs.expect("box", "Chyba při čtení spektra !");
        rig.dialogs.expect("message", "Spektrum vzorku se nepodařilo přečíst");
        bool faulted = false;
        rig.dialogs.onAcquisition = [&](const test::ShownMessage &m) {
            // The last poll saw the MCA finished: the next exchange is the final read.
            if (!faulted && m.title == u("Informace o měření vzorku HORNÍ") &&
                rig.station.link.acquisitionState() == AcquisitionState::Idle) {
                faulted = true;
                rig.sim->faultOnce(QStringLiteral("silence"));
            }
        };
        rig.panel->start();
        EXPECT_TRUE(faulted);
        EXPECT_TRUE(rig.messages().contains(u("Chyba při čtení spektra !")));
        EXPECT_TRUE(rig.messages().contains(u("Spektrum vzorku se nepodařilo přečíst,\n"
                                              "výsledek nelze vyhodnotit !\n"
                                              "Proces měření je ukončen !")));
        EXPECT_TRUE(rig.rows().isEmpty());
        EXPECT_TRUE(rig.resultWindows.shown.isEmpty());
        EXPECT_FLOAT_EQ(rig.panel->sequence().lastRates().Horn_1, 0);
        EXPECT_EQ(rig.toolbar, QStringList({"off", "on"}));
    }
    {
        SCOPED_TRACE("final spectrum of a background repetition lost");
        StationRig rig(QStringLiteral("bg:Tc-99m=50;s:Tc-99m=500"));
        RIG_READY(rig);
        rig.chooseKit(1, 0);
        rig.answerDialogs(2, 10);
        rig.dialogs.expect("box", "Chyba při čtení spektra !");
        rig.dialogs.expect("message", "Měření pozadí se nezdařilo !");
        bool faulted = false;
        rig.dialogs.onAcquisition = [&](const test::ShownMessage &m) {
            if (!faulted && m.text.contains(u("Číslo měření : 2")) &&
                rig.station.link.acquisitionState() == AcquisitionState::Idle) {
                faulted = true;
                rig.sim->faultOnce(QStringLiteral("silence"));
            }
        };
        rig.panel->start();
        EXPECT_TRUE(faulted);
        // No background from one repetition divided by two: the test ends before any part.
        EXPECT_TRUE(rig.messages().contains(u("Měření pozadí se nezdařilo !\n"
                                              "Proces měření je ukončen !")));
        EXPECT_EQ(rig.panel->sequence().backgroundRate(), 0.0f);
        EXPECT_EQ(rig.dialogs.count("sample"), 0);
        EXPECT_TRUE(rig.questionTexts().isEmpty());
        EXPECT_TRUE(rig.rows().isEmpty());
    }
}

// The adapter is unplugged while a part counts: the same way out, and no flood of messages.
TEST(MeasurementSequence, VanishedLineEndsThePoll)
{
    StationRig rig(QStringLiteral("bg:;s:Tc-99m=500"));
    RIG_READY(rig);
    rig.chooseKit(11, 0);
    rig.answerDialogs(1, 60);
    rig.dialogs.expect("box", "Chyba komunikace...");  // the link finds the line gone
    rig.dialogs.expect("message", "Chyba komunikace s MCA !");
    bool gone = false;
    rig.dialogs.onAcquisition = [&](const test::ShownMessage &m) {
        if (!gone && m.title == u("Informace o měření vzorku SPODNÍ")) {
            gone = true;
            rig.sim->vanish();
        }
    };
    rig.dialogs.onQuestion = [&](const test::ShownMessage &m) {
        // Method 11 goes on after a stopped first part; the operator ends it at the next one.
        return m.text.contains(u("STŘEDNÍ")) ? 2 : 0;
    };
    rig.panel->start();
    EXPECT_TRUE(gone);
    const QStringList msgs = rig.messages();
    EXPECT_TRUE(msgs.contains(u("Chyba komunikace s MCA !"))) << msgs.join(u'|').toStdString();
    EXPECT_LE(msgs.size(), 2) << msgs.join(u'|').toStdString();
    EXPECT_EQ(rig.questionTexts().size(), 2);
    EXPECT_TRUE(rig.rows().isEmpty());
    EXPECT_FALSE(rig.station.link.linkBusy());
    EXPECT_EQ(rig.toolbar, QStringList({"off", "on"}));
}

// The station's own acquisition window: the operator presses its STOP button.
class RealAcquisitionDialogs : public WidgetDialogs {
public:
    explicit RealAcquisitionDialogs(ScriptedDialogs &script) : script_(script) {}
    int askQuestion(const QString &t, const QString &x, const QString &l,
                    const QString &r) override
    {
        return script_.askQuestion(t, x, l, r);
    }
    void showMessage(const QString &t, const QString &x, bool modal) override
    {
        script_.showMessage(t, x, modal);
    }
    void messageBox(MessageIcon i, const QString &x, const QString &t) override
    {
        script_.messageBox(i, x, t);
    }
    BackgroundChoice askBackground() override { return script_.askBackground(); }
    SampleChoice askSampleTime(int s) override { return script_.askSampleTime(s); }

private:
    ScriptedDialogs &script_;
};

TEST(MeasurementSequence, StopInTheRealAcquisitionWindow)
{
    ScriptedDialogs script;
    RealAcquisitionDialogs real(script);
    StationRig rig(QStringLiteral("bg:;s:Tc-99m=500"), 0, &real);
    RIG_READY(rig);
    rig.chooseKit(1, 0);
    script.backgroundAnswers = {{1, 1, 10}};
    script.sampleAnswers = {{1, 60}};
    script.expect("question", "zmáčkni START.");
    script.expect("message", "Měření bylo zastaveno příkazem STOP !");
    QString shownTitle, shownText;
    QTimer watcher;
    watcher.setInterval(20);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        QuestionWindow *w = real.acquisitionWindow();
        if (!w || !w->isVisible() || !w->titleLabel()->text().contains(u("SPODNÍ")))
            return;
        shownTitle = w->titleLabel()->text();
        shownText = w->textLabel()->text();
        keepPicture(*w, QStringLiteral("Form7_acquisition"));
        w->show();
        w->leftButton()->click();  // STOP
        watcher.stop();
    });
    watcher.start();
    rig.panel->start();

    EXPECT_EQ(shownTitle, u("Informace o měření vzorku SPODNÍ"));
    EXPECT_TRUE(shownText.contains(u("Probíhá měření.")));
    EXPECT_TRUE(shownText.contains(u("Číslo měření : 1")));
    QStringList msgs;
    for (const auto &m : script.shown)
        if (m.kind == QLatin1String("message"))
            msgs << m.text.trimmed();
    EXPECT_EQ(msgs, QStringList({u("Měření bylo zastaveno příkazem STOP !")}));
    EXPECT_EQ(rig.frameCount(QStringLiteral("CSP;0")), 1);
    EXPECT_TRUE(rig.rows().isEmpty());
    EXPECT_TRUE(!real.acquisitionWindow() || !real.acquisitionWindow()->isVisible());
    EXPECT_FALSE(rig.station.link.linkBusy());
}

// The database refuses the row: the operator sees the engine's reason and may try again; the
// row is stored once the database takes it, and never reported stored before.
TEST(MeasurementSequence, RefusedRowIsOfferedAgain)
{
    StationRig rig(QStringLiteral("bg:;s1:Tc-99m=100;s2:Tc-99m=900"));
    RIG_READY(rig);
    rig.chooseKit(1, 85);
    rig.answerDialogs(1, 10);
    rig.dialogs.expect("question", "Výsledek měření se nepodařilo uložit");
    rig.dialogs.expect("message", "Výsledek měření NEBYL uložen do databáze !");

    QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"),
                                                   QStringLiteral("meas-test-other"));
    other.setDatabaseName(databasePath(rig.folder.path(), kResultDatabaseFile));
    ASSERT_TRUE(other.open());
    // The table is away when the row is appended.
    rig.resultWindows.answers = {1};
    int refusals = 0;
    QString reason;
    rig.dialogs.onQuestion = [&](const test::ShownMessage &m) {
        if (m.title == u("Chyba databáze")) {
            ++refusals;
            reason = m.text;
            if (refusals == 2)  // the second time the table is back: try again succeeds
                QSqlQuery(other).exec(QStringLiteral("ALTER TABLE Away RENAME TO Result"));
            return 1;
        }
        if (m.text.contains(u("HORNÍ")))
            QSqlQuery(other).exec(QStringLiteral("ALTER TABLE Result RENAME TO Away"));
        return 0;
    };
    rig.panel->start();
    EXPECT_EQ(refusals, 2);
    EXPECT_TRUE(reason.contains(QStringLiteral("Result"))) << reason.toStdString();
    EXPECT_TRUE(reason.contains(u("Zkusit uložit znovu ?")));
    const auto rows = rig.rows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].id, 1);
    ASSERT_TRUE(rig.station.currentResult.has_value());
    EXPECT_EQ(rig.station.currentResult->id, 1);

    // Giving up: told plainly that nothing was stored; the current result stays the old one.
    rig.dialogs.shown.clear();
    rig.answerDialogs(1, 10);
    ASSERT_TRUE(rig.sim->setScript(QStringLiteral("bg:;s1:Tc-99m=100;s2:Tc-99m=900")));
    rig.dialogs.onQuestion = [&](const test::ShownMessage &m) {
        if (m.title == u("Chyba databáze"))
            return 2;
        if (m.text.contains(u("HORNÍ")))
            QSqlQuery(other).exec(QStringLiteral("ALTER TABLE Result RENAME TO Away"));
        return 0;
    };
    rig.panel->start();
    EXPECT_TRUE(rig.messages().contains(u("Výsledek měření NEBYL uložen do databáze !")));
    EXPECT_EQ(rig.station.currentResult->id, 1);
    QSqlQuery(other).exec(QStringLiteral("ALTER TABLE Away RENAME TO Result"));
    EXPECT_EQ(rig.rows().size(), 1);
    other.close();
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("meas-test-other"));
}

}  // namespace
}  // namespace tessaly
