#pragma once
// The one judgement of a purity test: the methods' formulas, the counting rules, the
// uncertainty and the verdict. A measured pass is judged here once (judgePass); what is released
// is stored with the result (ReleasedVerdict) and every window, paper and export shows that
// record (evaluationOf, composeResultView). A result stored before verdicts were kept is judged
// once by the same rule (judgeStoredResult).
// Pure functions: nothing here shows, stores or changes anything.

#include <QString>
#include <array>
#include <limits>

#include "core/rawdata.h"
#include "core/releasedverdict.h"
#include "core/resultwindows.h"
#include "core/station.h"
#include "verdict/formulas.h"

namespace tessaly {

// A window showing a freshly measured pass, or a stored result shown again (its title, its
// captions in the zero case and "Opakovat měření" differ; the verdict does not).
enum class EvaluationMode { Live, Stored };

struct EvaluationResult {
    int method = 0;
    // The judged percentage: P or E of the two-part methods, RCP of methods 3, 4 and 10 to 13.
    float main = 0;
    QString mainText;
    // T of methods 3 and 5 (the Technecistan line).
    float technecistan = 0;
    QString technecistanText;
    bool technecistanVisible = false;
    // The named result lines of methods 10 to 13: 10 a, b, c; 11 a, b, -; 12 h, -, l;
    // 13 h, -, the rest in the column. "-" lines hold 0.
    std::array<float, 3> shares{};
    std::array<QString, 3> shareTexts;
    // Methods 1 to 9: the sum of rates the percentage divides by was exactly 0.
    bool zeroSum = false;
    // Expanded uncertainty (k = 2) of `main` from the pass's counts; NaN where not known.
    double expandedU = std::numeric_limits<double>::quiet_NaN();
    // The line under the verdict (why it cannot be evaluated, or a result near its limit).
    QString note;
    Verdict verdict = Verdict::CannotEvaluate;
    VerdictRule rule = VerdictRule::NoResult;
    bool mainMissed = false;          // a failing sample missed the main value's limit
    bool technecistanMissed = false;  // ... Technecistan's
    bool judgedLater = false;         // a stored result without its released verdict
};

// A value as the window shows it: formatted with two decimals and read back.
float asShown(float value);

// The method's percentages and verdict from the rates alone, as the result window judges them
// (methods 3 to 6 by the values as shown, every other method by the computed value; equality
// passes). Methods outside 1 to 13 give CannotEvaluate.
EvaluationResult evaluateResult(int method, const PartRates &rates, float cistota,
                                float necistota);

// A measured pass judged with its counts (`raw`): the counting rules, then the formulas.
// - a part whose net rate lies more than 3 u(r) below zero: CannotEvaluate (the background is
//   to be measured again); a negative rate within 3 u(r) counts as 0;
// - the sample not above its background: each portion the method divides by (the two parts of a
//   strip; the three parts of methods 11 to 13) must reach its detection limit
//   L_D = 2.71 + 3.29 sigma_0 net counts (Currie, alpha = beta = 5 %), sigma_0 the spread of its
//   net counts were it background alone; below it: CannotEvaluate;
// - the judged value with its expanded uncertainty (k = 2): the larger of the first-order one
//   and the interval of passes simulated from the measured rates, which holds its coverage at
//   low counts; a note where the limit lies within it.
// Without counts (a result stored before they were kept) the rates are judged as computed.
// `background` is the pass's background rate B: the counts of a pass without background
// repetitions are judged against it only where it is 0 (nothing subtracted).
EvaluationResult judgePass(int method, const PartRates &measured, const PassRawData *raw,
                           float background, float cistota, float necistota);

// The record that is stored with the result, and back.
ReleasedVerdict releasedVerdict(const EvaluationResult &e);
EvaluationResult evaluationOf(int method, const ReleasedVerdict &v);

// A stored result without its released verdict, judged once by the result window's rule from
// its stored rates, limits and (where kept) counts; `judgedLater` set.
ReleasedVerdict judgeStoredResult(const ResultRecord &result, const PassRawData *raw);

// The window content of an evaluated pass. `kitName` is the kit name as the measuring panel
// shows it (title of Vysl_10 in a live evaluation); `methodName` names the method in the title
// of Vysl and Vysl_67 when a stored result is shown again.
ResultView composeResultView(const EvaluationResult &eval, const PartRates &rates,
                             EvaluationMode mode, const QString &kitName,
                             const QString &methodName);

// Rates of a stored row (NULL columns read as 0).
PartRates ratesOf(const ResultRecord &result);

}  // namespace tessaly
