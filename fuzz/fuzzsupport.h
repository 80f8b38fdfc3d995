#pragma once
// Helpers shared by the fuzz targets: a hard stop that names the broken rule, a scratch folder
// in memory for the parsers that read files by path, and dialogs that answer without a window.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "core/dialogs.h"

namespace tessaly::fuzz {

// A rule the parser promises was broken: say which, then stop so libFuzzer keeps the input.
[[noreturn]] inline void broken(const char *file, int line, const char *what)
{
    std::fprintf(stderr, "\n*** fuzz rule broken at %s:%d: %s\n", file, line, what);
    std::fflush(stderr);
    __builtin_trap();
}

#define FUZZ_CHECK(cond)                                                                         \
    do {                                                                                         \
        if (!(cond))                                                                             \
            ::tessaly::fuzz::broken(__FILE__, __LINE__, #cond);                                  \
    } while (0)

// A private scratch folder for the process, in /dev/shm where it exists (no disk traffic for
// millions of small files), removed when the process ends normally.
inline const QString &scratchFolder()
{
    static const QString folder = [] {
        QByteArray pattern = QDir("/dev/shm").exists() ? QByteArray("/dev/shm/tessaly-fuzz-XXXXXX")
                                                       : QByteArray("/tmp/tessaly-fuzz-XXXXXX");
        if (!mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        const QString path = QString::fromLocal8Bit(pattern);
        std::atexit([] { QDir(scratchFolder()).removeRecursively(); });
        return path;
    }();
    return folder;
}

inline QString scratchFile(const QString &name)
{
    return scratchFolder() + u'/' + name;
}

inline void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write the scratch file %s\n", qPrintable(path));
        std::abort();
    }
}

inline QByteArray readBytes(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// Dialogs for the file actions: the file dialogs return the names set here, questions are
// answered with `answer`, messages are counted.
class QuietDialogs : public Dialogs {
public:
    QString openName, saveName;
    int answer = 1;
    int messages = 0;

    int askQuestion(const QString &, const QString &, const QString &, const QString &) override
    {
        return answer;
    }
    void showMessage(const QString &, const QString &, bool) override { ++messages; }
    void messageBox(MessageIcon, const QString &, const QString &) override { ++messages; }
    BackgroundChoice askBackground() override { return {}; }
    SampleChoice askSampleTime(int) override { return {}; }
    void showAcquisition(const QString &, const QString &, std::function<void()>) override {}
    void closeAcquisition() override {}
    QString saveFileName(const QString &, const QString &, const QString &, const QString &) override
    {
        return saveName;
    }
    QString openFileName(const QString &, const QString &, const QString &) override
    {
        return openName;
    }
};

}  // namespace tessaly::fuzz
