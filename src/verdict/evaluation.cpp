/*
 * Judges one pass of a purity test and turns the judgement into a stored record and the contents
 * of a window. evaluateResult computes the method's percentages from the rates and compares them
 * with the limits cistota and necistota. judgePass first applies the counting rules to the raw
 * counts and passes the judged rates to evaluateResult. It then adds the expanded uncertainty and
 * the reasons a pass cannot be evaluated. releasedVerdict and evaluationOf convert between
 * EvaluationResult and ReleasedVerdict, and fillTexts rebuilds the display strings.
 * composeResultView picks one of three window layouts by method.
 */
#include "evaluation.h"

#include <cmath>

#include "core/numbers.h"
#include "verdict/uncertainty.h"

namespace tessaly {

namespace {

// Reads the literal as UTF-8, so the Czech captions keep their diacritics.
QString u(const char *s)
{
    return QString::fromUtf8(s);
}

const QString &question()
{
    static const QString q = QStringLiteral("?");
    return q;
}

// Uses the same formatting that asShown reads back, so a printed value and a judged value agree.
QString twoDecimals(float v)
{
    return format0_00(double(v));
}

// Caption of the result line of the two-part methods.
QString resultCaption(int method)
{
    // Methods 2, 7 and 9 have their own captions; every other method, including 1, 5, 6 and 8,
    // falls through to the default.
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

// The result lines of methods 10 to 13 that show "-" (no value).
bool dashLine(int method, int line)
{
    return (method == 11 && line == 2) || ((method == 12 || method == 13) && line == 1);
}

// Fills the texts of an evaluation from its values.
void fillTexts(EvaluationResult &e)
{
    // "?" appears only when the pass cannot be evaluated and has no usable value. A pass refused
    // for counting reasons still shows its value with two decimals.
    e.mainText = e.verdict == Verdict::CannotEvaluate
                         && (e.zeroSum || e.rule == VerdictRule::NoResult || !std::isfinite(e.main))
                     ? question()
                     : twoDecimals(e.main);
    e.technecistanText = twoDecimals(e.technecistan);
    // shareTexts are filled only for methods 10 to 13 and stay empty for the others; a share that
    // is not finite shows "?".
    if (e.method >= 10 && e.method <= 13) {
        for (int k = 0; k < 3; ++k) {
            const std::size_t i = std::size_t(k);
            e.shareTexts[i] = dashLine(e.method, k) ? QStringLiteral("-")
                              : std::isfinite(e.shares[i]) ? twoDecimals(e.shares[i])
                                                           : question();
        }
    }
}

// Notes set by judgePass: the first two go with CannotEvaluate, the third sits beside a Pass or
// Fail.
const char *const kBackgroundHigher = "Pozadí je vyšší než měřená část vzorku: změřte pozadí znovu.";
const char *const kSampleTooWeak = "Aktivita vzorku je příliš nízká: vzorek nelze vyhodnotit.";
const char *const kNearLimit = "Výsledek je od limitu blíže, než je jeho nejistota.";

}  // namespace

// The comparison in evaluateResult then sees the number the window prints, so a value printed
// equal to its limit passes.
float asShown(float value)
{
    return parseDecimal(format0_00(double(value)));
}

EvaluationResult evaluateResult(int method, const PartRates &r, float cistota, float necistota)
{
    EvaluationResult e;
    e.method = method;
    const MethodValues v = methodValues(method, slotValues(r));
    e.zeroSum = v.zeroSum;
    // An unknown method gives NoResult and a zero sum gives ZeroSum. Both return with main still
    // 0, which fillTexts turns into "?".
    if (method < 1 || method > 13 || v.zeroSum) {
        e.verdict = Verdict::CannotEvaluate;
        e.rule = method < 1 || method > 13 ? VerdictRule::NoResult : VerdictRule::ZeroSum;
        fillTexts(e);
        return e;
    }
    e.main = float(v.main);
    // A Technecistan value the method leaves non-finite is stored as 0. The check below therefore
    // catches only a finite double too large for a float.
    e.technecistan = std::isfinite(v.technecistan) ? float(v.technecistan) : 0.0f;
    e.technecistanVisible = method == 3 || method == 5;
    // A non-finite share is 0 on a dash line and kNone otherwise.
    for (int k = 0; k < 3; ++k)
        e.shares[std::size_t(k)] = std::isfinite(v.shares[std::size_t(k)])
                                       ? float(v.shares[std::size_t(k)])
                                       : (dashLine(method, k) ? 0.0f : ReleasedVerdict::kNone);
    // A percentage beyond what single precision holds is no result.
    if (!std::isfinite(e.main) || !std::isfinite(e.technecistan)) {
        e.verdict = Verdict::CannotEvaluate;
        e.rule = VerdictRule::NoResult;
        e.technecistanVisible = false;
        fillTexts(e);
        return e;
    }
    // Methods 3 to 6 are judged by the values as the window shows them (two decimals).
    const bool rounded = method >= 3 && method <= 6;
    e.rule = rounded ? VerdictRule::RoundedAgainstLimit : VerdictRule::ValueAgainstLimit;
    const float main = rounded ? asShown(e.main) : e.main;
    const float t = rounded ? asShown(e.technecistan) : e.technecistan;
    // The limits are written as negated comparisons, so equality passes and a NaN limit counts as
    // missed. For example, necistota 5 with main 5 is not missed.
    if (method == 2) {
        e.mainMissed = !(necistota >= main);  // an impurity against its upper limit
    } else {
        e.mainMissed = !(main >= cistota);
        if (method == 3 || method == 5)
            e.technecistanMissed = !(necistota >= t);
    }
    // Missing either limit fails the sample.
    e.verdict = e.mainMissed || e.technecistanMissed ? Verdict::Fail : Verdict::Pass;
    fillTexts(e);
    return e;
}

EvaluationResult judgePass(int method, const PartRates &measured, const PassRawData *raw,
                           float background, float cistota, float necistota)
{
    // Counts are used only when raw data is given and rateUncertainty returns a value for the
    // background.
    const std::optional<RateUncertainty> counted =
        raw ? rateUncertainty(*raw, double(background)) : std::nullopt;
    // Without counts, the verdict comes from the rates as computed, with no uncertainty and no
    // note.
    if (!counted)
        return evaluateResult(method, measured, cistota, necistota);
    // The judged rates from judgeNegativeRates, not the measured ones, go into the formulas.
    const NoiseJudgement j = judgeNegativeRates(measured, *counted);
    EvaluationResult e = evaluateResult(method, j.judged, cistota, necistota);
    if (method < 1 || method > 13)
        return e;
    // The value shown carries its uncertainty whatever the verdict.
    if (!e.zeroSum) {
        const SlotValues judged = slotValues(j.judged);
        const double first = expandedUncertainty(method, judged, *counted);
        const double simulated = simulatedUncertainty(method, judged, *counted, *raw);
        // The larger of the two is taken when both are finite, otherwise the first-order value.
        // For example, first 0.8 and simulated 1.1 give U = 1.1. A NaN first leaves expandedU NaN.
        const double U = std::isfinite(simulated) && std::isfinite(first)
                             ? std::max(first, simulated)
                             : first;
        if (std::isfinite(U))
            e.expandedU = U;
    }
    // Clears the missed flags so that no limit miss is reported without a verdict; main and
    // expandedU stay, so the value and its uncertainty still show.
    auto cannot = [&](VerdictRule rule, const char *why) {
        e.verdict = Verdict::CannotEvaluate;
        e.rule = rule;
        e.mainMissed = e.technecistanMissed = false;
        e.note = u(why);
        return e;
    };
    // The background check comes before the detection limit, so only the first reason that applies
    // becomes the note.
    if (j.backgroundTooHigh)
        return cannot(VerdictRule::PartBelowBackground, kBackgroundHigher);
    if (!sampleAboveBackground(method, *counted))
        return cannot(VerdictRule::SampleNotAboveBackground, kSampleTooWeak);
    // A pass that evaluateResult could not judge, or one without a finite uncertainty, gets no
    // note about being near its limit.
    if (e.verdict == Verdict::CannotEvaluate || !std::isfinite(e.expandedU))
        return e;
    // The limit the main line is judged against: the impurity's upper limit for method 2,
    // the lower limit of the result otherwise.
    const double limit = method == 2 ? double(necistota) : double(cistota);
    // For example, main 94.6, limit 95 and U 0.5 give |−0.4| ≤ 0.5, so the note is added and the
    // verdict stays as judged.
    if (std::fabs(double(e.main) - limit) <= e.expandedU)
        e.note = u(kNearLimit);
    return e;
}

ReleasedVerdict releasedVerdict(const EvaluationResult &e)
{
    ReleasedVerdict v;
    v.verdict = e.verdict;
    v.rule = e.rule;
    // With a zero sum or NoResult no value is stored, so a reload shows "?" instead of 0.
    const bool valued = !e.zeroSum && e.rule != VerdictRule::NoResult;
    v.value = valued ? e.main : ReleasedVerdict::kNone;
    // Technecistan is stored only where the window showed it.
    v.technecistan = valued && e.technecistanVisible ? e.technecistan : ReleasedVerdict::kNone;
    for (int k = 0; k < 3; ++k)
        v.shares[std::size_t(k)] = e.method >= 10 && e.method <= 13 && valued
                                           && !dashLine(e.method, k)
                                       ? e.shares[std::size_t(k)]
                                       : ReleasedVerdict::kNone;
    v.expandedU = e.expandedU;
    v.valueMissed = e.mainMissed;
    v.technecistanMissed = e.technecistanMissed;
    v.reason = e.note;
    v.judgedLater = e.judgedLater;
    return v;
}

EvaluationResult evaluationOf(int method, const ReleasedVerdict &v)
{
    EvaluationResult e;
    e.method = method;
    e.verdict = v.verdict;
    e.rule = v.rule;
    // ZeroSum is set only by evaluateResult on a zero sum, so the flag can be rebuilt from the
    // rule.
    e.zeroSum = v.rule == VerdictRule::ZeroSum;
    // Non-finite stored values become 0 so that the fields hold numbers; the main text is replaced
    // below.
    e.main = std::isfinite(v.value) ? v.value : 0.0f;
    e.technecistanVisible = (method == 3 || method == 5) && std::isfinite(v.technecistan);
    e.technecistan = std::isfinite(v.technecistan) ? v.technecistan : 0.0f;
    for (int k = 0; k < 3; ++k)
        e.shares[std::size_t(k)] = dashLine(method, k) ? 0.0f : v.shares[std::size_t(k)];
    e.expandedU = v.expandedU;
    e.note = v.reason;
    e.mainMissed = v.valueMissed;
    e.technecistanMissed = v.technecistanMissed;
    e.judgedLater = v.judgedLater;
    fillTexts(e);
    // This runs after fillTexts, which would otherwise print 0 for a value that was replaced
    // above.
    if (!std::isfinite(v.value))
        e.mainText = question();
    // A pass that could not be judged still shows its value where it has one (a part far below
    // the background, a sample below its detection limit), but never a verdict on it.
    return e;
}

ReleasedVerdict judgeStoredResult(const ResultRecord &r, const PassRawData *raw)
{
    // Judged with the stored background and limits, exactly as a live pass would be.
    EvaluationResult e = judgePass(r.metoda, ratesOf(r), raw, r.pozadi, r.cistota, r.necistota);
    e.judgedLater = true;
    return releasedVerdict(e);
}

ResultView composeResultView(const EvaluationResult &e, const PartRates &r, EvaluationMode mode,
                             const QString &kitName, const QString &methodName)
{
    ResultView v;
    v.method = e.method;
    v.verdict = e.verdict;
    // Only a live evaluation enables repeating the measurement.
    v.repeatEnabled = mode == EvaluationMode::Live;
    const bool live = mode == EvaluationMode::Live;
    const auto rate = [](float x) { return twoDecimals(x); };
    // The uncertainty line appears only where a finite U was found.
    if (std::isfinite(e.expandedU))
        v.uncertainty = uncertaintyText(e.expandedU);
    v.note = e.note;

    switch (e.method) {
    // Methods 3 and 4 show four part lines. The Technecistan line is visible only for a value that
    // was shown and a nonzero sum.
    case 3:
    case 4:
        v.kind = ResultWindowKind::Vysl_67;
        v.title = live ? u("Výsledek měření") : u("Výsledky měření ") + methodName;
        v.parts = {{u("Výsledek měření SPODNÍ části  I :"), rate(r.Spod_1)},
                   {u("Výsledek měření HORNÍ části  I :"), rate(r.Horn_1)},
                   {u("Výsledek měření SPODNÍ části II :"), rate(r.Spod_2)},
                   {u("Výsledek měření HORNÍ části II :"), rate(r.Horn_2)}};
        v.results = {{u("Radiochemická čistota je :"), e.mainText},
                     {u("Technecistan je :"), e.technecistanText,
                      e.technecistanVisible && !e.zeroSum}};
        break;
    // Methods 10 to 13 show three rows. Only method 10 fills the right column with upper rates;
    // the others show the lower rates and dashes.
    case 10:
    case 11:
    case 12:
    case 13: {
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
        // The RCP line comes first, then three share lines, with the dash line placed per method.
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
    // Methods 1, 2 and 5 to 9, and any other number, show two part lines.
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
        v.parts = {{first, rate(r.Spod_1)}, {second, rate(r.Horn_1)}};
        // With a zero sum only methods 7 to 9 keep their caption; 1, 2, 5 and 6 show "?"
        // (a stored result shown again keeps the caption of methods 5 and 6).
        QString caption = resultCaption(e.method);
        // For example, method 5 with a zero sum shows "?" live but keeps its caption when stored,
        // and method 8 always keeps its caption.
        if (e.zeroSum) {
            const bool keeps =
                e.method >= 7 || (!live && (e.method == 5 || e.method == 6));
            if (!keeps)
                caption = question();
        }
        // Only method 5 reaches this Technecistan line as visible, because method 3 uses the
        // layout above.
        v.results = {{caption, e.mainText},
                     {u("Technecistan :"), e.technecistanText,
                      e.method == 5 && e.technecistanVisible && !e.zeroSum}};
        break;
    }
    }
    return v;
}

PartRates ratesOf(const ResultRecord &res)
{
    PartRates r;
    r.Spod_1 = res.spod1;
    r.Horn_1 = res.horn1;
    r.Spod_2 = res.spod2;
    r.Horn_2 = res.horn2;
    // The third parts are optional columns; when absent they read as 0.
    r.Spod_3 = res.spod3.value_or(0.0f);
    r.Horn_3 = res.horn3.value_or(0.0f);
    return r;
}

}  // namespace tessaly
