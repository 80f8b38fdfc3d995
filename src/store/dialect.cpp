#include "dialect.h"

#include <QVector>

namespace tessaly::dialect {

QString driver(Engine e)
{
    return e == Engine::Postgres ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE");
}

QStringList afterOpen(Engine e)
{
    // On the server, a table another station holds for longer than a moment (a station that
    // stopped in the middle of its store) is given up after a tenth of a second, as a file that
    // another program holds: the store is tried again with the window alive in between.
    if (e == Engine::Postgres)
        return {QStringLiteral("SET lock_timeout = 100"),  // kLockTimeout
                // The server's notices ("already exists, skipping") are nobody's concern.
                QStringLiteral("SET client_min_messages = warning")};
    return {QStringLiteral("PRAGMA journal_mode=WAL"), QStringLiteral("PRAGMA synchronous=FULL")};
}

QString probe(Engine e)
{
    return e == Engine::Postgres ? QStringLiteral("SELECT 1")
                                 : QStringLiteral("SELECT count(*) FROM sqlite_master");
}

namespace {
// The server-wide locks the station takes (any numbers the station alone uses): the making of
// tables, and the appending of trail rows.
constexpr const char *kSchemaLock = "734001";
constexpr const char *kTrailLock = "734002";
constexpr const char *kLockTimeout = "100";
}  // namespace

QStringList beginWrite(Engine e, const QString &table)
{
    if (e == Engine::Postgres) {
        QStringList locked;
        bool trail = false;
        for (const QString &name : table.split(u',', Qt::SkipEmptyParts)) {
            if (name.trimmed().compare(QLatin1String("Trail"), Qt::CaseInsensitive) == 0)
                trail = true;
            else
                locked << name.trimmed();
        }
        QStringList out{QStringLiteral("BEGIN")};
        if (!locked.isEmpty())
            out << QStringLiteral("LOCK TABLE %1 IN EXCLUSIVE MODE").arg(locked.join(QStringLiteral(", ")));
        // Held to the end of the transaction; waited for as long as a table lock (lock_timeout).
        if (trail)
            out << QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(QLatin1String(kTrailLock));
        return out;
    }
    // SQLite locks the whole file for writing at BEGIN IMMEDIATE.
    return {QStringLiteral("BEGIN IMMEDIATE")};
}

QString rowKey(Engine e)
{
    return e == Engine::Postgres ? QStringLiteral("ID") : QStringLiteral("rowid");
}

QString noRows()
{
    return QStringLiteral("1 = 0");
}

QString tableExists(Engine e)
{
    if (e == Engine::Postgres)
        return QStringLiteral("SELECT 1 FROM information_schema.tables WHERE table_schema = "
                              "current_schema() AND table_name = lower(?)");
    return QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
}

QString indexExists(Engine e)
{
    if (e == Engine::Postgres)
        return QStringLiteral("SELECT 1 FROM pg_indexes WHERE schemaname = current_schema() AND "
                              "indexname = lower(?)");
    return QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?");
}

QString createKit(Engine e)
{
    // A server is shared: the table is made by the first station that finds it missing.
    return QStringLiteral("CREATE TABLE %1Kit (ID INTEGER, Nazev_Kitu TEXT, Metoda INTEGER, "
                          "Nuklid INTEGER, Cistota REAL, Necistota REAL)")
        .arg(e == Engine::Postgres ? QStringLiteral("IF NOT EXISTS ") : QString());
}

QString createResult(Engine e)
{
    return QStringLiteral("CREATE TABLE %1Result (ID INTEGER, Datum_Mereni TEXT, Uzivatel_M TEXT, "
                          "Nazev_Kitu TEXT, Metoda INTEGER, Nuklid TEXT, Spod_1 REAL, Spod_2 REAL, "
                          "Horn_1 REAL, Horn_2 REAL, Cistota REAL, Necistota REAL, Pozadi REAL)")
        .arg(e == Engine::Postgres ? QStringLiteral("IF NOT EXISTS ") : QString());
}

QString createResultData(Engine e)
{
    return QStringLiteral("CREATE TABLE IF NOT EXISTS Result_Data (ID INTEGER NOT NULL PRIMARY KEY, "
                          "Udaje TEXT NOT NULL, Spektra %1)")
        .arg(e == Engine::Postgres ? QStringLiteral("BYTEA") : QStringLiteral("BLOB"));
}

QString createTrail(Engine)
{
    return QStringLiteral(
        "CREATE TABLE IF NOT EXISTS Trail (id INTEGER PRIMARY KEY, time TEXT NOT NULL, "
        "operator TEXT NOT NULL, event TEXT NOT NULL, record_id TEXT NOT NULL, "
        "old_values TEXT NOT NULL, new_values TEXT NOT NULL, reason TEXT NOT NULL, "
        "state TEXT NOT NULL, refers_to INTEGER NOT NULL, prev_hash TEXT NOT NULL, "
        "hash TEXT NOT NULL)");
}

QString createTrailOrigin(Engine)
{
    return QStringLiteral("CREATE TABLE IF NOT EXISTS Trail_Origin (id INTEGER NOT NULL PRIMARY KEY, "
                          "station TEXT NOT NULL, mca_serial TEXT NOT NULL)");
}

QStringList trailOriginGuards(Engine e)
{
    if (e == Engine::Postgres)
        return {QStringLiteral("CREATE OR REPLACE FUNCTION trail_append_only() RETURNS trigger "
                               "LANGUAGE plpgsql AS $$ BEGIN RAISE EXCEPTION 'audit trail rows "
                               "are never changed or removed'; END $$"),
                QStringLiteral("CREATE OR REPLACE TRIGGER Trail_Origin_no_change BEFORE UPDATE OR "
                               "DELETE ON Trail_Origin FOR EACH ROW EXECUTE FUNCTION trail_append_only()"),
                QStringLiteral("CREATE OR REPLACE TRIGGER Trail_Origin_no_truncate BEFORE TRUNCATE "
                               "ON Trail_Origin FOR EACH STATEMENT EXECUTE FUNCTION trail_append_only()")};
    return {QStringLiteral("CREATE TRIGGER IF NOT EXISTS Trail_Origin_no_update BEFORE UPDATE ON "
                           "Trail_Origin BEGIN SELECT RAISE(ABORT, 'audit trail rows are never "
                           "changed'); END"),
            QStringLiteral("CREATE TRIGGER IF NOT EXISTS Trail_Origin_no_delete BEFORE DELETE ON "
                           "Trail_Origin BEGIN SELECT RAISE(ABORT, 'audit trail rows are never "
                           "removed'); END")};
}

QString trailOriginGuarded(Engine e)
{
    if (e == Engine::Postgres)
        return QStringLiteral("SELECT 1 FROM pg_trigger WHERE tgname = 'trail_origin_no_change'");
    return QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'trigger' AND name = "
                          "'Trail_Origin_no_delete'");
}

