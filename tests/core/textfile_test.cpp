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

// Two bytes that look like a UTF-16 mark in front of what is not whole UTF-16 (an odd byte, half
// a surrogate pair) do not make the file UTF-16: it is read byte by byte, so that what the
// station writes back reads again the same.
TEST(TextFile, OnlyWellFormedUtf16IsReadAsUtf16)
{
    const struct {
        const char *what;
        QByteArray bytes;
        QString text;
    } cases[] = {
        {"UTF-16LE with its mark", QByteArray("\xFF\xFE" "A\0b\0", 6), QStringLiteral("Ab")},
        {"UTF-16BE with its mark", QByteArray("\xFE\xFF\0A\0b", 6), QStringLiteral("Ab")},
        {"an odd byte", QByteArray("\xFF\xFE" "A\0b", 5), QString::fromUtf8("˙ţA") + QChar(0) + u'b'},
        {"half a surrogate pair", QByteArray("\xFF\xFE\x00\xD8" "A\0", 6),
         QString::fromUtf8("˙ţ") + QChar(0) + QString::fromUtf8("ŘA") + QChar(0)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString read = decodeStationText(c.bytes);
        EXPECT_EQ(read, c.text);
        EXPECT_EQ(decodeStationText(read.toUtf8()), read);  // written back, read the same
    }
}
