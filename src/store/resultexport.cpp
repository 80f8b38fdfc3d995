/*
 * Streams result rows into CSV text. writeResultsCsv writes the mark and the header, then
 * repeatedly pulls a chunk from the row source, attaches released verdicts and optional review
 * states, formats the chunk with csvLines and writes it as UTF-8. csvLines builds one
 * semicolon-joined line per result, with field() quoting free text and the number helpers applying
 * the chosen decimal separator. The verdict and review vectors must line up index for index with
 * the rows.
 */
#include "resultexport.h"

#include <QDateTime>
#include <QIODevice>
#include <QStringList>
#include <algorithm>
#include <cmath>

#include "core/numbers.h"
#include "store/database.h"
#include "verdict/evaluation.h"

namespace tessaly {

namespace {

QString field(QString text)
{
    // Text is quoted only when needed, with inner quotes doubled: a;"b becomes "a;""b".
    if (text.contains(u';') || text.contains(u'"') || text.contains(u'\n') || text.contains(u'\r')) {
        text.replace(QStringLiteral("\""), QStringLiteral("\"\""));
        return u'"' + text + u'"';
    }
    return text;
}

// The lines of `results`, each ended by CR LF.
QString reviewKey(ReviewState s)
{
    switch (s) {
    case ReviewState::Measured: return QStringLiteral("zmereno");
    case ReviewState::Approved: return QStringLiteral("schvaleno");
    case ReviewState::Rejected: return QStringLiteral("zamitnuto");
    case ReviewState::Void: return QStringLiteral("neplatne");
    }
    // Reached only for a value outside the four listed states, which gives an empty cell.
    return {};
}

QString csvLines(const QVector<ResultRecord> &results, const QVector<ReleasedVerdict> &verdicts,
                 const QString &decimalSeparator, const QVector<ResultReview> *reviews)
{
    // Stored numbers use the general format; judged values use two fixed decimals, and a
    // non-finite value leaves its cell empty.
    const auto number = [&](float v) { return withDecimalSeparator(formatGeneral(v), decimalSeparator); };
    const auto optional = [&](const std::optional<float> &v) { return v ? number(*v) : QString(); };
    const auto judged = [&](double v) {
        return std::isfinite(v) ? withDecimalSeparator(formatFixed(v, 2), decimalSeparator) : QString();
    };
    QString out;
    for (qsizetype i = 0; i < results.size(); ++i) {
        const ResultRecord &r = results[i];
        // Indexed alongside results, so verdicts must hold at least as many entries;
        // writeResultsCsv makes the sizes equal.
        const ReleasedVerdict &v = verdicts[i];
        // Only methods 1 to 13 print a verdict word and rule; for other methods those two cells
        // stay empty, while value, technecistan and U still print when finite.
        const bool judgedValue = r.metoda >= 1 && r.metoda <= 13;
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
            judgedValue ? verdictWord(v.verdict) : QString(),
            judged(v.value),
            judged(v.technecistan),
            std::isfinite(v.expandedU) ? withDecimalSeparator(uncertaintyText(v.expandedU), decimalSeparator)
                                       : QString(),
            judgedValue ? verdictRuleKey(v.rule) : QString(),
            field(v.reason),
            v.judgedLater ? QStringLiteral("dodatecne") : QString(),
        };
        out += cells.join(u';');
        // Adds five cells to match the five extra header columns; the four signature cells stay
        // empty for an unsigned result.
        if (reviews) {
            const ResultReview &rv = (*reviews)[i];
            const std::optional<ResultSignature> &s = rv.signature;
            out += u';' + QStringList{reviewKey(rv.state),
                                      s ? field(s->signer) : QString(),
                                      s ? s->signedAt.toString(Qt::ISODate) : QString(),
                                      s ? field(signatureMeaningText(s->meaning)) : QString(),
                                      s ? field(s->reason) : QString()}
                                .join(u';');
        }
        out += QStringLiteral("\r\n");
    }
    return out;
}

bool writeAll(QIODevice &out, const QByteArray &bytes)
{
    // A short write counts as a failure, with no retry.
    return out.write(bytes) == bytes.size();
}

QString writeError(const QIODevice &out)
{
    return QStringLiteral("soubor nelze zapsat (%1)").arg(out.errorString());
}

}  // namespace

CsvExportOutcome writeResultsCsv(QIODevice &out, int listed, const CsvRowSource &source,
                                 const QString &decimalSeparator, int chunkRows,
                                 const CsvVerdicts &verdicts, const CsvReviews &reviews)
{
    CsvExportOutcome outcome;
    // A chunk size below 1 would never advance the loop, so it is raised to 1.
    chunkRows = std::max(1, chunkRows);
    if (!writeAll(out, QByteArray("\xEF\xBB\xBF")
                           + QByteArrayLiteral("ID;Datum_Mereni;Uzivatel_M;Nazev_Kitu;Metoda;Nuklid;"
                                               "Spod_1;Spod_2;Horn_1;Horn_2;Cistota;Necistota;"
                                               "Pozadi;Par_1;Par_2;Spod_3;Horn_3;Verdikt;Hodnota;"
                                               "Technecistan;U;Pravidlo;Duvod;Posouzeno")
                           + (reviews ? QByteArrayLiteral(";Stav;Podepsal;Cas_Podpisu;Vyznam;Duvod_Zamitnuti")
                                      : QByteArray())
                           + QByteArrayLiteral("\r\n"))) {
        outcome.error = writeError(out);
        return outcome;
    }
    QVector<ResultRecord> rows;
    // With listed at 2500 and chunkRows at 1024, the chunks start at 0, 1024 and 2048 and ask for
    // 1024, 1024 and 452 rows.
    for (int first = 0; first < listed; first += chunkRows) {
        const int count = std::min(chunkRows, listed - first);
        rows.clear();
        // A missing source is treated as a read failure.
        if (!source || !source(first, count, &rows)) {
            outcome.error = QStringLiteral("výsledky nelze přečíst z databáze");
            return outcome;
        }
        // Each chunk ends with a whole line: its UTF-8 is that of the same text written at once.
        QVector<ReleasedVerdict> released = verdicts ? verdicts(rows) : QVector<ReleasedVerdict>{};
        // When the verdict source is absent or returns the wrong number of verdicts, each row is
        // judged from its own values instead.
        if (released.size() != rows.size()) {
            released.clear();
            for (const ResultRecord &r : rows)
                released.append(judgeStoredResult(r, nullptr));
        }
        QVector<ResultReview> marks;
        if (reviews) {
            marks = reviews(rows);
            // A review list of the wrong size is replaced with a default review for every row.
            if (marks.size() != rows.size())
                marks = QVector<ResultReview>(rows.size());
        }
        if (!writeAll(out, csvLines(rows, released, decimalSeparator, reviews ? &marks : nullptr)
                               .toUtf8())) {
            outcome.error = writeError(out);
            return outcome;
        }
        // Counts the rows actually returned, which can be fewer than requested when results were
        // deleted meanwhile.
        outcome.rows += rows.size();
    }
    outcome.ok = true;
    return outcome;
}

QString resultsCsvName(const QDateTime &when)
{
    // The time is written with hyphens instead of colons, so the name contains no colon.
    return QStringLiteral("Vysledky_") + when.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")) +
           QStringLiteral(".csv");
}

}  // namespace tessaly
