#include <gtest/gtest.h>

#include "core/textfile.h"
#include "support/tempfolder.h"

using namespace tessaly;

TEST(TextFile, ReadsUtf8AndFallsBackToWindows1250)
{
    EXPECT_EQ(decodeStationText(QByteArray("P\xC5\x99\xC3\xADli\xC5\xA1")), QStringLiteral("Příliš"));
    EXPECT_EQ(decodeStationText(QByteArray("P\xF8\xEDli\x9A")), QStringLiteral("Příliš"));
    EXPECT_EQ(decodeStationText(QByteArray("\xEF\xBB\xBFTc")), QStringLiteral("Tc"));
    // Several marks in front: none of them is text (a saved series read back stays the same).
    EXPECT_EQ(decodeStationText(QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBF" "1;a")),
              QStringLiteral("1;a"));
}

TEST(TextFile, SplitsLinesOfAnyEnding)
{
    EXPECT_EQ(splitLines(QStringLiteral("a\r\nb\nc\rd")), (QStringList{"a", "b", "c", "d"}));
    EXPECT_EQ(splitLines(QStringLiteral("a\r\n\r\n")), (QStringList{"a", ""}));
    EXPECT_EQ(splitLines(QString()), QStringList{});
}

TEST(TextFile, AtomicWriteReplacesOrReportsWhy)
{
    test::TempFolder dir;
    const QString p = dir.write("X.CFG", "old");
    QString err;
    ASSERT_TRUE(writeFileAtomically(p, "new", &err)) << err.toStdString();
    EXPECT_EQ(dir.read("X.CFG"), QByteArray("new"));
    EXPECT_FALSE(writeFileAtomically(dir.file("missing/folder/X.CFG"), "x", &err));
    EXPECT_FALSE(err.isEmpty());
}
