// The results browser on real SQLite files in a temporary program folder: which results each
// query lists, the table's cells, choosing, showing again and deleting a result, and the print
// selection's choices.
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QBuffer>
#include <QProcess>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QStandardPaths>
#include "core/numbers.h"
#include <gtest/gtest.h>

#include "core/resultwindows.h"
#include "core/station.h"
#include "store/database.h"
#include "store/recordsets.h"
#include "store/resultexport.h"
#include "store/resultquery.h"
#include "results/resultsbrowser.h"
#include "results/resultsmodel.h"
#include "support/scripteddialogs.h"
#include "verdict/evaluation.h"
#include "support/scriptedoperators.h"
#include "support/tempfolder.h"

using namespace tessaly;
using tessaly::test::ScriptedDialogs;
using tessaly::test::TempFolder;

namespace {

// Result windows that record what they were asked to show (and the row colour meanwhile).
struct RecordingWindows : ResultWindows {
    QVector<ResultRecord> shown;
    QVector<ReleasedVerdict> verdicts;  // the verdict handed with each
    std::function<void()> whileShown;
    int showResultWindow(const ResultView &) override { return 1; }
    void showStoredResult(const ResultRecord &r, const ReleasedVerdict &verdict) override
    {
        shown.append(r);
        verdicts.append(verdict);
        if (whileShown)
            whileShown();
    }
};

// Print selection answered from a script: each command is applied in turn, then it closes.
struct ScriptedSelection : PrintSelectionDialog {
    QVector<PrintSelectionCommand> commands;
    QStringList offeredNames;
    QDate offeredToday;
    std::function<void()> afterEach;
    void run(const QStringList &names, const QDate &today,
             const std::function<void(const PrintSelectionCommand &)> &apply) override
    {
        offeredNames = names;
        offeredToday = today;
        for (const PrintSelectionCommand &c : commands) {
            apply(c);
            if (afterEach)
                afterEach();
        }
    }
};

struct BrowserFixture : ::testing::Test {
    TempFolder folder;
    Station station;
    ScriptedDialogs dialogs;
    RecordingWindows windows;
    ScriptedSelection selection;
    test::AnsweringOperatorWindows operators;
    RecordSets sets;
    std::unique_ptr<ResultsBrowser> browser;
    const QDate today{2026, 12, 13};

    void SetUp() override
    {
        station.programFolder = folder.path();
        station.operatorWindows = &operators;
        fillMethodTable(station.methodNames);
        prepareDatabases(station, dialogs);
        ASSERT_TRUE(bindRecordSets(station, dialogs, sets));
        browser = std::make_unique<ResultsBrowser>(station, sets, dialogs, windows, selection);
        browser->setPrinterCheck([] { return false; });
    }

