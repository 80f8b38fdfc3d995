/*
 * Sends the sanitizer reports of child programs into a fresh temporary folder by appending
 * log_path to the three sanitizer option variables, then prints and counts whatever lands there.
 * The folder path, kept in a function-local static, links the two calls, so routing must come
 * first. If routing failed, the counting call returns 0; in builds without AddressSanitizer both
 * functions do nothing.
 */
#include "childsanitizer.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <memory>

#if defined(__SANITIZE_ADDRESS__)
#define TESSALY_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESSALY_SANITIZED 1
#endif
#endif

namespace tessaly::test {

#ifdef TESSALY_SANITIZED

namespace {
QByteArray &reportFolder()
{
    static QByteArray folder;
    return folder;
}
}  // namespace

void routeChildSanitizerReports()
{
    // mkdtemp replaces the XXXXXX in place, so afterwards pattern holds the path of the folder it
    // created.
    QByteArray pattern = QDir::tempPath().toLocal8Bit() + "/tessaly-sanitizer-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        return;
    reportFolder() = pattern;
    // A later log_path overrides an earlier one; the rest of each variable is kept as given.
    for (const char *name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        QByteArray value = qgetenv(name);
        if (!value.isEmpty())
            value += ':';
        value += "log_path=" + pattern + "/report";
        qputenv(name, value);
    }
}

int childSanitizerReports()
{
    // The folder is empty when routing never ran or mkdtemp failed.
    if (reportFolder().isEmpty())
        return 0;
    QDir folder(QString::fromLocal8Bit(reportFolder()));
    const QStringList reports = folder.entryList(QDir::Files, QDir::Name);
    for (const QString &name : reports) {
        QFile f(folder.filePath(name));
        const QByteArray text = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)\n");
        std::fprintf(stderr, "\n=== sanitizer report of a child program (%s) ===\n%s\n", qPrintable(name),
                     text.constData());
    }
    if (!reports.isEmpty())
        std::fprintf(stderr, "FAILED: %d sanitizer report(s) from programs this test started\n", int(reports.size()));
    // The folder is removed afterwards, so a later call lists nothing and returns 0.
    folder.removeRecursively();
    return int(reports.size());
}

#else

void routeChildSanitizerReports() {}
int childSanitizerReports() { return 0; }

#endif

}  // namespace tessaly::test
