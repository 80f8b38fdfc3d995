/*
 * Sends every Qt message through one handler that appends a timestamped line to tessaly.log,
 * rotating the file by size before each write. All state sits in one function-local LogState
 * guarded by a mutex. startStationLog installs the handler and filter rules once, later calls only
 * change the path and limits, and stopStationLog puts the previous handler back. startupMark is
 * separate: it prints timings to standard error only when an environment variable is set.
 */
#include "stationlog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

namespace tessaly {

// The category defaults to critical only, so its info and warning lines are dropped until
// startStationLog turns them on.
Q_LOGGING_CATEGORY(lcStation, "tessaly", QtCriticalMsg)

namespace {

struct LogState {
    std::mutex mutex;
    QString path;
    qint64 maxBytes = 1 << 20;
    int keep = 3;
    QtMessageHandler previous = nullptr;
    bool running = false;
};

LogState &state()
{
    static LogState s;
    return s;
}

char levelLetter(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return 'D';
    case QtInfoMsg: return 'I';
    case QtWarningMsg: return 'W';
    case QtCriticalMsg: return 'C';
    case QtFatalMsg: return 'F';
    }
    return '?';
}

void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    LogState &s = state();
    QtMessageHandler previous = nullptr;
    {
        // The lock serialises rotation and appending, so lines from several threads neither
        // interleave nor race a rename.
        std::lock_guard lock(s.mutex);
        previous = s.previous;
        QString text = message;
        // Escaping newlines keeps one message on one line of the log.
        text.replace(u'\n', QStringLiteral("\\n"));
        const QString line = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                             + u' ' + QLatin1Char(levelLetter(type)) + u' '
                             + QString::fromLatin1(context.category ? context.category : "default")
                             + QStringLiteral(": ") + text + u'\n';
        rotateLogFile(s.path, s.maxBytes, s.keep);
        QFile f(s.path);
        if (f.open(QIODevice::WriteOnly | QIODevice::Append))
            f.write(line.toUtf8());
    }
    if (type >= QtWarningMsg && previous)
        previous(type, context, message);
}

}  // namespace

void rotateLogFile(const QString &path, qint64 maxBytes, int keep)
{
    // A missing file has size 0, so it is never rotated unless maxBytes is 0 or less.
    if (QFileInfo(path).size() < maxBytes)
        return;
    // With keep = 3: .3 is removed, .2 moves to .3, .1 to .2, and the log to .1. With keep = 0 the
    // log is simply deleted.
    const auto numbered = [&](int n) { return path + u'.' + QString::number(n); };
    QFile::remove(numbered(keep));
    for (int n = keep - 1; n >= 1; --n)
        QFile::rename(numbered(n), numbered(n + 1));
    if (keep >= 1)
        QFile::rename(path, numbered(1));
    else
        QFile::remove(path);
}

void startStationLog(const QString &folder, qint64 maxBytes, int keep)
{
    LogState &s = state();
    {
        std::lock_guard lock(s.mutex);
        s.path = QDir(folder).filePath(QString::fromLatin1(kLogFileName));
        s.maxBytes = maxBytes;
        s.keep = keep;
        // A repeated start updates only the path and limits; the handler is installed once.
        if (s.running)
            return;
        s.running = true;
    }
    QLoggingCategory::setFilterRules(QStringLiteral("tessaly.info=true\ntessaly.warning=true"));
    s.previous = qInstallMessageHandler(handler);
}

void startupMark(const char *what)
{
    static const bool on = std::getenv("TESSALY_STARTUP_TIMES") != nullptr;
    if (!on)
        return;
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Milliseconds with a decimal point whatever the locale: whole numbers only, no %f.
    const long long us = static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
    std::fprintf(stderr, "start-up %lld.%03lld %s\n", us / 1000, us % 1000, what);
}

void stopStationLog()
{
    LogState &s = state();
    if (!s.running)
        return;
    // The previous handler goes back before the flags are cleared, so no message reaches a handler
    // that is being torn down.
    qInstallMessageHandler(s.previous);
    QLoggingCategory::setFilterRules(QString());
    std::lock_guard lock(s.mutex);
    s.previous = nullptr;
    s.running = false;
}

}  // namespace tessaly