    int add(const QDateTime &when, const QString &kit, int method = 1, const QString &who = "Novák",
            const StoredRawData *counts = nullptr)
    {
        ResultRecord r;
        r.datumMereni = when;
        r.nazevKitu = kit;
        r.metoda = method;
        r.uzivatelM = who;
        r.nuklid = "Tc-99m";
        r.spod1 = 10;
        r.horn1 = 90;
        r.cistota = 90;
        r.necistota = 5;
        r.pozadi = 1.5f;
        return sets.results.append(r, counts).value_or(-1);
    }
    QDateTime at(int dayOffset, int h, int m, int s) const
    {
        return QDateTime(today.addDays(dayOffset), QTime(h, m, s));
    }
    QStringList listedKits() const
    {
        QStringList k;
        for (const ResultRecord &r : browser->model().allResults())
            k << r.nazevKitu;
        return k;
    }
    QList<int> listedIds() const
    {
        QList<int> ids;
        for (const ResultRecord &r : browser->model().allResults())
            ids << r.id;
        return ids;
    }
};

TEST_F(BrowserFixture, TodayListsTheWholeDayToTheLastSecondByIdAndNothingOfOtherDays)
{
    add(at(-1, 23, 59, 59), "včera");
    add(at(0, 23, 59, 59), "pozdě");
    add(at(0, 0, 0, 0), "půlnoc");
    add(at(1, 0, 0, 0), "zítra");
    add(at(0, 12, 0, 0), "poledne");
    ASSERT_TRUE(browser->showToday(today));
    // Ordered by ID: the order in which they were stored.
    EXPECT_EQ(listedKits(), QStringList({"pozdě", "půlnoc", "poledne"}));
    EXPECT_EQ(browser->model().rowCount(), 3);
}

TEST_F(BrowserFixture, RangeStartsAtTheBeginningOfTheFirstDayWhateverItsTime)
{
    add(at(-1, 0, 0, 0), "midnight");
    add(at(-1, 14, 59, 59), "before three");
    add(at(0, 10, 0, 1), "after to");
    ASSERT_TRUE(browser->queryResults(rangeFilter(at(-1, 15, 0, 0), at(0, 10, 0, 0))));
    EXPECT_EQ(listedKits(), QStringList({"midnight", "before three"}));
}

TEST_F(BrowserFixture, TickedKitsListEitherKitInsideTheRangeAndKitNamesMatchLiterally)
{
    add(at(0, 8, 0, 0), "MAA");
    add(at(0, 9, 0, 0), "DTPA");
    add(at(0, 10, 0, 0), "MAA-Rotop");    // contains a ticked name
    add(at(0, 11, 0, 0), "HMPAO");        // not ticked
    add(at(-2, 8, 0, 0), "MAA");          // outside the range
    add(at(1, 8, 0, 0), "DTPA");          // outside the range
    add(at(0, 12, 0, 0), "50%Tc");
    add(at(0, 12, 30, 0), "50 Tc");       // would match an unescaped "%"
    add(at(0, 13, 0, 0), "A_B");
    add(at(0, 13, 30, 0), "AxB");         // would match an unescaped "_"
    add(at(0, 14, 0, 0), "O'Brien");

    auto pick = [&](QStringList names) {
        PrintSelectionCommand c;
        c.boxes = {today.day(), today.month(), today.year(), today.day(), today.month(), today.year()};
        c.tickedNames = names;
        browser->applySelection(c);
        return listedKits();
    };
    EXPECT_EQ(pick({"MAA", "DTPA"}), QStringList({"MAA", "DTPA", "MAA-Rotop"}));
    EXPECT_EQ(pick({"50%"}), QStringList({"50%Tc"}));
    EXPECT_EQ(pick({"A_B"}), QStringList({"A_B"}));
    EXPECT_EQ(pick({"O'Brien"}), QStringList({"O'Brien"}));
    EXPECT_EQ(pick({}).size(), 9);  // nothing ticked: the date range alone
    EXPECT_EQ(dialogs.count("box"), 0);
}

TEST_F(BrowserFixture, SelectionCorrectsTheDayAndVseListsEverythingByTime)
{
    add(QDateTime(QDate(2025, 4, 30), QTime(23, 0, 0)), "duben");
    add(QDateTime(QDate(2025, 5, 1), QTime(0, 0, 0)), "květen");
    add(QDateTime(QDate(2025, 2, 28), QTime(23, 59, 59)), "únor");
    add(QDateTime(QDate(2025, 3, 1), QTime(0, 0, 0)), "březen");

    PrintSelectionCommand april;
    april.boxes = {1, 4, 2025, 31, 4, 2025};  // 31 April reads as 30 April
    PrintSelectionCommand february;
    february.boxes = {29, 2, 2025, 29, 2, 2025};  // 29 February 2025 reads as 28 February
    PrintSelectionCommand all;
    all.kind = PrintSelectionCommand::Kind::All;
    selection.commands = {april, february, all};
    QVector<QStringList> seen;
    selection.afterEach = [&] { seen << listedKits(); };
    sets.kits.insert({1, "MAA", 1, 0, 90, 5, 0, 0});
    sets.kits.insert({2, "DTPA", 2, 0, 90, 5, 0, 0});
    sets.kits.refresh();

    browser->openSelection(today);
    EXPECT_EQ(selection.offeredNames, QStringList({"MAA", "DTPA"}));
    EXPECT_EQ(selection.offeredToday, today);
    ASSERT_EQ(seen.size(), 3);
    EXPECT_EQ(seen[0], QStringList({"duben"}));
    EXPECT_EQ(seen[1], QStringList({"únor"}));
    EXPECT_EQ(seen[2], QStringList({"únor", "březen", "duben", "květen"}));
}

TEST_F(BrowserFixture, TableShowsQuestionMarksForNoResultAndForEmptyColumns)
{
    ASSERT_TRUE(browser->showToday(today));
    const ResultsModel &m = browser->model();
    ASSERT_EQ(m.rowCount(), 1);
    ASSERT_EQ(m.columnCount(), 17);
    for (int c = 0; c < 17; ++c)
        EXPECT_EQ(m.index(0, c).data().toString(), "?") << c;
    EXPECT_EQ(m.result(0), nullptr);

    add(at(0, 9, 30, 5), "MAA", 3, "Nováková");
    ASSERT_TRUE(browser->showToday(today));
    ASSERT_EQ(m.rowCount(), 1);
    EXPECT_EQ(m.index(0, ColKit).data().toString(), "MAA");
    EXPECT_EQ(m.index(0, ColUzivatel).data().toString(), "Nováková");
    EXPECT_EQ(m.index(0, ColMetoda).data().toString(), "3");
    EXPECT_EQ(m.index(0, ColSpod3).data().toString(), "?");  // not measured: NULL
    EXPECT_EQ(m.index(0, ColPar1).data().toString(), "?");
    EXPECT_EQ(m.headerData(ColDatum, Qt::Horizontal).toString(), "Čas měření");
    EXPECT_EQ(m.headerData(ColMetoda, Qt::Horizontal).toString(), "Met.");

    // Short date and long time of the station's locale, no time-zone name; decimal comma.
    const ResultCellFormat czech{QLocale(QLocale::Czech, QLocale::CzechRepublic)};
    const ResultRecord &r = *m.result(0);
    const QString when = czech.cell(r, ColDatum);
    EXPECT_TRUE(when.endsWith(" 9:30:05") || when.endsWith(" 09:30:05")) << when.toStdString();
    EXPECT_TRUE(when.startsWith("13.12.2026 ")) << "a four-digit year: " << when.toStdString();
    EXPECT_EQ(czech.cell(r, ColPozadi), "1,5");
    EXPECT_EQ(czech.fixed2(-1111), "-1111,00");
}

TEST_F(BrowserFixture, TouchingARowChoosesThatVeryResultAndInfoShowsItPaintedOrange)
{
    StoredRawData counts;
    counts.raw.background = {CountReading{150, 10, 10, {}}};
    // The verdict it was released with, which no later rule may change.
    ReleasedVerdict released;
    released.verdict = Verdict::Fail;
    released.rule = VerdictRule::ValueAgainstLimit;
    released.value = 7.25f;
    released.valueMissed = true;
    released.reason = QStringLiteral("uloženo s výsledkem");
    counts.verdict = released;
    add(at(0, 10, 0, 0), "první", 1);
    add(at(0, 10, 0, 0), "druhý", 2, "Novák", &counts);  // saved in the same second
    ASSERT_TRUE(browser->showToday(today));

    EXPECT_TRUE(browser->chooseRow(1));
    ASSERT_TRUE(station.currentResult);
    EXPECT_EQ(station.currentResult->nazevKitu, "druhý");
    EXPECT_EQ(station.currentResult->metoda, 2);

    int highlightedWhileShown = -2;
    QColor colour;
    windows.whileShown = [&] {
        highlightedWhileShown = browser->model().highlightedRow();
        colour = browser->model().index(1, ColKit).data(Qt::BackgroundRole).value<QColor>();
    };
    browser->info();
    ASSERT_EQ(windows.shown.size(), 1);
    EXPECT_EQ(windows.shown[0].nazevKitu, "druhý");
    // Shown with the verdict it was released with, never judged again.
    ASSERT_EQ(windows.verdicts.size(), 1);
    EXPECT_EQ(windows.verdicts[0].verdict, Verdict::Fail);
    EXPECT_FLOAT_EQ(windows.verdicts[0].value, 7.25f);
    EXPECT_EQ(windows.verdicts[0].reason, released.reason);
    EXPECT_FALSE(windows.verdicts[0].judgedLater);
    EXPECT_EQ(highlightedWhileShown, 1);
    EXPECT_EQ(colour, QColor(255, 190, 110));
    EXPECT_EQ(browser->model().highlightedRow(), -1);

    // The "?" row of an empty list chooses nothing and Info shows nothing.
    ASSERT_TRUE(browser->showToday(today.addDays(5)));
    EXPECT_FALSE(browser->chooseRow(0));
    EXPECT_EQ(station.currentResult->id, 0);
    browser->info();
    EXPECT_EQ(windows.shown.size(), 1);
}

TEST_F(BrowserFixture, DeletingAsksThenSwitchesToAllResultsByTime)
{
    const int a = add(at(0, 9, 0, 0), "A", 3, "Novák");
    add(at(0, 8, 0, 0), "B");
    add(at(-3, 8, 0, 0), "C");  // not today
    ASSERT_TRUE(browser->showToday(today));
    browser->setCurrentRow(0);
    dialogs.expect("question", "Chcete zrušit záznam");

    dialogs.questionAnswers = {2};  // "Ne"
    EXPECT_FALSE(browser->removeCurrent());
    EXPECT_EQ(sets.results.count(), 3);

    dialogs.questionAnswers = {1};  // "Ano"
    EXPECT_TRUE(browser->removeCurrent());
    ASSERT_EQ(dialogs.count("question"), 2);
    const auto &q = dialogs.shown.back();
    EXPECT_EQ(q.title, "Zrušení záznamu Výsledku Měření z databáze");
    EXPECT_EQ(q.left, "Ano");
    EXPECT_EQ(q.right, "Ne");
    EXPECT_TRUE(q.text.startsWith("Chcete zrušit záznam \r\n\r\nMěřeno : "));
    EXPECT_TRUE(q.text.endsWith("\r\nMěřil : Novák\r\nMetoda : CHROMATOGRAFIE III"));
    EXPECT_FALSE(sets.results.read(a));
    EXPECT_EQ(listedKits(), QStringList({"C", "B"}));  // all results, by time
}

TEST_F(BrowserFixture, DeletingTheLastOfASelectionEmptiesItAndAGoneRowIsLeftAlone)
{
    add(at(-5, 8, 0, 0), "B");
    const int c = add(at(-3, 8, 0, 0), "C");
    add(at(0, 9, 0, 0), "A");
    ASSERT_TRUE(browser->showToday(today));
    dialogs.expect("question", "Chcete zrušit záznam");
    EXPECT_TRUE(browser->removeCurrent());
    EXPECT_FALSE(browser->model().hasResults());  // the empty selection, not the deleted row
    EXPECT_EQ(browser->model().rowCount(), 1);

    // On the "?" row nothing is asked.
    const int questions = dialogs.count("question");
    EXPECT_FALSE(browser->removeCurrent());
    EXPECT_EQ(dialogs.count("question"), questions);

    // A row deleted meanwhile (the list still shows it): nothing is asked or deleted.
    ASSERT_TRUE(browser->queryResults(allResultsFilter()));
    ASSERT_EQ(listedKits(), QStringList({"B", "C"}));
    browser->setCurrentRow(1);
    EXPECT_TRUE(sets.results.remove(c));
    EXPECT_FALSE(browser->removeCurrent());
    EXPECT_EQ(dialogs.count("question"), questions);

    // Its number given meanwhile to a newly stored result: that one is not touched.
    const int reused = add(at(0, 11, 0, 0), "nový");
    ASSERT_EQ(reused, c);
    EXPECT_FALSE(browser->removeCurrent());
    EXPECT_EQ(dialogs.count("question"), questions);
    EXPECT_TRUE(sets.results.read(reused));
}

TEST_F(BrowserFixture, LongListsAreReadPageByPageInTheQueryOrder)
{
    // Stored newest first, so the order by time is the reverse of the order by ID.
    const int n = 2 * ResultsModel::kPageRows + 7;
    for (int i = 0; i < n; ++i)
        add(at(0, 0, 0, 0).addSecs(qint64(n - i) * 60), QString("K%1").arg(i));
    ASSERT_TRUE(browser->queryResults(allResultsFilter()));
    const ResultsModel &m = browser->model();
    ASSERT_EQ(m.rowCount(), n);
    for (int row : {n - 1, 0, ResultsModel::kPageRows, ResultsModel::kPageRows - 1})
        EXPECT_EQ(m.index(row, ColKit).data().toString(), QString("K%1").arg(n - 1 - row)) << row;
    EXPECT_EQ(m.allResults().size(), n);

    // A row deleted behind the list's back shows "?" and chooses nothing.
    ASSERT_TRUE(browser->queryResults(allResultsFilter()));
    ASSERT_TRUE(sets.results.remove(n));  // the newest ID: first by time
    EXPECT_EQ(m.index(0, ColKit).data().toString(), "?");
    EXPECT_FALSE(browser->chooseRow(0));
    EXPECT_EQ(m.allResults().size(), n - 1);
}

// A list longer than its first part shows that part at once and gets the rest from the event
// loop, in the query's order; printing or exporting it first reads the rest, so nothing listed is
// left out.
TEST_F(BrowserFixture, ALongListComesInPartsAndIsWholeForItsReport)
{
    const int n = ResultsBrowser::kFirstRows + 1500;
    {
        // Filled through a connection of its own, as another station would.
        DatabaseConnection db;
        ASSERT_TRUE(db.open(station.resultsDatabasePath, false));
        ASSERT_TRUE(db.exec("BEGIN"));
        // Stored newest first: the order by time is the reverse of the order by ID.
        for (int i = 0; i < n; ++i) {
            ASSERT_TRUE(db.exec("INSERT INTO Result (ID, Datum_Mereni, Uzivatel_M, Nazev_Kitu, Metoda, Nuklid, "
                                "Spod_1, Spod_2, Horn_1, Horn_2, Cistota, Necistota, Pozadi) "
                                "VALUES (?,?,'Novák',?,1,'Tc-99m',10,0,90,0,90,5,1)",
                                {i + 1,
                                 at(-30, 0, 0, 0).addSecs(qint64(n - i) * 60).toString("yyyy-MM-dd HH:mm:ss"),
                                 QString("K%1").arg(i + 1)}))
                << db.errorText().toStdString();
        }
        ASSERT_TRUE(db.exec("COMMIT"));
    }

    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_TRUE(browser->queryResults(allResultsFilter()));
        EXPECT_EQ(browser->model().resultCount(), ResultsBrowser::kFirstRows);
        EXPECT_FALSE(browser->listingDone());
        EXPECT_EQ(browser->model().index(0, ColKit).data().toString(), QString("K%1").arg(n));
        if (pass == 0) {
            QElapsedTimer waited;
            waited.start();
            while (!browser->listingDone() && waited.elapsed() < 30000)
                QTest::qWait(5);
            ASSERT_TRUE(browser->listingDone());
            EXPECT_EQ(browser->model().resultCount(), n);
            EXPECT_EQ(browser->model().index(n - 1, ColKit).data().toString(), "K1");
            QList<int> ids = listedIds();
            EXPECT_EQ(ids.size(), n);
            EXPECT_TRUE(std::is_sorted(ids.rbegin(), ids.rend()));
        } else {
            // "Tisk" at once: the report lists every result.
            dialogs.expect("box", "Sestava je uložena do souboru");
            const ReportOutcome out = browser->print(QDateTime(today, QTime(12, 0)));
            ASSERT_TRUE(out.ok);
            EXPECT_TRUE(browser->listingDone());
            EXPECT_EQ(browser->model().resultCount(), n);
            QProcess info;
            info.start("pdfinfo", {out.pdfPath});
            info.waitForFinished(30000);
            if (info.exitCode() == 0)
                EXPECT_TRUE(QString::fromUtf8(info.readAllStandardOutput())
                                .contains(QRegularExpression(QString("Pages: +%1\n").arg(reportPageCount(n)))));
        }
    }
}

