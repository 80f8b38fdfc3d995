// NUKLIDY.DAT: four lines a nuclide, and the faults that end the start.
#include <gtest/gtest.h>

#include "shell/nuclidefile.h"
#include "support/tempfolder.h"

using namespace tessaly;

namespace {
QString records(int count)
{
    QString s;
    for (int i = 1; i <= count; ++i)
        s += QStringLiteral("%1\r\nN-%1\r\n%2\r\n%3\r\n").arg(i).arg(100 + i).arg(120 + i);
    return s;
}
}  // namespace

TEST(NuclideFile, ReadsRecordsInFileOrder)
{
    const NuclideFileParse p = parseNuclideFile(QStringLiteral(
        "1\r\nTc-99m\r\n126,5\r\n154.5\r\n 2.5 \r\n  I-131 (jód) \r\n330\r\n390\r\n"));
    ASSERT_TRUE(p.ok) << p.error.toStdString();
    ASSERT_EQ(p.nuclides.size(), 2);
    EXPECT_EQ(p.nuclides[0].number, 1);
    EXPECT_EQ(p.nuclides[0].name, "Tc-99m");
    // A decimal comma and a decimal point give the same value.
    EXPECT_FLOAT_EQ(p.nuclides[0].windowLowKeV, 126.5f);
    EXPECT_FLOAT_EQ(p.nuclides[0].windowHighKeV, 154.5f);
    EXPECT_EQ(p.nuclides[1].number, 2);  // 2.5 rounds to the even 2
    EXPECT_EQ(p.nuclides[1].name, QStringLiteral("  I-131 (jód) "));  // the whole line
    EXPECT_FLOAT_EQ(p.nuclides[1].windowLowKeV, 330.f);

    EXPECT_FLOAT_EQ(parseNuclideFile("1\nX\n661,6\n700\n").nuclides[0].windowLowKeV,
                    parseNuclideFile("1\nX\n661.6\n700\n").nuclides[0].windowLowKeV);
}

TEST(NuclideFile, FaultsEndTheReading)
{
    struct Case {
        const char *name;
        QString text;
        bool ok;
        int count;
    };
    const Case cases[] = {
        {"exactly 100", records(100), true, 100},
        {"no final line ending", records(2).chopped(2), true, 2},
        {"blank line after the last record", records(2) + "\r\n", false, 0},
        {"more than 100", records(101), false, 0},
        {"cut short", records(3) + "4\r\nX\r\n", false, 0},
        {"number out of 16-bit range", "40000\r\nX\r\n1\r\n2\r\n", false, 0},
        {"energy without a number", "1\r\nX\r\nabc\r\n2\r\n", false, 0},
        {"empty energy line", "1\r\nX\r\n100\r\n\r\n", false, 0},
        {"energy beyond single precision", "1\r\nX\r\n1e50\r\n2\r\n", false, 0},
        // A no-break space (Windows-1250 A0) or a line feed in front of the digits: the line
        // would read as 0 keV, a wrong window; refused instead.
        {"no-break space before the energy", QString::fromUtf8("1\r\nX\r\n\u00a0126\r\n154\r\n"), false, 0},
        {"tab and blank before the energies", "1\r\nX\r\n\t 126\r\n  154,5\r\n", true, 1},
        // A control character in a name would be stored with every result measured on it.
        {"NUL in a name", QString::fromUtf8("1\r\nTc\0-99m\r\n126\r\n154\r\n", 22), false, 0},
        {"escape in a name", "1\r\nTc\x1b[2J\r\n126\r\n154\r\n", false, 0},
        {"tab in a name", "1\r\nTc\t99m\r\n126\r\n154\r\n", false, 0},
        {"Czech letters and blanks in a name", QString::fromUtf8("1\r\nJód 131 ň\r\n1\r\n2\r\n"), true, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const NuclideFileParse p = parseNuclideFile(c.text);
        EXPECT_EQ(p.ok, c.ok);
        if (c.ok)
            EXPECT_EQ(p.nuclides.size(), c.count);
        else
            EXPECT_FALSE(p.error.isEmpty());
        if (QByteArray(c.name).contains("in a name") && !c.ok)
            EXPECT_TRUE(p.error.contains(QString::fromUtf8("řádku 2"))) << p.error.toStdString();
    }
}

TEST(NuclideFile, ReadsWindows1250AndReportsAMissingFile)
{
    test::TempFolder dir;
    dir.write("NUKLIDY.DAT", QByteArray("1\r\nJ\xf3\x64-131\r\n330\r\n390\r\n"));
    const NuclideFileParse p = readNuclideFile(dir.file("NUKLIDY.DAT"));
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.nuclides[0].name, QStringLiteral("Jód-131"));

    const NuclideFileParse missing = readNuclideFile(dir.file("NONE.DAT"));
    EXPECT_FALSE(missing.ok);
    EXPECT_TRUE(missing.error.contains("NUKLIDY.DAT"));
}
