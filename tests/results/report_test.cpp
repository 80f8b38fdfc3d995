// The printed report: the evaluation of every method with its zero-denominator marks, the
// items of one result with their red marks, and whole reports written to PDF and read back
// with pdftotext.
#include <QRegularExpression>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "core/station.h"
#include "results/report.h"
#include "results/reportjob.h"
#include "support/scripteddialogs.h"
#include "verdict/evaluation.h"
#include "support/tempfolder.h"

using namespace tessaly;
using tessaly::test::ScriptedDialogs;
using tessaly::test::TempFolder;

namespace {

PartRates rates(float s1, float h1, float s2 = 0, float h2 = 0, float s3 = 0, float h3 = 0)
{
    PartRates p;
    p.Spod_1 = s1; p.Horn_1 = h1; p.Spod_2 = s2; p.Horn_2 = h2; p.Spod_3 = s3; p.Horn_3 = h3;
    return p;
}

ResultRecord result(int method, PartRates p, float cistota = 90, float necistota = 5)
{
    ResultRecord r;
    r.id = 1;
    r.datumMereni = QDateTime(QDate(2026, 12, 13), QTime(9, 30, 5));
    r.uzivatelM = "Nováková";
    r.nazevKitu = "MAA Rotop";
    r.metoda = method;
    r.nuklid = "Tc-99m";
    r.spod1 = p.Spod_1; r.horn1 = p.Horn_1; r.spod2 = p.Spod_2; r.horn2 = p.Horn_2;
    r.spod3 = p.Spod_3; r.horn3 = p.Horn_3;
    r.cistota = cistota;
    r.necistota = necistota;
    r.pozadi = 0.75f;
    return r;
}

MethodTable methods()
{
    MethodTable m;
    fillMethodTable(m);
    return m;
}

// Text at (x, y) of the result's items, with its red mark.
std::optional<ReportText> itemAt(const QVector<ReportText> &items, double x, double y)
{
    for (const ReportText &t : items)
        if (std::abs(t.x - x) < 1e-9 && std::abs(t.y - y) < 1e-9)
            return t;
    return std::nullopt;
}

QString pdfPageText(const QString &pdf, int page)
{
    QProcess p;
    p.start("pdftotext", {"-f", QString::number(page), "-l", QString::number(page), "-layout", pdf, "-"});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

int pdfPages(const QString &pdf)
{
    QProcess p;
    p.start("pdfinfo", {pdf});
    p.waitForFinished(30000);
    for (const QString &line : QString::fromUtf8(p.readAllStandardOutput()).split('\n'))
        if (line.startsWith("Pages:"))
            return line.mid(6).trimmed().toInt();
    return -1;
}

}  // namespace

// The report prints the values of the one table of the methods' formulas: a, b, c and RCP of
// each method as the result window computes them, "?" where a sum is 0.
TEST(Report, PrintsTheValuesOfEveryMethod)
{
    const ResultCellFormat f{QLocale::c()};
    const MethodTable m = methods();
    struct Printed { double x, dy; const char *text; };
    struct Case { int method; PartRates p; std::vector<Printed> printed; };
    const Case cases[] = {
        {1, rates(10, 90), {{205, 2, "90.00%"}}},
        {2, rates(5, 95), {{205, 2, "5.00%"}}},
        {3, rates(2, 98, 90, 10), {{205, 0, "88.00%"}, {205, 4.5, "10.00%"}}},
        {4, rates(2, 98, 90, 10), {{205, 2, "88.00%"}}},
        {5, rates(96, 4), {{205, 0, "96.00%"}, {205, 4.5, "4.00%"}}},
        {6, rates(95, 5), {{205, 2, "95.00%"}}},
        {9, rates(95, 5), {{205, 2, "95.00%"}}},
        {10, rates(5, 95, 90, 10, 80, 20),
         {{170, 0, "a = 5.00"}, {187, 0, "b = 10.00"}, {205, 0, "c = 20.00"}, {185, 4.5, "RCP = 65.00 [%]"}}},
        {11, rates(10, 0, 80, 0, 10, 0), {{185, 2, "RCP = 80.00 [%]"}}},
        {12, rates(10, 0, 85, 0, 5, 0), {{170, 0, "a = 10.00"}, {205, 0, "c = 5.00"}, {185, 4.5, "RCP = 85.00 [%]"}}},
        {13, rates(10, 0, 85, 0, 5, 0), {{170, 0, "a = 10.00"}, {205, 0, "c = 5.00"}, {185, 4.5, "RCP = 85.00 [%]"}}},
        // Zero sums print "?", never a number that marks them.
        {1, rates(0, 0), {{205, 2, "?"}}},
        {3, rates(2, 98, 0, 0), {{205, 0, "?"}, {205, 4.5, "?"}}},
        {7, rates(0, 0), {{205, 2, "?"}}},
        {10, rates(0, 0, 90, 10, 0, 0), {{170, 0, "a = ?"}, {187, 0, "b = 10.00"}, {185, 4.5, "RCP = 90.00 [%]"}}},
        {11, rates(0, 0), {{185, 2, "RCP = 100.00 [%]"}}},
        {12, rates(0, 0), {{170, 0, "a = ?"}, {185, 4.5, "RCP = 0.00 [%]"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.method);
        const auto items = reportResultTexts(result(c.method, c.p), 1, m, f);
        for (const Printed &p : c.printed) {
            const auto item = itemAt(items, p.x, 10 + p.dy);
            ASSERT_TRUE(item) << p.text;
            EXPECT_EQ(item->text, QString::fromUtf8(p.text));
        }
    }
}

TEST(Report, ResultItemsAndRedMarks)
{
    const ResultCellFormat f{QLocale::c()};
    const MethodTable m = methods();

    // Method 3 with S2 + H2 = 0: no value ("?", never the -1111 that marks it) and the verdict
    // in words says that it cannot be judged; nothing is red, as nothing failed.
    auto items = reportResultTexts(result(3, rates(2, 98, 0, 0)), 2, m, f);
    auto rcp = itemAt(items, 205, 20);
    auto tc = itemAt(items, 205, 24.5);
    ASSERT_TRUE(rcp && tc);
    EXPECT_EQ(rcp->text, "?");
    EXPECT_FALSE(rcp->red);
    EXPECT_EQ(tc->text, "?");
    EXPECT_FALSE(tc->red);
    EXPECT_EQ(itemAt(items, 269, 22)->text, "NELZE");
    // Stored without its verdict: judged afterwards, and the row says so.
    EXPECT_EQ(itemAt(items, 269, 26.2)->text, QString::fromUtf8("* dodatečně"));
    EXPECT_EQ(itemAt(items, 225, 20)->text, "min 90.0%");
    EXPECT_EQ(itemAt(items, 225, 24.5)->text, "max 5.0%");
    EXPECT_EQ(itemAt(items, 1, 20)->text, "MAA Rotop");
    EXPECT_EQ(itemAt(items, 2, 24)->text, "CHROMATOGRAFIE III");
    EXPECT_EQ(itemAt(items, 105, 22.5)->text, "0.75");
    EXPECT_EQ(itemAt(items, 247, 22)->text, "Nováková");

    // Equality passes; a purity below the minimum and an impurity above the maximum are red,
    // and the verdict column says it in words, bold black (a grey printer shows it as well).
    EXPECT_FALSE(itemAt(reportResultTexts(result(1, rates(10, 90)), 1, m, f), 205, 12)->red);
    EXPECT_TRUE(itemAt(reportResultTexts(result(1, rates(11, 89)), 1, m, f), 205, 12)->red);
    EXPECT_EQ(itemAt(reportResultTexts(result(1, rates(10, 90)), 1, m, f), 269, 12)->text, "VYHOVUJE");
    const auto failed = itemAt(reportResultTexts(result(1, rates(11, 89)), 1, m, f), 269, 12);
    EXPECT_EQ(failed->text, "NEVYHOVUJE");
    EXPECT_FALSE(failed->red);
    EXPECT_TRUE(failed->bold);
    EXPECT_FALSE(itemAt(reportResultTexts(result(2, rates(5, 95)), 1, m, f), 205, 12)->red);
    EXPECT_TRUE(itemAt(reportResultTexts(result(2, rates(6, 94)), 1, m, f), 205, 12)->red);
    auto m5 = reportResultTexts(result(5, rates(96, 4), 95, 3), 1, m, f);
    EXPECT_FALSE(itemAt(m5, 205, 10)->red);
    EXPECT_TRUE(itemAt(m5, 205, 14.5)->red);
    EXPECT_EQ(itemAt(m5, 180, 14.5)->text, "Technecistan : ");
    auto m7 = reportResultTexts(result(7, rates(0, 0)), 1, m, f);
    EXPECT_EQ(itemAt(m7, 180, 12)->text, "Účin. značení :");
    EXPECT_EQ(itemAt(m7, 205, 12)->text, "?");
    auto m10 = reportResultTexts(result(10, rates(5, 95, 90, 10, 80, 20), 70), 1, m, f);
    EXPECT_EQ(itemAt(m10, 170, 10)->text, "a = 5.00");
    EXPECT_EQ(itemAt(m10, 187, 10)->text, "b = 10.00");
    EXPECT_EQ(itemAt(m10, 205, 10)->text, "c = 20.00");
    EXPECT_EQ(itemAt(m10, 185, 14.5)->text, "RCP = 65.00 [%]");
    EXPECT_TRUE(itemAt(m10, 185, 14.5)->red);
    EXPECT_EQ(itemAt(m10, 152, 14.5)->text, "20.00");  // H3
    auto m12 = reportResultTexts(result(12, rates(10, 0, 85, 0, 5, 0), 80), 1, m, f);
    EXPECT_FALSE(itemAt(m12, 187, 10));  // no b in 12 and 13
    EXPECT_EQ(itemAt(m12, 185, 14.5)->text, "RCP = 85.00 [%]");
    // A method without an evaluation prints its rates and operator but no result.
    EXPECT_FALSE(itemAt(reportResultTexts(result(0, rates(1, 1)), 1, m, f), 225, 12));
    // An unmeasured third part (NULL) prints as 0.00.
    ResultRecord old = result(1, rates(10, 90));
    old.spod3.reset();
    EXPECT_EQ(itemAt(reportResultTexts(old, 1, m, f), 152, 10)->text, "0.00");
}

// The report prints the verdict a result was released with: judged with its counts, a part far
// below the background is no result, a negative rate within counting noise counts as 0.
TEST(Report, PrintsTheVerdictJudgedWithTheCounts)
{
    const ResultCellFormat f{QLocale::c()};
    const MethodTable m = methods();
    const auto pass = [](long long background, long long lower, long long upper) {
        PassRawData raw;
        raw.background = {CountReading{background, 10, 10, {}}};
        raw.parts[0] = CountReading{lower, 10, 10, {}};
        raw.parts[1] = CountReading{upper, 10, 10, {}};
        return raw;
    };
    // S1 = -60 /s (u about 10 /s), H1 = 90 /s: 300 % as computed.
    const PassRawData far = pass(5000, 4400, 5900);
    const ResultRecord farRow = result(1, rates(-60, 90));
    EXPECT_EQ(itemAt(reportResultTexts(farRow, 1, m, f), 205, 12)->text, "300.00%");
    const auto judged = reportResultTexts(farRow, 1, m, f, judgeStoredResult(farRow, &far));
    ASSERT_TRUE(itemAt(judged, 180, 12));
    EXPECT_EQ(itemAt(judged, 180, 12)->text, "Nelze vyhodnotit (pozadí)");
    EXPECT_FALSE(itemAt(judged, 180, 12)->red);
    EXPECT_EQ(itemAt(judged, 269, 12)->text, "NELZE");
    EXPECT_FALSE(itemAt(judged, 205, 12));
    EXPECT_EQ(itemAt(judged, 225, 12)->text, "min 90.0%");
    EXPECT_EQ(itemAt(judged, 118, 10)->text, "-60.00");  // the rate as measured

    // S1 = -0.3 /s (u about 1.4 /s): an empty lower part, 100 %.
    const PassRawData noise = pass(200, 197, 9200);
    const ResultRecord cleanRow = result(1, rates(-0.3f, 900));
    const auto clean = reportResultTexts(cleanRow, 1, m, f, judgeStoredResult(cleanRow, &noise));
    EXPECT_EQ(itemAt(clean, 205, 12)->text, "100.00%");
    EXPECT_FALSE(itemAt(clean, 205, 12)->red);
}

TEST(Report, NineteenResultsMakeTwoFullPagesInThePdf)
{
    if (QStandardPaths::findExecutable("pdftotext").isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    TempFolder t;
    QVector<ResultRecord> rows;
    for (int i = 1; i <= 19; ++i) {
        ResultRecord r = i == 19 ? result(3, rates(2, 98, 0, 0)) : result(1, rates(10, 90));
        r.id = i;
        r.nazevKitu = QString("Kit %1").arg(i, 2, 10, QChar('0'));
        rows << r;
    }
    // Names of 50 characters are printed whole, never cut.
    rows[1].nazevKitu = QString::fromUtf8("Pertechnetát sodný (99mTc) – generátor Ultra Tech 50");
    rows[1].uzivatelM = QString::fromUtf8("Zdeňka Nováková-Dvořáčková, farmaceutka oddělení");
    const QString pdf = t.file("report.pdf");
    QString error;
    const ResultCellFormat czech{QLocale(QLocale::Czech, QLocale::CzechRepublic)};
    ReportHeading heading;
    heading.station = QString::fromUtf8("Radiofarmaka – stanice 2");
    heading.mca = mcaName("SIM-0001", "01", true);
    ResultFilter range;
    range.dateRange = true;
    range.from = QDateTime(QDate(2026, 12, 1), QTime(0, 0));
    range.to = QDateTime(QDate(2026, 12, 13), QTime(23, 59, 59));
    range.kitNames = {QStringLiteral("Kit")};
    heading.selection = selectionText(range);
    heading.printed = QDateTime(QDate(2026, 12, 13), QTime(19, 55));
    ASSERT_TRUE(writeReportPdf(pdf, rows, methods(), czech, &error, {}, heading))
        << error.toStdString();
    ASSERT_EQ(pdfPages(pdf), 2);
    const QString one = pdfPageText(pdf, 1), two = pdfPageText(pdf, 2);
    for (const QString &page : {one, two}) {
        EXPECT_TRUE(page.contains("Radiochemická čistota / účinnost značení"));
        for (const char *h : {"Název Kitu / Metoda", "Měřeno", "Nuklid", "P [1/s]", "N1 [1/s]",
                              "N2 [1/s]", "N3 [1/s]", "Výsledek testu", "Požadavek", "Měřil",
                              "Verdikt"})
            EXPECT_TRUE(page.contains(QString::fromUtf8(h))) << h;
    }
    EXPECT_TRUE(one.contains("Kit 01"));
    EXPECT_TRUE(one.contains("Kit 18"));
    EXPECT_FALSE(one.contains("Kit 19"));
    EXPECT_TRUE(two.contains("Kit 19"));
    EXPECT_FALSE(two.contains("Kit 18"));
    EXPECT_FALSE(two.contains("-1111"));  // a zero sum prints "?"
    EXPECT_TRUE(one.contains("90,00%"));  // the station's decimal comma
    EXPECT_TRUE(one.contains(czech.cell(rows[0], ColDatum)));  // the date as listed, whole
    EXPECT_TRUE(one.contains(QStringLiteral("13.12.2026")));  // with its four-digit year
    EXPECT_EQ(one.count("Nováková"), 18);
    EXPECT_EQ(one.count("VYHOVUJE"), 18);
    EXPECT_TRUE(two.contains("NELZE"));
    // Each row names its result by number, under its date.
    EXPECT_TRUE(one.contains(QString::fromUtf8("č. 18")));
    EXPECT_TRUE(two.contains(QString::fromUtf8("č. 19")));
    // Heading, page numbers and the lines to sign (on the last page only).
    for (const QString &page : {one, two}) {
        EXPECT_TRUE(page.contains(QString::fromUtf8("Stanice: Radiofarmaka – stanice 2"))) << page.toStdString();
        EXPECT_TRUE(page.contains(QString::fromUtf8("MCA: v. č. SIM-0001")));
        EXPECT_TRUE(page.contains(QString::fromUtf8("01.12.2026 – 13.12.2026, kity: Kit")));
        EXPECT_TRUE(page.contains(QString::fromUtf8("Vytištěno: 13.12.2026 19:55")));
    }
    EXPECT_TRUE(one.contains("strana 1 / 2"));
    EXPECT_TRUE(two.contains("strana 2 / 2"));
    EXPECT_FALSE(one.contains("Zkontroloval"));
    EXPECT_TRUE(two.contains(QString::fromUtf8("Zkontroloval / Schválil:")));
    // The long names whole, every word of them (a name wraps between its words).
    for (const QString &name : {rows[1].nazevKitu, rows[1].uzivatelM})
        for (const QString &word : name.split(QRegularExpression(QStringLiteral("[ -]")), Qt::SkipEmptyParts))
            EXPECT_TRUE(one.contains(word)) << word.toStdString() << "\n" << one.toStdString();

    // A selection of many kits is never cut: it wraps, set smaller, and the station, the MCA and
    // the print time stay whole.
    ReportHeading many = heading;
    QStringList kits;
    for (int i = 1; i <= 30; ++i)
        kits << QString::fromUtf8("Pertechnetát %1").arg(i);
    range.kitNames = kits;
    many.selection = selectionText(range);
    const QString manyPdf = t.file("many.pdf");
    ASSERT_TRUE(writeReportPdf(manyPdf, rows, methods(), czech, &error, {}, many)) << error.toStdString();
    const QString first = pdfPageText(manyPdf, 1);
    EXPECT_TRUE(first.contains(QString::fromUtf8("MCA: v. č. SIM-0001"))) << first.toStdString();
    EXPECT_TRUE(first.contains(QString::fromUtf8("Vytištěno: 13.12.2026 19:55"))) << first.toStdString();
    EXPECT_TRUE(first.contains(QString::fromUtf8("Pertechnetát 1,")));
    EXPECT_TRUE(first.contains(QString::fromUtf8("Pertechnetát 30"))) << first.toStdString();
    EXPECT_TRUE(first.contains(QString::fromUtf8("Stanice: Radiofarmaka – stanice 2")));
    // Without a serial number the MCA is named by its address, or as unknown.
    EXPECT_EQ(mcaName("", "07", true), QString::fromUtf8("adresa 07"));
    EXPECT_EQ(mcaName("", "00", false), QString::fromUtf8("neznámý"));

    if (const QByteArray dir = qgetenv("TESSALY_SCREENSHOTS"); !dir.isEmpty())
    {
        QProcess::execute("pdftoppm", {"-png", "-r", "80", "-f", "1", "-l", "2", pdf,
                                       QString::fromLocal8Bit(dir) + "/report"});
        QProcess::execute("pdftoppm", {"-png", "-r", "150", "-f", "1", "-l", "1", manyPdf,
                                       QString::fromLocal8Bit(dir) + "/report-long-heading"});
    }
}

// On a server shared by several stations the report lists results of every one of them: each
// row names the station and the MCA it was measured with (as stored with it), whatever station
// prints; a result from before origins were kept says so.
TEST(Report, EachRowNamesTheStationAndTheMcaItWasMeasuredWith)
{
    if (QStandardPaths::findExecutable("pdftotext").isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    TempFolder t;
    QVector<ResultRecord> rows;
    for (int i = 1; i <= 4; ++i) {
        ResultRecord r = result(1, rates(10, 90));
        r.id = i;
        rows << r;
    }
    const QString longName = QString::fromUtf8("Oddělení nukleární medicíny, radiofarmaceutická laboratoř, pracoviště B2");
    QVector<std::optional<RecordOrigin>> origins = {
        RecordOrigin{QString::fromUtf8("Stanice A"), QStringLiteral("SIM-A")},
        RecordOrigin{QString::fromUtf8("Stanice B"), QString()},
        std::nullopt,
        RecordOrigin{longName, QStringLiteral("SN-0123456789ABCDEF0123456789AB")},
    };
    int asked = 0;
    ReportHeading heading;
    heading.station = QString::fromUtf8("Stanice A");
    heading.printed = QDateTime(QDate(2026, 12, 13), QTime(19, 55));
    heading.origins = [&](const QVector<ResultRecord> &page) {
        ++asked;
        EXPECT_EQ(page.size(), rows.size());
        return origins;
    };
    const QString pdf = t.file("origins.pdf");
    QString error;
    ASSERT_TRUE(writeReportPdf(pdf, rows, methods(), ResultCellFormat(), &error, {}, heading)) << error.toStdString();
    EXPECT_EQ(asked, 1);  // read for the page at once
    const QString page = pdfPageText(pdf, 1);
    EXPECT_TRUE(page.contains(QString::fromUtf8("Stanice A · MCA v. č. SIM-A"))) << page.toStdString();
    EXPECT_TRUE(page.contains(QString::fromUtf8("Stanice B · MCA neuvedeno"))) << page.toStdString();
    EXPECT_EQ(page.count(QString::fromUtf8("neuvedeno")), 2);
    // A long name is set smaller and wrapped, never cut.
    for (const QString &word : (longName + QStringLiteral(" SN-0123456789ABCDEF0123456789AB")).split(u' '))
        EXPECT_TRUE(page.contains(word)) << word.toStdString() << "\n" << page.toStdString();
    // The row's own texts stay: the date and the result's number under it.
    EXPECT_TRUE(page.contains(QString::fromUtf8("č. 4")));
    const ReportText line3 = reportOriginText(std::nullopt, 3);
    EXPECT_EQ(line3.x, 55);
    EXPECT_DOUBLE_EQ(line3.y, 30 - 0.6);
    EXPECT_EQ(line3.font, ReportFont::Small);
    if (const QByteArray dir = qgetenv("TESSALY_SCREENSHOTS"); !dir.isEmpty())
        QProcess::execute("pdftoppm", {"-png", "-r", "150", "-f", "1", "-l", "1", pdf,
                                       QString::fromLocal8Bit(dir) + "/report-origins"});
}

TEST(Report, PrintingWithoutPrinterWritesPdfInReportsAndSaysWhere)
{
    TempFolder t;
    ScriptedDialogs dialogs;
    dialogs.expect("box", "Nejsou žádná data k tisku !");
    dialogs.expect("box", "Tiskárna není nainstalována. Sestava je uložena do souboru");
    const QDateTime now(QDate(2026, 12, 13), QTime(10, 4, 5));

    auto none = printReport({}, methods(), t.path(), dialogs, false, now);
    EXPECT_FALSE(none.ok);
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].text, "Nejsou žádná data k tisku !");
    EXPECT_EQ(dialogs.shown[0].icon, MessageIcon::Information);
    EXPECT_FALSE(QFileInfo::exists(t.file("REPORTS")));

    const QVector<ResultRecord> rows = {result(1, rates(10, 90))};
    auto first = printReport(rows, methods(), t.path(), dialogs, false, now);
    auto second = printReport(rows, methods(), t.path(), dialogs, false, now);
    ASSERT_TRUE(first.ok && second.ok);
    EXPECT_FALSE(first.toPrinter);
    EXPECT_EQ(QFileInfo(first.pdfPath).absolutePath(), QDir(t.file("REPORTS")).absolutePath());
    EXPECT_EQ(QFileInfo(first.pdfPath).fileName(), "Report_2026-12-13_10-04-05.pdf");
    EXPECT_EQ(QFileInfo(second.pdfPath).fileName(), "Report_2026-12-13_10-04-05_2.pdf");
    EXPECT_TRUE(QFileInfo(first.pdfPath).size() > 0);
    ASSERT_EQ(dialogs.shown.size(), 3);
    EXPECT_TRUE(dialogs.shown[1].text.contains(QDir::toNativeSeparators(first.pdfPath)));

    // REPORTS cannot be made (a file of that name is in the way): the error, no file.
    TempFolder blocked;
    blocked.write("REPORTS", "not a folder");
    ScriptedDialogs d2;
    d2.expect("box", "Chyba : ");
    auto failed = printReport(rows, methods(), blocked.path(), d2, false, now);
    EXPECT_FALSE(failed.ok);
    ASSERT_EQ(d2.shown.size(), 1);
    EXPECT_TRUE(d2.shown[0].text.startsWith("Chyba : "));
    EXPECT_EQ(d2.shown[0].icon, MessageIcon::Error);
}

// With printers installed the operator chooses one (and its settings) before anything prints;
// closing the choice prints nothing and says nothing.
TEST(Report, PrintingToAChosenPrinterOrNotAtAll)
{
    TempFolder t;
    ScriptedDialogs dialogs;
    const QDateTime now(QDate(2026, 12, 13), QTime(10, 4, 5));
    const QVector<ResultRecord> rows = {result(1, rates(10, 90))};
    ReportHeading heading;
    heading.station = QStringLiteral("Stanice 2");

    // The chosen printer here is a file, as "Tisk do souboru" of the print dialog makes it.
    const QString chosen = t.file("chosen.pdf");
    QString docName;
    auto toFile = [&](QPrinter &printer) {
        docName = printer.docName();
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(chosen);
        return true;
    };
    const auto printed = printReport(rows, methods(), t.path(), dialogs, true, now,
                                     ResultCellFormat(), {}, heading, toFile);
    EXPECT_TRUE(printed.ok);
    EXPECT_TRUE(printed.toPrinter);
    EXPECT_GT(QFileInfo(chosen).size(), 0);
    EXPECT_TRUE(docName.endsWith("Stanice 2"));
    EXPECT_TRUE(dialogs.shown.isEmpty());

    const auto cancelled = printReport(rows, methods(), t.path(), dialogs, true, now,
                                       ResultCellFormat(), {}, heading,
                                       [](QPrinter &) { return false; });
    EXPECT_FALSE(cancelled.ok);
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_TRUE(dialogs.shown.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(t.file("REPORTS")));
}

namespace {

QVector<ResultRecord> manyResults(int count)
{
    QVector<ResultRecord> rows;
    rows.reserve(count);
    for (int i = 0; i < count; ++i) {
        ResultRecord r = result(1 + i % 13, rates(10 + float(i % 7), 90, 12, i % 50 == 0 ? 0 : 3, 40, 4));
        r.id = i + 1;
        r.datumMereni = QDateTime(QDate(2026, 1, 1), QTime(7, 0)).addSecs(qint64(i) * 1800);
        r.nazevKitu = QString("Kit %1").arg(i + 1, 5, 10, QChar('0'));
        rows << r;
    }
    return rows;
}

// The progress window while it is open (the report runs under it).
tessaly::ReportProgressWindow *openProgressWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *p = qobject_cast<tessaly::ReportProgressWindow *>(w); p && p->isVisible())
            return p;
    return nullptr;
}

QString pdfText(const QString &pdf)
{
    QProcess p;
    p.start("pdftotext", {"-layout", pdf, "-"});
    p.waitForFinished(120000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden);
}

}  // namespace

// A long report is written in steps under its progress window: the pages done grow to the
// whole, the event loop keeps turning between the steps (the clock and the link watch run on
// timers), nothing of the listed results is held at once, and the PDF is the very report that
// the one-go writer makes. Page figures of the progress window are read as the operator sees
// them.
TEST(Report, LongReportIsWrittenInStepsUnderItsProgressWindow)
{
    if (QStandardPaths::findExecutable("pdftotext").isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    TempFolder t;
    ScriptedDialogs dialogs;
    dialogs.expect("box", "Tiskárna není nainstalována. Sestava je uložena do souboru");
    const QVector<ResultRecord> rows = manyResults(1500);  // 84 pages
    const QDateTime now(QDate(2026, 12, 13), QTime(22, 40, 5));
    ReportHeading heading{QString::fromUtf8("Radiofarmaka – stanice 2"), "vše", now, {}};
    const ResultCellFormat czech{QLocale(QLocale::Czech, QLocale::CzechRepublic)};
    int largestRead = 0;
    const ReportRows source = [&](int first, int count, QVector<ResultRecord> *out) {
        largestRead = std::max(largestRead, count);
        *out = rows.mid(first, count);
        return true;
    };

    QStringList seen;
    QElapsedTimer clock;
    qint64 last = 0, longestGap = 0;
    QTimer tick;  // as the station's clock: runs throughout
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, clock.elapsed() - last);
        last = clock.elapsed();
        if (auto *w = openProgressWindow(); w && (seen.isEmpty() || seen.last() != w->pageText()))
            seen << w->pageText();
    });
    clock.start();
    tick.start();
    const ReportOutcome out = printReport(int(rows.size()), source, methods(), t.path(), dialogs,
                                          false, now, czech, {}, heading, {});
    const qint64 took = clock.elapsed();
    tick.stop();
    ASSERT_TRUE(out.ok);
    EXPECT_FALSE(out.cancelled);
    EXPECT_EQ(largestRead, kReportLinesPerPage);
    EXPECT_EQ(filesIn(t.file("REPORTS")), QStringList{"Report_2026-12-13_22-40-05.pdf"});

    // The pages done shown growing towards all 84; several steps, none holding the loop for
    // long (a generous bound: the figures of a loaded machine go to the benchmarks).
    ASSERT_GE(seen.size(), 3) << seen.join(" | ").toStdString();
    int previous = 0;
    for (const QString &s : seen) {
        const int done = s.section(' ', 1, 1).toInt();
        EXPECT_TRUE(s.endsWith(" / 84")) << s.toStdString();
        EXPECT_GE(done, previous) << seen.join(" | ").toStdString();
        previous = done;
    }
    EXPECT_LT(longestGap * 4, took) << longestGap << " ms of " << took << " ms";
    EXPECT_LT(longestGap, 1000);

    // The same text as the report written in one go.
    const QString whole = t.file("whole.pdf");
    QString error;
    ASSERT_TRUE(writeReportPdf(whole, rows, methods(), czech, &error, {}, heading));
    EXPECT_EQ(pdfPages(out.pdfPath), 84);
    const QString stepped = pdfText(out.pdfPath);
    EXPECT_EQ(stepped, pdfText(whole));
    EXPECT_TRUE(stepped.contains("Kit 01500"));
    EXPECT_TRUE(stepped.contains("strana 84 / 84"));
}

