#pragma once
// The tests' database server. With TESSALY_TEST_ENGINE=postgres (and the server's variables that
// scripts/pg-test-server.sh prints) every temporary program folder is given a database of its
// own on that server and a DATABAZE.CFG naming it, so the same tests run the station's records
// on the server instead of SQLite files. A test that can only work on files (a damaged file,
// the WAL journal, backups) says so with SKIP_ON_SERVER, and is skipped there by name.

#include <QString>
#include <gtest/gtest.h>

namespace tessaly::test {

// Whether this run keeps the records on the tests' server.
bool testsOnServer();

// A fresh, empty database on the tests' server; its name, or empty when the server cannot be
// reached (`why` says why).
QString createServerDatabase(QString *why = nullptr);
void dropServerDatabase(const QString &name);
// Writes DATABAZE.CFG into `folder` naming `database` on the tests' server.
bool writeServerSettingsFile(const QString &folder, const QString &database);
// Runs one statement on `database` as the server's superuser (for checks a test makes behind
// the station's back). False on failure.
bool serverExec(const QString &database, const QString &sql);
// The first column of the first row of `sql` on `database`.
QString serverValue(const QString &database, const QString &sql);

}  // namespace tessaly::test

#define SKIP_ON_SERVER(reason)                                                                     \
    do {                                                                                           \
        if (::tessaly::test::testsOnServer())                                                      \
            GTEST_SKIP() << "records on a server: " << reason;                                     \
    } while (0)
