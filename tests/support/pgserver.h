#pragma once
// The tests' database server. With TESSALY_TEST_ENGINE=postgres (and the server's variables that
// scripts/pg-test-server.sh prints) every temporary program folder is given a database of its
// own on that server and a DATABAZE.CFG naming it, so the same tests run the station's records
// on the server instead of SQLite files. A test that can only work on files (a damaged file,
// the WAL journal, backups) says so with SKIP_ON_SERVER, and is skipped there by name.

#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QString>
#include <gtest/gtest.h>

namespace tessaly::test {

// Whether this run keeps the records on the tests' server.
bool testsOnServer();

// Whether the tests' server has the owner and station roles (scripts/pg-test-server.sh).
bool serverHasRoles();

// A fresh database on the tests' server; its name, or empty when the server cannot be reached
// (`why` says why). Where the server has the two roles, the database belongs to the owner role
// and is set up as a site sets up its server (tessaly-to-server --setup as the owner: the tables,
// the trail's guards, the station role's rights); with `empty` it has no tables at all.
QString createServerDatabase(QString *why = nullptr, bool empty = false);
void dropServerDatabase(const QString &name);
// Writes DATABAZE.CFG into `folder` naming `database` on the tests' server, as the station's
// role (the superuser where the server has no roles).
bool writeServerSettingsFile(const QString &folder, const QString &database);
// Writes the owner role's settings file (DATABAZE.CFG's form) at `path` naming `database`.
bool writeOwnerSettingsFile(const QString &path, const QString &database);
// Runs one statement on `database` as the server's superuser (for checks a test makes behind
// the station's back). False on failure.
bool serverExec(const QString &database, const QString &sql);
// The first column of the first row of `sql` on `database`.
QString serverValue(const QString &database, const QString &sql);

// A server of the test's own (scripts/pg-test-server.sh), which the test may stop and start
// without disturbing the tests that share the suite's server.
class OwnServer {
public:
    OwnServer()
    {
        QProcess p;
        p.start(QStringLiteral("bash"), {script(), QStringLiteral("start")});
        if (!p.waitForFinished(120000) || p.exitCode() != 0) {
            error_ = QString::fromUtf8(p.readAllStandardError());
            return;
        }
        for (const QByteArray &line : p.readAllStandardOutput().split('\n')) {
            const QByteArray l = line.trimmed().mid(line.startsWith("export ") ? 7 : 0);
            const qsizetype eq = l.indexOf('=');
            if (eq > 0)
                vars_.insert(QString::fromUtf8(l.left(eq)), QString::fromUtf8(l.mid(eq + 1)));
        }
    }
    ~OwnServer()
    {
        if (!dir().isEmpty())
            run(QStringLiteral("stop"));
    }
    bool ok() const { return !dir().isEmpty(); }
    QString error() const { return error_; }
    QString dir() const { return vars_.value(QStringLiteral("TESSALY_PG_DIR")); }
    bool stop() { return run(QStringLiteral("pause")); }
    bool start() { return run(QStringLiteral("resume")); }
    int port() const { return vars_.value(QStringLiteral("TESSALY_PG_PORT")).toInt(); }
    // DATABAZE.CFG of `folder` naming this server's own first database (reached through
    // `viaPort` instead, a relay in front of the server, when given).
    void pointAt(const QString &folder, int viaPort = 0) const
    {
        QFile f(QDir(folder).filePath(QStringLiteral("DATABAZE.CFG")));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return;
        f.write(
                     QStringLiteral("host=127.0.0.1\nport=%1\ndatabase=postgres\nuser=%2\npassword_file=%3\n"
                                    "connect_timeout=2\n")
                         .arg(viaPort > 0 ? QString::number(viaPort) : vars_.value(QStringLiteral("TESSALY_PG_PORT")),
                              vars_.value(QStringLiteral("TESSALY_PG_USER")),
                              vars_.value(QStringLiteral("TESSALY_PG_PASSWORD_FILE")))
                         .toUtf8());
    }

private:
    static QString script() { return QStringLiteral(TESSALY_SOURCE_DIR "/scripts/pg-test-server.sh"); }
    bool run(const QString &what)
    {
        QProcess p;
        p.start(QStringLiteral("bash"), {script(), what, dir()});
        return p.waitForFinished(120000) && p.exitCode() == 0;
    }
    QHash<QString, QString> vars_;
    QString error_;
};

}  // namespace tessaly::test

#define SKIP_ON_SERVER(reason)                                                                     \
    do {                                                                                           \
        if (::tessaly::test::testsOnServer())                                                      \
            GTEST_SKIP() << "records on a server: " << reason;                                     \
    } while (0)
