// MCA.CFG: reading by position, every failure path, and the rewrite after a failure.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <random>

#include "core/textfile.h"
#include "instrument/settingsfile.h"
#include "support/scripteddialogs.h"
#include "support/tempfolder.h"

using namespace tessaly;

namespace {

// The generator is seeded with the fixed value 17, so every run produces the same bytes and a
// failing case can be reproduced; each byte is the low 8 bits of one 32-bit draw.
QByteArray randomBytes(int size)
{
    std::mt19937 gen(17);
    // Uninitialized skips zero-filling the 10 MB buffer, which is fine because the loop below
    // overwrites every byte.
    QByteArray b(size, Qt::Uninitialized);
    for (char &c : b)
        c = char(gen() & 0xFF);
    return b;
}

// A complete MCA.CFG; `values` replaces the value lines by line number (1-based).
QByteArray settingsFile(std::initializer_list<std::pair<int, const char *>> values = {})
{
    QStringList lines = {"[RS-232]", "3", "9600,e,7,2", "[Pik kalibrace]", "412", "380", "445",
                         "[Cas mereni]", "30", "[Cas mereni vzorku]", "60",
                         "[Cas mereni pozadi]", "120", "[FWHM]", "40", "[VN]", "650.7",
                         "[Zesileni]", "512.25", "[MIN proud]", "2.5", "[LLD prah]", "25",
                         "[ULD prah]", "1010"};
    // The 1-based line is turned into a list index, so callers must pass 1 to 25; a duplicate line
    // number simply takes the later text.
    for (const auto &[line, text] : values)
        lines[line - 1] = QString::fromUtf8(text);
    return (lines.join("\r\n") + "\r\n").toUtf8();
}

InstrumentSettings startupDefaults()
{
    return InstrumentSettings{};  // port 0, times 10, 0, 10, everything else 0
}

// The load and save tests script exactly this text; for a damaged file, the shown text only starts
// with it, because the name of the kept copy follows.
const QString kMessage = QStringLiteral(
    "Nastala chyba při čtení souboru MCA.CFG.\nMCA je nutné nakonfirovat !");

}  // namespace

TEST(SettingsFile, ReadsEveryFieldByPosition)
{
    // Section lines are not read: renamed sections still load.
    const SettingsParse p = parseInstrumentSettings(
        QString::fromUtf8(settingsFile({{1, "port"}, {8, "anything"}, {16, ""}})), startupDefaults());
    ASSERT_TRUE(p.ok) << p.error.toStdString();
    const InstrumentSettings &s = p.settings;
    EXPECT_EQ(s.portNumber, 3);
    EXPECT_EQ(s.portSettings, "9600,e,7,2");
    EXPECT_EQ(s.peakCentre, 412);
    EXPECT_EQ(s.peakLeft, 380);
    EXPECT_EQ(s.peakRight, 445);
    EXPECT_EQ(s.measureTime, 30);
    EXPECT_EQ(s.sampleTime, 60);
    EXPECT_EQ(s.backgroundTime, 120);
    EXPECT_EQ(s.fwhm, 40);
    EXPECT_FLOAT_EQ(s.highVoltage, 650.7f);
    EXPECT_FLOAT_EQ(s.gain, 512.25f);
    EXPECT_FLOAT_EQ(s.minCurrent, 2.5f);
    EXPECT_EQ(s.lld, 25);
    EXPECT_EQ(s.uld, 1010);
}

TEST(SettingsFile, ValueLinesTakeTheirLeadingNumber)
{
    // field pulls one setting out as a double, so a single table covers both the integer and the
    // float fields; expected is compared only when ok is true.
    struct Case {
        int line;
        const char *text;
        bool ok;
        std::function<double(const InstrumentSettings &)> field;
        double expected;
    };
    const auto port = [](const InstrumentSettings &s) { return double(s.portNumber); };
    const auto hv = [](const InstrumentSettings &s) { return double(s.highVoltage); };
    const auto centre = [](const InstrumentSettings &s) { return double(s.peakCentre); };
    const auto time = [](const InstrumentSettings &s) { return double(s.measureTime); };
    const Case cases[] = {
        {2, "-3", true, port, 0},                 // a negative port means none
        {17, "650,7", true, hv, 650},            // decimal comma ends the number
        {17, "  650.7 V", true, hv, 650.7f},     // blanks before, text after
        {17, "abc", true, hv, 0},                // no number gives 0
        {5, "12.5", true, centre, 12},           // halves to the even neighbour
        {5, "13.5", true, centre, 14},
        {5, "32767", true, centre, 32767},
        {5, "32768", false, centre, 0},           // 16-bit overflow fails
        {5, "-40000", false, centre, 0},
        {9, "2147483648", false, time, 10},       // 32-bit overflow fails
        {17, "1e39", false, hv, 0},               // beyond single precision fails
    };
    for (const Case &c : cases) {
        // Each failure report carries the line number and text of its case.
        SCOPED_TRACE(std::string("line ") + std::to_string(c.line) + " '" + c.text + "'");
        const SettingsParse p =
            parseInstrumentSettings(QString::fromUtf8(settingsFile({{c.line, c.text}})), startupDefaults());
        EXPECT_EQ(p.ok, c.ok);
        if (c.ok)
            EXPECT_FLOAT_EQ(float(c.field(p.settings)), float(c.expected));
    }
}