// A list read through (an export of 100 000 results) keeps only the pages looked at last: the
// memory stays bounded, what was just shown is not read again, and every row comes in order.
TEST(ResultsModelPages, ReadingALongListThroughKeepsOnlyTheLastPages)
{
    const int n = 100000;
    QVector<qint64> rowids(n);
    for (int i = 0; i < n; ++i)
        rowids[i] = n - i;
    int fetches = 0;
    ResultsModel m;
    m.setRowids(rowids, [&](const QVector<qint64> &ids, QVector<ResultRecord> *rows) {
        ++fetches;
        rows->clear();
        for (qint64 id : ids) {
            ResultRecord r;
            r.id = int(id);
            r.nazevKitu = QString("K%1").arg(id);
            rows->append(r);
        }
        return true;
    });
    const QVector<ResultRecord> all = m.allResults();
    ASSERT_EQ(all.size(), n);
    EXPECT_EQ(all.first().id, n);
    EXPECT_EQ(all.last().id, 1);
    const int pages = (n + ResultsModel::kPageRows - 1) / ResultsModel::kPageRows;
    EXPECT_EQ(fetches, pages);
    EXPECT_LE(m.keptRows(), ResultsModel::kKeptPages * ResultsModel::kPageRows);
    EXPECT_GT(m.keptRows(), 0);
    // The last rows are still at hand; the first page is read again.
    EXPECT_EQ(m.index(n - 1, ColKit).data().toString(), "K1");
    EXPECT_EQ(fetches, pages);
    EXPECT_EQ(m.index(0, ColKit).data().toString(), QString("K%1").arg(n));
    EXPECT_EQ(fetches, pages + 1);
    // Touched again, the first page is kept while others are read.
    for (int p = 1; p < ResultsModel::kKeptPages - 1; ++p) {
        m.index(p * ResultsModel::kPageRows, ColKit).data();
        m.index(0, ColKit).data();
    }
    const int before = fetches;
    EXPECT_EQ(m.index(5, ColKit).data().toString(), QString("K%1").arg(n - 5));
    EXPECT_EQ(fetches, before);
}

