/*
 * Turns the listed results into the bytes of a CSV file and proposes a time-stamped name for it.
 * Each record becomes one line of 17 cells in the header's order. Texts go through field for
 * quoting, numbers go through formatGeneral and the chosen decimal separator, and absent optional
 * values or an invalid date leave an empty cell.
 */
#include "resultexport.h"

#include <QDateTime>
#include <QStringList>

#include "core/numbers.h"
#include "records/database.h"

namespace tessaly {

namespace {

// Quotes a cell only when it holds ";", a quote or a line break, doubling inner quotes: a"b;c
// becomes "a""b;c".
QString field(QString text)
{
    if (text.contains(u';') || text.contains(u'"') || text.contains(u'\n') || text.contains(u'\r')) {
        text.replace(QStringLiteral("\""), QStringLiteral("\"\""));
        return u'"' + text + u'"';
    }
    return text;
}

}  // namespace

QByteArray resultsCsv(const QVector<ResultRecord> &results, const QString &decimalSeparator)
{
    const auto number = [&](float v) { return withDecimalSeparator(formatGeneral(v), decimalSeparator); };
    // Par_1, Par_2, Spod_3 and Horn_3 may be absent; they give an empty cell between two ";"
    // rather than a 0.
    const auto optional = [&](const std::optional<float> &v) { return v ? number(*v) : QString(); };
    QString out;
    out += QStringLiteral("ID;Datum_Mereni;Uzivatel_M;Nazev_Kitu;Metoda;Nuklid;Spod_1;Spod_2;Horn_1;"
                          "Horn_2;Cistota;Necistota;Pozadi;Par_1;Par_2;Spod_3;Horn_3\r\n");
    for (const ResultRecord &r : results) {
        const QStringList cells = {
            QString::number(r.id),
            r.datumMereni.isValid() ? databaseDateText(r.datumMereni) : QString(),
            field(r.uzivatelM),
            field(r.nazevKitu),
            QString::number(r.metoda),
            field(r.nuklid),
            number(r.spod1),
            number(r.spod2),
            number(r.horn1),
            number(r.horn2),
            number(r.cistota),
            number(r.necistota),
            number(r.pozadi),
            optional(r.par1),
            optional(r.par2),
            optional(r.spod3),
            optional(r.horn3),
        };
        out += cells.join(u';') + QStringLiteral("\r\n");
    }
    // The UTF-8 byte-order mark goes before the text; without it a spreadsheet may not read the
    // file as UTF-8.
    return QByteArray("\xEF\xBB\xBF") + out.toUtf8();
}

QString resultsCsvName(const QDateTime &when)
{
    return QStringLiteral("Vysledky_") + when.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")) +
           QStringLiteral(".csv");
}

}  // namespace tessaly
