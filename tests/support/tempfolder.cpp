/*
 * Gives each test a fresh temporary folder and, when tests run against the database server, a
 * database of its own there, named by a settings file written into the folder. The constructor
 * makes the database and settings files, and the destructor drops the database again. file, write,
 * read and exists resolve names inside the folder. The two free functions return paths of built
 * programs.
 */
#include "tempfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "pgserver.h"

namespace tessaly::test {

// QTemporaryDir replaces the XXXXXX suffix with a unique name, so tests running side by side get
// separate folders.
TempFolder::TempFolder(ServerTables tables) : dir_(QDir::tempPath() + QStringLiteral("/tessaly-test-XXXXXX"))
{
    if (testsOnServer()) {
        QString why;
        // ServerTables::None asks for an empty database. On failure serverDatabase_ stays empty,
        // the reason is reported as a test failure, and construction still completes.
        serverDatabase_ = createServerDatabase(&why, tables == ServerTables::None);
        if (serverDatabase_.isEmpty()) {
            ADD_FAILURE() << "the tests' database server: " << why.toStdString();
        } else {
            writeServerSettingsFile(dir_.path(), serverDatabase_);
            if (serverHasRoles()) {
                // The owner's settings go into a second temporary dir outside the test folder.
                ownerDir_.emplace(QDir::tempPath() + QStringLiteral("/tessaly-owner-XXXXXX"));
                ownerSettings_ = QDir(ownerDir_->path()).filePath(QStringLiteral("vlastnik.cfg"));
                writeOwnerSettingsFile(ownerSettings_, serverDatabase_);
            }
        }
    }
}

TempFolder::~TempFolder()
{
    // This runs even when no database was made, passing an empty name.
    dropServerDatabase(serverDatabase_);
}

QString TempFolder::file(const QString &name) const
{
    return QDir(dir_.path()).filePath(name);
}

QString TempFolder::write(const QString &name, const QByteArray &content) const
{
    const QString p = file(name);
    // Parent folders are created so nested names work. A failed open is silent, and the path is
    // still returned.
    QDir().mkpath(QFileInfo(p).path());
    QFile f(p);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(content);
    return p;
}

QByteArray TempFolder::read(const QString &name) const
{
    QFile f(file(name));
    // A missing or unreadable file reads as an empty array, like an empty file.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

bool TempFolder::exists(const QString &name) const
{
    return QFileInfo::exists(file(name));
}

QString stationProgram()
{
    return QStringLiteral(TESSALY_BINARY_DIR "/tessaly");
}

QString simulatorProgram()
{
    return QStringLiteral(TESSALY_BINARY_DIR "/mca-sim");
}

}  // namespace tessaly::test
