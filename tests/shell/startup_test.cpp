// The start-up sequence: its order, the files it reads and the failures that end it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <sys/stat.h>
#include <unistd.h>

#include "instrument/settingsfile.h"
#include "operators/operators.h"
#include "shell/startup.h"
#include "store/database.h"
#include "support/scripteddialogs.h"
#include "support/tempfolder.h"

using namespace tessaly;

namespace {

const QByteArray kSettings =
    "[RS-232]\r\n1\r\n115200,n,8,1\r\n[Pik kalibrace]\r\n400\r\n380\r\n420\r\n[Cas mereni]\r\n10\r\n"
    "[Cas mereni vzorku]\r\n20\r\n[Cas mereni pozadi]\r\n10\r\n[FWHM]\r\n0\r\n[VN]\r\n650\r\n"
    "[Zesileni]\r\n500\r\n[MIN proud]\r\n10\r\n[LLD prah]\r\n20\r\n[ULD prah]\r\n1000\r\n";
// Two records of four lines each; "330,5" in the second record reads as 330.5 keV, so this file
// accepts a decimal comma, whereas in MCA.CFG a comma ends the number.
const QByteArray kNuclides = "1\r\nTc-99m\r\n126\r\n154\r\n2\r\nI-131\r\n330,5\r\n400\r\n";

// The startup failure box shows this prefix followed by the reason; the thrown-error test checks
// that the two are simply joined.
const QString kStartFailure =
    QStringLiteral("Nastala chyba v procedure MAIN, program bude ukoncen. (ERR :");

// Runs the sequence with hooks that record their calls (and what the station held then).
struct StartupRun {
    test::TempFolder dir;
    test::ScriptedDialogs dialogs;
    Station st;
    QStringList calls;
    StartupHooks hooks;

    StartupRun()
    {
        st.programFolder = dir.path();
        st.dialogs = &dialogs;
        // Every recording closure captures this, so a StartupRun must stay where it was built; a
        // copy would still record into the original.
        const auto note = [this](const char *name) {
            return [this, name] { calls << QString::fromLatin1(name); };
        };
        hooks.readRepeatSettings = note("repeat");
        hooks.showSplash = note("splash");
        // Only the file name is recorded, so the expected list does not depend on the temporary
        // folder's path.
        hooks.createKitDatabase = [this](const QString &p) { calls << "createKit " + QFileInfo(p).fileName(); };
        hooks.createResultDatabase = [this](const QString &p) { calls << "createResults " + QFileInfo(p).fileName(); };
        hooks.upgradeDatabases = note("upgrade");
        hooks.showMainWindow = note("main");
        hooks.fillKitList = note("kitList");
        hooks.prepareKitEditor = note("kitEditor");
        hooks.showOperatorName = [this](const QString &n) { calls << "operator " + n; };
        hooks.fillServiceFields = [this] {
            calls << QStringLiteral("serviceFields fwhm=%1").arg(st.settings.fwhm);
        };
        hooks.showConnection = [this](bool on) { calls << QStringLiteral("connection %1").arg(on); };
        // busy=1 here and busy=0 at the focus step show that the link is held busy from the
        // connect until the kit panel and list are done.
        hooks.connectMca = [this] { calls << QStringLiteral("connectMca busy=%1").arg(st.link.linkBusy()); };
        hooks.readOperators = [this](const QString &p) { calls << "operators " + QFileInfo(p).fileName(); };
        hooks.showNuclides = [this] { calls << QStringLiteral("nuclides %1").arg(st.nuclides.size()); };
        hooks.showKitPanel = note("kitPanel");
        hooks.focusKitTable = [this] { calls << QStringLiteral("focus busy=%1").arg(st.link.linkBusy()); };
    }
    // A new StartupSequence is built on each call, so hooks replaced after construction but before
    // run() are the ones used, as the later tests rely on.
    bool run()
    {
        StartupSequence seq(st, hooks);
        return seq.run();
    }
};

}  // namespace