TEST_F(BrowserFixture, AFailingQueryIsShownAndKeepsTheList)
{
    add(at(0, 9, 0, 0), "A");
    ASSERT_TRUE(browser->showToday(today));
    sets.results.close();
    dialogs.expect("box", "Databáze výsledků není otevřena.");
    EXPECT_FALSE(browser->showToday(today));
    ASSERT_EQ(dialogs.count("box"), 1);
    EXPECT_EQ(dialogs.shown.back().icon, MessageIcon::Error);
    EXPECT_EQ(listedKits(), QStringList({"A"}));
}

}  // namespace

// "Export": the listed results as a CSV file, read back by Python's csv module as a spreadsheet
// would read it: the byte-order mark, ";" fields, quoted names, dates and the chosen separator.
TEST_F(BrowserFixture, ExportWritesTheListedResultsAsCsvASpreadsheetReads)
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    add(at(0, 9, 30, 5), QString::fromUtf8("Pertechnetát; \"MAG3\""), 1, QString::fromUtf8("Nováková"));
    add(at(0, 10, 0, 0), QStringLiteral("DTPA"), 2);
    ASSERT_TRUE(browser->showToday(today));
    dialogs.expect("question", "Desetinný oddělovač čísel v souboru");
    dialogs.expect("box", "jsou uloženy do souboru");

    const struct {
        int answer;              // 1: the PC's separator, 2: "."
        const char *separator;
    } choices[] = {{1, ","}, {2, "."}};
    for (const auto &c : choices) {
        SCOPED_TRACE(c.separator);
        const QString path = folder.file(QStringLiteral("export_%1.csv").arg(c.answer));
        dialogs.questionAnswers = {c.answer};
        dialogs.saveNames = {path};
        dialogs.shown.clear();
        ASSERT_EQ(browser->exportCsv(at(0, 12, 0, 0)), path) << dialogs.texts().join('|').toStdString();
        const QByteArray bytes = folder.read(QFileInfo(path).fileName());
        ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));

        // Python reads it back: utf-8-sig drops the mark, the dialect is ";" with quotes.
        QProcess py;
        py.start(python, {QStringLiteral("-c"),
                          QStringLiteral("import csv,sys,json\n"
                                         "rows=list(csv.reader(open(sys.argv[1],encoding='utf-8-sig',newline=''),delimiter=';'))\n"
                                         "print(json.dumps(rows))"),
                          path});
        ASSERT_TRUE(py.waitForFinished(30000));
        const QJsonArray rows = QJsonDocument::fromJson(py.readAllStandardOutput()).array();
        ASSERT_EQ(rows.size(), 3);
        const QJsonArray head = rows[0].toArray(), first = rows[1].toArray();
        // The columns of table Result, then the verdict each result was released with.
        ASSERT_EQ(head.size(), 24);
        EXPECT_EQ(head[0].toString(), "ID");
        EXPECT_EQ(head[16].toString(), "Horn_3");
        EXPECT_EQ(head[17].toString(), "Verdikt");
        ASSERT_EQ(first.size(), 24);
        // Method 1 at 90 % against 90: judged afterwards (stored before verdicts were kept).
        EXPECT_EQ(first[17].toString(), "VYHOVUJE");
        EXPECT_EQ(first[23].toString(), "dodatecne");
        EXPECT_EQ(first[1].toString(), "2026-12-13 09:30:05");
        EXPECT_EQ(first[2].toString(), QString::fromUtf8("Nováková"));
        EXPECT_EQ(first[3].toString(), QString::fromUtf8("Pertechnetát; \"MAG3\""));
        EXPECT_EQ(first[12].toString(), QString(c.answer == 1 ? systemDecimalSeparator() : ".").prepend("1").append("5"));
        EXPECT_EQ(first[6].toString(), "10");
    }
    // Cancelled: nothing written, nothing said.
    dialogs.questionAnswers = {1};
    dialogs.saveNames = {};
    dialogs.shown.clear();
    EXPECT_TRUE(browser->exportCsv().isEmpty());
}

