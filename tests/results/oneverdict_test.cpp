// One verdict: a pass is judged once, when it is measured, and the verdict it is released with
// is what the result window, Info, the printed report, the certificate and the CSV export all
// say of it afterwards, on a real results database. Every method, at the edges that decide a
// verdict: a value exactly at its limit, the rounding boundary of methods 3 to 6, an empty
// sample, a part far below the background, low counts. A result stored before verdicts were
// kept is judged once by the result window's rule, and every paper says so.

#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <cmath>
#include <gtest/gtest.h>

#include "core/station.h"
#include "results/certificate.h"
#include "results/report.h"
#include "store/database.h"
#include "store/recordsets.h"
#include "store/resultexport.h"
#include "support/scripteddialogs.h"
#include "support/tempfolder.h"
#include "verdict/evaluation.h"
#include "verdict/uncertainty.h"

using namespace tessaly;
using tessaly::test::ScriptedDialogs;
using tessaly::test::TempFolder;

namespace {

// Counts of one pass: the background repetitions and each measured part (slot order of
// PartRates: S1, H1, S2, H2, S3, H3; a negative number: not measured), each over `seconds`.
struct Counts {
    std::vector<long long> background;
    std::vector<long long> parts;  // from S1 on; a slot past the end is not measured either
    double seconds = 10;
};

PassRawData rawOf(const Counts &c)
{
    PassRawData raw;
    for (long long n : c.background)
        raw.background.push_back(CountReading{n, c.seconds, c.seconds, {}});
    for (std::size_t i = 0; i < c.parts.size() && i < std::size_t(kPartSlots); ++i)
        if (c.parts[i] >= 0)
            raw.parts[i] = CountReading{c.parts[i], c.seconds, c.seconds, {}};
    raw.nuclide = QStringLiteral("Tc-99m");
    return raw;
}

// The rates as the sequence stores them: window counts / live time - B, in single precision.
PartRates ratesOf(const PassRawData &raw, float *background)
{
    const auto u = rateUncertainty(raw);
    *background = u ? float(u->background) : 0.0f;
    PartRates r;
    float *slot[kPartSlots] = {&r.Spod_1, &r.Horn_1, &r.Spod_2, &r.Horn_2, &r.Spod_3, &r.Horn_3};
    for (int i = 0; i < kPartSlots; ++i)
        if (u && u->measured[std::size_t(i)])
            *slot[i] = float(u->rate[std::size_t(i)]);
    return r;
}

struct Edge {
    const char *name;
    int method;
    float cistota, necistota;
    Counts counts;
    Verdict verdict;
};

// Background of 0 counts where a case needs exact rates; 10 s everywhere.
const std::vector<long long> kNoBackground{0};
const std::vector<long long> kBackground{300, 310, 290};  // 30 /s

const Edge kEdges[] = {
    // At the limit: equality passes.
    {"m1 exactly at the limit", 1, 90, 0, {kNoBackground, {1000, 9000}}, Verdict::Pass},
    {"m1 one count below it", 1, 90, 0, {kNoBackground, {1001, 8999}}, Verdict::Fail},
    {"m2 impurity at its limit", 2, 0, 5, {kNoBackground, {500, 9500}}, Verdict::Pass},
    {"m2 impurity above it", 2, 0, 5, {kNoBackground, {501, 9499}}, Verdict::Fail},
    // The rounding boundary of methods 3 to 6: judged as the window shows the value.
    {"m3 RCP 87.4975 against 87.5", 3, 87.5f, 10, {kNoBackground, {1001, 38999, 36000, 4000}, 1000},
     Verdict::Pass},
    {"m3 T 10.004 against 10 (shown 10.00)", 3, 80, 10, {kNoBackground, {1000, 39000, 89996, 10004}, 1000},
     Verdict::Pass},
    {"m4 RCP 87.4975 against 87.5", 4, 87.5f, 0, {kNoBackground, {1001, 38999, 36000, 4000}, 1000},
     Verdict::Pass},
    {"m5 89.996 and T 10.004", 5, 90, 10, {kNoBackground, {89996, 10004}, 1000}, Verdict::Pass},
    {"m6 89.996 against 90", 6, 90, 0, {kNoBackground, {89996, 10004}, 1000}, Verdict::Pass},
    {"m6 89.994 against 90", 6, 90, 0, {kNoBackground, {89994, 10006}, 1000}, Verdict::Fail},
    {"m1 not rounded: 89.996 fails 90", 1, 90, 0, {kNoBackground, {10004, 89996}, 1000}, Verdict::Fail},
    // Each method with a real background.
    {"m7", 7, 90, 0, {kBackground, {9300, 800}}, Verdict::Pass},
    {"m8", 8, 95, 0, {kBackground, {9300, 800}}, Verdict::Fail},
    {"m9", 9, 90, 0, {kBackground, {9300, 800}}, Verdict::Pass},
    {"m10", 10, 80, 0, {kBackground, {500, 9300, 8800, 900, 9400, 600}}, Verdict::Pass},
    {"m11", 11, 85, 0, {kBackground, {600, -1, 9000, -1, 700}}, Verdict::Pass},
    {"m12", 12, 95, 0, {kBackground, {600, -1, 9000, -1, 700}}, Verdict::Fail},
    {"m13", 13, 85, 0, {kBackground, {600, -1, 9000, -1, 700}}, Verdict::Pass},
    // A pure sample: its impurity part is within noise of the background and counts as 0.
    {"m1 pure: impurity within noise", 1, 95, 0, {kBackground, {290, 9300}}, Verdict::Pass},
    // Low counts: 20 net counts in the impurity part, the verdict stands with its U.
    {"m2 20 net counts of impurity", 2, 0, 5, {kBackground, {320, 2300}}, Verdict::Pass},
    // An empty sample never passes: every part within noise of the background.
    {"m11 empty sample", 11, 85, 0, {kBackground, {295, -1, 310, -1, 300}}, Verdict::CannotEvaluate},
    {"m10 empty sample", 10, 80, 0, {kBackground, {300, 305, 296, 310, 302, 299}},
     Verdict::CannotEvaluate},
    {"m1 empty sample", 1, 90, 0, {kBackground, {310, 305}}, Verdict::CannotEvaluate},
    {"m12 empty sample", 12, 0, 0, {kBackground, {300, -1, 315, -1, 298}}, Verdict::CannotEvaluate},
    // One strip of method 10 empty: that chromatogram shows nothing, the sample cannot be judged.
    {"m10 one strip empty", 10, 80, 0, {kBackground, {500, 9300, 300, 305, 9400, 600}},
     Verdict::CannotEvaluate},
    // A part far below the background (a source near the detector while it was counted).
    {"m1 part far below the background", 1, 90, 0, {{5000}, {4400, 5900}}, Verdict::CannotEvaluate},
};

QString pdfText(const QString &pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The verdict words of a report's rows, in their order.
QStringList reportWords(const QString &text)
{
    QStringList words;
    static const QRegularExpression word(QStringLiteral("\\b(NEVYHOVUJE|VYHOVUJE|NELZE)\\b"));
    for (auto it = word.globalMatch(text); it.hasNext();)
        words << it.next().captured(1);
    return words;
}

struct OneVerdict : ::testing::Test {
    TempFolder folder;
    Station station;
    ScriptedDialogs dialogs;
    RecordSets sets;
    ResultCellFormat format{QLocale::c()};

    void SetUp() override
    {
        station.programFolder = folder.path();
        fillMethodTable(station.methodNames);
        prepareDatabases(station, dialogs);
        ASSERT_TRUE(bindRecordSets(station, dialogs, sets));
    }

    ResultRecord rowOf(const Edge &e, const PartRates &r, float background, int n) const
    {
        ResultRecord row;
        row.datumMereni = QDateTime(QDate(2026, 12, 14), QTime(8, 0, 0)).addSecs(n);
        row.uzivatelM = QStringLiteral("Nováková");
        row.nazevKitu = QString::fromLatin1(e.name) + u' ';
        row.metoda = e.method;
        row.nuklid = QStringLiteral("Tc-99m ");
        row.cistota = e.cistota;
        row.necistota = e.necistota;
        row.spod1 = r.Spod_1;
        row.horn1 = r.Horn_1;
        row.spod2 = r.Spod_2;
        row.horn2 = r.Horn_2;
        row.spod3 = r.Spod_3;
        row.horn3 = r.Horn_3;
        row.pozadi = background;
        return row;
    }

    // Each paper's verdict of `rows`, in their order: the report through pdftotext, the
    // certificate through pdftotext, the CSV's Verdikt column.
    QStringList reportOf(const QVector<ResultRecord> &rows)
    {
        const QString pdf = folder.path() + QStringLiteral("/report.pdf");
        QString error;
        EXPECT_TRUE(writeReportPdf(pdf, rows, station.methodNames, format, &error,
                                   [this](const ResultRecord &r) { return sets.results.verdictFor(r); }))
            << error.toStdString();
        return reportWords(pdfText(pdf));
    }
    QString certificateOf(const ResultRecord &row)
    {
        const QString pdf = folder.path() + QStringLiteral("/protokol_%1.pdf").arg(row.id);
        const std::optional<StoredRawData> counts = sets.results.readRaw(row.id);
        CertificateSource source;
        source.counts = counts ? &*counts : nullptr;
        source.verdict = sets.results.verdictFor(row);
        source.station = QStringLiteral("Stanice");
        source.mca = QStringLiteral("v. č. 1234");
        source.printed = QDateTime(QDate(2026, 12, 14), QTime(12, 0));
        QString error;
        EXPECT_TRUE(writeCertificatePdf(pdf, row, station.methodNames, format, source, &error))
            << error.toStdString();
        if (const QByteArray dir = qgetenv("TESSALY_SCREENSHOTS"); !dir.isEmpty())
            QProcess::execute(QStringLiteral("pdftoppm"),
                              {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("70"), pdf,
                               QString::fromLocal8Bit(dir) + QStringLiteral("/certificate-%1").arg(row.id)});
        return pdfText(pdf);
    }
    QStringList csvOf(const QVector<ResultRecord> &rows)
    {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        const CsvExportOutcome out = writeResultsCsv(
            buffer, int(rows.size()),
            [&](int first, int count, QVector<ResultRecord> *chunk) {
                *chunk = rows.mid(first, count);
                return true;
            },
            QStringLiteral("."), 7,
            [this](const QVector<ResultRecord> &chunk) { return sets.results.verdictsFor(chunk); });
        EXPECT_TRUE(out.ok) << out.error.toStdString();
        QStringList lines = QString::fromUtf8(buffer.data()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        const int column = int(lines.takeFirst().split(u';').indexOf(QStringLiteral("Verdikt")));
        QStringList words;
        for (const QString &line : lines)
            words << line.split(u';').value(column);
        return words;
    }
};

TEST_F(OneVerdict, EveryWindowAndPaperSaysTheVerdictTheResultWasReleasedWith)
{
    QVector<ResultRecord> rows;
    QStringList released;
    int n = 0;
    for (const Edge &e : kEdges) {
        SCOPED_TRACE(e.name);
        const PassRawData raw = rawOf(e.counts);
        float background = 0;
        const PartRates rates = ratesOf(raw, &background);
        // The result window of the live pass.
        const ReleasedVerdict verdict =
            releasedVerdict(judgePass(e.method, rates, &raw, background, e.cistota, e.necistota));
        const ResultView live = composeResultView(evaluationOf(e.method, verdict), rates,
                                                  EvaluationMode::Live, QStringLiteral("K "),
                                                  QStringLiteral("M"));
        EXPECT_EQ(live.verdict, e.verdict);
        // A measured result never shows "± 0.00", whatever its verdict.
        ASSERT_FALSE(live.uncertainty.isEmpty());
        EXPECT_NE(live.uncertainty, QStringLiteral("0.00"));
        if (e.verdict == Verdict::CannotEvaluate) {
            EXPECT_FALSE(live.note.isEmpty()) << "the reason under the verdict";
        }

        ResultRecord row = rowOf(e, rates, background, ++n);
        StoredRawData stored;
        stored.raw = raw;
        stored.verdict = verdict;
        ASSERT_TRUE(sets.results.append(row, &stored).has_value()) << sets.results.errorText().toStdString();
        // Info: the stored verdict, shown again.
        const ReleasedVerdict again = sets.results.verdictFor(row);
        EXPECT_FALSE(again.judgedLater);
        const ResultView info = composeResultView(evaluationOf(row.metoda, again), ratesOf(row),
                                                  EvaluationMode::Stored, row.nazevKitu,
                                                  QStringLiteral("M"));
        EXPECT_EQ(info.verdict, e.verdict);
        EXPECT_EQ(info.uncertainty, live.uncertainty);
        EXPECT_EQ(info.results.value(0).value, live.results.value(0).value);
        EXPECT_EQ(info.note, live.note);
        // The certificate: the verdict, and the reason where it cannot be judged.
        const QString certificate = certificateOf(row);
        EXPECT_TRUE(certificate.contains(verdictText(e.verdict))) << certificate.toStdString();
        if (e.verdict == Verdict::CannotEvaluate) {
            EXPECT_TRUE(certificate.contains(verdict.reason.left(20)));
        }
        rows.append(row);
        released << verdictWord(e.verdict);
    }
    // The report (three pages) and the export, row by row.
    EXPECT_EQ(reportOf(rows), released);
    EXPECT_EQ(csvOf(rows), released);
}

// A verdict once released stays the one every paper prints, whatever the rules say later; a
// result stored before verdicts were kept is judged once by the result window's rule (methods 3
// to 6 on the value as shown), and the report and certificate say it was judged afterwards.
TEST_F(OneVerdict, AStoredVerdictOutlivesTheRulesAndAnOlderResultIsJudgedByTheWindowsRule)
{
    // Method 6 at 89.996 % against 90: the window passed it (90.00 as shown).
    PartRates rates;
    rates.Spod_1 = 89.996f;
    rates.Horn_1 = 10.004f;
    const Edge m6{"m6 stored before verdicts", 6, 90, 0, {}, Verdict::Pass};
    ResultRecord older = rowOf(m6, rates, 0, 1);
    ASSERT_TRUE(sets.results.append(older).has_value());  // as the older program stored it

    // A result whose released verdict today's rules would not give (released under rules that
    // judged it differently): it keeps its own.
    const Edge m1{"m1 released failing", 1, 90, 0, {}, Verdict::Fail};
    PartRates passing;
    passing.Spod_1 = 5;
    passing.Horn_1 = 95;
    ResultRecord kept = rowOf(m1, passing, 0, 2);
    StoredRawData stored;
    ReleasedVerdict failing;
    failing.verdict = Verdict::Fail;
    failing.rule = VerdictRule::ValueAgainstLimit;
    failing.value = 89.0f;
    failing.valueMissed = true;
    stored.verdict = failing;
    ASSERT_TRUE(sets.results.append(kept, &stored).has_value()) << sets.results.errorText().toStdString();

    const ReleasedVerdict olderVerdict = sets.results.verdictFor(older);
    EXPECT_EQ(olderVerdict.verdict, Verdict::Pass);
    EXPECT_TRUE(olderVerdict.judgedLater);
    EXPECT_EQ(sets.results.verdictFor(kept).verdict, Verdict::Fail);

    const QString pdf = folder.path() + QStringLiteral("/report.pdf");
    QString error;
    ASSERT_TRUE(writeReportPdf(pdf, {older, kept}, station.methodNames, format, &error,
                               [this](const ResultRecord &r) { return sets.results.verdictFor(r); }));
    const QString report = pdfText(pdf);
    EXPECT_EQ(reportWords(report), (QStringList{"VYHOVUJE", "NEVYHOVUJE"}));
    EXPECT_TRUE(report.contains(QString::fromUtf8("* dodatečně")));
    EXPECT_TRUE(report.contains(QStringLiteral("posouzen dodatečně"))) << report.toStdString();
    EXPECT_TRUE(certificateOf(older).contains(QStringLiteral("posouzen dodatečně")));
    EXPECT_EQ(csvOf({older, kept}), (QStringList{"VYHOVUJE", "NEVYHOVUJE"}));
}

}  // namespace
