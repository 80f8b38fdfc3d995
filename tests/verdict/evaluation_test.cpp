// The method formulas, the "as shown" rounding, zero sums and verdicts of all thirteen methods,
// and the content of the three result windows.

#include <gtest/gtest.h>

#include "verdict/evaluation.h"

namespace tessaly {
namespace {

PartRates rates(float s1, float h1, float s2 = 0, float h2 = 0, float s3 = 0, float h3 = 0)
{
    PartRates r;
    r.Spod_1 = s1;
    r.Horn_1 = h1;
    r.Spod_2 = s2;
    r.Horn_2 = h2;
    r.Spod_3 = s3;
    r.Horn_3 = h3;
    return r;
}

struct Case {
    const char *name;
    int method;
    PartRates r;
    float cistota, necistota;
    EvaluationMode mode;
    const char *main;          // text of the judged percentage
    Verdict verdict;
    const char *technecistan;  // nullptr: line hidden
    std::array<const char *, 3> shares{};  // methods 10 to 13 (nullptr: not checked)
};

constexpr auto Live = EvaluationMode::Live;
constexpr auto Stored = EvaluationMode::Stored;

const Case kCases[] = {
    // Two-part methods; equality passes.
    {"m1 equality passes", 1, rates(10, 90), 90, 0, Live, "90.00", Verdict::Pass, nullptr},
    {"m1 below limit", 1, rates(11, 89), 90, 0, Live, "89.00", Verdict::Fail, nullptr},
    {"m2 impurity equal to limit", 2, rates(5, 95), 0, 5, Live, "5.00", Verdict::Pass, nullptr},
    {"m2 impurity above limit", 2, rates(6, 94), 0, 5, Live, "6.00", Verdict::Fail, nullptr},
    {"m7 labelling efficiency", 7, rates(95, 5), 95, 0, Live, "95.00", Verdict::Pass, nullptr},
    {"m8 extraction", 8, rates(80, 20), 90, 0, Live, "80.00", Verdict::Fail, nullptr},
    {"m9 filtration", 9, rates(99, 1), 95, 0, Live, "99.00", Verdict::Pass, nullptr},
    // Method 6 judges the shown value, in the live window and when a result is shown again (one
    // verdict: a result released as passing is never shown failing later).
    {"m6 89.996 live", 6, rates(89.996f, 10.004f), 90, 0, Live, "90.00", Verdict::Pass, nullptr},
    {"m6 89.996 stored", 6, rates(89.996f, 10.004f), 90, 0, Stored, "90.00", Verdict::Pass,
     nullptr},
    {"m6 89.994 fails as shown", 6, rates(89.994f, 10.006f), 90, 0, Live, "89.99", Verdict::Fail,
     nullptr},
    // Method 5: purity and Technecistan, both as shown.
    {"m5 as shown live", 5, rates(89.996f, 10.004f), 90, 10, Live, "90.00", Verdict::Pass,
     "10.00"},
    {"m5 as shown stored", 5, rates(89.996f, 10.004f), 90, 10, Stored, "90.00", Verdict::Pass,
     "10.00"},
    {"m5 technecistan too high", 5, rates(92, 8), 90, 5, Live, "92.00", Verdict::Fail, "8.00"},
    // m1 judges the unrounded value even live: 89.996 fails although the window shows 90.00.
    {"m1 judged unrounded", 1, rates(10.004f, 89.996f), 90, 0, Live, "90.00", Verdict::Fail,
     nullptr},
    // Four-part methods: RCP = 100 - (2 + 10) = 88, T = 10.
    {"m3 fails on T though RCP passes", 3, rates(2, 98, 90, 10), 85, 5, Live, "88.00",
     Verdict::Fail, "10.00"},
    {"m3 passes both", 3, rates(2, 98, 90, 10), 85, 10, Live, "88.00", Verdict::Pass, "10.00"},
    {"m3 RCP below limit", 3, rates(2, 98, 90, 10), 90, 50, Live, "88.00", Verdict::Fail,
     "10.00"},
    {"m4 hides Technecistan", 4, rates(2, 98, 90, 10), 85, 5, Live, "88.00", Verdict::Pass,
     nullptr},
    // Rounded as shown for 3 and 4 in both modes: RCP 89.996 passes 90.
    {"m4 as shown stored", 4, rates(0, 100, 89.996f, 10.004f), 90, 0, Stored, "90.00",
     Verdict::Pass, nullptr},
    // Zero sums.
    {"m1 zero sum", 1, rates(0, 0), 90, 0, Live, "?", Verdict::CannotEvaluate, nullptr},
    {"m5 zero sum", 5, rates(0, 0), 90, 10, Live, "?", Verdict::CannotEvaluate, nullptr},
    {"m9 zero sum", 9, rates(0, 0), 0, 0, Live, "?", Verdict::CannotEvaluate, nullptr},
    {"m3 second strip zero", 3, rates(2, 98, 0, 0), 0, 100, Live, "?", Verdict::CannotEvaluate,
     nullptr},
    {"m4 first strip zero", 4, rates(0, 0, 90, 10), 0, 0, Live, "?", Verdict::CannotEvaluate,
     nullptr},
    // Method 10: a from strip 1's lower part, b and c from the upper parts of strips 2 and 3.
    {"m10 three strips", 10, rates(5, 95, 90, 10, 97, 3), 82, 0, Live, "82.00", Verdict::Pass,
     nullptr, {"5.00", "10.00", "3.00"}},
    {"m10 one strip zero counts 0", 10, rates(5, 95, 0, 0, 97, 3), 95, 0, Live, "92.00",
     Verdict::Fail, nullptr, {"5.00", "?", "3.00"}},
    {"m10 all zero", 10, rates(0, 0, 0, 0, 0, 0), 95, 0, Live, "100.00", Verdict::Pass, nullptr,
     {"?", "?", "?"}},
    // Method 11: a from the lower, b from the upper part of one strip.
    {"m11 three parts", 11, rates(5, 0, 90, 0, 5, 0), 90, 0, Live, "90.00", Verdict::Pass,
     nullptr, {"5.00", "5.00", "-"}},
    {"m11 all zero", 11, rates(0, 0), 95, 0, Live, "100.00", Verdict::Pass, nullptr,
     {"?", "?", "-"}},
    // Methods 12 and 13: RCP is the second eluate's share.
    {"m12 eluates", 12, rates(4, 0, 90, 0, 6, 0), 90, 0, Live, "90.00", Verdict::Pass, nullptr,
     {"4.00", "-", "6.00"}},
    {"m12 all zero", 12, rates(0, 0), 90, 0, Live, "0.00", Verdict::Fail, nullptr,
     {"?", "-", "?"}},
    {"m13 rest in the column", 13, rates(3, 0, 85, 0, 12, 0), 90, 0, Live, "85.00",
     Verdict::Fail, nullptr, {"3.00", "-", "12.00"}},
    {"m13 all zero", 13, rates(0, 0), 90, 0, Live, "0.00", Verdict::Fail, nullptr,
     {"?", "-", "?"}},
    // Negative rates (a part below the background) are shown and judged as computed.
    {"m1 negative lower part", 1, rates(-10, 100), 90, 0, Live, "111.11", Verdict::Pass,
     nullptr},
    {"m7 negative sediment", 7, rates(-5, 100), 90, 0, Live, "-5.26", Verdict::Fail, nullptr},
    {"m12 negative eluate", 12, rates(-10, 0, 100, 0, 10, 0), 95, 0, Live, "100.00",
     Verdict::Pass, nullptr, {"-10.00", "-", "10.00"}},
    // No method.
    {"method 0", 0, rates(10, 90), 0, 0, Live, "?", Verdict::CannotEvaluate, nullptr},
    {"method 14", 14, rates(10, 90), 0, 0, Live, "?", Verdict::CannotEvaluate, nullptr},
};

TEST(EvaluateResult, AllMethodsTable)
{
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        const EvaluationResult e = evaluateResult(c.method, c.r, c.cistota, c.necistota);
        EXPECT_EQ(e.mainText, QString::fromUtf8(c.main));
        EXPECT_EQ(e.verdict, c.verdict);
        const ResultView v = composeResultView(e, c.r, c.mode, QStringLiteral("KIT "),
                                               QStringLiteral("M"));
        if (c.method >= 1 && c.method <= 9 && c.method != 3 && c.method != 4) {
            ASSERT_EQ(v.results.size(), 2);
            EXPECT_EQ(v.results[1].visible, c.technecistan != nullptr);
            if (c.technecistan) {
                EXPECT_EQ(v.results[1].value, QString::fromUtf8(c.technecistan));
            }
        } else if (c.method == 3 || c.method == 4) {
            ASSERT_EQ(v.results.size(), 2);
            EXPECT_EQ(v.results[1].visible, c.technecistan != nullptr);
            if (c.technecistan) {
                EXPECT_EQ(v.results[1].value, QString::fromUtf8(c.technecistan));
            }
        } else if (c.method >= 10 && c.method <= 13) {
            ASSERT_EQ(v.results.size(), 4);
            EXPECT_EQ(v.results[0].value, QString::fromUtf8(c.main));
            for (int k = 0; k < 3; ++k)
                if (c.shares[std::size_t(k)]) {
                    EXPECT_EQ(v.results[k + 1].value, QString::fromUtf8(c.shares[std::size_t(k)]))
                        << "line " << k + 1;
                }
        }
        // The window shows the judged percentage as evaluated.
        ASSERT_FALSE(v.results.isEmpty());
        EXPECT_EQ(v.results[0].value, QString::fromUtf8(c.main));
    }
}

TEST(EvaluateResult, AsShownReadsBackTheTwoDecimals)
{
    EXPECT_FLOAT_EQ(asShown(89.996f), 90.0f);
    EXPECT_FLOAT_EQ(asShown(89.994f), 89.99f);
    EXPECT_FLOAT_EQ(asShown(-5.2631f), -5.26f);
    EXPECT_FLOAT_EQ(asShown(0.0f), 0.0f);
}

TEST(EvaluateResult, PercentagesKeptInSinglePrecision)
{
    // 1/3 of the total: computed in double, kept as the nearest single.
    const EvaluationResult e = evaluateResult(1, rates(2, 1), 0, 0);
    EXPECT_EQ(e.main, float(100.0 / 3.0));
    EXPECT_EQ(e.mainText, QStringLiteral("33.33"));
}

TEST(ResultView, TwoPartWindowCaptionsAndTitles)
{
    // Method 8 live: its own part captions and result caption, "Výsledek měření".
    PartRates r = rates(80.5f, 19.5f);
    ResultView v = composeResultView(evaluateResult(8, r, 80, 0), r, Live, "KIT ", "EXTRAKCE");
    EXPECT_EQ(v.kind, ResultWindowKind::Vysl);
    EXPECT_EQ(v.title, QString::fromUtf8("Výsledek měření"));
    EXPECT_EQ(v.parts[0].caption, QString::fromUtf8("Výsledek měření NEVODNÁ část :"));
    EXPECT_EQ(v.parts[0].value, QStringLiteral("80.50"));
    EXPECT_EQ(v.parts[1].caption, QString::fromUtf8("Výsledek měření VODNÁ část :"));
    EXPECT_EQ(v.results[0].caption, QString::fromUtf8("Radiochemická čistota je :"));
    EXPECT_TRUE(v.repeatEnabled);

    // Stored: "Výsledky měření " + method name, repeat disabled.
    v = composeResultView(evaluateResult(8, r, 80, 0), r, Stored, "KIT ", "EXTRAKCE");
    EXPECT_EQ(v.title, QString::fromUtf8("Výsledky měření EXTRAKCE"));
    EXPECT_FALSE(v.repeatEnabled);

    // Zero sum: methods 1, 2, 5, 6 show "?" as the caption live; 7 to 9 keep theirs; a stored
    // result of method 5 or 6 keeps its caption, 1 and 2 do not.
    const PartRates zero = rates(0, 0);
    const auto caption = [&](int m, EvaluationMode mode) {
        return composeResultView(evaluateResult(m, zero, 0, 0), zero, mode, "K", "M")
            .results[0]
            .caption;
    };
    EXPECT_EQ(caption(1, Live), QStringLiteral("?"));
    EXPECT_EQ(caption(2, Live), QStringLiteral("?"));
    EXPECT_EQ(caption(5, Live), QStringLiteral("?"));
    EXPECT_EQ(caption(6, Live), QStringLiteral("?"));
    EXPECT_EQ(caption(7, Live), QString::fromUtf8("Účinnost značení je :"));
    EXPECT_EQ(caption(9, Live), QString::fromUtf8("Čistota radiofarmak je :"));
    EXPECT_EQ(caption(2, Stored), QStringLiteral("?"));
    EXPECT_EQ(caption(5, Stored), QString::fromUtf8("Radiochemická čistota je :"));
    EXPECT_EQ(caption(6, Stored), QString::fromUtf8("Radiochemická čistota je :"));
}

TEST(ResultView, TableWindowRowsAndTitle)
{
    PartRates r = rates(5, 95, 90, 10, 97, 3);
    ResultView v = composeResultView(evaluateResult(10, r, 80, 0), r, Live,
                                     QStringLiteral("MAG3 "), QStringLiteral("X"));
    EXPECT_EQ(v.kind, ResultWindowKind::Vysl_10);
    EXPECT_EQ(v.title, QString::fromUtf8("Výsledky měření - MAG3 "));
    EXPECT_EQ(v.leftHeader, QString::fromUtf8("spodní"));
    EXPECT_EQ(v.rightHeader, QString::fromUtf8("horní"));
    ASSERT_EQ(v.parts.size(), 3);
    EXPECT_EQ(v.parts[2].caption, QString::fromUtf8("Část III.:"));
    EXPECT_EQ(v.parts[2].value, QStringLiteral("97.00"));
    EXPECT_EQ(v.rightColumn, (QVector<QString>{"95.00", "10.00", "3.00"}));
    EXPECT_EQ(v.results[3].caption, QString::fromUtf8("Ostatní hydrofilní nečistoty :"));

    r = rates(3, 0, 85, 0, 12, 0);
    v = composeResultView(evaluateResult(13, r, 80, 0), r, Stored, "K", "X");
    EXPECT_EQ(v.title, QString::fromUtf8("Výsledky měření"));
    EXPECT_EQ(v.parts[2].caption, QString::fromUtf8("ZBYTEK V KOLONĚ :"));
    EXPECT_EQ(v.rightColumn, (QVector<QString>{"-", "-", "-"}));
    EXPECT_EQ(v.results[1].caption, QString::fromUtf8("Hydrofilní nečistoty :"));
    EXPECT_EQ(v.results[2].caption, QStringLiteral("-"));
    EXPECT_EQ(v.results[3].caption, QString::fromUtf8("Redukované hydrolyzované technecium :"));
    EXPECT_EQ(v.results[3].value, QStringLiteral("12.00"));
}

TEST(ResultView, StoredRowReadsNullColumnsAsZero)
{
    ResultRecord row;
    row.metoda = 11;
    row.nazevKitu = QStringLiteral("KIT ");
    row.spod1 = 5;
    row.spod2 = 90;
    row.cistota = 90;
    // spod3 NULL (a row from before the upgrade): Σ = 95, a = 5.26, b = 0.
    const ReleasedVerdict judged = judgeStoredResult(row, nullptr);
    EXPECT_TRUE(judged.judgedLater);
    const ResultView v = composeResultView(evaluationOf(row.metoda, judged), ratesOf(row),
                                           Stored, row.nazevKitu, QStringLiteral("M"));
    EXPECT_EQ(v.parts[2].value, QStringLiteral("0.00"));
    EXPECT_EQ(v.results[1].value, QStringLiteral("5.26"));
    EXPECT_EQ(v.results[2].value, QStringLiteral("0.00"));
    EXPECT_EQ(v.verdict, Verdict::Pass);
    EXPECT_FALSE(v.repeatEnabled);

}

}  // namespace
}  // namespace tessaly
