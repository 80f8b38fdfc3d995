/*
 * Keeps an append-only table "Trail" in which each row stores the hash of the row before it, plus
 * a Trail_Origin row naming the station and MCA serial for each id. A row's hash is SHA-256 over a
 * length-prefixed text of its fields. Once a key file exists in the trail's folder, new rows use
 * HMAC-SHA-256 with that key, while older plain rows still count. Opening a station's own file
 * checks it first (key, record heads, newest rows), then makes the tables, makes the key and,
 * where needed, appends a row that marks the start of keying. Each append takes its id and
 * previous hash inside one write transaction, then copies the new head into the station's record
 * files, which check() later compares with the chain.
 */
#include "audittrail.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QJsonObject>
#include <QStringList>
#include <QSqlQuery>
#include <QVariant>

#include "core/storagefault.h"
#include "core/stationlog.h"
#include "store/serverconfig.h"

namespace tessaly {

namespace {

// An empty text is stored as one, never as NULL.
QString notNull(const QString &s)
{
    // Tests isNull, not isEmpty: an empty but non-null string already passes through unchanged.
    return s.isNull() ? QStringLiteral("") : s;
}

// 64 characters, the width of a hex SHA-256 digest. It is the prev_hash of row 1 and the starting
// link when a check begins at row 1.
const QString kFirstPrevHash = QString(64, QLatin1Char('0'));

QString jsonText(const QJsonObject &o)
{
    // An empty object gives a null QString, which notNull later turns into "" for the column.
    // Anything else becomes compact JSON.
    return o.isEmpty() ? QString() : QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

QString nowText()
{
    // The time is converted to a fixed UTC offset, so the ISO text carries the offset explicitly.
    // Reading it back with Qt::ISODate then gives the same instant.
    return QDateTime::currentDateTime().toOffsetFromUtc(
                                           QDateTime::currentDateTime().offsetFromUtc())
        .toString(Qt::ISODate);
}

TrailRow readRow(const QSqlQuery &q)
{
    TrailRow r;
    // The column indexes follow the order of kSelectColumns, so the two must change together.
    r.id = q.value(0).toLongLong();
    r.time = q.value(1).toString();
    r.operatorName = q.value(2).toString();
    r.event = q.value(3).toString();
    r.recordId = q.value(4).toString();
    r.oldValues = q.value(5).toString();
    r.newValues = q.value(6).toString();
    r.reason = q.value(7).toString();
    r.state = q.value(8).toString();
    r.refersTo = q.value(9).toLongLong();
    r.prevHash = q.value(10).toString();
    r.hash = q.value(11).toString();
    return r;
}

const char *const kSelectColumns =
    "SELECT id, time, operator, event, record_id, old_values, new_values, reason, state, "
    "refers_to, prev_hash, hash FROM Trail";

// Rows read in one part by the check: memory stays flat however long the trail.
constexpr int kCheckPartRows = 4096;
// Rows the quick check at the start walks back from the newest.
constexpr qint64 kStartCheckRows = 1000;

// Each field with its length in front: no two different rows give the same text.
QByteArray rowText(const TrailRow &row)
{
    // The hash itself is left out, since it is computed from this text. prev_hash is included,
    // which ties each hash to the row before. For example, the field "ab" becomes "2:ab;" and an
    // empty field becomes "0:;".
    QByteArray text;
    auto add = [&text](const QString &field) {
        const QByteArray utf8 = field.toUtf8();
        // The prefix counts UTF-8 bytes, not QString characters, so a character such as "č" adds
        // 2.
        text += QByteArray::number(utf8.size()) + ':' + utf8 + ';';
    };
    add(QString::number(row.id));
    add(row.time);
    add(row.operatorName);
    add(row.event);
    add(row.recordId);
    add(row.oldValues);
    add(row.newValues);
    add(row.reason);
    add(row.state);
    add(QString::number(row.refersTo));
    add(row.prevHash);
    return text;
}

// The two rules side by side, the keyed one reusing its key schedule row after row.
class RowHasher {
public:
    // An empty key still builds the MAC object, but check() calls keyed() only when hasKey() is
    // true.
    explicit RowHasher(const QByteArray &key) : keyed_(!key.isEmpty()), mac_(QCryptographicHash::Sha256, key) {}
    bool hasKey() const { return keyed_; }
    QString keyed(const QByteArray &text)
    {
        // reset() drops the previous row's data but keeps the key, so one object can hash every
        // row of a check.
        mac_.reset();
        mac_.addData(text);
        return QString::fromLatin1(mac_.result().toHex());
    }
    static QString plain(const QByteArray &text)
    {
        return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex());
    }

private:
    bool keyed_;
    QMessageAuthenticationCode mac_;
};

QString missingRowsText(qint64 from, qint64 to, const TrailHead &head)
{
    // One missing row gets the singular text; a range gets "from to". Either way the text names
    // the record file and the head row that point past the trail's end.
    return (from == to ? QStringLiteral("chybí řádek %1").arg(from)
                       : QStringLiteral("chybí řádky %1 až %2").arg(from).arg(to))
           + QStringLiteral("; %1 uvádí záznam auditu č. %2 (soubor je zkrácený, starší kopie "
                            "nebo založený znovu)")
                 .arg(head.source)
                 .arg(head.row);
}

}  // namespace

QString trailFolder(const QString &trailPath)
{
    // An empty result stands for "no local folder". Callers then read no key and no heads, as for
    // a server trail.
    if (trailPath.isEmpty() || isServerLocation(trailPath))
        return {};
    return QFileInfo(trailPath).absolutePath();
}

QByteArray readTrailKey(const QString &folder, QString *why)
{
    if (folder.isEmpty())
        return {};
    QFile f(QDir(folder).filePath(kTrailKeyFile));
    if (!f.exists())
        return {};
    if (!f.open(QIODevice::ReadOnly)) {
        if (why)
            *why = QStringLiteral("klíč auditního záznamu %1 nelze přečíst (%2)")
                       .arg(QDir::toNativeSeparators(f.fileName()), f.errorString());
        return {};
    }
    // Reads one byte more than a key can have, so a longer file shows up as the wrong length
    // instead of being cut short without notice.
    const QByteArray key = f.read(kTrailKeyBytes + 1);
    // A missing file returns empty without setting `why`, meaning there is no key yet. Only an
    // unreadable file or a wrong length sets `why`, and callers that pass it refuse the trail.
    if (key.size() != kTrailKeyBytes) {
        if (why)
            *why = QStringLiteral("klíč auditního záznamu %1 je poškozený (má jinou délku)")
                       .arg(QDir::toNativeSeparators(f.fileName()));
        return {};
    }
    return key;
}

QByteArray makeTrailKey(const QString &folder, QString *why)
{
    // generate() fills the buffer 4 bytes at a time, so it relies on kTrailKeyBytes being a
    // multiple of 4.
    QByteArray key(kTrailKeyBytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(key.data()),
                                         reinterpret_cast<quint32 *>(key.data() + key.size()));
    const QString path = QDir(folder).filePath(kTrailKeyFile);
    const auto failed = [&](const QString &error) {
        if (why)
            *why = QStringLiteral("klíč auditního záznamu %1 nelze vytvořit (%2)")
                       .arg(QDir::toNativeSeparators(path), error);
        return QByteArray();
    };
    // Written whole under a name of its own, then given its name only where no key is there
    // yet: a station starting at the same moment (or a reader) never sees half a key, and an
    // existing key is never written over.
    QFile part(path + QStringLiteral(".%1.part").arg(QCoreApplication::applicationPid()));
    // The process id in the part file's name keeps two processes from writing the same part file.
    if (!part.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return failed(part.errorString());
    // Readable by the station's owner and its group only.
    part.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
    if (part.write(key) != key.size() || !part.flush()) {
        const QString error = part.errorString();
        part.close();
        part.remove();
        return failed(error);
    }
    part.close();
    // QFile::rename does not replace an existing file. If a key is already there, the rename fails
    // and that key stays.
    if (!part.rename(path)) {
        part.remove();
        // Made meanwhile by another station's start: that one is the key.
        QString readWhy;
        // Reads back the key the other process made. If that read fails too, its reason is the one
        // reported.
        const QByteArray there = readTrailKey(folder, &readWhy);
        if (!there.isEmpty())
            return there;
        return failed(readWhy.isEmpty() ? QStringLiteral("soubor nelze zapsat") : readWhy);
    }
    return key;
}

QString trailOutcomeText(TrailOutcome outcome)
{
    switch (outcome) {
    // Final has no text, so resultTrailLines adds no bracketed outcome for such rows.
    case TrailOutcome::Final: return QString();
    case TrailOutcome::Confirmed: return QStringLiteral("potvrzeno");
    case TrailOutcome::NotConfirmed: return QStringLiteral("nepotvrzeno");
    case TrailOutcome::NotDone: return QStringLiteral("neprovedeno");
    }
    return QString();
}

QString trailCheckText(const TrailCheck &check)
{
    if (!check.readable)
        return QStringLiteral("Auditní záznam nelze přečíst: %1").arg(check.why);
    // Reached only when the check read the trail, so `rows` is a real count.
    if (check.intact)
        return QStringLiteral("Auditní záznam je neporušený (řádků: %1).").arg(check.rows);
    return QStringLiteral("Auditní záznam je porušen: první porušený řádek je %1 (%2).")
        .arg(check.firstBroken)
        .arg(check.why);
}

QString trailRowHash(const TrailRow &row, const QByteArray &key)
{
    const QByteArray text = rowText(row);
    // Same rules as RowHasher, for a single row: an empty key gives plain SHA-256, any other key
    // gives HMAC-SHA-256.
    if (key.isEmpty())
        return RowHasher::plain(text);
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash(text, key, QCryptographicHash::Sha256).toHex());
}

AuditTrail::~AuditTrail() = default;

namespace {

QString refusedTrailText(const QString &path, const QString &why)
{
    return QStringLiteral("Auditní záznam %1 je poškozený nebo neúplný (%2). Soubor zůstává beze "
                          "změny; změny kitů a výsledků nebudou možné, dokud se auditní záznam "
                          "neobnoví ze zálohy (tessaly-restore).")
        .arg(QDir::toNativeSeparators(path), why);
}

}  // namespace

bool AuditTrail::openCopy(const QString &path)
{
    openError_.clear();
    // A copy is only read. The key is read without a reason, so a bad key simply counts as none.
    // copy_ makes verify() read heads in copy mode, and no tables, key or heads are ever written.
    folder_ = trailFolder(path);
    key_ = readTrailKey(folder_);
    keyExisted_ = !key_.isEmpty();
    head_ = {};
    headDbs_.clear();
    headPaths_.clear();
    copy_ = true;
    return db_.openUnchanging(path);
}

bool AuditTrail::open(const QString &path, bool create)
{
    openError_.clear();
    originMade_ = false;
    copy_ = false;
    folder_ = trailFolder(path);
    key_.clear();
    keyExisted_ = false;
    keyedFrom_ = 0;
    headsThere_ = false;
    head_ = {};
    headDbs_.clear();
    headPaths_.clear();
    headsOpened_ = false;
    // Without `create` the file is only opened and its key read. There is no check and nothing is
    // made or written. The free functions below use this mode to read or verify a trail.
    if (!create) {
        if (!db_.open(path, false))
            return false;
        key_ = readTrailKey(folder_);
        keyExisted_ = !key_.isEmpty();
        return true;
    }
    // Heads are tracked for a local file only. A server location leaves folder_ empty and skips
    // every head step below.
    if (!folder_.isEmpty()) {
        headPaths_ = trailHeadFiles(folder_);
        if (!QFileInfo::exists(path)) {
            // Records that carry a head were written with a trail: a missing one is never made
            // anew in silence.
            const TrailHead head = furthestHead(readTrailHeads(headPaths_));
            // The furthest head among the record files decides. Any head set while the trail file
            // is missing means the trail was lost, so opening is refused rather than starting a
            // new chain at row 1.
            if (head.isSet()) {
                openError_ = QStringLiteral("Auditní záznam %1 chybí, ačkoli %2 uvádí záznam auditu "
                                            "č. %3. Nový auditní záznam se nezakládá; změny kitů a "
                                            "výsledků nebudou možné, dokud se auditní záznam "
                                            "neobnoví ze zálohy (tessaly-restore).")
                                 .arg(QDir::toNativeSeparators(path), head.source)
                                 .arg(head.row);
                return false;
            }
            qCInfo(lcStation).noquote()
                << QStringLiteral("Auditní záznam %1 nebyl nalezen a záznamy stanice nenesou hlavu "
                                  "auditu (pocházejí z doby před auditním záznamem): zakládá se "
                                  "nový auditní záznam.")
                       .arg(QDir::toNativeSeparators(path));
        }
    }
    if (!db_.open(path, true)) {
        // A folder that refuses the new file says why (a read-only disk, no permission).
        openError_ = db_.errorText();
        // The storage probe runs only for local paths. Its text is added only when the database
        // error does not already contain it, so the same reason never appears twice.
        if (const StorageFault fault = isServerLocation(path) ? StorageFault::None : probeStorage(path);
            fault != StorageFault::None
            && !openError_.contains(storageFaultText(fault)))
            openError_ += u'\n' + storageFaultText(fault);
        return false;
    }
    // A station's own file is checked before anything is written to it: a refused file stays
    // exactly as it is.
    if (!folder_.isEmpty() && !checkBeforeWriting(path)) {
        db_.close();
        return false;
    }
    if (!makeTable()) {
        openError_ = db_.errorText();
        // A server not reached now is tried again at the next change.
        if (!db_.isServer())
            db_.close();
        return false;
    }
    // prepareForWriting may append a row, so it runs only after the tables exist.
    if (!folder_.isEmpty() && !prepareForWriting(path)) {
        db_.close();
        headDbs_.clear();
        return false;
    }
    return true;
}

bool AuditTrail::checkBeforeWriting(const QString &path)
{
    QString why;
    key_ = readTrailKey(folder_, &why);
    // Unlike a missing key, a key file that cannot be read or has the wrong length stops the open
    // at once.
    if (!why.isEmpty()) {
        openError_ = refusedTrailText(path, why);
        return false;
    }
    keyExisted_ = !key_.isEmpty();
    const QVector<TrailHead> heads = readTrailHeads(headPaths_);
    bool tableThere = false;
    {
        QSqlQuery q;
        if (!db_.prepareAndExec(q, dialect::tableExists(db_.engine()), {QStringLiteral("Trail")})) {
            openError_ = db_.errorText();
            return false;
        }
        tableThere = q.next();
    }
    // Without a Trail table, opening goes ahead only when no record file carries a head. Otherwise
    // the records point to rows that are not there.
    if (!tableThere) {
        if (heads.isEmpty())
            return true;  // a new trail
        const TrailHead head = furthestHead(heads);
        openError_ = refusedTrailText(path, QStringLiteral("soubor nemá žádné řádky, ačkoli %1 uvádí "
                                                           "záznam auditu č. %2")
                                                .arg(head.source)
                                                .arg(head.row));
        return false;
    }
    if (key_.isEmpty()) {
        // No key yet: a trail kept before the key (its last row by the plain rule) or a new one
        // gets its key once it has passed; a keyed trail whose key is gone is not given another.
        QSqlQuery q;
        if (!db_.prepareAndExec(q, QLatin1String(kSelectColumns)
                                       + QStringLiteral(" ORDER BY id DESC LIMIT 1"))) {
            openError_ = db_.errorText();
            return false;
        }
        if (q.next()) {
            const TrailRow last = readRow(q);
            // Another station's start may have made the key a moment ago.
            if (trailRowHash(last) != last.hash && (key_ = readTrailKey(folder_)).isEmpty()) {
                openError_ = refusedTrailText(
                    path, QStringLiteral("klíč stanice %1 chybí, řetěz nelze ověřit").arg(kTrailKeyFile));
                return false;
            }
        }
    }
    // The quick check of the start: the heads the records carry and the newest rows.
    TrailCheckOptions options;
    options.heads = heads;
    options.key = key_;
    // When records carry heads, the trail must contain at least one keyed row. A chain recomputed
    // entirely by the plain rule then fails the check.
    options.keyedExpected = !heads.isEmpty();
    // Only the newest 1000 rows are hashed again, linked to the stored hash of the row before
    // them. Every head is still compared in full.
    options.tailRows = kStartCheckRows;
    TrailCheck check = this->check(options);
    // A second try, made only when the first fails with no key and a key file has appeared since.
    if (!check.intact && key_.isEmpty() && !(options.key = readTrailKey(folder_)).isEmpty()) {
        // Another station started at this moment, made the key and wrote keyed rows.
        key_ = options.key;
        check = this->check(options);
    }
    if (!check.intact) {
        openError_ = check.readable ? refusedTrailText(path, trailCheckText(check)) : check.why;
        return false;
    }
    // The last row and the start of keying are kept for prepareForWriting and for the next
    // appends.
    head_ = check.last;
    keyedFrom_ = check.keyedFrom;
    headsThere_ = !heads.isEmpty();
    return true;
}

bool AuditTrail::prepareForWriting(const QString &)
{
    QString why;
    if (key_.isEmpty()) {
        key_ = makeTrailKey(folder_, &why);
        if (key_.isEmpty()) {
            openError_ = why;
            return false;
        }
        qCInfo(lcStation).noquote() << QStringLiteral("Vytvořen klíč auditního záznamu %1.")
                                           .arg(QDir::toNativeSeparators(QDir(folder_).filePath(kTrailKeyFile)));
    }
    // Rows exist but none is keyed. A marker row is appended and hashed with the new key, and
    // check() accepts plain rows only before it. For example, a trail of 250 plain rows gets row
    // 251 as the marker, and keyedFrom_ becomes 251.
    if (head_.row > 0 && keyedFrom_ == 0) {
        // A trail kept before the key: its rows stay as they are; from this row on it is keyed.
        TrailRow row;
        row.operatorName = QStringLiteral("Stanice");
        row.event = kTrailKeyedEvent;
        row.state = QStringLiteral("final");
        row.reason = QStringLiteral("Od tohoto řádku je řetěz auditu zajištěn klíčem stanice (%1); "
                                    "starší řádky se ověřují dosavadním součtem SHA-256.")
                         .arg(kTrailKeyFile);
        const qint64 id = append(row);
        if (id <= 0) {
            openError_ = db_.errorText();
            return false;
        }
        keyedFrom_ = id;
        qCInfo(lcStation).noquote()
            << QStringLiteral("Auditní záznam přešel na součet s klíčem stanice od řádku %1.").arg(id);
    }
    // Only logs the first time heads are written into records that had none.
    if (!headsThere_ && head_.isSet())
        qCInfo(lcStation).noquote()
            << QStringLiteral("Záznamy stanice dosud nenesly hlavu auditního záznamu; od teď ji nesou "
                              "(záznam auditu č. %1).")
                   .arg(head_.row);
    // Copies the current head into the record files, so they match the trail from the start of
    // this open.
    writeHeads();
    return true;
}

void AuditTrail::writeHeads()
{
    if (!head_.isSet() || headPaths_.isEmpty())
        return;
    // The connection list is rebuilt only when the number of record files changes. Otherwise the
    // connections already open are reused.
    if (headDbs_.size() != std::size_t(headPaths_.size())) {
        headDbs_.clear();
        for (qsizetype i = 0; i < headPaths_.size(); ++i)
            headDbs_.push_back(std::make_unique<DatabaseConnection>());
    }
    for (qsizetype i = 0; i < headPaths_.size(); ++i) {
        DatabaseConnection &db = *headDbs_[std::size_t(i)];
        // Opened with the first head (at the trail's open, or its first row) and kept: a record
        // file missing then gets no head.
        if (!headsOpened_ && !db.isOpen()) {
            // Only a record file that is there: none is made for the head.
            if (!QFileInfo(headPaths_[i]).isFile() || !db.open(headPaths_[i], false))
                continue;
            // The trail row is on disk before its head is written: a head lost in a power cut
            // only lags behind. The file held by a store at this moment gets the next head.
            db.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
            db.exec(QStringLiteral("PRAGMA busy_timeout=0"));
        }
        if (db.isOpen())
            writeTrailHead(db, head_);
    }
    headsOpened_ = true;
}

bool AuditTrail::makeTable()
{
    // Two stations starting at the same moment may both make the table on a server: the one
    // that loses that race finds it made at its second try. On a server set up by its owner role
    // everything is there and nothing is made (the station's role may not make tables).
    const Engine e = db_.engine();
    // At most two passes, ending once tableMade_ is true. On a server, the station that loses the
    // race to make the table finds it there on its second pass.
    for (int attempt = 0; attempt < 2 && !tableMade_; ++attempt) {
        bool ok = true;
        // The && chain skips every step after the first failure. schemaChangeEnd below still runs
        // in each pass, to release what schemaChangeBegin took.
        for (const QString &sql : dialect::schemaChangeBegin(e))
            ok = ok && db_.exec(sql);
        ok = ok && db_.ensureTable(QStringLiteral("Trail"), dialect::createTrail(e));
        // A result's trail lines (its certificate) are found by its number. Left for the next
        // start where the file cannot be written now (a read-only disk): the trail is read all
        // the same.
        if (ok) {
            QSqlQuery q;
            // The index is made only when missing, and its result does not change `ok`. A disk
            // that is read-only for now only delays it.
            const bool indexed = db_.prepareAndExec(q, dialect::indexExists(e), {QStringLiteral("Trail_Record_Id")})
                                 && q.next();
            q = QSqlQuery();
            if (!indexed)
                db_.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS Trail_Record_Id ON Trail (record_id)"));
        }
        QSqlQuery q;
        // Guards are installed only when the query does not report them. A guard that fails to
        // install makes the pass fail.
        const bool guarded = ok && db_.prepareAndExec(q, dialect::trailGuarded(e)) && q.next();
        q = QSqlQuery();
        if (!guarded)
            for (const QString &guard : dialect::trailGuards(e))
                ok = ok && db_.exec(guard);
        for (const QString &sql : dialect::schemaChangeEnd(e))
            db_.exec(sql);
        tableMade_ = ok;
    }
    // The origins' table: where it cannot be made now (a read-only disk) it is made before the
    // first row is written, and a row is never written without its origin.
    if (tableMade_)
        makeOriginTable();
    return tableMade_;
}

bool AuditTrail::makeOriginTable()
{
    if (originMade_)
        return true;
    const Engine e = db_.engine();
    bool ok = true;
    for (const QString &sql : dialect::schemaChangeBegin(e))
        ok = ok && db_.exec(sql);
    ok = ok && db_.ensureTable(QStringLiteral("Trail_Origin"), dialect::createTrailOrigin(e));
    QSqlQuery q;
    const bool guarded = ok && db_.prepareAndExec(q, dialect::trailOriginGuarded(e)) && q.next();
    q = QSqlQuery();
    if (ok && !guarded)
        for (const QString &guard : dialect::trailOriginGuards(e))
            ok = ok && db_.exec(guard);
    // The reason a statement failed is what is to be told, not the lock's release.
    const QString error = db_.errorText(), engineError = db_.engineError();
    for (const QString &sql : dialect::schemaChangeEnd(e))
        db_.exec(sql);
    // The engine's own error is kept when it has one; otherwise the connection's error text is
    // used.
    if (!ok)
        db_.setEngineError(engineError.isEmpty() ? error : engineError);
    originMade_ = ok;
    return ok;
}

RecordOrigin AuditTrail::originNow() const
{
    // A provider set from outside takes precedence. Otherwise the station name is derived from the
    // folder and the MCA serial is left empty.
    if (origin_)
        return origin_();
    return RecordOrigin{stationName(folder_), QString()};
}

bool AuditTrail::readOrigins(QHash<qint64, RecordOrigin> *origins)
{
    origins->clear();
    QSqlQuery q;
    if (!db_.prepareAndExec(q, dialect::tableExists(db_.engine()), {QStringLiteral("Trail_Origin")}))
        return false;
    // No Trail_Origin table yet is still success, with an empty map.
    if (!q.next())
        return true;
    q = QSqlQuery();
    if (!db_.prepareAndExec(q, QStringLiteral("SELECT id, station, mca_serial FROM Trail_Origin")))
        return false;
    while (q.next())
        origins->insert(q.value(0).toLongLong(), RecordOrigin{q.value(1).toString(), q.value(2).toString()});
    return true;
}

void AuditTrail::close()
{
    db_.close();
    // Clearing headDbs_ destroys the record-file connections along with the trail's own.
    headDbs_.clear();
}

qint64 AuditTrail::append(TrailRow row)
{
    // Another program (or another station on the same server) writing the trail at this moment
    // is waited for a little, the window alive meanwhile: a store is not refused, nor its
    // confirmation left out, for a moment's lock.
    qint64 id = 0;
    // Each try is a full appendOnce, so the id, prev_hash and hash are taken afresh after another
    // writer's row. A result of 0 means no try succeeded.
    retryWhileInUse([&] { return (id = appendOnce(row)) > 0; }, [this] { return db_.inUse(); },
                    kTrailPatienceMs, 20);
    return id;
}

qint64 AuditTrail::appendOnce(TrailRow row)
{
    // On a server whose connection was held at open, the call goes on even though isOpen is false,
    // so a server that was not reachable at start can still be written later.
    if (!db_.isOpen() && !(db_.isServer() && db_.heldAtOpen())) {
        if (db_.errorText().isEmpty())
            db_.setEngineError(QStringLiteral("auditní záznam není otevřen"));
        return 0;
    }
    if (!db_.readyToWrite())
        return 0;
    // A server that was not there when the trail was opened: its table is made now.
    if (db_.isServer() && !tableMade_ && !makeTable())
        return 0;
    // Every row needs its origin row, so nothing is written while Trail_Origin cannot be made.
    if (!makeOriginTable()) {
        db_.wrote(false);
        return 0;
    }
    // Every failure after beginWrite rolls back, so a Trail row is never left without its
    // Trail_Origin row.
    auto fail = [this]() -> qint64 {
        db_.rollback();
        db_.wrote(false);
        return 0;
    };
    if (!db_.beginWrite(QStringLiteral("Trail")))
        return fail();
    {
        QSqlQuery q(db_.database());
        // The last row is read inside the write transaction, so two writers cannot take the same
        // id. The new id is last + 1 and prev_hash is the last hash. An empty table starts at id 1
        // with kFirstPrevHash.
        if (!db_.prepareAndExec(q, QStringLiteral("SELECT id, hash FROM Trail ORDER BY id DESC "
                                                  "LIMIT 1")))
            return fail();
        if (q.next()) {
            row.id = q.value(0).toLongLong() + 1;
            row.prevHash = q.value(1).toString();
        } else {
            row.id = 1;
            row.prevHash = kFirstPrevHash;
        }
    }
    // Time and operator are filled in before hashing because both are part of rowText. "Neznamy"
    // is used when no operator is known.
    row.time = nowText();
    if (row.operatorName.isEmpty())
        row.operatorName = ops_ ? ops_->operatorName : QStringLiteral("Neznamy");
    // key_ is empty for a trail opened without create that has no key file, and then the plain
    // rule is used.
    row.hash = trailRowHash(row, key_);
    if (!db_.exec(QStringLiteral("INSERT INTO Trail (id, time, operator, event, record_id, "
                                 "old_values, new_values, reason, state, refers_to, prev_hash, "
                                 "hash) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                  {row.id, notNull(row.time), notNull(row.operatorName), notNull(row.event),
                   notNull(row.recordId), notNull(row.oldValues), notNull(row.newValues),
                   notNull(row.reason), notNull(row.state), row.refersTo, row.prevHash, row.hash}))
        return fail();
    // Where it was written, in the same transaction.
    const RecordOrigin origin = originNow();
    if (!db_.exec(QStringLiteral("INSERT INTO Trail_Origin (id, station, mca_serial) VALUES (?, ?, ?)"),
                  {row.id, notNull(origin.station), notNull(origin.mcaSerial)}))
        return fail();
    // This COMMIT ends the transaction started by beginWrite; the two inserts are committed
    // together.
    if (!db_.exec(QStringLiteral("COMMIT")))
        return fail();
    db_.wrote(true);
    db_.checkpoint();
    // The new head holds only the id and hash, with no source. It goes to the record files after
    // the commit, so a head never points past the trail.
    head_ = {row.id, row.hash, {}};
    writeHeads();
    return row.id;
}

static TrailRow rowOf(const TrailEntry &entry, const QString &state)
{
    TrailRow row;
    row.operatorName = entry.operatorName;
    // The event is stored as its code. Empty old or new values become null text, which is stored
    // as "".
    row.event = trailEventCode(entry.event);
    row.recordId = entry.recordId;
    row.oldValues = jsonText(entry.oldValues);
    row.newValues = jsonText(entry.newValues);
    row.reason = entry.reason;
    row.state = state;
    return row;
}

qint64 AuditTrail::begin(const TrailEntry &entry)
{
    // The row starts as "pending". The afterBegin_ hook gets the new id only when the append
    // succeeds.
    const qint64 id = append(rowOf(entry, QStringLiteral("pending")));
    if (id > 0 && afterBegin_)
        afterBegin_(id);
    return id;
}

qint64 AuditTrail::closeRow(qint64 rowId, const QString &state)
{
    TrailRow pending;
    {
        QSqlQuery q(db_.database());
        // Returns 0 when the row cannot be read or does not exist; nothing is appended then.
        if (!db_.prepareAndExec(q, QLatin1String(kSelectColumns) + QStringLiteral(" WHERE id = ?"),
                                {rowId})
            || !q.next())
            return 0;
        pending = readRow(q);
    }
    // The pending row is never changed. A new row copies its operator, event and record id,
    // carries the new state, and points back through refers_to. Values and reason stay empty.
    TrailRow row;
    row.operatorName = pending.operatorName;
    row.event = pending.event;
    row.recordId = pending.recordId;
    row.state = state;
    row.refersTo = rowId;
    return append(row);
}

bool AuditTrail::confirm(qint64 row)
{
    // history() looks for exactly these two state strings.
    return closeRow(row, QStringLiteral("confirmed")) > 0;
}

bool AuditTrail::abandon(qint64 row)
{
    return closeRow(row, QStringLiteral("not_done")) > 0;
}

bool AuditTrail::note(const TrailEntry &entry)
{
    return append(rowOf(entry, QStringLiteral("final"))) > 0;
}

bool AuditTrail::readAll(QVector<TrailRow> *rows)
{
    rows->clear();
    QSqlQuery q(db_.database());
    // Forward-only, because each row is read once, in id order.
    q.setForwardOnly(true);
    if (!db_.prepareAndExec(q, QLatin1String(kSelectColumns) + QStringLiteral(" ORDER BY id")))
        return false;
    while (q.next())
        rows->append(readRow(q));
    return true;
}

bool AuditTrail::forEachRow(const std::function<void(const TrailRow &)> &visit)
{
    // Reads pages by id, with `next` set to the last id read + 1, so gaps in ids do not stop it. A
    // short page ends the loop. For example, 10000 rows come in pages of 4096, 4096 and 1808.
    qint64 next = 1;
    for (;;) {
        QSqlQuery q;
        if (!db_.prepareAndExec(q, QLatin1String(kSelectColumns)
                                       + QStringLiteral(" WHERE id >= ? ORDER BY id LIMIT ?"),
                                {next, kCheckPartRows}))
            return false;
        int read = 0;
        while (q.next()) {
            ++read;
            const TrailRow row = readRow(q);
            next = row.id + 1;
            visit(row);
        }
        if (read < kCheckPartRows)
            return true;
    }
}

QVector<QPair<TrailRow, TrailOutcome>> AuditTrail::history(const QString &eventPrefix,
                                                           const QString &recordId)
{
    QVector<QPair<TrailRow, TrailOutcome>> out;
    QVector<TrailRow> rows;
    {
        QSqlQuery q(db_.database());
        q.setForwardOnly(true);
        // Selects by record id in SQL, then keeps only the events that start with the prefix.
        if (!db_.prepareAndExec(q, QLatin1String(kSelectColumns)
                                       + QStringLiteral(" WHERE record_id = ? ORDER BY id"),
                                {recordId}))
            return out;
        while (q.next()) {
            TrailRow r = readRow(q);
            if (r.event.startsWith(eventPrefix))
                rows.append(std::move(r));
        }
    }
    for (const TrailRow &r : rows) {
        // Closing rows are left out; their state is folded into the pending row they refer to.
        if (r.state == QLatin1String("confirmed") || r.state == QLatin1String("not_done"))
            continue;
        TrailOutcome outcome = TrailOutcome::Final;
        if (r.state == QLatin1String("pending")) {
            // A pending row with no closing row stays NotConfirmed. With several closing rows, the
            // last one by id decides, since the loop overwrites `outcome`.
            outcome = TrailOutcome::NotConfirmed;
            for (const TrailRow &c : rows)
                if (c.refersTo == r.id)
                    outcome = c.state == QLatin1String("confirmed") ? TrailOutcome::Confirmed
                                                                    : TrailOutcome::NotDone;
        }
        out.append({r, outcome});
    }
    return out;
}

TrailCheck AuditTrail::verify()
{
    TrailCheckOptions options;
    // Heads are read only for a local trail. copy_ is passed on, so a copy opened by openCopy
    // reads its heads in copy mode.
    if (!folder_.isEmpty())
        options.heads = readTrailHeads(trailHeadFiles(folder_), copy_);
    options.key = key_;
    options.keyedExpected = !options.heads.isEmpty();
    return check(options);
}

TrailCheck AuditTrail::check(const TrailCheckOptions &o)
{
    TrailCheck c;
    // A closed trail leaves readable false and gives the reason.
    if (!db_.isOpen()) {
        c.why = db_.errorText().isEmpty() ? QStringLiteral("auditní záznam není otevřen") : db_.errorText();
        return c;
    }
    qint64 lastId = 0;
    {
        QSqlQuery q;
        if (!db_.prepareAndExec(q, QStringLiteral("SELECT MAX(id) FROM Trail")) || !q.next()) {
            c.why = db_.errorText();
            return c;
        }
        // MAX(id) of an empty table is NULL, which reads as 0. An empty trail with no heads
        // therefore checks intact with 0 rows.
        lastId = q.value(0).toLongLong();
    }
    c.readable = true;
    const auto broken = [&c](qint64 row, const QString &why) {
        c.firstBroken = row;
        c.why = why;
        return c;
    };
    const auto unreadable = [this, &c] {
        c.readable = false;
        c.why = db_.errorText();
        return c;
    };
    RowHasher hasher(o.key);
    qint64 from = 1;
    QString prev = kFirstPrevHash;
    // A tail check starts from the newest rows. With lastId 5000 and tailRows 1000, `from` is 4001
    // and `prev` is the stored hash of row 4000. If row 4000 is missing, the break is reported at
    // 4000.
    if (o.tailRows > 0 && lastId > o.tailRows) {
        from = lastId - o.tailRows + 1;
        QSqlQuery q;
        if (!db_.prepareAndExec(q, QStringLiteral("SELECT hash FROM Trail WHERE id = ?"), {from - 1}))
            return unreadable();
        if (!q.next())
            return broken(from - 1, QStringLiteral("chybí řádek %1").arg(from - 1));
        prev = q.value(0).toString();
    }
    // The total used for progress, counting only the rows this check walks.
    const qint64 total = std::max<qint64>(0, lastId - from + 1);
    qint64 expected = from;
    bool keyedSeen = false;
    for (;;) {
        if (o.cancel && o.cancel->load()) {
            c.cancelled = true;
            c.readable = false;
            c.why = QStringLiteral("kontrola byla přerušena");
            return c;
        }
        QSqlQuery q;
        if (!db_.prepareAndExec(q, QLatin1String(kSelectColumns)
                                       + QStringLiteral(" WHERE id >= ? ORDER BY id LIMIT ?"),
                                {expected, kCheckPartRows}))
            return unreadable();
        int read = 0;
        while (q.next()) {
            ++read;
            const TrailRow r = readRow(q);
            // Every id must follow the previous one, so a deleted row shows up as missing at its
            // number.
            if (r.id != expected)
                return broken(expected, QStringLiteral("chybí řádek %1").arg(expected));
            if (r.prevHash != prev)
                return broken(r.id, QStringLiteral("nenavazuje na předchozí řádek"));
            const QByteArray text = rowText(r);
            // Rows of the time before the key by the plain rule, every row from the first keyed
            // one on with the key.
            if (hasher.hasKey() && hasher.keyed(text) == r.hash) {
                if (!keyedSeen)
                    c.keyedFrom = r.id;
                keyedSeen = true;
            } else if (keyedSeen || RowHasher::plain(text) != r.hash) {
                return broken(r.id, hasher.hasKey()
                                        ? QStringLiteral("obsah řádku byl změněn")
                                        : QStringLiteral("obsah řádku byl změněn, nebo je řádek "
                                                         "zajištěn klíčem stanice, který zde chybí "
                                                         "(%1)").arg(kTrailKeyFile));
            }
            prev = r.hash;
            c.last = {r.id, r.hash, {}};
            ++c.rows;
            ++expected;
        }
        // Releases the finished page's statement before the progress call and the next query.
        q = QSqlQuery();
        if (o.progress)
            o.progress(std::min(expected - from, total), total);
        if (read < kCheckPartRows)
            break;
    }
    // The trail the records were written with reaches at least as far as their heads, with the
    // same row under each head's number.
    for (const TrailHead &h : o.heads) {
        if (!h.isSet())
            continue;
        // A head beyond the last row means rows are missing at the end. For example, with last row
        // 120 and a head at 125, the text names rows 121 to 125 and row 121 is reported as first
        // broken.
        if (h.row > c.last.row)
            return broken(c.last.row + 1, missingRowsText(c.last.row + 1, h.row, h));
        QSqlQuery q;
        if (!db_.prepareAndExec(q, QStringLiteral("SELECT hash FROM Trail WHERE id = ?"), {h.row}))
            return unreadable();
        // The head's row exists but has a different hash, so the trail was rewritten from that
        // row.
        if (!q.next() || q.value(0).toString() != h.hash)
            return broken(h.row, QStringLiteral("řádek se neshoduje se záznamem auditu č. %1, který "
                                                "uvádí %2 (auditní záznam byl přepsán)")
                                     .arg(h.row)
                                     .arg(h.source));
    }
    // Reached only after every row and head has passed. Without a single keyed row, the chain was
    // recomputed without the key.
    if (o.keyedExpected && c.last.row > 0 && !keyedSeen)
        return broken(c.last.row, QStringLiteral("řádek není zajištěn klíčem stanice (řetěz byl "
                                                 "přepočten bez klíče)"));
    c.intact = true;
    return c;
}

QString trailChainProblem(const QString &path, const QVector<TrailHead> &heads, const QByteArray &key)
{
    // An empty string means the copy is intact.
    const TrailCheck check = verifyTrailCopy(path, heads, key);
    return check.intact ? QString() : trailCheckText(check);
}

TrailCheck verifyTrailCopy(const QString &path, const QVector<TrailHead> &heads, const QByteArray &key)
{
    TrailCheck check;
    AuditTrail trail;
    // The copy is only opened for reading. The heads and key to check against come from the
    // caller.
    if (!trail.openCopy(path)) {
        check.why = trail.errorText();
        return check;
    }
    TrailCheckOptions options;
    options.heads = heads;
    options.key = key;
    options.keyedExpected = !heads.isEmpty();
    return trail.check(options);
}

TrailCheck verifyTrailFile(const QString &path, std::function<void(qint64, qint64)> progress,
                           const std::atomic<bool> *cancel)
{
    TrailCheck check;
    const QString folder = trailFolder(path);
    TrailCheckOptions options;
    if (!folder.isEmpty())
        options.heads = readTrailHeads(trailHeadFiles(folder));
    // A missing file leaves readable false. The reason names a head that points to the missing
    // file, if there is one.
    if (!databaseExists(path)) {
        const TrailHead head = furthestHead(options.heads);
        check.why = head.isSet()
                        ? QStringLiteral("soubor %1 chybí, ačkoli %2 uvádí záznam auditu č. %3")
                              .arg(QFileInfo(path).fileName(), head.source)
                              .arg(head.row)
                        : QStringLiteral("soubor %1 neexistuje").arg(QFileInfo(path).fileName());
        return check;
    }
    AuditTrail trail;
    // Opened without create, so no tables or key are made and the file stays as it is.
    if (!trail.open(path, false)) {
        check.why = trail.errorText();
        return check;
    }
    QString why;
    options.key = readTrailKey(folder, &why);
    // Here a bad key file stops the check with its reason. A missing key gives an empty key and
    // the plain rule.
    if (!why.isEmpty()) {
        check.why = why;
        return check;
    }
    options.keyedExpected = !options.heads.isEmpty();
    options.progress = std::move(progress);
    options.cancel = cancel;
    return trail.check(options);
}

TrailHead trailFileHead(const QString &path)
{
    TrailHead head;
    if (!databaseExists(path))
        return head;
    AuditTrail trail;
    if (!trail.open(path, false))
        return head;
    // An empty head when the file cannot be opened or has no rows.
    return trail.lastRow();
}

TrailHead AuditTrail::lastRow()
{
    TrailHead head;
    QSqlQuery q;
    if (db_.prepareAndExec(q, QStringLiteral("SELECT id, hash FROM Trail ORDER BY id DESC LIMIT 1"))
        && q.next()) {
        head.row = q.value(0).toLongLong();
        head.hash = q.value(1).toString();
        // The source holds only the file name, without its folder.
        head.source = QFileInfo(db_.path()).fileName();
    }
    return head;
}

QString trailEventTextOfCode(const QString &code)
{
    if (code == kTrailKeyedEvent)
        return QStringLiteral("Audit zajištěn klíčem stanice");
    // Scans TrailEvent values from KitCreated to ResultSigned, which relies on them being
    // consecutive. An unknown code is shown as it stands.
    for (int e = int(TrailEvent::KitCreated); e <= int(TrailEvent::ResultSigned); ++e)
        if (trailEventCode(TrailEvent(e)) == code)
            return trailEventText(TrailEvent(e));
    return code;
}

QStringList resultTrailLines(const QString &path, const ResultRecord &result)
{
    QStringList lines;
    if (!databaseExists(path))
        return lines;
    AuditTrail trail;
    if (!trail.open(path, false))
        return lines;
    const auto rows = trail.history(QStringLiteral("result_"), QString::number(result.id));
    const QString stored = databaseDateText(result.datumMereni);
    qsizetype from = -1;
    // Keeps the last ResultStored row whose Datum_Mereni equals this result's stored date. Lines
    // start there, and the history before it is left out. If no such row exists, there are no
    // lines.
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const TrailRow &r = rows[i].first;
        if (r.event == trailEventCode(TrailEvent::ResultStored)
            && QJsonDocument::fromJson(r.newValues.toUtf8())
                       .object()
                       .value(QStringLiteral("Datum_Mereni"))
                       .toString()
                   == stored)
            from = i;
    }
    if (from < 0)
        return lines;
    for (qsizetype i = from; i < rows.size(); ++i) {
        const TrailRow &r = rows[i].first;
        const QDateTime when = QDateTime::fromString(r.time, Qt::ISODate);
        // Time, event text and operator are separated by two spaces. The time is shown as
        // dd.MM.yyyy HH:mm:ss when the ISO text parses, and raw otherwise.
        QString line = QStringLiteral("%1  %2  %3")
                           .arg(when.isValid() ? when.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"))
                                               : r.time,
                                trailEventTextOfCode(r.event), r.operatorName);
        const QString outcome = trailOutcomeText(rows[i].second);
        if (!outcome.isEmpty())
            line += QStringLiteral("  (%1)").arg(outcome);
        if (!r.reason.isEmpty())
            line += QStringLiteral("  důvod: ") + r.reason;
        line += QStringLiteral("  [řádek %1]").arg(r.id);
        lines << line;
    }
    return lines;
}

