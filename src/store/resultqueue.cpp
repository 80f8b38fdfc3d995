/*
 * Keeps measured results waiting for the server in a local SQLite table, Fronta, with one row per
 * result. Each row holds its token, the result as compact JSON, and optionally the raw data JSON
 * and the compressed spectra. push opens or creates the file through ready(true), while count,
 * first and drop use ready(false), so reading never creates the file. A sender takes first(),
 * which is the entry with the lowest seq, and removes it with drop(seq). Because the token column
 * is UNIQUE, pushing a token that is already queued fails the insert.
 */
#include "resultqueue.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QUuid>

#include "store/audittrail.h"
#include "store/resultverdict.h"

namespace tessaly {

namespace {

// The queue is the station's own file: always SQLite.
const char *const kCreateQueue =
    "CREATE TABLE IF NOT EXISTS Fronta (seq INTEGER PRIMARY KEY, token TEXT NOT NULL UNIQUE, "
    "vysledek TEXT NOT NULL, udaje TEXT, spektra BLOB)";

// An absent key or a non-number (a JSON null, for example) gives nothing, so an empty optional
// column comes back empty.
std::optional<float> optionalFloat(const QJsonObject &o, const char *name)
{
    const QJsonValue v = o.value(QLatin1String(name));
    return v.isDouble() ? std::optional<float>(float(v.toDouble())) : std::nullopt;
}

// A missing key reads as 0 for a number and as an empty string for text; nothing here rejects an
// incomplete object.
ResultRecord resultFromJson(const QJsonObject &o)
{
    ResultRecord r;
    r.id = o.value(QStringLiteral("ID")).toInt();
    r.datumMereni = databaseDate(o.value(QStringLiteral("Datum_Mereni")).toString());
    r.uzivatelM = o.value(QStringLiteral("Uzivatel_M")).toString();
    r.nazevKitu = o.value(QStringLiteral("Nazev_Kitu")).toString();
    r.metoda = o.value(QStringLiteral("Metoda")).toInt();
    r.nuklid = o.value(QStringLiteral("Nuklid")).toString();
    r.spod1 = float(o.value(QStringLiteral("Spod_1")).toDouble());
    r.spod2 = float(o.value(QStringLiteral("Spod_2")).toDouble());
    r.horn1 = float(o.value(QStringLiteral("Horn_1")).toDouble());
    r.horn2 = float(o.value(QStringLiteral("Horn_2")).toDouble());
    r.cistota = float(o.value(QStringLiteral("Cistota")).toDouble());
    r.necistota = float(o.value(QStringLiteral("Necistota")).toDouble());
    r.pozadi = float(o.value(QStringLiteral("Pozadi")).toDouble());
    r.par1 = optionalFloat(o, "Par_1");
    r.par2 = optionalFloat(o, "Par_2");
    r.spod3 = optionalFloat(o, "Spod_3");
    r.horn3 = optionalFloat(o, "Horn_3");
    return r;
}

}  // namespace

bool ResultQueue::ready(bool create)
{
    // An open connection is reused, so the file is opened at most once.
    if (db_.isOpen())
        return true;
    // Without `create`, a missing file is not made.
    if (path_.isEmpty() || (!create && !QFileInfo::exists(path_)))
        return false;
    // IF NOT EXISTS makes it harmless to run this on a file that already holds the table.
    return db_.open(path_, true) && db_.exec(QLatin1String(kCreateQueue));
}

bool ResultQueue::push(const ResultRecord &result, const StoredRawData *raw, const RecordOrigin &origin)
{
    if (!ready(true))
        return false;
    ResultRecord kept = result;
    // A result without a valid time is stamped with the moment it is queued.
    if (!kept.datumMereni.isValid())
        kept.datumMereni = QDateTime::currentDateTime();
    QJsonObject keptJson = resultJson(kept);
    // The verdict it was released with goes along and is stored with it on the server.
    if (raw && raw->verdict)
        keptJson.insert(QStringLiteral("Verdikt"), verdictJson(*raw->verdict));
    // The station and the MCA it was measured with, stored with it when it is sent.
    keptJson.insert(QLatin1String(kOriginKey), QJsonObject{{QStringLiteral("Stanice"), origin.station},
                                                         {QStringLiteral("MCA"), origin.mcaSerial}});
    const QString json =
        QString::fromUtf8(QJsonDocument(keptJson).toJson(QJsonDocument::Compact));
    const bool ok = db_.exec(
        QStringLiteral("INSERT INTO Fronta (token, vysledek, udaje, spektra) VALUES (?, ?, ?, ?)"),
        {raw && !raw->token.isEmpty() ? raw->token : QUuid::createUuid().toString(QUuid::WithoutBraces),
         json,
         raw ? QVariant(QString::fromUtf8(rawDataJson(*raw))) : QVariant(QMetaType(QMetaType::QString)),
         raw ? QVariant(rawDataSpectra(raw->raw)) : QVariant(QMetaType(QMetaType::QByteArray))});
    if (ok)
        db_.checkpoint();
    return ok;
}

int ResultQueue::count()
{
    // Distinguishes "nothing queued" from "unreadable": no path or no file gives 0, while a file
    // that exists but cannot be opened gives -1.
    if (!ready(false))
        return path_.isEmpty() || !QFileInfo::exists(path_) ? 0 : -1;
    QSqlQuery q;
    if (!db_.prepareAndExec(q, QStringLiteral("SELECT count(*) FROM Fronta")) || !q.next())
        return -1;
    return q.value(0).toInt();
}

std::optional<QueuedResult> ResultQueue::first()
{
    if (!ready(false))
        return std::nullopt;
    QSqlQuery q;
    if (!db_.prepareAndExec(q, QStringLiteral("SELECT seq, token, vysledek, udaje, spektra FROM "
                                              "Fronta ORDER BY seq LIMIT 1"))
        || !q.next())
        return std::nullopt;
    QueuedResult e;
    e.seq = q.value(0).toLongLong();
    e.token = q.value(1).toString();
    // Text that does not parse gives an empty object, so the result comes back with every field at
    // its default.
    const QJsonObject resultObject = QJsonDocument::fromJson(q.value(2).toString().toUtf8()).object();
    e.result = resultFromJson(resultObject);
    // The entry's result always carries ID 0, whatever ID was queued with it.
    e.result.id = 0;
    if (!q.value(3).isNull())
        e.raw = parseRawData(q.value(3).toString().toUtf8(), q.value(4).toByteArray());
    // A verdict is attached only when the raw data parsed, since it lives inside StoredRawData.
    if (e.raw)
        e.raw->verdict = verdictFromJson(resultObject.value(QStringLiteral("Verdikt")));
    // Entries without an origin object leave `origin` empty.
    if (const QJsonValue origin = resultObject.value(QLatin1String(kOriginKey)); origin.isObject())
        e.origin = RecordOrigin{origin.toObject().value(QStringLiteral("Stanice")).toString(),
                                origin.toObject().value(QStringLiteral("MCA")).toString()};
    return e;
}

bool ResultQueue::drop(qint64 seq)
{
    if (!ready(false))
        return false;
    const bool ok = db_.exec(QStringLiteral("DELETE FROM Fronta WHERE seq = ?"), {seq});
    if (ok)
        db_.checkpoint();
    return ok;
}

}  // namespace tessaly
