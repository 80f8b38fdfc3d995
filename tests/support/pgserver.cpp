/*
 * Test helpers for a PostgreSQL server described by the TESSALY_PG_* environment variables. Every
 * server call goes through withConnection, which opens a separately named QPSQL connection, runs a
 * lambda on it and removes the connection again. createServerDatabase makes a uniquely named
 * database for each test. It copies from template0, or, when owner and station roles are
 * configured, from a template that setUpTemplate builds once per tool build by running
 * tessaly-to-server --setup. The settings writers produce the key=value files that point a station
 * or the tool at such a database.
 */
#include "pgserver.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace tessaly::test {

namespace {

// Gives each connection a distinct name, because QSqlDatabase keeps connections by name for the
// whole process.
QAtomicInt counter;

QString env(const char *name)
{
    return qEnvironmentVariable(name);
}

// Runs `work` on a connection of its own to `database`.
template <typename Work>
bool withConnection(const QString &database, QString *why, Work work)
{
    const QString name = QStringLiteral("tessaly-test-admin-%1").arg(counter.fetchAndAddRelaxed(1));
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(env("TESSALY_PG_HOST"));
        db.setPort(env("TESSALY_PG_PORT").toInt());
        db.setUserName(env("TESSALY_PG_USER"));
        QFile pw(env("TESSALY_PG_PASSWORD_FILE"));
        if (pw.open(QIODevice::ReadOnly))
            db.setPassword(QString::fromUtf8(pw.readLine()).trimmed());
        db.setDatabaseName(database);
        // Gives up after 5 s rather than waiting on an unreachable server.
        db.setConnectOptions(QStringLiteral("connect_timeout=5"));
        if (!db.open()) {
            if (why)
                *why = db.lastError().text();
        } else {
            // Returns false when the open fails (with why filled in if given); otherwise returns
            // whatever work returns.
            ok = work(db);
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

}  // namespace

bool testsOnServer()
{
    return env("TESSALY_TEST_ENGINE") == QLatin1String("postgres");
}

bool serverHasRoles()
{
    return !env("TESSALY_PG_OWNER").isEmpty() && !env("TESSALY_PG_STATION").isEmpty();
}

namespace {

QString settingsText(const QString &database, const QString &user, const QString &passwordFile)
{
    // Each line is key=value. The password is referenced through password_file, never written into
    // the file itself.
    return QStringLiteral("host=%1\nport=%2\ndatabase=%3\nuser=%4\npassword_file=%5\n")
        .arg(env("TESSALY_PG_HOST"), env("TESSALY_PG_PORT"), database, user, passwordFile);
}

bool writeText(const QString &path, const QString &text)
{
    QFile f(path);
    // Also returns false for empty text, because writing zero bytes is not > 0.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text.toUtf8()) > 0;
}

// The database every test database of this server and this build is copied from: made once, by
// the first test that needs it, set up by the owner role with the tool a site uses. Its name
// follows the tool's build, so a rebuilt station never meets the tables of an older one.
QString setUpTemplate(QString *why)
{
    const QString tool = QStringLiteral(TESSALY_BINARY_DIR "/tessaly-to-server");
    const QFileInfo toolInfo(tool);
    if (!toolInfo.exists()) {
        if (why)
            *why = QStringLiteral("%1 is not built").arg(tool);
        return {};
    }
    // The name comes from the tool's modification time in seconds, so a rebuilt tool gets a new
    // template.
    const QString name = QStringLiteral("sablona_%1").arg(toolInfo.lastModified().toSecsSinceEpoch());
    bool made = false;
    withConnection(QStringLiteral("postgres"), why, [&](QSqlDatabase &db) {
        QSqlQuery q(db);
        // One test process makes it; the others wait here meanwhile.
        if (!q.exec(QStringLiteral("SELECT pg_advisory_lock(734100)")))
            return false;
        const auto unlock = [&db] { QSqlQuery(db).exec(QStringLiteral("SELECT pg_advisory_unlock(734100)")); };
        if (q.exec(QStringLiteral("SELECT 1 FROM pg_database WHERE datname = '%1'").arg(name)) && q.next()) {
            made = true;
            unlock();
            return true;
        }
        // A half-made database left by an interrupted build is dropped before starting again.
        const QString making = name + QStringLiteral("_rozpracovana");
        if (q.exec(QStringLiteral("SELECT 1 FROM pg_database WHERE datname = '%1'").arg(making)) && q.next())
            q.exec(QStringLiteral("DROP DATABASE %1 WITH (FORCE)").arg(making));
        if (!q.exec(QStringLiteral("CREATE DATABASE %1 OWNER %2 TEMPLATE template0")
                        .arg(making, env("TESSALY_PG_OWNER")))) {
            if (why)
                *why = q.lastError().text();
            unlock();
            return false;
        }
        QTemporaryDir dir;
        const QString owner = dir.filePath(QStringLiteral("vlastnik.cfg"));
        const QString station = dir.filePath(QStringLiteral("DATABAZE.CFG"));
        writeText(owner, settingsText(making, env("TESSALY_PG_OWNER"), env("TESSALY_PG_OWNER_PASSWORD_FILE")));
        writeText(station, settingsText(making, env("TESSALY_PG_STATION"), env("TESSALY_PG_STATION_PASSWORD_FILE")));
        QProcess p;
        p.start(tool, {QStringLiteral("--setup"), QStringLiteral("--owner"), owner,
                       QStringLiteral("--server"), station});
        // Setup counts only if the tool ends normally with exit code 0 within 60 s.
        const bool setUp = p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit
                           && p.exitCode() == 0;
        if (!setUp) {
            if (why)
                *why = QStringLiteral("tessaly-to-server --setup: ") + QString::fromUtf8(p.readAllStandardError());
            unlock();
            return false;
        }
        // Whole, or not there at all.
        made = q.exec(QStringLiteral("ALTER DATABASE %1 RENAME TO %2").arg(making, name));
        if (!made && why)
            *why = q.lastError().text();
        unlock();
        return made;
    });
    // Returns an empty name on any failure, with why set wherever the failing step reported a
    // reason.
    return made ? name : QString();
}

}  // namespace

QString createServerDatabase(QString *why, bool empty)
{
    // The process ID plus 12 hex digits of a random UUID keep parallel test processes and repeated
    // tests from colliding.
    const QString name = QStringLiteral("t_%1_%2")
                             .arg(QCoreApplication::applicationPid())
                             .arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
    QString from = QStringLiteral("template0");
    // empty asks for a database without tables, so template0 is used even when roles are
    // configured.
    if (serverHasRoles() && !empty) {
        from = setUpTemplate(why);
        if (from.isEmpty())
            return {};
    }
    const QString owner = serverHasRoles() ? QStringLiteral(" OWNER ") + env("TESSALY_PG_OWNER") : QString();
    const bool ok = withConnection(QStringLiteral("postgres"), why, [&](QSqlDatabase &db) {
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("CREATE DATABASE ") + name + owner + QStringLiteral(" TEMPLATE ") + from))
            return true;
        if (why)
            *why = q.lastError().text();
        return false;
    });
    return ok ? name : QString();
}

