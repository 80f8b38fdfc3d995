#pragma once
// A fresh program folder in a temporary directory, removed after the test.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <optional>

namespace tessaly::test {

class TempFolder {
public:
    // On the tests' server: whether the folder's database comes set up by the owner role (as a
    // site's server is) or empty, for a test of the set-up itself.
    enum class ServerTables { SetUp, None };
    explicit TempFolder(ServerTables tables = ServerTables::SetUp);
    ~TempFolder();
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;
    QString path() const { return dir_.path(); }
    // On a run against the tests' server (pgserver.h): the folder's own database there, named by
    // the DATABAZE.CFG written into the folder. Empty otherwise.
    QString serverDatabase() const { return serverDatabase_; }
    // The owner role's settings file for that database, kept outside the folder (as a site keeps
    // it away from the station); empty where the server has no roles.
    QString ownerSettingsFile() const { return ownerSettings_; }
    QString file(const QString &name) const;
    // Writes `content` as is (bytes); returns the full path.
    QString write(const QString &name, const QByteArray &content) const;
    QByteArray read(const QString &name) const;
    bool exists(const QString &name) const;

private:
    QTemporaryDir dir_;
    std::optional<QTemporaryDir> ownerDir_;  // made for a server with roles only
    QString serverDatabase_;
    QString ownerSettings_;
};

// Paths of the built programs.
QString stationProgram();  // build/tessaly
QString simulatorProgram(); // build/mca-sim

}  // namespace tessaly::test