QString createResultSent(Engine)
{
    return QStringLiteral("CREATE TABLE IF NOT EXISTS Result_Sent (Token TEXT NOT NULL PRIMARY KEY, "
                          "ID INTEGER NOT NULL)");
}

QStringList trailGuards(Engine e)
{
    // The station itself never changes or removes a row; these keep a slip of its own code (or
    // of a tool that opens the table) from doing it. Raw changes by other means break the chain.
    if (e == Engine::Postgres)
        return {QStringLiteral("CREATE OR REPLACE FUNCTION trail_append_only() RETURNS trigger "
                               "LANGUAGE plpgsql AS $$ BEGIN RAISE EXCEPTION 'audit trail rows "
                               "are never changed or removed'; END $$"),
                QStringLiteral("CREATE OR REPLACE TRIGGER Trail_no_change BEFORE UPDATE OR DELETE "
                               "ON Trail FOR EACH ROW EXECUTE FUNCTION trail_append_only()"),
                QStringLiteral("CREATE OR REPLACE TRIGGER Trail_no_truncate BEFORE TRUNCATE ON "
                               "Trail FOR EACH STATEMENT EXECUTE FUNCTION trail_append_only()")};
    return {QStringLiteral("CREATE TRIGGER IF NOT EXISTS Trail_no_update BEFORE UPDATE ON Trail "
                           "BEGIN SELECT RAISE(ABORT, 'audit trail rows are never changed'); END"),
            QStringLiteral("CREATE TRIGGER IF NOT EXISTS Trail_no_delete BEFORE DELETE ON Trail "
                           "BEGIN SELECT RAISE(ABORT, 'audit trail rows are never removed'); END")};
}

QStringList schemaChangeBegin(Engine e)
{
    if (e != Engine::Postgres)
        return {};
    return {QStringLiteral("SET lock_timeout = 10000"),
            QStringLiteral("SELECT pg_advisory_lock(%1)").arg(QLatin1String(kSchemaLock))};
}

QStringList schemaChangeEnd(Engine e)
{
    if (e != Engine::Postgres)
        return {};
    return {QStringLiteral("SELECT pg_advisory_unlock(%1)").arg(QLatin1String(kSchemaLock)),
            QStringLiteral("SET lock_timeout = %1").arg(QLatin1String(kLockTimeout))};
}

QString trailGuarded(Engine e)
{
    if (e == Engine::Postgres)
        return QStringLiteral("SELECT 1 FROM pg_trigger WHERE tgname = 'trail_no_change'");
    return QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'trigger' AND name = 'Trail_no_delete'");
}