TEST(SettingsFile, FailureKeepsWhatWasReadBeforeIt)
{
    // Cut after line 15: port, peak, times and width from the file, detector values default.
    QStringList lines = QString::fromUtf8(settingsFile()).split("\r\n");
    const SettingsParse cut =
        parseInstrumentSettings(lines.mid(0, 15).join("\r\n") + "\r\n", startupDefaults());
    EXPECT_FALSE(cut.ok);
    EXPECT_EQ(cut.settings.portNumber, 3);
    EXPECT_EQ(cut.settings.peakRight, 445);
    EXPECT_EQ(cut.settings.backgroundTime, 120);
    EXPECT_EQ(cut.settings.fwhm, 40);
    EXPECT_EQ(cut.settings.highVoltage, 0);
    EXPECT_EQ(cut.settings.uld, 0);

    // An out-of-range value stops the reading there.
    const SettingsParse bad =
        parseInstrumentSettings(QString::fromUtf8(settingsFile({{9, "99999999999"}})), startupDefaults());
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.settings.peakCentre, 412);
    EXPECT_EQ(bad.settings.measureTime, 10);
    EXPECT_EQ(bad.settings.sampleTime, 0);

    // Only the last value line missing still fails.
    EXPECT_FALSE(parseInstrumentSettings(lines.mid(0, 24).join("\r\n"), startupDefaults()).ok);
    EXPECT_FALSE(parseInstrumentSettings(QString(), startupDefaults()).ok);
}

TEST(SettingsFile, WritesTheTwentyFiveLines)
{
    // Unset fields keep the InstrumentSettings defaults, which appear in the expected text as 10
    // for the measure and background times and 0 elsewhere.
    InstrumentSettings s;
    s.portNumber = 1;
    s.portSettings = "115200,n,8,1";
    s.peakCentre = 400;
    s.highVoltage = 650.7f;
    s.gain = 500;
    s.minCurrent = 0.25f;
    s.uld = 1020;
    const QByteArray text = formatInstrumentSettings(s);
    // Floats are written in their shortest form: 500 stays "500", 0.25 becomes "0.25" and 650.7f
    // becomes "650.7".
    EXPECT_EQ(text,
              "[RS-232]\r\n1\r\n115200,n,8,1\r\n[Pik kalibrace]\r\n400\r\n0\r\n0\r\n[Cas mereni]\r\n"
              "10\r\n[Cas mereni vzorku]\r\n0\r\n[Cas mereni pozadi]\r\n10\r\n[FWHM]\r\n0\r\n[VN]\r\n"
              "650.7\r\n[Zesileni]\r\n500\r\n[MIN proud]\r\n0.25\r\n[LLD prah]\r\n0\r\n[ULD prah]\r\n"
              "1020\r\n");
    // What is written reads back to the same values.
    const SettingsParse back = parseInstrumentSettings(QString::fromUtf8(text), InstrumentSettings{});
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(formatInstrumentSettings(back.settings), text);

    // A line break in the line settings cannot shift the lines after it.
    s.portSettings = "9600\r\n,n";
    EXPECT_EQ(splitLines(QString::fromUtf8(formatInstrumentSettings(s))).size(), 25);
}

TEST(SettingsFile, MissingFileIsReportedAndWrittenWithDefaults)
{
    test::TempFolder dir;
    test::ScriptedDialogs dialogs;
    // The load must raise this single error box.
    dialogs.expect("box", kMessage);
    Station st;
    st.programFolder = dir.path();
    st.dialogs = &dialogs;

    EXPECT_FALSE(loadInstrumentSettings(st));
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].kind, "box");
    EXPECT_EQ(dialogs.shown[0].icon, MessageIcon::Error);
    EXPECT_EQ(dialogs.shown[0].text, kMessage);
    // The missing file is replaced by the formatter's output for default settings; indices below
    // are 0-based, so written[1] is the port and written[2] the empty line settings.
    EXPECT_EQ(dir.read("MCA.CFG"), formatInstrumentSettings(InstrumentSettings{}));
    const QStringList written = splitLines(QString::fromUtf8(dir.read("MCA.CFG")));
    EXPECT_EQ(written.size(), 25);
    EXPECT_EQ(written[1], "0");
    EXPECT_EQ(written[2], "");
    // Indices 8, 10 and 12 are the measure, sample and background times: 10, 0 and 10.
    EXPECT_EQ(written[8], "10");
    EXPECT_EQ(written[10], "0");
    EXPECT_EQ(written[12], "10");
}