QJsonObject kitJson(const KitRecord &kit)
{
    // Float fields are widened to double, which QJsonValue stores.
    return QJsonObject{
        {QStringLiteral("ID"), kit.id},
        {QStringLiteral("Nazev_Kitu"), kit.nazevKitu},
        {QStringLiteral("Metoda"), kit.metoda},
        {QStringLiteral("Nuklid"), int(kit.nuklid)},
        {QStringLiteral("Cistota"), double(kit.cistota)},
        {QStringLiteral("Necistota"), double(kit.necistota)},
        {QStringLiteral("Par_1"), double(kit.par1)},
        {QStringLiteral("Par_2"), double(kit.par2)},
    };
}

QJsonObject resultJson(const ResultRecord &r)
{
    QJsonObject o{
        {QStringLiteral("ID"), r.id},
        {QStringLiteral("Datum_Mereni"), databaseDateText(r.datumMereni)},
        {QStringLiteral("Uzivatel_M"), r.uzivatelM},
        {QStringLiteral("Nazev_Kitu"), r.nazevKitu},
        {QStringLiteral("Metoda"), r.metoda},
        {QStringLiteral("Nuklid"), r.nuklid},
        {QStringLiteral("Spod_1"), double(r.spod1)},
        {QStringLiteral("Spod_2"), double(r.spod2)},
        {QStringLiteral("Horn_1"), double(r.horn1)},
        {QStringLiteral("Horn_2"), double(r.horn2)},
        {QStringLiteral("Cistota"), double(r.cistota)},
        {QStringLiteral("Necistota"), double(r.necistota)},
        {QStringLiteral("Pozadi"), double(r.pozadi)},
    };
    // Optional fields are added only when set, so an unset one is absent from the JSON rather than
    // null.
    auto opt = [&o](const char *name, const std::optional<float> &v) {
        if (v)
            o.insert(QLatin1String(name), double(*v));
    };
    opt("Par_1", r.par1);
    opt("Par_2", r.par2);
    opt("Spod_3", r.spod3);
    opt("Horn_3", r.horn3);
    return o;
}

}  // namespace tessaly
