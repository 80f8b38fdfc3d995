// OPAK.CFG: the bytes written, the values read back, damaged and missing files.
#include <gtest/gtest.h>

#include "repeat/opakconfig.h"
#include "support/scripteddialogs.h"
#include "support/tempfolder.h"

namespace tessaly {
namespace {

using test::ScriptedDialogs;
using test::TempFolder;

// Headers and values sit on lines ended by CRLF; a number gets a blank after it and one before
// unless it is negative, so -3 is written as "-3 " and 12.0 as " 12 ".
TEST(OpakConfig, WritesTenLinesWithBlanksAroundNumbers)
{
    SeriesSettings s;
    s.measureTime = 60;
    s.waitHours = 0;
    s.waitMinutes = 5;
    s.waitSeconds = -3;
    s.nuclideIndex = 2;
    s.stopRate = 1.5f;
    EXPECT_EQ(formatOpakConfig(s),
              QByteArray("[Cas mereni]\r\n 60 \r\n[Cas cekani]\r\n 0 \r\n 5 \r\n-3 \r\n"
                         "[Nuklid]\r\n 2 \r\n[STOP cetnost]\r\n 1.5 \r\n"));
    s.stopRate = 12;
    EXPECT_TRUE(formatOpakConfig(s).endsWith("[STOP cetnost]\r\n 12 \r\n"));
}

// Values at the edges of their ranges (32767, 99 hours, 59 minutes) must survive a write and read.
TEST(OpakConfig, ReadsBackWhatItWrote)
{
    SeriesSettings s;
    s.measureTime = 32767;
    s.waitHours = 99;
    s.waitMinutes = 59;
    s.waitSeconds = 1;
    s.nuclideIndex = 7;
    s.stopRate = 0.1f;
    SeriesSettings r;
    ASSERT_TRUE(parseOpakConfig(QString::fromLatin1(formatOpakConfig(s)), r));
    EXPECT_EQ(r.measureTime, 32767);
    EXPECT_EQ(r.waitHours, 99);
    EXPECT_EQ(r.waitMinutes, 59);
    EXPECT_EQ(r.waitSeconds, 1);
    EXPECT_EQ(r.nuclideIndex, 7);
    EXPECT_EQ(r.stopRate, 0.1f);
}

TEST(OpakConfig, ValueLinesTakeTheirLeadingNumber)
{
    // Headers are not checked; blanks skipped, the rest of a line ignored, halves to even.
    const QString text = QStringLiteral("anything\n   12.5 s\nx\n13.5\n7abc\n\n?\n 2,9\n[S]\n 2.75e1 \n");
    SeriesSettings r;
    ASSERT_TRUE(parseOpakConfig(text, r));
    EXPECT_EQ(r.measureTime, 12);
    // "13.5" rounds half to even, giving 14, while "12.5" above gave 12.
    EXPECT_EQ(r.waitHours, 14);
    EXPECT_EQ(r.waitMinutes, 7);
    EXPECT_EQ(r.waitSeconds, 0);   // an empty line is no number: 0
    EXPECT_EQ(r.nuclideIndex, 2);  // "," is not a decimal point here
    EXPECT_EQ(r.stopRate, 27.5f);
}

// A failed read keeps the values read before the problem and the earlier ones after it: 40000
// hours is refused, so hours stay 8 and the following "2" is never read into minutes.
TEST(OpakConfig, ADamagedFileKeepsWhatWasReadBeforeTheProblem)
{
    struct Case {
        const char *text;
        int measureTime, waitHours, waitMinutes;
    };
    const Case cases[] = {
        {"[Cas mereni]\r\n 30 \r\n[Cas cekani]\r\n 1 \r\n", 30, 1, 9},    // cut short
        {"[Cas mereni]\r\n 30 \r\n[Cas cekani]\r\n 40000 \r\n 2 \r\n", 30, 8, 9},  // out of range
        {"", 5, 8, 9},                                                      // empty
    };
    for (const Case &c : cases) {
        SeriesSettings r;
        r.measureTime = 5;
        r.waitHours = 8;
        r.waitMinutes = 9;
        EXPECT_FALSE(parseOpakConfig(QString::fromLatin1(c.text), r)) << c.text;
        EXPECT_EQ(r.measureTime, c.measureTime) << c.text;
        EXPECT_EQ(r.waitHours, c.waitHours) << c.text;
        EXPECT_EQ(r.waitMinutes, c.waitMinutes) << c.text;
    }
}

// The same error box text serves both reading and writing; a successful write and read add no box.
TEST(OpakConfig, MissingFileIsReportedAndUnwritableFolderToo)
{
    TempFolder folder;
    ScriptedDialogs dialogs;
    dialogs.expect("box", "Nastala chyba při čtení souboru OPAK.CFG.");  // reading and writing
    SeriesSettings s;
    EXPECT_FALSE(readOpakConfig(folder.file("OPAK.CFG"), s, dialogs));
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].text, QString::fromUtf8("Nastala chyba při čtení souboru OPAK.CFG."));
    EXPECT_EQ(dialogs.shown[0].icon, MessageIcon::Error);

    s.measureTime = 45;
    // The folder "missing" does not exist, so the write fails and shows a second box.
    EXPECT_FALSE(writeOpakConfig(folder.file("missing/OPAK.CFG"), s, dialogs));
    EXPECT_EQ(dialogs.shown.size(), 2);

    ASSERT_TRUE(writeOpakConfig(folder.file("OPAK.CFG"), s, dialogs));
    SeriesSettings r;
    ASSERT_TRUE(readOpakConfig(folder.file("OPAK.CFG"), r, dialogs));
    EXPECT_EQ(r.measureTime, 45);
    EXPECT_EQ(dialogs.shown.size(), 2);
}

}  // namespace
}  // namespace tessaly

#include <QRandomGenerator>

#include "core/textfile.h"
#include "repeat/seriestable.h"

namespace tessaly {
namespace {

// Files from elsewhere (a damaged OPAK.CFG, any file chosen in Load) are read without a crash
// and within their limits.
TEST(OpakConfig, ArbitraryBytesAreReadSafely)
{
    // A fixed seed makes every run draw the same 300 files.
    QRandomGenerator random(7);
    // The length is given as 30 so that the trailing zero byte is part of the alphabet.
    const QByteArray alphabet("0123456789 .,-+eE;\r\n[]abc\xe8\xc8\x9a\xff\x00", 30);
    for (int round = 0; round < 300; ++round) {
        QByteArray bytes;
        const int size = int(random.bounded(400));
        for (int k = 0; k < size; ++k)
            bytes += round % 2 ? char(random.bounded(256))
                               : alphabet[int(random.bounded(alphabet.size()))];
        const QString text = decodeStationText(bytes);
        SeriesSettings s;
        parseOpakConfig(text, s);
        SeriesTable t;
        const QStringList lines = splitLines(text);
        // load takes every line, the table keeps at least 25 data rows, and the CSV has one line
        // per data row.
        EXPECT_EQ(t.load(lines), lines.size());
        EXPECT_EQ(t.dataRows(), std::max<int>(int(lines.size()), 25));
        EXPECT_EQ(splitLines(QString::fromUtf8(t.csv())).size(), t.dataRows());
    }
}

}  // namespace
}  // namespace tessaly