// "Zrušit" of the progress window, touched where it shows on the screen, stops the report after
// the page being painted: nothing is left in REPORTS (neither the report nor its unfinished
// file), and the operator is told that nothing was saved.
TEST(Report, ZrusitStopsTheReportAndLeavesNoFile)
{
    TempFolder t;
    ScriptedDialogs dialogs;
    dialogs.expect("box", "Tisk sestavy byl zrušen, soubor nebyl uložen.");
    dialogs.expect("box", "Tiskárna není nainstalována. Sestava je uložena do souboru");
    const QVector<ResultRecord> rows = manyResults(4000);  // 223 pages
    const QDateTime now(QDate(2026, 12, 13), QTime(22, 41, 0));
    QStringList seen;
    bool touched = false;
    // What the finger reached (the window is gone when the report has ended).
    bool reached = false, reachedProgressWindow = false;
    QString reachedText;
    QStringList filesWhileWriting;
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto *w = openProgressWindow();
        if (!w || touched)
            return;
        seen << w->pageText();
        if (w->pageText().section(' ', 1, 1).toInt() < 3)
            return;
        filesWhileWriting = filesIn(t.file("REPORTS"));
        // The operator's finger at the centre of "Zrušit" as drawn on the screen.
        const QPushButton *b = w->cancelButton();
        const QPoint centre = b->mapToGlobal(b->rect().center());
        QWidget *under = QApplication::widgetAt(centre);
        touched = true;
        if (under) {
            reached = true;
            reachedProgressWindow = under->window() == w;
            if (auto *button = qobject_cast<QPushButton *>(under))
                reachedText = button->text();
            QTest::mousePress(under, Qt::LeftButton, {}, under->mapFromGlobal(centre));
            QTest::mouseRelease(under, Qt::LeftButton, {}, under->mapFromGlobal(centre));
        }
    });
    watch.start();
    const ReportOutcome out = printReport(rows, methods(), t.path(), dialogs, false, now);
    watch.stop();
    ASSERT_TRUE(touched) << seen.join(" | ").toStdString();
    ASSERT_TRUE(reached);
    EXPECT_TRUE(reachedProgressWindow);
    EXPECT_EQ(reachedText, "Zrušit");
    // While written, the file had a name that does not claim to be a report.
    ASSERT_EQ(filesWhileWriting.size(), 1);
    EXPECT_TRUE(filesWhileWriting[0].endsWith(".pdf.part")) << filesWhileWriting[0].toStdString();
    EXPECT_TRUE(out.cancelled);
    EXPECT_FALSE(out.ok);
    EXPECT_TRUE(out.pdfPath.isEmpty());
    EXPECT_EQ(filesIn(t.file("REPORTS")), QStringList{});
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].text, "Tisk sestavy byl zrušen, soubor nebyl uložen.");
    EXPECT_EQ(openProgressWindow(), nullptr);

    // The next report is written whole, under the same name.
    const ReportOutcome again = printReport(rows.mid(0, 40), methods(), t.path(), dialogs, false, now);
    EXPECT_TRUE(again.ok);
    EXPECT_EQ(QFileInfo(again.pdfPath).fileName(), "Report_2026-12-13_22-41-00.pdf");
}

