// The spectrum file: its exact bytes, its name and what happens when it cannot be written.
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include "spectrum/spectrumfile.h"
#include "support/tempfolder.h"

using namespace tessaly;
using tessaly::test::TempFolder;

TEST(SpectrumFile, LinesAreQuotedSeparatedAndEndInCrLf)
{
    // Channels 1..1024 are written, and channel i is on line i+1 (counting from 0) after the two
    // time lines. Index 0 of the array is not written.
    Spectrum s{};
    s[1] = 12;
    s[662] = 4711;
    s[1023] = 3;
    const QByteArray content = spectrumFileContent(300.0, 287.5, s);
    const QList<QByteArray> lines = content.split('\n');
    ASSERT_EQ(lines.size(), 1027) << "1026 lines, each ended";
    EXPECT_TRUE(lines.last().isEmpty());
    EXPECT_EQ(lines[0], "\"T Real\";\"300\"\r");
    EXPECT_EQ(lines[1], "\"T Live\";\"288\"\r") << "287.5 rounds away from zero";
    EXPECT_EQ(lines[2], "\"1\";\"12\"\r");
    EXPECT_EQ(lines[3], "\"2\";\"0\"\r");
    EXPECT_EQ(lines[663], "\"662\";\"4711\"\r");
    EXPECT_EQ(lines[1024], "\"1023\";\"3\"\r");
    EXPECT_EQ(lines[1025], "\"1024\";\"0\"\r");
    EXPECT_EQ(content.count("\r\n"), 1026);
    EXPECT_EQ(content.count('\r'), 1026) << "no bare CR";

    // The times are rounded half away from zero: 2.5 becomes 3 and 0.4 becomes 0.
    EXPECT_TRUE(spectrumFileContent(2.5, 0.4, s).startsWith("\"T Real\";\"3\"\r\n\"T Live\";\"0\"\r\n"));
}

TEST(SpectrumFile, NamedByTimeAndDateAndReplacedWithinTheSameSecond)
{
    const QDateTime when(QDate(2013, 12, 24), QTime(14, 30, 5));
    // The stamp is hours, minutes and seconds, then an underscore, then day, month and a two-digit
    // year.
    EXPECT_EQ(spectrumFileStamp(when), QStringLiteral("143005_241213"));
    EXPECT_EQ(spectrumFileStamp(QDateTime(QDate(2007, 1, 2), QTime(3, 4, 9))),
              QStringLiteral("030409_020107"));

    TempFolder folder;  // SPEKTRA does not exist yet: it is created
    SpectrumState st;
    st.realTime = 300;
    st.liveTime = 299;
    st.displaySpectrum[100] = 1;
    // writeSpectrumFile creates SPEKTRA and names the file SP_<stamp>.CSV. A second write within
    // the same second overwrites it, so one file remains.
    SpectrumFileResult r = writeSpectrumFile(folder.path(), when, st);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.path, folder.file(QStringLiteral("SPEKTRA/SP_143005_241213.CSV")));
    st.displaySpectrum[100] = 2;
    r = writeSpectrumFile(folder.path(), when, st);
    ASSERT_TRUE(r.ok);
    const QByteArray written = folder.read(QStringLiteral("SPEKTRA/SP_143005_241213.CSV"));
    EXPECT_TRUE(written.contains("\"100\";\"2\"\r\n")) << "the second file replaced the first";
    EXPECT_EQ(QDir(folder.file(QStringLiteral("SPEKTRA"))).entryList(QDir::Files).size(), 1);
}

TEST(SpectrumFile, AFileThatCannotBeWrittenReportsWhy)
{
    const QDateTime when(QDate(2013, 12, 24), QTime(14, 30, 5));
    SpectrumState st;

    // SPEKTRA taken by a plain file: the folder cannot be made.
    TempFolder blocked;
    blocked.write(QStringLiteral("SPEKTRA"), "not a folder");
    SpectrumFileResult r = writeSpectrumFile(blocked.path(), when, st);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.isEmpty());

    // The file's name taken by a folder: writing fails and leaves nothing half-written.
    TempFolder taken;
    // mkpath creates a directory at the exact path the file would take.
    QDir(taken.path()).mkpath(QStringLiteral("SPEKTRA/SP_143005_241213.CSV"));
    r = writeSpectrumFile(taken.path(), when, st);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.isEmpty());
    // SPEKTRA holds no file afterwards, so no partial file is left behind.
    EXPECT_EQ(QDir(taken.file(QStringLiteral("SPEKTRA"))).entryList(QDir::Files).size(), 0);
}
