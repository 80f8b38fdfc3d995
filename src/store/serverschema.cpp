/*
 * Prepares a PostgreSQL server for stations through a connection made with the table owner's
 * settings. setUpServer takes these steps in order: it checks the station role (it must exist, not
 * be the owner, and not be a superuser), checks that the owner owns every table and the
 * trail_append_only function, creates all tables, then replaces the role's rights with exactly
 * those in kStationRights. Each failed step returns a report holding only a Czech error, and later
 * steps do not run. serverSetupSummary turns a report into lines for the operator. kStationRights
 * is the one list behind both the table check and the grants.
 */
#include "serverschema.h"

#include <QSqlQuery>
#include <optional>

#include "store/audittrail.h"
#include "store/database.h"
#include "store/dialect.h"
#include "store/serverconfig.h"

namespace tessaly {

namespace {

// The rights of a station's role on each table.
struct Rights {
    const char *table;
    const char *rights;
};
// Adding a table here makes setUpServer require it to exist and grant it. Result has no UPDATE,
// and the append-only tables have only SELECT and INSERT.
const Rights kStationRights[] = {
    {"Kit", "SELECT, INSERT, UPDATE, DELETE"},
    {"Result", "SELECT, INSERT, DELETE"},
    {"Result_Data", "SELECT, INSERT, UPDATE, DELETE"},
    {"Result_Verdict", "SELECT, INSERT, UPDATE, DELETE"},
    {"Result_Origin", "SELECT, INSERT, UPDATE, DELETE"},
    {"Result_Sent", "SELECT, INSERT"},
    // Signatures are only ever added: a later one stands above an earlier one.
    {"Result_Signature", "SELECT, INSERT"},
    // New rows only: the audit trail and the origins of its rows.
    {"Trail", "SELECT, INSERT"},
    {"Trail_Origin", "SELECT, INSERT"},
};

// The first column of the first row of `sql`; nothing when there is no row or it fails.
std::optional<QString> valueOf(DatabaseConnection &db, const QString &sql, const QVariantList &values = {})
{
    // Used as an existence test: a query that returns no row gives nothing.
    QSqlQuery q;
    if (!db.prepareAndExec(q, sql, values) || !q.next())
        return std::nullopt;
    return q.value(0).toString();
}

}  // namespace

const QStringList &serverTables()
{
    // Built once, on first use, in the order of kStationRights.
    static const QStringList tables = [] {
        QStringList t;
        for (const Rights &r : kStationRights)
            t << QString::fromLatin1(r.table);
        return t;
    }();
    return tables;
}

// Embedded double quotes are doubled, so my"role becomes "my""role". An empty name, or one holding
// a control or null character, gives an empty string, which callers take as an invalid name.
QString quotedIdentifier(const QString &name)
{
    if (name.isEmpty())
        return {};
    for (const QChar c : name)
        if (c.category() == QChar::Other_Control || c.isNull())
            return {};
    QString quoted = name;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

ServerSetupReport setUpServer(const QString &ownerSettingsPath, const QString &stationRole)
{
    ServerSetupReport report;
    report.stationRole = stationRole;
    QString why;
    const std::optional<ServerSettings> owner = readServerSettings(ownerSettingsPath, &why);
    if (!owner) {
        report.error = why;
        return report;
    }
    report.server = serverDisplayName(*owner);
    report.ownerRole = owner->user;
    const QString station = quotedIdentifier(stationRole);
    if (station.isEmpty()) {
        report.error = QStringLiteral("Role stanice „%1“ není platné jméno role.").arg(stationRole);
        return report;
    }
    // Compared exactly as written, without quoting or case folding.
    if (stationRole == owner->user) {
        report.error = QStringLiteral("Stanice se k serveru %1 přihlašuje rolí vlastníka tabulek (%2). "
                                      "Stanice potřebuje roli vlastní, bez vlastnictví tabulek: "
                                      "jinak může auditní záznam měnit a jeho ochranu vypnout. "
                                      "Založte ji (CREATE ROLE ... LOGIN PASSWORD ...) a uveďte ji "
                                      "v DATABAZE.CFG stanice.")
                           .arg(report.server, owner->user);
        return report;
    }
    const QString location = serverLocationOfFile(ownerSettingsPath);
    DatabaseConnection db;
    if (!db.open(location, false)) {
        report.error = db.serverUnreachable()
                           ? QStringLiteral("Databázový server %1 není dostupný: %2")
                                 .arg(report.server, db.engineError())
                           : db.errorText();
        return report;
    }

    // The station's role: there, and no superuser (a superuser passes every right and guard).
    {
        QSqlQuery q;
        // The role name is bound as a parameter rather than spliced into the SQL. No row means the
        // role does not exist.
        if (!db.prepareAndExec(q, QStringLiteral("SELECT rolsuper FROM pg_roles WHERE rolname = ?"),
                               {stationRole})) {
            report.error = db.errorText();
            return report;
        }
        if (!q.next()) {
            report.error = QStringLiteral("Role stanice „%1“ na serveru %2 neexistuje. Založte ji "
                                          "(jako správce serveru): CREATE ROLE %3 LOGIN PASSWORD "
                                          "'...';")
                               .arg(stationRole, report.server, station);
            return report;
        }
        if (q.value(0).toBool()) {
            report.error = QStringLiteral("Role stanice „%1“ je na serveru %2 superuživatel: smí "
                                          "vše, i měnit auditní záznam. Stanice potřebuje roli "
                                          "bez zvláštních práv (ALTER ROLE %3 NOSUPERUSER;).")
                               .arg(stationRole, report.server, station);
            return report;
        }
    }
    // Everything is the owner's: a table made by a station's role (a server used before the
    // roles were separated) is handed over by the server's administrator first.
    {
        // The table names are matched in lower case against pg_class, for example 'result_data'.
        QStringList names;
        for (const QString &t : serverTables())
            names << u'\'' + t.toLower() + u'\'';
        QSqlQuery q;
        // Lists ordinary and partitioned tables of the current schema from the station list, plus
        // the trail_append_only function, whose owner is not the connected user.
        if (!db.prepareAndExec(
                q, QStringLiteral("SELECT c.relname, pg_get_userbyid(c.relowner) FROM pg_class c "
                                  "JOIN pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = "
                                  "current_schema() AND c.relkind IN ('r', 'p') AND c.relname IN (%1) "
                                  "AND c.relowner <> (SELECT oid FROM pg_roles WHERE rolname = "
                                  "current_user) UNION ALL SELECT p.proname, pg_get_userbyid(p.proowner) "
                                  "FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace WHERE "
                                  "n.nspname = current_schema() AND p.proname = 'trail_append_only' AND "
                                  "p.proowner <> (SELECT oid FROM pg_roles WHERE rolname = current_user)")
                       .arg(names.join(u',')))) {
            report.error = db.errorText();
            return report;
        }
        QStringList foreign, owners;
        while (q.next()) {
            foreign << q.value(0).toString();
            if (!owners.contains(q.value(1).toString()))
                owners << q.value(1).toString();
        }
        // One REASSIGN command is suggested for each distinct foreign owner, in the order the
        // owners were found.
        if (!foreign.isEmpty()) {
            QStringList commands;
            for (const QString &o : owners)
                commands << QStringLiteral("REASSIGN OWNED BY %1 TO %2;")
                                .arg(quotedIdentifier(o), quotedIdentifier(owner->user));
            report.error = QStringLiteral("Na serveru %1 patří %2 roli %3, ne vlastníkovi %4. Převeďte je "
                                          "na vlastníka (jako správce serveru, v databázi %5): %6 "
                                          "a nastavení opakujte.")
                               .arg(report.server, foreign.join(QStringLiteral(", ")),
                                    owners.join(QStringLiteral(", ")), owner->user, owner->database,
                                    commands.join(u' '));
            return report;
        }
    }

    // The tables as a station's first start makes them, then the ones a station makes as it
    // first needs them.
    upgradeDatabasesAt(location, location);
    {
        AuditTrail trail;
        if (!trail.open(location, true)) {
            report.error = trail.errorText();
            return report;
        }
    }
    const Engine e = db.engine();
    if (!db.ensureTable(QStringLiteral("Result_Data"), dialect::createResultData(e))
        || !db.ensureTable(QStringLiteral("Result_Verdict"), dialect::createResultVerdict(e))
        || !db.ensureTable(QStringLiteral("Result_Origin"), dialect::createResultOrigin(e))
        || !db.ensureTable(QStringLiteral("Result_Sent"), dialect::createResultSent(e))
        || !db.ensureTable(QStringLiteral("Result_Signature"), dialect::createResultSignature(e))) {
        report.error = db.errorText();
        return report;
    }
    // Every listed table must exist after creation. For each one missing, the engine's last error
    // is reported with the names.
    QStringList missing;
    for (const QString &t : serverTables())
        if (!valueOf(db, dialect::tableExists(e), {t}))
            missing << t;
    if (!missing.isEmpty()) {
        report.error = QStringLiteral("Na serveru %1 se nepodařilo založit tabulky %2: %3")
                           .arg(report.server, missing.join(QStringLiteral(", ")), db.engineError());
        return report;
    }

    // The station's rights, exactly: what it held before is taken back, in one transaction.
    bool ok = db.exec(QStringLiteral("BEGIN"));
    ok = ok && db.exec(QStringLiteral("REVOKE ALL ON %1 FROM %2")
                           .arg(serverTables().join(QStringLiteral(", ")), station));
    for (const Rights &r : kStationRights)
        ok = ok && db.exec(QStringLiteral("GRANT %1 ON %2 TO %3")
                               .arg(QLatin1String(r.rights), QLatin1String(r.table), station));
    ok = ok && db.exec(QStringLiteral("COMMIT"));
    if (!ok) {
        report.error = QStringLiteral("Práva role stanice „%1“ na serveru %2 se nepodařilo nastavit: %3")
                           .arg(stationRole, report.server, db.engineError());
        db.rollback();
        return report;
    }
    report.ok = true;
    return report;
}

QStringList serverSetupSummary(const ServerSetupReport &r)
{
    // A failed report gives a single line: its error text.
    if (!r.ok)
        return {r.error};
    return {QStringLiteral("Server %1 je nastaven:").arg(r.server),
            QStringLiteral("- tabulky, jejich indexy a ochrana auditního záznamu patří roli %1")
                .arg(r.ownerRole),
            QStringLiteral("- role stanice %1 smí číst a zapisovat kity a výsledky; do auditního "
                           "záznamu jen přidávat řádky (nesmí je měnit ani mazat, ochranu vypnout "
                           "ani tabulky zrušit)")
                .arg(r.stationRole)};
}

}  // namespace tessaly