// The PDF says what it is in its document information: title, author (the station) and the
// date it was made, as PDF readers and pdfinfo show them.
TEST(Report, PdfCarriesTitleAuthorAndDate)
{
    if (QStandardPaths::findExecutable("pdfinfo").isEmpty())
        GTEST_SKIP() << "pdfinfo (poppler-utils) is not installed";
    TempFolder t;
    ScriptedDialogs dialogs;
    dialogs.expect("box", "Tiskárna není nainstalována. Sestava je uložena do souboru");
    const QDateTime now(QDate(2026, 12, 13), QTime(22, 42, 7));
    ReportHeading heading{QString::fromUtf8("Radiofarmaka – stanice Č. 2"), "vše", now, {}};
    const QVector<ResultRecord> rows = manyResults(20);
    const ReportOutcome printed = printReport(rows, methods(), t.path(), dialogs, false, now,
                                              ResultCellFormat(), {}, heading);
    ASSERT_TRUE(printed.ok);
    const QString direct = t.file("direct.pdf");
    QString error;
    ASSERT_TRUE(writeReportPdf(direct, rows, methods(), ResultCellFormat(), &error, {}, heading));
    for (const QString &pdf : {printed.pdfPath, direct}) {
        QProcess p;
        p.start("pdfinfo", {"-isodates", pdf});
        p.waitForFinished(30000);
        const QString info = QString::fromUtf8(p.readAllStandardOutput());
        EXPECT_TRUE(info.contains(QRegularExpression(QString::fromUtf8("Title: +Radiochemická čistota / účinnost značení\n")))) << info.toStdString();
        EXPECT_TRUE(info.contains(QRegularExpression(QString::fromUtf8("Author: +Radiofarmaka – stanice Č. 2\n")))) << info.toStdString();
        EXPECT_TRUE(info.contains(QRegularExpression("CreationDate: +2026-12-13T22:42:07"))) << info.toStdString();
        EXPECT_TRUE(info.contains(QRegularExpression("Pages: +2\n"))) << info.toStdString();
        EXPECT_FALSE(info.contains("Syntax")) << info.toStdString();
        EXPECT_EQ(p.readAllStandardError(), "");  // the file reads without complaint
        // The pages are still there after the update.
        EXPECT_TRUE(pdfPageText(pdf, 2).contains("strana 2 / 2"));
    }
}
