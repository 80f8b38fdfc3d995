/*
 * Turns the count rates of a strip's parts into a method's percentage result and a pass or fail
 * verdict, then lays that result out as the captions and values of one of three result windows.
 * evaluateCounted wraps evaluateResult: when raw counts are given, it first lets
 * judgeNegativeRates replace the rates, then adds the expanded uncertainty and a note near the
 * limit. Live mode serves a measurement just taken. Stored mode serves a result record shown
 * again: storedResultView rebuilds the rates with ratesOf and runs the same path.
 */
#include "evaluation.h"

#include <cmath>

#include "core/numbers.h"
#include "measurement/methodplan.h"
#include "core/uncertainty.h"

namespace tessaly {

namespace {

// Turns the Czech UTF-8 literals of captions and notes into QString.
QString u(const char *s)
{
    return QString::fromUtf8(s);
}

// Shared "?" text for a value that cannot be computed.
const QString &question()
{
    static const QString q = QStringLiteral("?");
    return q;
}

// 100 * part / sum, computed in double and kept in single precision.
float percentOf(double part, double sum)
{
    return float(100.0 * part / sum);
}

Verdict judge(bool pass)
{
    return pass ? Verdict::Pass : Verdict::Fail;
}

// Every shown percentage goes through format0_00, the same routine asShown reads back, so texts
// and rounded verdicts agree.
QString twoDecimals(float v)
{
    return format0_00(double(v));
}

// Caption of the result line of the two-part methods.
QString resultCaption(int method)
{
    switch (method) {
    case 2:
        return u("Radiochemická nečistota je :");
    case 7:
        return u("Účinnost značení je :");
    case 9:
        return u("Čistota radiofarmak je :");
    default:
        return u("Radiochemická čistota je :");
    }
}

}  // namespace

// Reads the value back from its own display text, so a verdict judged on it cannot disagree with
// the figure the operator sees.
float asShown(float value)
{
    return parseDecimal(format0_00(double(value)));
}

// Each method family guards its sums before dividing. A zero sum gives CannotEvaluate with "?" for
// methods 1 to 9; methods 10 to 13 show "?" for the affected shares instead. Limits are lower
// bounds (cistota) except for impurities, which must stay at or under necistota.
EvaluationResult evaluateResult(int method, const PartRates &r, float cistota, float necistota,
                                EvaluationMode mode)
{
    EvaluationResult e;
    e.method = method;
    const double S1 = r.Spod_1, H1 = r.Horn_1, S2 = r.Spod_2, H2 = r.Horn_2, S3 = r.Spod_3,
                 H3 = r.Horn_3;
    // Live mode judges the rounded values for methods 5 and 6 only. Methods 3 and 4 always judge
    // rounded values, and the others judge raw values in both modes.
    const bool live = mode == EvaluationMode::Live;

    switch (method) {
    case 1:
    case 2:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9: {
        const double sum = S1 + H1;
        if (sum == 0.0) {
            e.zeroSum = true;
            e.mainText = question();
            e.verdict = Verdict::CannotEvaluate;
            return e;
        }
        // Method 1 counts the upper part as pure; the others count the lower part. Example: S1 =
        // 20, H1 = 80 gives 80.00 for method 1 and 20.00 for the rest.
        e.main = percentOf(method == 1 ? H1 : S1, sum);
        e.mainText = twoDecimals(e.main);
        switch (method) {
        case 2:
            // Method 2's main value is an impurity, so it passes when it is at or under the upper
            // limit.
            e.verdict = judge(necistota >= e.main);
            break;
        case 5: {
            // For method 5, the technecistan share is the upper part, the complement of the main
            // value. The kit passes only when both limits hold.
            e.technecistan = percentOf(H1, sum);
            e.technecistanText = twoDecimals(e.technecistan);
            e.technecistanVisible = true;
            const float rcp = live ? asShown(e.main) : e.main;
            const float t = live ? asShown(e.technecistan) : e.technecistan;
            e.verdict = judge(rcp >= cistota && necistota >= t);
            break;
        }
        case 6:
            e.verdict = judge((live ? asShown(e.main) : e.main) >= cistota);
            break;
        default:  // 1, 7, 8, 9
            e.verdict = judge(e.main >= cistota);
            break;
        }
        break;
    }
    case 3:
    case 4: {
        const double sum1 = S1 + H1, sum2 = S2 + H2;
        if (sum1 == 0.0 || sum2 == 0.0) {
            e.zeroSum = true;
            e.mainText = question();
            e.verdict = Verdict::CannotEvaluate;
            return e;
        }
        e.main = float(100.0 - (100.0 * S1 / sum1 + 100.0 * H2 / sum2));
        e.mainText = twoDecimals(e.main);
        e.technecistan = percentOf(H2, sum2);
        e.technecistanText = twoDecimals(e.technecistan);
        // Method 4 computes the technecistan share but does not show it, and judges only the main
        // value.
        e.technecistanVisible = method == 3;
        if (method == 3)
            e.verdict =
                judge(asShown(e.main) >= cistota && necistota >= asShown(e.technecistan));
        else
            e.verdict = judge(asShown(e.main) >= cistota);
        break;
    }
    case 10: {
        // Each strip alone; a strip whose parts sum to 0 shows "?" and counts as 0.
        const double lower[3] = {S1, S2, S3};
        const double upper[3] = {H1, H2, H3};
        double total = 100.0;
        for (int k = 0; k < 3; ++k) {
            const double sum = lower[k] + upper[k];
            if (sum == 0.0) {
                e.shareTexts[std::size_t(k)] = question();
                continue;
            }
            // Example: S1 = 5, H1 = 95 (5 %), S2 = 90, H2 = 10 (10 %), S3 = 80, H3 = 20 (20 %)
            // gives 100 − 5 − 10 − 20 = 65.00.
            const double part = k == 0 ? lower[0] : upper[k];  // a from S1, b from H2, c from H3
            const double pct = 100.0 * part / sum;
            e.shares[std::size_t(k)] = float(pct);
            e.shareTexts[std::size_t(k)] = twoDecimals(float(pct));
            total -= pct;
        }
        e.main = float(total);
        e.mainText = twoDecimals(e.main);
        e.verdict = judge(e.main >= cistota);
        break;
    }
    case 11: {
        // Method 11 uses only the lower values of the three parts. The first and third parts are
        // the impurity shares; the remainder is the main value.
        const double sum = S1 + S2 + S3;
        double total = 100.0;
        if (sum == 0.0) {
            e.shareTexts[0] = e.shareTexts[1] = question();
        } else {
            const double a = 100.0 * S1 / sum, b = 100.0 * S3 / sum;
            e.shares[0] = float(a);
            e.shares[1] = float(b);
            e.shareTexts[0] = twoDecimals(e.shares[0]);
            e.shareTexts[1] = twoDecimals(e.shares[1]);
            total = 100.0 - a - b;
        }
        // Method 11 has only two shares; the third share line shows a dash.
        e.shareTexts[2] = QStringLiteral("-");
        e.main = float(total);
        e.mainText = twoDecimals(e.main);
        e.verdict = judge(e.main >= cistota);
        break;
    }
    case 12:
    case 13: {
        // Methods 12 and 13 take the middle part's share as the main value, with the first and
        // third parts as impurities. A zero sum gives main 0 and "?" shares.
        const double sum = S1 + S2 + S3;
        e.shareTexts[1] = QStringLiteral("-");
        if (sum == 0.0) {
            e.shareTexts[0] = e.shareTexts[2] = question();
            e.main = 0;
        } else {
            e.shares[0] = percentOf(S1, sum);
            e.shares[2] = percentOf(S3, sum);
            e.main = percentOf(S2, sum);
            e.shareTexts[0] = twoDecimals(e.shares[0]);
            e.shareTexts[2] = twoDecimals(e.shares[2]);
        }
        e.mainText = twoDecimals(e.main);
        e.verdict = judge(e.main >= cistota);
        break;
    }
    default:
        e.mainText = question();
        e.verdict = Verdict::CannotEvaluate;
        return e;
    }

    // A percentage beyond what single precision holds is no result.
    if (!std::isfinite(e.main) || !std::isfinite(e.technecistan)) {
        e.verdict = Verdict::CannotEvaluate;
        e.mainText = question();
        e.technecistanVisible = false;
    }
    return e;
}

// Picks the window kind by method and fills the parts (the rates) and result lines. Repeat is
// offered only live, and the title differs live and stored. The uncertainty text appears only when
// evaluateCounted set a finite expandedU.
ResultView composeResultView(const EvaluationResult &e, const PartRates &r, EvaluationMode mode,
                             const QString &kitName, const QString &methodName)
{
    ResultView v;
    v.method = e.method;
    v.verdict = e.verdict;
    v.repeatEnabled = mode == EvaluationMode::Live;
    const bool live = mode == EvaluationMode::Live;
    const auto rate = [](float x) { return twoDecimals(x); };
    if (std::isfinite(e.expandedU))
        v.uncertainty = twoDecimals(float(e.expandedU));
    v.note = e.note;

    switch (e.method) {
    case 3:
    case 4:
        v.kind = ResultWindowKind::Vysl_67;
        v.title = live ? u("Výsledek měření") : u("Výsledky měření ") + methodName;
        v.parts = {{u("Výsledek měření SPODNÍ části  I :"), rate(r.Spod_1)},
                   {u("Výsledek měření HORNÍ části  I :"), rate(r.Horn_1)},
                   {u("Výsledek měření SPODNÍ části II :"), rate(r.Spod_2)},
                   {u("Výsledek měření HORNÍ části II :"), rate(r.Horn_2)}};
        // The technecistan line is visible only for method 3 and only when both sums were
        // non-zero.
        v.results = {{u("Radiochemická čistota je :"), e.mainText},
                     {u("Technecistan je :"), e.technecistanText,
                      e.technecistanVisible && !e.zeroSum}};
        break;
    case 10:
    case 11:
    case 12:
    case 13: {
        // Method 10 shows lower and upper rates of each part in two columns. Methods 11 to 13 use
        // only lower rates and fill the right column with dashes.
        v.kind = ResultWindowKind::Vysl_10;
        v.title = live ? u("Výsledky měření - ") + kitName : u("Výsledky měření");
        const QString dash = QStringLiteral("-");
        if (e.method == 10) {
            v.leftHeader = u("spodní");
            v.rightHeader = u("horní");
            v.parts = {{u("Část I.:"), rate(r.Spod_1)},
                       {u("Část II.:"), rate(r.Spod_2)},
                       {u("Část III.:"), rate(r.Spod_3)}};
            v.rightColumn = {rate(r.Horn_1), rate(r.Horn_2), rate(r.Horn_3)};
        } else {
            v.leftHeader = e.method == 11 ? u("část") : u("č.");
            v.rightHeader = dash;
            if (e.method == 11)
                v.parts = {{u("SPODNÍ :"), rate(r.Spod_1)},
                           {u("STŘEDNÍ :"), rate(r.Spod_2)},
                           {u("HORNÍ :"), rate(r.Spod_3)}};
            else
                v.parts = {{u("1.ELUÁT :"), rate(r.Spod_1)},
                           {u("2.ELUÁT :"), rate(r.Spod_2)},
                           {e.method == 12 ? u("3.ELUÁT :") : u("ZBYTEK V KOLONĚ :"),
                            rate(r.Spod_3)}};
            v.rightColumn = {dash, dash, dash};
        }
        // RCP comes first, then three share lines. Method 11 shows shares 0 and 1; methods 12 and
        // 13 show shares 0 and 2. A slot a method lacks shows a dash row.
        v.results.push_back({u("RCP :"), e.mainText});
        switch (e.method) {
        case 10:
            v.results.push_back({u("Redukované hydrolyzované technecium :"), e.shareTexts[0]});
            v.results.push_back({u("Volný technicistan :"), e.shareTexts[1]});
            v.results.push_back({u("Ostatní hydrofilní nečistoty :"), e.shareTexts[2]});
            break;
        case 11:
            v.results.push_back({u("Redukované hydrolyzované technecium :"), e.shareTexts[0]});
            v.results.push_back({u("Volný technicistan :"), e.shareTexts[1]});
            v.results.push_back({dash, dash});
            break;
        case 12:
            v.results.push_back({u("Hydrofilní nečistoty :"), e.shareTexts[0]});
            v.results.push_back({dash, dash});
            v.results.push_back({u("Lipofilní nečistoty :"), e.shareTexts[2]});
            break;
        default:
            v.results.push_back({u("Hydrofilní nečistoty :"), e.shareTexts[0]});
            v.results.push_back({dash, dash});
            v.results.push_back({u("Redukované hydrolyzované technecium :"), e.shareTexts[2]});
            break;
        }
        break;
    }
    default: {
        v.kind = ResultWindowKind::Vysl;
        v.title = live ? u("Výsledek měření") : u("Výsledky měření ") + methodName;
        QString first, second;
        switch (e.method) {
        case 7:
            first = u("Výsledek měření SEDIMENT :");
            second = u("Výsledek měření SUPERNATANT :");
            break;
        case 8:
            first = u("Výsledek měření NEVODNÁ část :");
            second = u("Výsledek měření VODNÁ část :");
            break;
        case 9:
            first = u("Výsledek měření FILTR :");
            second = u("Výsledek měření FILTRÁT :");
            break;
        default:
            first = u("Výsledek měření SPODNÍ část :");
            second = u("Výsledek měření HORNÍ část :");
            break;
        }
        // Methods 7, 8 and 9 name their two parts by what is measured; the other two-part methods
        // use lower and upper.
        v.parts = {{first, rate(r.Spod_1)}, {second, rate(r.Horn_1)}};
        // With a zero sum only methods 7 to 9 keep their caption; 1, 2, 5 and 6 show "?"
        // (a stored result shown again keeps the caption of methods 5 and 6).
        QString caption = resultCaption(e.method);
        if (e.zeroSum) {
            const bool keeps =
                e.method >= 7 || (!live && (e.method == 5 || e.method == 6));
            if (!keeps)
                caption = question();
        }
        // The technecistan line shows only for method 5 with a non-zero sum.
        v.results = {{caption, e.mainText},
                     {u("Technecistan :"), e.technecistanText,
                      e.method == 5 && e.technecistanVisible && !e.zeroSum}};
        break;
    }
    }
    return v;
}

// Without raw counts, or when rateUncertainty yields nothing, this is plain evaluateResult.
// Otherwise it evaluates the judged rates, then adds uncertainty. Example: main 90.5, cistota 90,
// U 0.8: |0.5| ≤ 0.8, so the near-limit note is set.
EvaluationResult evaluateCounted(int method, const PartRates &measured, const PassRawData *raw,
                                 float cistota, float necistota, EvaluationMode mode)
{
    const std::optional<RateUncertainty> counted = raw ? rateUncertainty(*raw) : std::nullopt;
    if (!counted)
        return evaluateResult(method, measured, cistota, necistota, mode);
    const NoiseJudgement j = judgeNegativeRates(measured, *counted);
    EvaluationResult e = evaluateResult(method, j.judged, cistota, necistota, mode);
    if (j.backgroundTooHigh) {
        e.verdict = Verdict::CannotEvaluate;
        // Returns before computing the uncertainty; the background note replaces any other note.
        e.note = u("Pozadí je vyšší než měřená část vzorku: změřte pozadí znovu.");
        return e;
    }
    // A result that cannot be evaluated gets neither uncertainty nor note.
    if (e.verdict == Verdict::CannotEvaluate)
        return e;
    const double U = expandedUncertainty(method, slotValues(j.judged), *counted);
    // A non-finite uncertainty leaves the result as evaluated, with no uncertainty shown.
    if (!std::isfinite(U))
        return e;
    e.expandedU = U;
    // The limit the main line is judged against: the impurity's upper limit for method 2,
    // the lower limit of the result otherwise.
    const double limit = method == 2 ? double(necistota) : double(cistota);
    if (std::fabs(double(e.main) - limit) <= U)
        e.note = u("Výsledek je od limitu blíže, než je jeho nejistota.");
    return e;
}

// Third-part rates are optional in a record; an absent one reads as 0, which the two-part methods
// never use.
PartRates ratesOf(const ResultRecord &res)
{
    PartRates r;
    r.Spod_1 = res.spod1;
    r.Horn_1 = res.horn1;
    r.Spod_2 = res.spod2;
    r.Horn_2 = res.horn2;
    r.Spod_3 = res.spod3.value_or(0.0f);
    r.Horn_3 = res.horn3.value_or(0.0f);
    return r;
}

// Returns false and leaves view untouched when planForMethod has no plan for the stored method.
// Otherwise it evaluates in Stored mode, so the live-only rounding of methods 5 and 6 does not
// apply.
bool storedResultView(const ResultRecord &res, const MethodTable &methods, ResultView &view,
                      const PassRawData *raw)
{
    if (!planForMethod(res.metoda))
        return false;
    const PartRates rates = ratesOf(res);
    const EvaluationResult e = evaluateCounted(res.metoda, rates, raw, res.cistota,
                                               res.necistota, EvaluationMode::Stored);
    view = composeResultView(e, rates, EvaluationMode::Stored, res.nazevKitu,
                             methodNameOrUnknown(methods, res.metoda));
    return true;
}

}  // namespace tessaly
