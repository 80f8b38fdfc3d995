/*
 * Formats the main window's clock text, reading the date separator from the system's short date
 * format.
 */
#include "clock.h"

#include <QLocale>

namespace tessaly {

QString dateSeparatorOf(const QString &dateFormat)
{
    // Only non-letters that follow a letter count, so leading punctuation is skipped; "M/d/yy"
    // gives "/" and "dd.MM.yyyy" gives ".". Quotes and spaces are passed over.
    bool inField = false;
    for (const QChar c : dateFormat) {
        if (c.isLetter()) {
            inField = true;
        } else if (inField && c != u'\'' && !c.isSpace()) {
            return QString(c);
        }
    }
    return QStringLiteral("/");
}

QString systemDateSeparator()
{
    return dateSeparatorOf(QLocale::system().dateFormat(QLocale::ShortFormat));
}

QString clockText(const QDateTime &when, const QString &sep)
{
    const QDate d = when.date();
    const QTime t = when.time();
    const auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    // Each field is padded with zeros, so day 5 gives "05" and year 987 gives "0987".
    return two(d.day()) + sep + two(d.month()) + sep + QStringLiteral("%1").arg(d.year(), 4, 10, QLatin1Char('0'))
        + u' ' + two(t.hour()) + u':' + two(t.minute()) + u':' + two(t.second());
}

}  // namespace tessaly
