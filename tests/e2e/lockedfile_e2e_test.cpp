// Results.db held by another program (a backup tool, a reader, a writer with an open
// transaction) while the whole station starts and stores a measured result: the window never
// freezes (the event loop runs while the station waits for the file, and no wait stands it still
// for seconds), the operator is told that the file is in use, not that it is damaged, and once
// the other program lets go the result lands and nothing stale is told again.

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "core/station.h"
#include "store/database.h"
#include "store/resultstore.h"
#include "shell/application.h"
#include "shell/mainwindow.h"
#include "purityrun.h"
#include "stationfiles.h"
#include "support/scriptedoperators.h"
#include "support/scripteddialogs.h"
#include "support/simulator.h"
#include "support/pgserver.h"
#include "support/tempfolder.h"

namespace tessaly {
namespace {

const QByteArray kSettings =
    "[RS-232]\r\n1\r\n115200,n,8,1\r\n[Pik kalibrace]\r\n512\r\n490\r\n534\r\n[Cas mereni]\r\n10\r\n"
    "[Cas mereni vzorku]\r\n10\r\n[Cas mereni pozadi]\r\n10\r\n[FWHM]\r\n50\r\n[VN]\r\n650\r\n"
    "[Zesileni]\r\n500\r\n[MIN proud]\r\n10\r\n[LLD prah]\r\n20\r\n[ULD prah]\r\n1000\r\n";

// The longest gap a window may show while the file is held. A window frozen behind the file
// (the engine waiting inside one statement, 5 s by the driver's default) stands still for
// seconds; the station's own waits are a tenth of a second a statement with the event loop
// running between tries. A guard against the first, far above anything a loaded machine shows:
// that the loop ran meanwhile is checked by its ticks.
constexpr qint64 kFrozenMs = 3000;

QString u(const char *s)
{
    return QString::fromUtf8(s);
}

// The ticks of a 10 ms timer while it runs, and the longest gap between them.
class LoopWatch {
public:
    LoopWatch()
    {
        timer_.setInterval(10);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            tick();
            ++ticks_;
        });
        clock_.start();
        timer_.start();
    }
    qint64 longestGapMs()
    {
        tick();
        return longest_;
    }
    qint64 ticks() const { return ticks_; }

private:
    void tick()
    {
        const qint64 now = clock_.elapsed();
        longest_ = std::max(longest_, now - last_);
        last_ = now;
    }
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0, longest_ = 0, ticks_ = 0;
};

// How often the operator was asked to try storing again.
int retryQuestions(const test::ScriptedDialogs &dialogs)
{
    return int(std::count_if(dialogs.shown.cbegin(), dialogs.shown.cend(),
                             [](const test::ShownMessage &m) { return m.left == u("Znovu"); }));
}

// Another program's connection to a database file.
class OtherProgram {
public:
    explicit OtherProgram(const QString &path)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        db.setDatabaseName(path);
        db.open();
    }
    ~OtherProgram()
    {
        QSqlDatabase::database(name_, false).close();
        QSqlDatabase::removeDatabase(name_);
    }
    bool exec(const char *sql)
    {
        QSqlQuery q(QSqlDatabase::database(name_, false));
        const bool ok = q.exec(QString::fromLatin1(sql));
        if (!ok)
            std::fprintf(stderr, "%s: %s\n", sql, qPrintable(q.lastError().text()));
        return ok;
    }

private:
    QString name_ = QStringLiteral("other-program");
};

class LockedFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir.write("MCA.CFG", kSettings);
        dir.write("OPAK.CFG", test::kOpakCfg);
        dir.write("uzivatel.txt", "Uzivatele\r\nNovak\r\n1111\r\n");
        ASSERT_TRUE(test::Simulator::writeNuklidyDat(dir.file("NUKLIDY.DAT")));
        test::SimulatorOptions o;
        o.script = QStringLiteral("bg:Tc-99m=20;s1:Tc-99m=100;s2:Tc-99m=900");
        o.speed = 40;
        o.natural = 0;
        sim = std::make_unique<test::Simulator>(dir.path(), o);
        ASSERT_TRUE(sim->isReady()) << sim->errorText().toStdString();
        ASSERT_TRUE(test::createCatalogueWith(dir.path(), test::firstKit(u("Pertechnetát"), 1, 85),
                                              dialogs));
        Station st;
        st.programFolder = dir.path();
        prepareDatabases(st, dialogs);
        resultsPath = st.resultsDatabasePath;
    }

    bool start()
    {
        program = std::make_unique<StationProgram>(dir.path(), &dialogs, &platform);
        if (!program->start())
            return false;
        program->station().ops.currentOperator = 1;
        program->station().ops.operatorName = QStringLiteral("Novak");
        return true;
    }

    int storedRows()
    {
        ResultStore results;
        return results.open(resultsPath) ? results.count() : -1;
    }

    test::TempFolder dir;
    std::unique_ptr<test::Simulator> sim;
    test::ScriptedDialogs dialogs;
    test::RecordingPlatform platform;
    std::unique_ptr<StationProgram> program;
    QString resultsPath;
};

