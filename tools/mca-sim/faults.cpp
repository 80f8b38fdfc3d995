/*
 * Maps fault names to Fault values and parses and keeps fault specifications. parseFault splits
 * NAME[:PARAM][*COUNT] into a Fault and a FaultState. FaultSet keeps one state per fault in an
 * ordered map, so describe lists the faults in enum order. take counts a counted fault down and
 * drops it after its last use.
 */
#include "faults.h"

#include <QStringList>

namespace mcasim {

namespace {
const std::pair<Fault, const char *> kNames[] = {
    {Fault::Silence, "silence"},     {Fault::Garbage, "garbage"},   {Fault::Noise, "noise"},
    {Fault::Pieces, "pieces"},       {Fault::LateCr, "late-cr"},    {Fault::WrongAddress, "wrong-address"},
    {Fault::Busy, "busy"},           {Fault::Error, "error"},       {Fault::CalFlag1, "cal-flag-1"},
    {Fault::CalFlag2, "cal-flag-2"}, {Fault::Vanish, "vanish"},
};
} // namespace

QString faultName(Fault f)
{
    // An enum value missing from kNames gives "?".
    for (const auto &[fault, name] : kNames)
        if (fault == f)
            return QString::fromLatin1(name);
    return QStringLiteral("?");
}

std::optional<Fault> faultFromName(const QString &name)
{
    // The match ignores case, so "SILENCE" and "Silence" both give Fault::Silence.
    for (const auto &[fault, n] : kNames)
        if (name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0)
            return fault;
    return std::nullopt;
}

int defaultFaultParam(Fault f)
{
    switch (f) {
    case Fault::Pieces: return 200;
    case Fault::LateCr: return 4000;
    default: return 0;
    }
}

bool parseFault(const QString &text, Fault &fault, FaultState &state, QString *error)
{
    QString t = text.trimmed();
    state = FaultState{};
    // The count is cut off first, then name and parameter are read from what is left:
    // "pieces:300*2" gives Pieces, param 300, remaining 2. "*0" or "*x" is refused.
    const int star = t.indexOf(QLatin1Char('*'));
    if (star >= 0) {
        bool ok = false;
        state.remaining = t.mid(star + 1).toInt(&ok);
        if (!ok || state.remaining < 1) {
            if (error)
                *error = QStringLiteral("bad count in fault \"%1\"").arg(text);
            return false;
        }
        t = t.left(star);
    }
    const int colon = t.indexOf(QLatin1Char(':'));
    const auto f = faultFromName(colon >= 0 ? t.left(colon) : t);
    if (!f) {
        if (error)
            *error = QStringLiteral("unknown fault \"%1\" (mca-sim --help lists them)").arg(text);
        return false;
    }
    // fault is written only once the name is known; on a false return state may be partly filled.
    fault = *f;
    state.param = defaultFaultParam(fault);
    if (colon >= 0) {
        bool ok = false;
        state.param = t.mid(colon + 1).toInt(&ok);
        // With no colon the default holds ("late-cr" gives 4000); a given parameter must lie in
        // 0..600000.
        if (!ok || state.param < 0 || state.param > 600000) {
            if (error)
                *error = QStringLiteral("bad parameter in fault \"%1\"").arg(text);
            return false;
        }
    }
    return true;
}

int FaultSet::param(Fault f) const
{
    const auto it = faults_.find(f);
    return it == faults_.end() ? 0 : it->second.param;
}

bool FaultSet::take(Fault f)
{
    const auto it = faults_.find(f);
    if (it == faults_.end())
        return false;
    // A remaining of -1 never counts down. With *2, the first take returns true and leaves 1, the
    // second returns true and erases the entry, and a third returns false.
    if (it->second.remaining > 0 && --it->second.remaining == 0)
        faults_.erase(it);
    return true;
}

QString FaultSet::describe() const
{
    QStringList parts;
    for (const auto &[f, s] : faults_) {
        QString p = faultName(f);
        // The parameter is shown only when it differs from the default, but vanish always shows
        // its N: "pieces", "pieces:300", "vanish:0".
        if (s.param != defaultFaultParam(f) || f == Fault::Vanish)
            p += QLatin1Char(':') + QString::number(s.param);
        if (s.remaining > 0)
            p += QLatin1Char('*') + QString::number(s.remaining);
        parts << p;
    }
    return parts.isEmpty() ? QStringLiteral("none") : parts.join(QStringLiteral(", "));
}

} // namespace mcasim