TEST(Startup, RunsItsStepsInOrder)
{
    StartupRun r;
    r.dir.write("MCA.CFG", kSettings);
    r.dir.write("NUKLIDY.DAT", kNuclides);
    r.dir.write("uzivatel.txt", "Uzivatele\r\nNovak\r\n1111\r\n");
    // Set beforehand so the test can show that the start replaces any existing operator name with
    // "Neznamy" before showing it.
    r.st.ops.operatorName = "x";
    ASSERT_TRUE(r.run());
    EXPECT_TRUE(r.dialogs.shown.isEmpty()) << r.dialogs.texts().join("|").toStdString();
    // kitList appears twice: once while the main window is prepared and again after the kit panel
    // is shown.
    EXPECT_EQ(r.calls, (QStringList{
                           "repeat", "splash", "createKit kit.db", "createResults Results.db",
                           "upgrade", "main", "kitList", "kitEditor", "operator Neznamy",
                           "serviceFields fwhm=0", "connection 0", "connectMca busy=1",
                           "operators uzivatel.txt", "nuclides 2", "kitPanel", "kitList",
                           "focus busy=0"}));
    EXPECT_TRUE(QFileInfo(r.dir.file("SPEKTRA")).isDir());
    EXPECT_EQ(r.st.settings.fwhm, 50);  // below 1 becomes 50, after the service fields
    EXPECT_EQ(r.st.settings.portNumber, 1);
    EXPECT_EQ(r.st.kitDatabasePath, r.dir.file("kit.db"));
    EXPECT_EQ(r.st.resultsDatabasePath, r.dir.file("Results.db"));
    EXPECT_EQ(r.st.nuclides[1].name, "I-131");
    EXPECT_FLOAT_EQ(r.st.nuclides[1].windowLowKeV, 330.5f);
    EXPECT_EQ(r.st.methodNames[13], QStringLiteral("EXTRAKCE V P.FÁZI II"));
    EXPECT_EQ(r.st.ops.operatorName, "Neznamy");
    // The busy flag set during the connect is released by the end of a successful start.
    EXPECT_FALSE(r.st.link.linkBusy());
}

TEST(Startup, ExistingFilesAreNotCreatedAgain)
{
    StartupRun r;
    r.dir.write("MCA.CFG", kSettings);
    r.dir.write("NUKLIDY.DAT", kNuclides);
    // Empty files count as present, so before the create hooks the start checks only whether the
    // files exist.
    r.dir.write("kit.db", "");
    r.dir.write("Results.db", "");
    QDir(r.dir.path()).mkdir("SPEKTRA");
    ASSERT_TRUE(r.run());
    EXPECT_FALSE(r.calls.join(",").contains("create"));
    EXPECT_FALSE(r.calls.join(",").contains("operators"));  // no uzivatel.txt: not read
}

TEST(Startup, FirstStartReportsTheSettingsFileAndGoesOn)
{
    StartupRun r;
    r.dir.write("NUKLIDY.DAT", kNuclides);
    // A missing MCA.CFG brings up the read error but does not end the start: run() still returns
    // true and the file is written.
    r.dialogs.expect("box", "Nastala chyba při čtení souboru MCA.CFG.");
    ASSERT_TRUE(r.run());
    ASSERT_EQ(r.dialogs.shown.size(), 1);
    EXPECT_TRUE(r.dialogs.shown[0].text.startsWith("Nastala chyba při čtení souboru MCA.CFG."));
    EXPECT_TRUE(r.dir.exists("MCA.CFG"));
    EXPECT_FALSE(r.st.link.linkBusy());
}

