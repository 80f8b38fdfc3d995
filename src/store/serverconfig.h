#pragma once
// The database server a site may put its records on instead of the SQLite files of the program
// folder: the settings file DATABAZE.CFG beside MCA.CFG, with one key=value a line:
//
//   host=db.nemocnice.local
//   port=5432
//   database=tessaly
//   user=stanice1
//   password_file=/etc/tessaly/heslo
//
// Without the file the station keeps kit.db, Results.db and audit.db in the program folder.
// The password is never in the settings file: it is the first line of the password file, which
// only the station's own account may read (a file that its group or others may read or write is
// refused). The password is never shown, logged or put into an error text.

#include <QString>
#include <optional>

namespace tessaly {

inline const QString kServerSettingsFile = QStringLiteral("DATABAZE.CFG");

struct ServerSettings {
    QString host;
    int port = 5432;
    QString database;
    QString user;
    QString passwordFile;  // absolute (a relative name is taken from the program folder)
    int connectTimeoutS = 5;
};

// Whether `folder` holds a settings file (any case of its name).
bool hasServerSettings(const QString &folder);
QString serverSettingsPath(const QString &folder);

// Reads the settings file at `path`. On a bad file `error` says what is wrong, in Czech.
std::optional<ServerSettings> readServerSettings(const QString &path, QString *error);

// Reads the password from `settings.passwordFile`: refused (with `error` in Czech, never holding
// the password) when the file is missing, empty, or open to the group or to others.
std::optional<QString> readServerPassword(const ServerSettings &settings, QString *error);

// How the station names the server to the operator: "tessaly na serveru host:port".
QString serverDisplayName(const ServerSettings &settings);

// The records of a folder with a settings file are reached through a location text in place of
// a file path ("postgresql:" and the settings file's path); DatabaseConnection::open takes both.
QString serverLocation(const QString &folder);
// The location of the server named by the settings file at `settingsPath` (any name, any folder).
QString serverLocationOfFile(const QString &settingsPath);
bool isServerLocation(const QString &location);
QString serverSettingsPathOf(const QString &location);

}  // namespace tessaly
