/*
 * Converts verdicts and their deciding rules to and from stored keys and Czech texts, and formats
 * an expanded uncertainty. kRules is the one table that all three rule lookups walk linearly.
 */
#include "releasedverdict.h"

#include <algorithm>
#include <cmath>

#include "core/numbers.h"

namespace tessaly {

namespace {

struct RuleName {
    VerdictRule rule;
    const char *key;
    const char *text;
};

// Each rule appears once here; keys must stay distinct, because verdictRuleFromKey returns the
// first match.
const RuleName kRules[] = {
    {VerdictRule::ValueAgainstLimit, "value-limit", "vypočtená hodnota proti limitu"},
    {VerdictRule::RoundedAgainstLimit, "rounded-limit",
     "hodnota zaokrouhlená na dvě desetinná místa proti limitu"},
    {VerdictRule::ZeroSum, "zero-sum", "nulový součet četností: hodnotu nelze určit"},
    {VerdictRule::PartBelowBackground, "part-below-background",
     "část vzorku více než 3 u(r) pod pozadím"},
    {VerdictRule::SampleNotAboveBackground, "sample-not-above-background",
     "čisté impulzy vzorku pod mezí detekce (vzorek není nad pozadím)"},
    {VerdictRule::NoResult, "no-result", "bez výsledku"},
};

}  // namespace

QString verdictWord(Verdict v)
{
    switch (v) {
    case Verdict::Pass: return QStringLiteral("VYHOVUJE");
    case Verdict::Fail: return QStringLiteral("NEVYHOVUJE");
    case Verdict::CannotEvaluate: break;
    }
    // Reached for CannotEvaluate and for any value outside the enum.
    return QStringLiteral("NELZE");
}

Verdict verdictFromWord(const QString &word)
{
    if (word == QLatin1String("VYHOVUJE"))
        return Verdict::Pass;
    if (word == QLatin1String("NEVYHOVUJE"))
        return Verdict::Fail;
    return Verdict::CannotEvaluate;
}

QString verdictRuleKey(VerdictRule rule)
{
    for (const RuleName &r : kRules)
        if (r.rule == rule)
            return QLatin1String(r.key);
    return QStringLiteral("no-result");
}

VerdictRule verdictRuleFromKey(const QString &key)
{
    for (const RuleName &r : kRules)
        if (key == QLatin1String(r.key))
            return r.rule;
    // An unknown or empty key reads back as NoResult, the rule whose key is also the fallback of
    // verdictRuleKey.
    return VerdictRule::NoResult;
}

QString verdictRuleText(VerdictRule rule)
{
    for (const RuleName &r : kRules)
        if (r.rule == rule)
            return QString::fromUtf8(r.text);
    return {};
}

QString uncertaintyText(double expandedU)
{
    // Rounded up to the next hundredth (an uncertainty is never stated smaller than it is);
    // the small allowance keeps a figure that is already a whole hundredth where it is.
    const double up = std::ceil(expandedU * 100.0 - 1e-6) / 100.0;
    // A zero or negative input gives 0.01 through this floor.
    return format0_00(std::max(up, 0.01));
}

}  // namespace tessaly
