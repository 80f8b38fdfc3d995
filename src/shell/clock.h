#pragma once
// The main window's clock: "dd/mm/yyyy hh:nn:ss" with "/" replaced by the system's date
// separator.

#include <QDateTime>
#include <QString>

namespace tessaly {

// The separator between day, month and year in a date format such as "dd.MM.yyyy" or
// "M/d/yy": the first character after the first date field that is not a letter. "/" when the
// format has none.
QString dateSeparatorOf(const QString &dateFormat);

// The separator of the system's short date format.
QString systemDateSeparator();

QString clockText(const QDateTime &when, const QString &dateSeparator);

}  // namespace tessaly
