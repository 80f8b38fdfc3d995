#pragma once
// A fresh program folder in a temporary directory, removed after the test.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace tessaly::test {

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;
    QString path() const { return dir_.path(); }
    // On a run against the tests' server (pgserver.h): the folder's own database there, named by
    // the DATABAZE.CFG written into the folder. Empty otherwise.
    QString serverDatabase() const { return serverDatabase_; }
    QString file(const QString &name) const;
    // Writes `content` as is (bytes); returns the full path.
    QString write(const QString &name, const QByteArray &content) const;
    QByteArray read(const QString &name) const;
    bool exists(const QString &name) const;

private:
    QTemporaryDir dir_;
    QString serverDatabase_;
};

// Paths of the built programs.
QString stationProgram();  // build/tessaly
QString simulatorProgram(); // build/mca-sim

}  // namespace tessaly::test