QVector<ExtraStep> extraKitUpgrades(Engine e)
{
    if (e != Engine::Postgres)
        return {};
    // Checked at the end of each statement: two kits exchange their numbers in one UPDATE.
    return {{QStringLiteral("Kit_ID_unique"),
             QStringLiteral("ALTER TABLE Kit ADD CONSTRAINT Kit_ID_unique UNIQUE (ID) "
                            "DEFERRABLE INITIALLY IMMEDIATE")}};
}

QVector<ExtraStep> extraResultUpgrades(Engine e)
{
    if (e != Engine::Postgres)
        return {};
    return {{QStringLiteral("Result_ID_unique"),
             QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS Result_ID_unique ON Result (ID)")}};
}

QString upsertResultData(Engine e)
{
    if (e == Engine::Postgres)
        return QStringLiteral("INSERT INTO Result_Data (ID, Udaje, Spektra) VALUES (?, ?, ?) "
                              "ON CONFLICT (ID) DO UPDATE SET Udaje = EXCLUDED.Udaje, "
                              "Spektra = EXCLUDED.Spektra");
    return QStringLiteral("INSERT OR REPLACE INTO Result_Data (ID, Udaje, Spektra) VALUES (?, ?, ?)");
}

QString createResultVerdict(Engine)
{
    return QStringLiteral("CREATE TABLE IF NOT EXISTS Result_Verdict (ID INTEGER NOT NULL PRIMARY KEY, "
                          "Verdikt TEXT NOT NULL, Hodnota REAL, Technecistan REAL, Podil_1 REAL, "
                          "Podil_2 REAL, Podil_3 REAL, U REAL, Nesplneno INTEGER NOT NULL, "
                          "Pravidlo TEXT NOT NULL, Duvod TEXT NOT NULL)");
}

QString upsertResultVerdict(Engine e)
{
    const QString insert = QStringLiteral("INTO Result_Verdict (ID, Verdikt, Hodnota, Technecistan, "
                                          "Podil_1, Podil_2, Podil_3, U, Nesplneno, Pravidlo, Duvod) "
                                          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    if (e == Engine::Postgres)
        return QStringLiteral("INSERT ") + insert
               + QStringLiteral(" ON CONFLICT (ID) DO UPDATE SET Verdikt = EXCLUDED.Verdikt, "
                                "Hodnota = EXCLUDED.Hodnota, Technecistan = EXCLUDED.Technecistan, "
                                "Podil_1 = EXCLUDED.Podil_1, Podil_2 = EXCLUDED.Podil_2, "
                                "Podil_3 = EXCLUDED.Podil_3, U = EXCLUDED.U, "
                                "Nesplneno = EXCLUDED.Nesplneno, Pravidlo = EXCLUDED.Pravidlo, "
                                "Duvod = EXCLUDED.Duvod");
    return QStringLiteral("INSERT OR REPLACE ") + insert;
}

QString createResultSignature(Engine)
{
    // Rows are only ever added: a later signature of the same result stands above an earlier one.
    return QStringLiteral("CREATE TABLE IF NOT EXISTS Result_Signature (Poradi INTEGER NOT NULL PRIMARY KEY, "
                          "ID INTEGER NOT NULL, Datum_Mereni TEXT NOT NULL, Podepsal TEXT NOT NULL, "
                          "Cas TEXT NOT NULL, Vyznam TEXT NOT NULL, Duvod TEXT NOT NULL, "
                          "Otisk TEXT NOT NULL)");
}

QString createResultOrigin(Engine)
{
    return QStringLiteral("CREATE TABLE IF NOT EXISTS Result_Origin (ID INTEGER NOT NULL PRIMARY KEY, "
                          "Stanice TEXT NOT NULL, MCA TEXT NOT NULL)");
}

QString upsertResultOrigin(Engine e)
{
    // A row left by an older deletion under this number is replaced, never taken for this one's.
    if (e == Engine::Postgres)
        return QStringLiteral("INSERT INTO Result_Origin (ID, Stanice, MCA) VALUES (?, ?, ?) "
                              "ON CONFLICT (ID) DO UPDATE SET Stanice = EXCLUDED.Stanice, "
                              "MCA = EXCLUDED.MCA");
    return QStringLiteral("INSERT OR REPLACE INTO Result_Origin (ID, Stanice, MCA) VALUES (?, ?, ?)");
}

QString likeOperator(Engine e)
{
    // SQLite's LIKE ignores the case of ASCII letters; the server's LIKE does not.
    return e == Engine::Postgres ? QStringLiteral("ILIKE") : QStringLiteral("LIKE");
}

QString checkpoint(Engine e)
{
    return e == Engine::Postgres ? QString() : QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)");
}

}  // namespace tessaly::dialect
