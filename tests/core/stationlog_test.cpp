// The station's log: every line on disk at once, rotated at its size limit, and a folder that
// cannot take it costs nothing but the lines.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>

#include "core/stationlog.h"
#include "support/qtwarnings.h"
#include "support/tempfolder.h"

using namespace tessaly;

namespace {

struct LogRun {
    LogRun(const QString &folder, qint64 maxBytes, int keep) { startStationLog(folder, maxBytes, keep); }
    ~LogRun() { stopStationLog(); }
};

}  // namespace

TEST(StationLog, AppendsTheStationsAndTheToolkitsLinesAndRotatesAtItsLimit)
{
    test::TempFolder dir;
    test::QtWarningsFail warnings;  // the warnings below are the test's own
    warnings.expect(QStringLiteral("line lost: COM1"));
    warnings.expect(QStringLiteral("toolkit warning"));
    {
        LogRun run(dir.path(), 400, 2);
        qCInfo(lcStation).noquote() << "start-up: program folder" << dir.path();
        qCWarning(lcStation).noquote() << "line lost: COM1\nagain";
        const QByteArray first = dir.read("tessaly.log");
        EXPECT_TRUE(first.contains(" I tessaly: start-up: program folder " + dir.path().toUtf8()))
            << first.constData();
        EXPECT_TRUE(first.contains(" W tessaly: line lost: COM1\\nagain\n")) << first.constData();
        EXPECT_EQ(first.count('\n'), 2);
        ASSERT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d I ")
                        .match(QString::fromUtf8(first)).hasMatch());

        for (int i = 0; i < 60; ++i)
            qCInfo(lcStation) << "line" << i;
        qWarning("toolkit warning");
    }
    // Two older files kept beside the current one, none beyond; each near the limit.
    EXPECT_TRUE(dir.exists("tessaly.log.1"));
    EXPECT_TRUE(dir.exists("tessaly.log.2"));
    EXPECT_FALSE(dir.exists("tessaly.log.3"));
    for (const char *name : {"tessaly.log", "tessaly.log.1", "tessaly.log.2"})
        EXPECT_LT(QFileInfo(dir.file(name)).size(), 400 + 80) << name;
    const QByteArray current = dir.read("tessaly.log");
    EXPECT_TRUE(current.endsWith(" W default: toolkit warning\n")) << current.constData();
    EXPECT_TRUE(current.contains("line 59")) << current.constData();
    EXPECT_TRUE(dir.read("tessaly.log.1").contains("line ")) << "the lines before the last rotation";

    // Once stopped, nothing more is written and the station's lines are off again.
    const qint64 size = QFileInfo(dir.file("tessaly.log")).size();
    qCInfo(lcStation) << "after the end";
    EXPECT_EQ(QFileInfo(dir.file("tessaly.log")).size(), size);
    EXPECT_FALSE(lcStation().isInfoEnabled());
}

TEST(StationLog, AFolderThatCannotTakeTheLogLosesOnlyTheLines)
{
    test::TempFolder dir;
    test::QtWarningsFail warnings;  // the warning below is the test's own
    warnings.expect(QStringLiteral("still nowhere"));
    LogRun run(dir.file("no-such-folder"), 400, 2);
    qCInfo(lcStation) << "nowhere to go";
    qCWarning(lcStation) << "still nowhere";
    EXPECT_FALSE(dir.exists("no-such-folder"));
    EXPECT_EQ(warnings.seen().size(), 1) << "the warning still reached the toolkit's handler";
}