namespace {

// The export as it was first written: every listed result read into memory, the whole file made
// as one text, then encoded. The streamed export must give these bytes exactly.
QByteArray csvWrittenAtOnce(const QVector<ResultRecord> &results, const QString &separator)
{
    const auto field = [](QString text) {
        if (text.contains(u';') || text.contains(u'"') || text.contains(u'\n') || text.contains(u'\r')) {
            text.replace(QStringLiteral("\""), QStringLiteral("\"\""));
            return u'"' + text + u'"';
        }
        return text;
    };
    const auto number = [&](float v) { return withDecimalSeparator(formatGeneral(v), separator); };
    const auto optional = [&](const std::optional<float> &v) { return v ? number(*v) : QString(); };
    QString out = QStringLiteral("ID;Datum_Mereni;Uzivatel_M;Nazev_Kitu;Metoda;Nuklid;Spod_1;Spod_2;"
                                 "Horn_1;Horn_2;Cistota;Necistota;Pozadi;Par_1;Par_2;Spod_3;Horn_3;"
                                 "Verdikt;Hodnota;Technecistan;U;Pravidlo;Duvod;Posouzeno\r\n");
    const auto judgedValue = [&](float v) {
        return std::isfinite(v) ? withDecimalSeparator(formatFixed(v, 2), separator) : QString();
    };
    for (const ResultRecord &r : results) {
        // Stored without a verdict: judged afterwards by the result window's rule.
        const ReleasedVerdict v = judgeStoredResult(r, nullptr);
        const bool judged = r.metoda >= 1 && r.metoda <= 13;
        const QStringList cells = {
            QString::number(r.id), r.datumMereni.isValid() ? databaseDateText(r.datumMereni) : QString(),
            field(r.uzivatelM), field(r.nazevKitu), QString::number(r.metoda), field(r.nuklid),
            number(r.spod1), number(r.spod2), number(r.horn1), number(r.horn2), number(r.cistota),
            number(r.necistota), number(r.pozadi), optional(r.par1), optional(r.par2),
            optional(r.spod3), optional(r.horn3),
            judged ? verdictWord(v.verdict) : QString(), judgedValue(v.value), judgedValue(v.technecistan),
            QString(), judged ? verdictRuleKey(v.rule) : QString(), field(v.reason),
            QStringLiteral("dodatecne")};
        out += cells.join(u';') + QStringLiteral("\r\n");
    }
    return QByteArray("\xEF\xBB\xBF") + out.toUtf8();
}

}  // namespace