// Another program writing to Results.db for longer than the station's own retries: the
// measured result waits in memory, the window stays alive, the operator is asked "Znovu" with
// the reason "in use", and the retry after the other program has let go stores the row.
TEST_F(LockedFile, AResultStoredWhileAnotherProgramWritesWaitsWithoutFreezing)
{
    SKIP_ON_SERVER("another program holding the SQLite file Results.db");
    ASSERT_TRUE(start());
    OtherProgram other(resultsPath);
    ASSERT_TRUE(other.exec("BEGIN IMMEDIATE"));
    ASSERT_TRUE(other.exec("UPDATE Result SET ID = ID"));
    dialogs.expect("question", u("Výsledek měření se nepodařilo uložit"));

    QString asked;
    qint64 askedAfterMs = -1;
    QElapsedTimer sinceMeasured;
    LoopWatch watch;
    qint64 ticksMeasured = 0, ticksAsked = 0;
    dialogs.onQuestion = [&](const test::ShownMessage &m) {
        if (m.left != u("Znovu"))
            return 0;
        asked = m.text;
        askedAfterMs = sinceMeasured.isValid() ? sinceMeasured.elapsed() : -1;
        ticksAsked = watch.ticks();
        other.exec("COMMIT");  // the other program is done
        return 1;
    };
    // The store begins right after the last acquisition window closes.
    dialogs.onAcquisition = [&](const test::ShownMessage &) {
        sinceMeasured.start();
        ticksMeasured = watch.ticks();
    };
    const QString verdict = test::runPurityTest(program->mainWindow(), dialogs).verdict;
    const qint64 gap = watch.longestGapMs();
    std::printf("longest event-loop gap while Results.db was held: %lld ms\n", (long long)gap);

    EXPECT_EQ(verdict, u("Vzorek VYHOVUJE !"));
    EXPECT_GT(ticksAsked, ticksMeasured) << "the event loop ran while the station waited for the file";
    EXPECT_LT(gap, kFrozenMs);
    EXPECT_TRUE(asked.contains(u("používán jiným programem"))) << asked.toStdString();
    EXPECT_FALSE(asked.contains(u("poškozený"))) << asked.toStdString();
    // The station tried by itself for a few seconds before it asked.
    EXPECT_GE(askedAfterMs, ResultStore::kStorePatienceMs - 500);
    EXPECT_FALSE(dialogs.texts().join(u'|').contains(u("NEBYL uložen")));
    EXPECT_EQ(storedRows(), 1);
    ASSERT_TRUE(program->station().currentResult.has_value());
    EXPECT_EQ(program->station().currentResult->id, 1);
}

// A writer that lets go within the station's own retries: the row lands with no question.
TEST_F(LockedFile, AShortHoldIsWaitedOutWithoutAsking)
{
    SKIP_ON_SERVER("another program holding the SQLite file Results.db");
    ASSERT_TRUE(start());
    auto other = std::make_unique<OtherProgram>(resultsPath);
    ASSERT_TRUE(other->exec("BEGIN IMMEDIATE"));
    // Let go a second after the last acquisition window closed (the store is then retrying).
    QTimer letGo;
    letGo.setSingleShot(true);
    letGo.setInterval(1000);
    QObject::connect(&letGo, &QTimer::timeout, [&] { other->exec("COMMIT"); });
    dialogs.onAcquisition = [&](const test::ShownMessage &) { letGo.start(); };
    LoopWatch watch;
    test::runPurityTest(program->mainWindow(), dialogs);
    const qint64 gap = watch.longestGapMs();
    EXPECT_LT(gap, kFrozenMs);
    EXPECT_EQ(retryQuestions(dialogs), 0) << dialogs.texts().join(u'|').toStdString();
    EXPECT_EQ(storedRows(), 1);
}