void dropServerDatabase(const QString &name)
{
    if (name.isEmpty())
        return;
    withConnection(QStringLiteral("postgres"), nullptr, [&](QSqlDatabase &db) {
        QSqlQuery q(db);
        // WITH (FORCE) drops the database even while connections to it remain.
        return q.exec(QStringLiteral("DROP DATABASE IF EXISTS ") + name + QStringLiteral(" WITH (FORCE)"));
    });
}

bool writeServerSettingsFile(const QString &folder, const QString &database)
{
    const QString path = QDir(folder).filePath(QStringLiteral("DATABAZE.CFG"));
    // With roles, the station role's credentials are written; otherwise the admin user's.
    if (serverHasRoles())
        return writeText(path, settingsText(database, env("TESSALY_PG_STATION"),
                                            env("TESSALY_PG_STATION_PASSWORD_FILE")));
    return writeText(path, settingsText(database, env("TESSALY_PG_USER"), env("TESSALY_PG_PASSWORD_FILE")));
}

bool writeOwnerSettingsFile(const QString &path, const QString &database)
{
    return writeText(path, settingsText(database, env("TESSALY_PG_OWNER"), env("TESSALY_PG_OWNER_PASSWORD_FILE")));
}

bool serverExec(const QString &database, const QString &sql)
{
    return withConnection(database, nullptr, [&](QSqlDatabase &db) {
        QSqlQuery q(db);
        return q.exec(sql);
    });
}

// Returns the first column of the first row. A failed query, no rows and an empty value all come
// back as the same empty string.
QString serverValue(const QString &database, const QString &sql)
{
    QString value;
    withConnection(database, nullptr, [&](QSqlDatabase &db) {
        QSqlQuery q(db);
        if (q.exec(sql) && q.next())
            value = q.value(0).toString();
        return true;
    });
    return value;
}

}  // namespace tessaly::test