// A list longer than several chunks of the streamed export: the file holds the same bytes the
// whole list written at once gave, for both separators; a result deleted after the list was
// made is left out of both.
TEST_F(BrowserFixture, ExportOfALongListStreamsTheBytesTheWholeListWrittenAtOnceGave)
{
    const int count = 2 * kCsvChunkRows + 345;
    {
        // Written past the store, on whichever engine holds the results.
        DatabaseConnection fill;
        ASSERT_TRUE(fill.open(station.resultsDatabasePath, false)) << fill.errorText().toStdString();
        QSqlDatabase db = fill.database();
        ASSERT_TRUE(db.transaction());
        QSqlQuery q(db);
        ASSERT_TRUE(q.prepare(QStringLiteral(
            "INSERT INTO Result (ID, Datum_Mereni, Uzivatel_M, Nazev_Kitu, Metoda, Nuklid, Spod_1, "
            "Spod_2, Horn_1, Horn_2, Cistota, Necistota, Pozadi, Par_1, Par_2, Spod_3, Horn_3) "
            "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)")));
        const QStringList kits = {QString::fromUtf8("MDP Medronát"), QStringLiteral("MAA; \"Rotop\""),
                                  QStringLiteral("DTPA\r\nnový"), QStringLiteral("HMPAO")};
        for (int i = 0; i < count; ++i) {
            const QVariantList v = {
                i + 1, databaseDateText(at(0, 0, 0, 0).addSecs(i * 7)),
                i % 5 == 0 ? QString::fromUtf8("Dvořáková") : QStringLiteral("Novák"), kits[i % kits.size()],
                1 + i % 13, QStringLiteral("Tc-99m"), 10.5 + i % 7, 0.125 * i, 480.25 + i % 11, 3.5,
                99.99 - i % 3, 1e-3 * i, 0.75,
                i % 3 == 0 ? QVariant() : QVariant(1.5 + i), i % 4 == 0 ? QVariant() : QVariant(2.25),
                i % 2 ? QVariant(40.0 + i) : QVariant(), i % 7 ? QVariant() : QVariant(-4.0)};
            for (int k = 0; k < v.size(); ++k)
                q.bindValue(k, v[k]);
            ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
        }
        ASSERT_TRUE(db.commit());
    }
    ASSERT_TRUE(browser->queryResults(rangeFilter(at(-1, 0, 0, 0), at(1, 0, 0, 0))));
    ASSERT_TRUE(browser->completeListing());
    ASSERT_EQ(browser->model().resultCount(), count);
    // Deleted behind the list's back, in the middle of the second chunk.
    {
        DatabaseConnection other;
        ASSERT_TRUE(other.open(station.resultsDatabasePath, false)) << other.errorText().toStdString();
        ASSERT_TRUE(other.exec(QStringLiteral("DELETE FROM Result WHERE ID = ?"), {kCsvChunkRows + 17}))
            << other.errorText().toStdString();
    }
    const QVector<ResultRecord> listed = browser->model().allResults();
    ASSERT_EQ(listed.size(), count - 1);
    dialogs.expect("question", "Desetinný oddělovač čísel v souboru");
    dialogs.expect("box", "jsou uloženy do souboru");

    for (const int answer : {1, 2}) {
        SCOPED_TRACE(answer);
        const QString separator = answer == 1 ? systemDecimalSeparator() : QStringLiteral(".");
        const QString path = folder.file(QStringLiteral("long_%1.csv").arg(answer));
        dialogs.questionAnswers = {answer};
        dialogs.saveNames = {path};
        dialogs.shown.clear();
        ASSERT_EQ(browser->exportCsv(at(0, 12, 0, 0)), path) << dialogs.texts().join('|').toStdString();
        const QByteArray bytes = folder.read(QFileInfo(path).fileName());
        EXPECT_TRUE(bytes == csvWrittenAtOnce(listed, separator))
            << "file " << bytes.size() << " bytes, written at once " << csvWrittenAtOnce(listed, separator).size();
        // The header and a line for every result but the deleted one (a kit name with a line
        // break inside its quotes holds one more).
        const auto broken = std::count_if(listed.begin(), listed.end(), [](const ResultRecord &r) {
            return r.nazevKitu.contains(QStringLiteral("\r\n"));
        });
        EXPECT_EQ(bytes.count("\r\n"), 1 + listed.size() + broken);
        ASSERT_FALSE(dialogs.shown.isEmpty());
        EXPECT_TRUE(dialogs.shown.back().text.startsWith(QStringLiteral("Výsledky (%1)").arg(count - 1)))
            << dialogs.shown.back().text.toStdString();
    }
}

