#pragma once
// Evaluation of a measurement pass: the method's percentages from the part rates, the verdict
// against the kit's limits, and the composed content of the method's result window.
// Pure functions: nothing here shows, stores or changes anything.

#include <QString>
#include <array>
#include <limits>

#include "core/rawdata.h"
#include "core/resultwindows.h"
#include "core/station.h"

namespace tessaly {

// A live evaluation judges methods 3 to 6 by the values as the window shows them (two
// decimals); a stored result shown again judges methods 5 and 6 by the unrounded values.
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
    // The line under the verdict (background higher than a part, result near its limit).
    QString note;
    Verdict verdict = Verdict::CannotEvaluate;
};

// A value as the window shows it: formatted with two decimals and read back.
float asShown(float value);

// The method's percentages and verdict. Methods outside 1 to 13 give CannotEvaluate.
EvaluationResult evaluateResult(int method, const PartRates &rates, float cistota,
                                float necistota, EvaluationMode mode = EvaluationMode::Live);

// A pass judged with the counting statistics of its counts (`raw`; without it as
// evaluateResult): a part whose net rate lies more than 3 u(r) below zero makes the pass
// CannotEvaluate with a note that the background is to be measured again; a negative rate
// within 3 u(r) counts as 0 in the percentages; the main result gets its expanded uncertainty
// and a note where the judged limit lies within it.
EvaluationResult evaluateCounted(int method, const PartRates &measured, const PassRawData *raw,
                                 float cistota, float necistota,
                                 EvaluationMode mode = EvaluationMode::Live);

// The window content of an evaluated pass. `kitName` is the kit name as the measuring panel
// shows it (title of Vysl_10 in a live evaluation); `methodName` names the method in the title
// of Vysl and Vysl_67 when a stored result is shown again.
ResultView composeResultView(const EvaluationResult &eval, const PartRates &rates,
                             EvaluationMode mode, const QString &kitName,
                             const QString &methodName);

// Rates of a stored row (NULL columns read as 0).
PartRates ratesOf(const ResultRecord &result);

// The window content of a stored row shown again ("Opakovat měření" disabled).
// False for a method without a window.
bool storedResultView(const ResultRecord &result, const MethodTable &methods, ResultView &view,
                      const PassRawData *raw = nullptr);

}  // namespace tessaly