TEST(Startup, NuclideFileFaultsEndTheStartWithOneMessage)
{
    struct Case {
        const char *name;
        std::optional<QByteArray> nuclides;
    };
    QByteArray many;
    // 101 records of four lines, one more than the limit of 100.
    for (int i = 0; i < 101; ++i)
        many += "1\r\nX\r\n1\r\n2\r\n";
    const Case cases[] = {
        {"missing", std::nullopt},
        {"blank line after the last record", kNuclides + "\r\n"},
        {"cut short", kNuclides + "3\r\nY\r\n"},
        {"more than 100", many},
        {"garbage", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StartupRun r;
        r.dialogs.expect("box", kStartFailure);
        r.dir.write("MCA.CFG", kSettings);
        if (c.nuclides)
            r.dir.write("NUKLIDY.DAT", *c.nuclides);
        EXPECT_FALSE(r.run());
        ASSERT_EQ(r.dialogs.shown.size(), 1);
        EXPECT_EQ(r.dialogs.shown[0].icon, MessageIcon::Error);
        EXPECT_TRUE(r.dialogs.shown[0].text.startsWith(kStartFailure));
        // Something must follow the prefix, so each fault gives its own reason.
        EXPECT_GT(r.dialogs.shown[0].text.size(), kStartFailure.size());
        EXPECT_FALSE(r.calls.contains("kitPanel"));  // the start ended there
        // The start ended after the connect marked the link busy and before it would be released.
        EXPECT_TRUE(r.st.link.linkBusy());
    }
}

TEST(Startup, AFailurePassedBackByAStepEndsTheStart)
{
    StartupRun r;
    r.dir.write("MCA.CFG", kSettings);
    r.dir.write("NUKLIDY.DAT", kNuclides);
    // A step reports failure by throwing StartupError; its text becomes the reason after the
    // prefix.
    r.hooks.connectMca = [] { throw StartupError("port COM1 nelze otevřít"); };
    r.dialogs.expect("box", kStartFailure);
    EXPECT_FALSE(r.run());
    ASSERT_EQ(r.dialogs.shown.size(), 1);
    EXPECT_EQ(r.dialogs.shown[0].text, kStartFailure + "port COM1 nelze otevřít");
    // Steps after the failing connect, such as showing the nuclides, never run.
    EXPECT_FALSE(r.calls.join(",").contains("nuclides"));
}

TEST(Startup, SpectraFolderThatCannotBeCreatedEndsTheStart)
{
    StartupRun r;
    // A plain file takes the folder's name, so the folder cannot be created.
    r.dir.write("SPEKTRA", "a file where the folder should be");
    r.dir.write("NUKLIDY.DAT", kNuclides);
    // No MCA.CFG is written, yet the only box is the startup failure, so the start ends at the
    // folder step before the settings file is read.
    r.dialogs.expect("box", kStartFailure);
    EXPECT_FALSE(r.run());
    ASSERT_EQ(r.dialogs.shown.size(), 1);
    EXPECT_TRUE(r.dialogs.shown[0].text.startsWith(kStartFailure));
    EXPECT_TRUE(r.dialogs.shown[0].text.contains("SPEKTRA"));
}

// The operator file from an older station in capitals, or saved by Notepad as UTF-16, is read;
// a blank name line ends the start with the startup message naming the line.
TEST(Startup, OperatorFileIsFoundInAnyCaseAndItsNameLinesAreChecked)
{
    const auto utf16 = [](const QString &text, bool littleEndian) {
        // The lambda starts with the byte order mark for the chosen order and then writes each
        // UTF-16 code unit as two bytes in that order.
        QByteArray b = littleEndian ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF");
        for (const QChar c : text) {
            const char lo = char(c.unicode() & 0xFF), hi = char(c.unicode() >> 8);
            b.append(littleEndian ? lo : hi).append(littleEndian ? hi : lo);
        }
        return b;
    };
    struct Case {
        const char *name;
        const char *fileName;
        QByteArray content;
        // An empty list marks a case whose start must end, with why being the line reference the
        // message must contain.
        QStringList operators;  // empty: the start ends
        const char *why = "";
    };
    // The first line is a heading and then each operator takes two lines, name and then rights, so
    // Novák has rights "0000".
    const QString good = QString::fromUtf8("Seznam\r\nNovák\r\n0000\r\nSvoboda\r\n1111\r\n");
    const Case cases[] = {
        {"capitals", "UZIVATEL.TXT", good.toUtf8(), {"Novák", "Svoboda"}},
        {"UTF-16 LE", "uzivatel.txt", utf16(good, true), {"Novák", "Svoboda"}},
        {"UTF-16 BE", "Uzivatel.txt", utf16(good, false), {"Novák", "Svoboda"}},
        {"blank lines shift the pairs", "uzivatel.txt",
         "Seznam\r\nNovak\r\n0000\r\n\r\nSvoboda\r\n0000\r\n\r\n", {}, "řádku 4"},
        {"name of blanks", "uzivatel.txt", "Seznam\r\n   \r\n1111\r\n", {}, "řádku 2"},
        {"name with a NUL", "uzivatel.txt", QByteArray("Seznam\r\nNo\0vak\r\n1111\r\n", 22), {},
         "řádku 2"},
        {"name with a tab", "uzivatel.txt", "Seznam\r\nA\r\n1\r\nNo\tvak\r\n1111\r\n", {},
         "řádku 4"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StartupRun r;
        r.dir.write("MCA.CFG", kSettings);
        r.dir.write("NUKLIDY.DAT", kNuclides);
        r.dir.write(c.fileName, c.content);
        // Expected in every case, although only the failing ones raise it.
        r.dialogs.expect("box", kStartFailure);  // the cases without operators
        // The real reader replaces the recording hook; a failure becomes StartupError so that the
        // sequence shows its startup message with the reader's reason.
        r.hooks.readOperators = [&r](const QString &path) {
            QString why;
            if (!readOperatorList(path, r.st.ops, &why))
                throw StartupError(why);
        };
        const bool started = r.run();
        QStringList names;
        for (const Operator &op : r.st.ops.operators)
            names << op.name;
        if (c.operators.isEmpty()) {
            EXPECT_FALSE(started);
            ASSERT_EQ(r.dialogs.shown.size(), 1);
            EXPECT_TRUE(r.dialogs.shown[0].text.startsWith(kStartFailure));
            EXPECT_TRUE(r.dialogs.shown[0].text.contains(QString::fromUtf8(c.why)))
                << r.dialogs.shown[0].text.toStdString();
            EXPECT_TRUE(names.isEmpty());
        } else {
            EXPECT_TRUE(started);
            EXPECT_EQ(names, c.operators);
            ASSERT_FALSE(r.st.ops.operators.isEmpty());
            EXPECT_EQ(r.st.ops.operators[0].rights, "0000");
        }
    }
}

// Every database file the station makes can be written by the station's group (whichever of
// its accounts runs the station next), SQLite's -wal and -shm files included; a -wal or -shm
// file that cannot be written is named at the start with its owner.
TEST(Startup, DatabaseFilesAreGroupWritableAndAnUnwritableWalOrShmIsNamedWithItsOwner)
{
    test::TempFolder dir;
    const QString db = dir.file("kit.db");
    {
        // Whatever umask the program was started under, the files are 0664.
        const mode_t before = ::umask(022);
        // The connection stays open for the whole block because SQLite's -wal and -shm files exist
        // only while a WAL-mode database is open.
        DatabaseConnection c;
        ASSERT_TRUE(c.open(db, true)) << c.errorText().toStdString();
        ASSERT_TRUE(c.exec("CREATE TABLE t (a INTEGER)"));
        ::umask(before);
        for (const QString &file : {db, db + "-wal", db + "-shm"}) {
            SCOPED_TRACE(file.toStdString());
            ASSERT_TRUE(QFileInfo::exists(file));
            EXPECT_TRUE(QFileInfo(file).permissions() & QFileDevice::WriteGroup);
            EXPECT_TRUE(QFileInfo(file).permissions() & QFileDevice::ReadGroup);
        }
        Station st;
        test::ScriptedDialogs dialogs;
        st.dialogs = &dialogs;
        // With every file writable, it returns true and shows nothing.
        EXPECT_TRUE(tellUnwritableDatabases(st, {db}));
        EXPECT_TRUE(dialogs.shown.isEmpty());
        dialogs.expect("box", "Do databází kitů a výsledků (kit.db, Results.db) nelze zapisovat.");

        const QString owner = QFileInfo(db).owner();
        struct Case {
            const char *file;
            bool bySystem;  // the file's mode made read-only, else the system's answer replaced
        } cases[] = {{"kit.db-wal", true}, {"kit.db-shm", false}, {"kit.db-wal", false}};
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.file) + (c.bySystem ? " mode 0444" : " refused"));
            if (c.bySystem && ::geteuid() == 0)
                continue;  // root writes any file whatever its mode; the refused cases cover it
            const QString file = dir.file(c.file);
            std::function<bool(const QString &)> writable;
            if (c.bySystem)
                ASSERT_TRUE(QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup
                                                            | QFile::ReadOther));
            else
                writable = [file](const QString &p) { return p != file; };
            dialogs.shown.clear();
            EXPECT_FALSE(tellUnwritableDatabases(st, {db}, writable));
            ASSERT_EQ(dialogs.shown.size(), 1);
            EXPECT_EQ(dialogs.shown[0].icon, MessageIcon::Warning);
            // The whole text is built from the same two helpers, and the next check pins the
            // native path followed by the owner in brackets.
            EXPECT_EQ(dialogs.shown[0].text,
                      unwritableDatabasesMessage(unwritableFileText(file, owner)));
            EXPECT_TRUE(dialogs.shown[0].text.contains(QDir::toNativeSeparators(file) + " (vlastník " + owner + ")"))
                << dialogs.shown[0].text.toStdString();
            // Owner and group read-write are restored, so the next case starts from a writable
            // file.
            QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup
                                            | QFile::WriteGroup);
        }
    }
}
