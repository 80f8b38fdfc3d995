/*
 * Turns script text into a list of entries, each with an optional label and a list of nuclide
 * rates, and expands repeat counts into copies of the entry. Parsing stops at the first bad item
 * and returns its description. demoScript supplies a ready-made text in this syntax.
 */
#include "script.h"

#include <QRegularExpression>
#include <QStringList>

namespace mcasim {

bool parseScript(const QString &text, std::vector<ScriptEntry> &entries, QString *error)
{
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    std::vector<ScriptEntry> out;
    QString cleaned;
    // Each line loses its "#" comment and gains a ";", so new lines and ";" both end entries at
    // the next split.
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const int hash = line.indexOf(QLatin1Char('#'));
        cleaned += (hash >= 0 ? line.left(hash) : line) + QLatin1Char(';');
    }
    static const QRegularExpression entrySep(QStringLiteral("[;\\r]"));
    for (QString entry : cleaned.split(entrySep)) {
        entry = entry.trimmed();
        if (entry.isEmpty())
            continue;
        ScriptEntry e;
        int count = 1;
        QString body = entry;
        // With a colon, the text before it is the label with an optional "*count". Without a
        // colon, an entry holding "=" is all sources, and one without "=" is a bare label.
        const int colon = entry.indexOf(QLatin1Char(':'));
        if (colon >= 0) {
            QString label = entry.left(colon).trimmed();
            body = entry.mid(colon + 1);
            const int star = label.indexOf(QLatin1Char('*'));
            if (star >= 0) {
                bool ok = false;
                count = label.mid(star + 1).trimmed().toInt(&ok);
                // The count must be an integer from 1 to 1000; "bg*3" gives 3, so the entry is
                // pushed three times below.
                if (!ok || count < 1 || count > 1000)
                    return fail(QStringLiteral("bad repeat count in \"%1\"").arg(entry));
                label = label.left(star).trimmed();
            }
            e.label = label;
        } else if (!entry.contains(QLatin1Char('='))) {
            e.label = entry;   // a bare label: natural background only
            body.clear();
        }
        static const QRegularExpression sourceSep(QStringLiteral("[,+]"));
        // Sources are split at "," or "+", so "Tc-99m=900+I-131=5" gives two sources.
        for (QString item : body.split(sourceSep)) {
            item = item.trimmed();
            if (item.isEmpty())
                continue;
            const int eq = item.indexOf(QLatin1Char('='));
            if (eq < 0)
                return fail(QStringLiteral("\"%1\" is not nuclide=rate").arg(item));
            const QString name = item.left(eq).trimmed();
            const Nuclide *n = findNuclide(name);
            if (!n)
                return fail(QStringLiteral("unknown nuclide \"%1\" (mca-sim --nuclides lists them)").arg(name));
            bool ok = false;
            const double rate = item.mid(eq + 1).trimmed().toDouble(&ok);
            if (!ok || rate < 0 || rate > 1e7)
                return fail(QStringLiteral("bad rate in \"%1\" (counts per second, 0 to 10000000)").arg(item));
            e.sources.push_back({n, rate});
        }
        for (int i = 0; i < count; ++i)
            out.push_back(e);
    }
    // An empty or comment-only script still yields one entry, labelled "natural", with no sources.
    if (out.empty())
        out.push_back(ScriptEntry{QStringLiteral("natural"), {}});
    // The caller's list is written only on success; on any failure it keeps its old entries.
    entries = std::move(out);
    return true;
}

QString demoScript()
{
    // The station's background dialog opens with three repetitions.
    return QStringLiteral("bg*3:Tc-99m=1.5; s1:Tc-99m=1900; s2:Tc-99m=95");
}

} // namespace mcasim