// The station started while another program holds Results.db alone (no reader admitted): the
// start is not held up, the box says the file is in use (not damaged), and once the other
// program has let go the results list and the next store work without the old reason again.
TEST_F(LockedFile, StartWhileTheFileIsHeldThenListAndStoreOnceFree)
{
    SKIP_ON_SERVER("another program holding the SQLite file Results.db");
    // The same station started once with the file free, for the time a start takes here.
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(start()) << dialogs.texts().join(u'|').toStdString();
    const qint64 freeMs = clock.elapsed();
    program.reset();
    dialogs.shown.clear();

    auto other = std::make_unique<OtherProgram>(resultsPath);
    ASSERT_TRUE(other->exec("PRAGMA locking_mode=EXCLUSIVE"));
    ASSERT_TRUE(other->exec("BEGIN EXCLUSIVE"));
    ASSERT_TRUE(other->exec("UPDATE Result SET ID = ID"));
    ASSERT_TRUE(other->exec("COMMIT"));  // the exclusive hold stays until it closes

    clock.restart();
    dialogs.expect("box", u("používán jiným programem"));
    ASSERT_TRUE(start()) << dialogs.texts().join(u'|').toStdString();
    const qint64 heldMs = clock.elapsed();
    std::printf("start: %lld ms with Results.db free, %lld ms with it held\n", (long long)freeMs,
                (long long)heldMs);
    // The file held costs the start two tries of 0.1 s; waiting for it inside the engine (5 s a
    // statement by the driver's default) fails this, a loaded machine does not.
    EXPECT_LT(heldMs - freeMs, kFrozenMs);
    const QString told = dialogs.texts().join(u'|');
    EXPECT_TRUE(told.contains(u("používán jiným programem"))) << told.toStdString();
    EXPECT_FALSE(told.contains(u("poškozený"))) << told.toStdString();

    other.reset();
    dialogs.shown.clear();
    program->mainWindow().dispatch(19);  // "Výsledky měření"
    EXPECT_EQ(dialogs.count("box"), 0) << dialogs.texts().join(u'|').toStdString();
    LoopWatch watch;
    EXPECT_EQ(test::runPurityTest(program->mainWindow(), dialogs).verdict, u("Vzorek VYHOVUJE !"));
    EXPECT_LT(watch.longestGapMs(), kFrozenMs);
    EXPECT_EQ(retryQuestions(dialogs), 0) << dialogs.texts().join(u'|').toStdString();
    EXPECT_EQ(dialogs.count("box"), 0) << dialogs.texts().join(u'|').toStdString();
    EXPECT_EQ(storedRows(), 1);
}

// Deleting a result while another program writes: refused at once with the reason "in use"
// (no freeze), and done on the next "Zruš" once the other program has let go.
TEST_F(LockedFile, ADeletionRefusedWhileHeldIsDoneOnceFree)
{
    SKIP_ON_SERVER("another program holding the SQLite file Results.db");
    ASSERT_TRUE(start());
    ASSERT_EQ(test::runPurityTest(program->mainWindow(), dialogs).verdict, u("Vzorek VYHOVUJE !"));
    ASSERT_EQ(storedRows(), 1);
    MainWindow &main = program->mainWindow();
    main.dispatch(19);  // "Výsledky měření": today's result listed
    // The operator gives the deletion its reason (the reason window answered from a script).
    test::AnsweringOperatorWindows operators;
    program->station().operatorWindows = &operators;
    auto other = std::make_unique<OtherProgram>(resultsPath);
    ASSERT_TRUE(other->exec("BEGIN IMMEDIATE"));
    dialogs.shown.clear();
    dialogs.expect("question", u("Chcete zrušit záznam"));
    dialogs.expect("box", u("Výsledek nebyl vymazán z databáze."));
    dialogs.questionAnswers = {1};  // "Ano"
    LoopWatch watch;
    main.dispatch(22);  // "Zruš"
    EXPECT_LT(watch.longestGapMs(), kFrozenMs);
    const QString told = dialogs.texts().join(u'|');
    EXPECT_TRUE(told.contains(u("Výsledek nebyl vymazán z databáze."))) << told.toStdString();
    EXPECT_TRUE(told.contains(u("používán jiným programem"))) << told.toStdString();
    EXPECT_EQ(storedRows(), 1);

    other->exec("COMMIT");
    other.reset();
    dialogs.shown.clear();
    dialogs.questionAnswers = {1};
    main.dispatch(22);
    EXPECT_EQ(dialogs.count("box"), 0) << dialogs.texts().join(u'|').toStdString();
    EXPECT_EQ(storedRows(), 0);
    EXPECT_EQ(operators.reasonTitles.size(), 2);  // asked each time, before the file was touched
}

}  // namespace
}  // namespace tessaly