TEST(SettingsFile, DamagedFileIsReportedAndRewrittenWhole)
{
    struct Case {
        const char *name;
        QByteArray content;
    };
    QStringList lines = QString::fromUtf8(settingsFile()).split("\r\n");
    const Case cases[] = {
        {"cut after line 15", (lines.mid(0, 15).join("\r\n") + "\r\n").toUtf8()},
        {"16-bit overflow", settingsFile({{7, "70000"}})},
        {"garbage", QByteArray("\x00\xff\xfe garbage\x01\n\x80\x81", 13)},
        {"empty", QByteArray()},
        // Random bytes have line breaks enough for 25 lines that would all read as 0.
        {"10 MB of random bytes", randomBytes(10 * 1024 * 1024)},
        {"25 good lines, then a NUL", settingsFile() + QByteArray(1, '\0')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder, so kept copies from earlier cases cannot change the count
        // of one.
        test::TempFolder dir;
        dir.write("MCA.CFG", c.content);
        test::ScriptedDialogs dialogs;
        dialogs.expect("box", kMessage);
        Station st;
        st.programFolder = dir.path();
        st.dialogs = &dialogs;
        EXPECT_FALSE(loadInstrumentSettings(st));
        // The damaged file is kept beside the new one, and the message names it.
        const QStringList kept =
            QDir(dir.path()).entryList({"MCA_poskozeny_*.CFG"}, QDir::Files);
        ASSERT_EQ(kept.size(), 1);
        EXPECT_EQ(dir.read(kept[0]), c.content);
        ASSERT_EQ(dialogs.shown.size(), 1);
        EXPECT_TRUE(dialogs.shown[0].text.startsWith(kMessage));
        EXPECT_TRUE(dialogs.shown[0].text.contains(kept[0])) << dialogs.shown[0].text.toStdString();
        const QByteArray rewritten = dir.read("MCA.CFG");
        // The rewrite matches the settings the station holds after the failed load, so whatever
        // was read before the failure is written back.
        EXPECT_EQ(rewritten, formatInstrumentSettings(st.settings));
        // 25 CRLFs means every one of the 25 lines, including the last, is terminated.
        EXPECT_EQ(rewritten.count("\r\n"), 25);
        // A second damaged file the same second gets a name of its own.
        dir.write("MCA.CFG", QByteArray("\x01", 1));
        // st still carries the settings from the first round, and only the file on disk is damaged
        // again.
        EXPECT_FALSE(loadInstrumentSettings(st));
        EXPECT_EQ(QDir(dir.path()).entryList({"MCA_poskozeny_*.CFG"}, QDir::Files).size(), 2);
    }
}

TEST(SettingsFile, GoodFileLoadsWithoutAMessageAndIsLeftAsItIs)
{
    test::TempFolder dir;
    // A blank before the port number still reads as 2, and because the file stays byte-identical,
    // a good load writes nothing back.
    const QByteArray content = settingsFile({{2, " 2"}});
    dir.write("MCA.CFG", content);
    test::ScriptedDialogs dialogs;
    Station st;
    st.programFolder = dir.path();
    st.dialogs = &dialogs;
    EXPECT_TRUE(loadInstrumentSettings(st));
    EXPECT_TRUE(dialogs.shown.isEmpty());
    EXPECT_EQ(st.settings.portNumber, 2);
    EXPECT_EQ(dir.read("MCA.CFG"), content);
}

TEST(SettingsFile, SaveFailureIsShownTriedAgainAndPassedOn)
{
    test::TempFolder dir;
    test::ScriptedDialogs dialogs;
    dialogs.expect("box", kMessage);
    Station st;
    // The folder does not exist, so the write cannot succeed and must report why.
    st.programFolder = dir.file("no-such-folder");
    st.dialogs = &dialogs;
    QString why;
    EXPECT_FALSE(saveInstrumentSettings(st, &why));
    EXPECT_FALSE(why.isEmpty());
    ASSERT_EQ(dialogs.shown.size(), 1);
    // Unlike the damaged-file message, a save failure shows the message alone, with nothing
    // appended.
    EXPECT_EQ(dialogs.shown[0].text, kMessage);

    st.programFolder = dir.path();
    // Cleared so the retry below sees only the dialogs it raises itself.
    dialogs.shown.clear();
    st.settings.highVoltage = 700;
    EXPECT_TRUE(saveInstrumentSettings(st, &why));
    EXPECT_TRUE(dialogs.shown.isEmpty());
    // A whole float is written without decimals, so 700 appears as "700".
    EXPECT_TRUE(dir.read("MCA.CFG").contains("[VN]\r\n700\r\n"));
}