// The streamed writer reads at most a chunk at a time, and a failure to read or to write stops
// it with the reason instead of giving a file with results missing.
TEST(ResultsCsv, StreamsInBoundedChunksAndStopsAtAFailure)
{
    QVector<ResultRecord> all;
    for (int i = 1; i <= 10; ++i) {
        ResultRecord r;
        r.id = i;
        r.datumMereni = QDateTime(QDate(2026, 12, 13), QTime(8, i));
        r.nazevKitu = QString::fromUtf8("Kit č. %1").arg(i);
        r.cistota = 90.5f + float(i);
        r.par1 = i % 2 ? std::optional<float>(0.5f) : std::nullopt;
        all.append(r);
    }
    int largest = 0, reads = 0, failAt = -1;
    const CsvRowSource source = [&](int first, int count, QVector<ResultRecord> *rows) {
        largest = std::max(largest, count);
        if (reads++ == failAt)
            return false;
        *rows = all.mid(first, count);
        return true;
    };
    for (const int chunk : {1, 3, 10, 64}) {
        SCOPED_TRACE(chunk);
        largest = reads = 0;
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        const CsvExportOutcome out = writeResultsCsv(buffer, int(all.size()), source, QStringLiteral(","), chunk);
        EXPECT_TRUE(out.ok);
        EXPECT_EQ(out.rows, all.size());
        EXPECT_LE(largest, chunk);
        EXPECT_EQ(reads, (all.size() + chunk - 1) / chunk);
        EXPECT_TRUE(buffer.data() == csvWrittenAtOnce(all, QStringLiteral(",")));
    }
    {
        SCOPED_TRACE("the database fails at the third chunk");
        largest = reads = 0;
        failAt = 2;
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        const CsvExportOutcome out = writeResultsCsv(buffer, int(all.size()), source, QStringLiteral("."), 3);
        EXPECT_FALSE(out.ok);
        EXPECT_EQ(out.rows, 6);
        EXPECT_EQ(reads, 3);
        EXPECT_FALSE(out.error.isEmpty());
        failAt = -1;
    }
    if (QFileInfo::exists(QStringLiteral("/dev/full"))) {
        SCOPED_TRACE("a full disk");
        QFile full(QStringLiteral("/dev/full"));
        ASSERT_TRUE(full.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const CsvExportOutcome out = writeResultsCsv(full, int(all.size()), source, QStringLiteral("."), 4);
        EXPECT_FALSE(out.ok);
        EXPECT_EQ(out.rows, 0);
        EXPECT_TRUE(out.error.contains(full.errorString())) << out.error.toStdString();
    }
}

// A file that cannot be made (its folder is gone) is said, and nothing is left behind.
TEST_F(BrowserFixture, ExportIntoAFolderThatIsGoneSaysSoAndLeavesNoFile)
{
    add(at(0, 9, 0, 0), QStringLiteral("DTPA"));
    ASSERT_TRUE(browser->showToday(today));
    const QString path = folder.file(QStringLiteral("gone/export.csv"));
    dialogs.expect("question", "Desetinný oddělovač čísel v souboru");
    dialogs.expect("box", "nebyl zapsán");
    dialogs.questionAnswers = {1};
    dialogs.saveNames = {path};
    dialogs.shown.clear();
    EXPECT_TRUE(browser->exportCsv(at(0, 12, 0, 0)).isEmpty());
    ASSERT_EQ(dialogs.count("box"), 1) << dialogs.texts().join('|').toStdString();
    EXPECT_EQ(dialogs.shown.back().icon, MessageIcon::Error);
    EXPECT_TRUE(dialogs.shown.back().text.contains(QStringLiteral("nebyl zapsán")));
    EXPECT_FALSE(QFileInfo::exists(path));
}

// "Protokol": one page with everything known of the chosen result, read back from the PDF.
TEST_F(BrowserFixture, CertificateOfTheChosenResultHoldsItsCountsAndVerdict)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    StoredRawData counts;
    counts.raw.nuclide = QStringLiteral("Tc-99m");
    counts.raw.windowLow = 80;
    counts.raw.windowHigh = 104;
    counts.raw.background = {CountReading{15, 10, 10, {}}};
    counts.raw.parts[0] = CountReading{115, 10, 10, {}};   // S1 = 10 /s
    counts.raw.parts[1] = CountReading{915, 10, 10, {}};   // H1 = 90 /s
    add(at(0, 9, 30, 5), QString::fromUtf8("Pertechnetát"), 1, QString::fromUtf8("Nováková"), &counts);
    add(at(0, 10, 0, 0), QStringLiteral("DTPA"), 1);  // stored without counts
    ASSERT_TRUE(browser->showToday(today));

    const auto pageText = [](const QString &pdf) {
        QProcess p;
        p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        p.waitForFinished(30000);
        return QString::fromUtf8(p.readAllStandardOutput());
    };

    browser->setCurrentRow(0);
    dialogs.expect("box", "Protokol výsledku je uložen do souboru");
    const QString path = browser->certificate(at(0, 12, 0, 0));
    ASSERT_FALSE(path.isEmpty()) << dialogs.texts().join('|').toStdString();
    EXPECT_TRUE(path.contains("/REPORTS/Protokol_1_"));
    const QString text = pageText(path);
    if (const QByteArray dir = qgetenv("TESSALY_SCREENSHOTS"); !dir.isEmpty())
        QProcess::execute("pdftoppm", {"-png", "-r", "70", "-f", "1", "-l", "1", path,
                                       QString::fromLocal8Bit(dir) + "/certificate"});
    for (const char *expected : {"Protokol o zkoušce radiochemické čistoty", "Pertechnetát",
                                 "Nováková", "CHROMATOGRAFIE I", "Tc-99m", "kanály 80 až 104",
                                 "115", "915", "Vzorek VYHOVUJE !", "Zkontroloval / Schválil"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
    // 90 % with its expanded uncertainty: u(S1) = sqrt(115/100 + 15/100) = 1.14 /s ...
    EXPECT_TRUE(text.contains(withSystemSeparator(QStringLiteral("90.00 % ± ")))) << text.toStdString();
    EXPECT_TRUE(text.contains(withSystemSeparator(QStringLiteral("1.14")))) << text.toStdString();

    // A result stored without counts says so, and shows no uncertainty.
    browser->setCurrentRow(1);
    const QString plain = pageText(browser->certificate(at(0, 12, 0, 1)));
    EXPECT_TRUE(plain.contains(QString::fromUtf8("nejsou uloženy"))) << plain.toStdString();
    EXPECT_FALSE(plain.contains(QString::fromUtf8("±")));
}

// Results of several stations on one server: the report and the certificate printed here name
// the station and the MCA each result was measured with, as stored with it, never the station
// printing; a result stored before origins were kept says "neuvedeno".
TEST_F(BrowserFixture, ReportAndCertificateNameTheStationAndMcaEachResultWasMeasuredWith)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    // The report and the certificate are written to files and said so.
    dialogs.expect("box", QString::fromUtf8("Sestava je uložena do souboru"));
    dialogs.expect("box", QString::fromUtf8("Protokol výsledku je uložen do souboru"));
    folder.write(QStringLiteral("STANICE.CFG"), "[Nazev stanice]\nStanice A\n");
    sets.results.setOrigin([] { return RecordOrigin{QStringLiteral("Stanice B"), QStringLiteral("SIM-B")}; });
    const int fromB = add(at(0, 9, 0, 0), QStringLiteral("MAG3"));
    sets.results.setOrigin([] { return RecordOrigin{QStringLiteral("Stanice A"), QStringLiteral("SIM-A")}; });
    const int fromA = add(at(0, 10, 0, 0), QStringLiteral("DTPA"));
    ASSERT_GT(fromB, 0);
    ASSERT_GT(fromA, 0);
    ASSERT_TRUE(browser->showToday(today));

    const auto pageText = [](const QString &pdf) {
        QProcess p;
        p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        p.waitForFinished(30000);
        return QString::fromUtf8(p.readAllStandardOutput());
    };
    const ReportOutcome printed = browser->print(at(0, 12, 0, 0));
    ASSERT_TRUE(printed.ok) << dialogs.texts().join('|').toStdString();
    const QString report = pageText(printed.pdfPath);
    EXPECT_TRUE(report.contains(QString::fromUtf8("Stanice: Stanice A"))) << report.toStdString();  // printed here
    // Each row in list order (by time): B's result first, under B's name and MCA.
    const qsizetype b = report.indexOf(QString::fromUtf8("Stanice B · MCA v. č. SIM-B"));
    const qsizetype a = report.indexOf(QString::fromUtf8("Stanice A · MCA v. č. SIM-A"));
    EXPECT_GE(b, 0) << report.toStdString();
    EXPECT_GT(a, b) << report.toStdString();

    browser->setCurrentRow(0);
    const QString certificate = pageText(browser->certificate(at(0, 12, 0, 1)));
    EXPECT_TRUE(certificate.contains(QRegularExpression(QString::fromUtf8("Měřeno na stanici\\s+Stanice B"))))
        << certificate.toStdString();
    EXPECT_TRUE(certificate.contains(QRegularExpression(QString::fromUtf8("MCA při měření\\s+v. č. SIM-B"))))
        << certificate.toStdString();
}
