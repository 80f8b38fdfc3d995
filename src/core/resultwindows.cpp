/*
 * Gives the Czech text and colours of the verdict line, and the name of each of the three result
 * window kinds.
 */
#include "resultwindows.h"

namespace tessaly {

QString verdictText(Verdict v)
{
    switch (v) {
    case Verdict::Pass:
        return QStringLiteral("Vzorek VYHOVUJE !");
    case Verdict::Fail:
        return QStringLiteral("Vzorek NEVYHOVUJE !");
    case Verdict::CannotEvaluate:
        break;
    }
    return QStringLiteral("Vzorek NELZE VYHODNOTIT !");
}

QColor verdictBackground(Verdict v)
{
    // Only Fail changes colour: Pass and CannotEvaluate both get the green background and black
    // text.
    return v == Verdict::Fail ? QColor(255, 0, 0) : QColor(0, 255, 0);
}

QColor verdictForeground(Verdict v)
{
    return v == Verdict::Fail ? QColor(255, 255, 0) : QColor(0, 0, 0);
}

QString resultWindowName(ResultWindowKind kind)
{
    switch (kind) {
    case ResultWindowKind::Vysl:
        return QStringLiteral("Vysl");
    case ResultWindowKind::Vysl_67:
        return QStringLiteral("Vysl_67");
    case ResultWindowKind::Vysl_10:
        break;
    }
    // Reached for Vysl_10 and for any value outside the enum.
    return QStringLiteral("Vysl_10");
}

}  // namespace tessaly
