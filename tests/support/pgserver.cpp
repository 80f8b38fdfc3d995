#include "pgserver.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace tessaly::test {

namespace {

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
        db.setConnectOptions(QStringLiteral("connect_timeout=5"));
        if (!db.open()) {
            if (why)
                *why = db.lastError().text();
        } else {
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

QString createServerDatabase(QString *why)
{
    const QString name = QStringLiteral("t_%1_%2")
                             .arg(QCoreApplication::applicationPid())
                             .arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
    const bool ok = withConnection(QStringLiteral("postgres"), why, [&](QSqlDatabase &db) {
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("CREATE DATABASE ") + name + QStringLiteral(" TEMPLATE template0")))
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
        return q.exec(QStringLiteral("DROP DATABASE IF EXISTS ") + name + QStringLiteral(" WITH (FORCE)"));
    });
}

bool writeServerSettingsFile(const QString &folder, const QString &database)
{
    QFile f(QDir(folder).filePath(QStringLiteral("DATABAZE.CFG")));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QString text = QStringLiteral("host=%1\nport=%2\ndatabase=%3\nuser=%4\npassword_file=%5\n")
                             .arg(env("TESSALY_PG_HOST"), env("TESSALY_PG_PORT"), database,
                                  env("TESSALY_PG_USER"), env("TESSALY_PG_PASSWORD_FILE"));
    return f.write(text.toUtf8()) > 0;
}

bool serverExec(const QString &database, const QString &sql)
{
    return withConnection(database, nullptr, [&](QSqlDatabase &db) {
        QSqlQuery q(db);
        return q.exec(sql);
    });
}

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
