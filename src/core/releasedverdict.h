#pragma once
// The verdict of a purity test as it was released: judged once, when the pass was measured, and
// stored with the result (table Result_Verdict beside table Result, in the same transaction).
// Every window, paper and export shows this record; none of them judges again. A result stored
// before verdicts were kept is judged once from its stored row by the result window's rule
// (`judgedLater`), and the paper says so.

#include <QString>
#include <array>
#include <limits>

namespace tessaly {

enum class Verdict { Pass, Fail, CannotEvaluate };

// What decided a verdict.
enum class VerdictRule {
    ValueAgainstLimit,         // the computed value against the kit's limit
    RoundedAgainstLimit,       // the value as the window shows it (two decimals) against the limit
    ZeroSum,                   // a sum of rates the method divides by is 0
    PartBelowBackground,       // a part more than 3 u(r) below zero: the background was higher
    SampleNotAboveBackground,  // the sample's net counts below its detection limit
    NoResult,                  // no method, or a value beyond single precision
};

struct ReleasedVerdict {
    static constexpr float kNone = std::numeric_limits<float>::quiet_NaN();

    Verdict verdict = Verdict::CannotEvaluate;
    VerdictRule rule = VerdictRule::NoResult;
    // The judged value (P or E of the two-part methods, RCP otherwise) as computed; NaN: "?".
    float value = kNone;
    // Technecistan of methods 3 and 5 (judged against Necistota); NaN where none.
    float technecistan = kNone;
    // The named result lines of methods 10 to 13 (10: a, b, c; 11: a, b; 12: h, l in lines 1
    // and 3; 13: h and the rest in the column in lines 1 and 3); NaN: "?" or no line.
    std::array<float, 3> shares{kNone, kNone, kNone};
    // Expanded uncertainty (k = 2) of `value`; NaN where the counts are not known.
    double expandedU = std::numeric_limits<double>::quiet_NaN();
    // Which limit a failing sample missed: the value's, Technecistan's.
    bool valueMissed = false;
    bool technecistanMissed = false;
    // The line shown under the verdict (why it cannot be evaluated, or that the result lies
    // within its uncertainty of the limit); empty: none.
    QString reason;
    // Not stored with the result: judged from the stored row afterwards.
    bool judgedLater = false;
};

// "VYHOVUJE", "NEVYHOVUJE", "NELZE": the verdict in one word (report, export).
QString verdictWord(Verdict v);
// The stored key of a rule ("rounded-limit" ...) and back; an unknown key gives NoResult.
QString verdictRuleKey(VerdictRule rule);
VerdictRule verdictRuleFromKey(const QString &key);
// The rule in a Czech sentence for the paper.
QString verdictRuleText(VerdictRule rule);
// The verdict's word from the stored text; CannotEvaluate for anything else.
Verdict verdictFromWord(const QString &word);

// An expanded uncertainty as shown: two decimals, rounded up, so that a measured result never
// shows "± 0.00" (uses the system's decimal separator when `localized`).
QString uncertaintyText(double expandedU);

}  // namespace tessaly
