// Operator PINs: the log-in with and without uzivatel.pin, the lock-out after three wrong PINs,
// the trail of log-ins and failed attempts, and the tessaly-pin tool that sets a PIN.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <functional>
#include <QProcess>
#include <gtest/gtest.h>

#include "core/station.h"
#include "store/audittrail.h"
#include "store/database.h"
#include "operators/operatorpins.h"
#include "operators/operators.h"
#include "support/scriptedoperators.h"
#include "support/tempfolder.h"

using namespace tessaly;
using tessaly::test::AnsweringOperatorWindows;
using tessaly::test::TempFolder;

namespace {

QString u(const char *s)
{
    return QString::fromUtf8(s);
}

struct PinFixture : ::testing::Test {
    TempFolder folder;
    Station station;
    AuditTrail trail{&station.ops};
    AnsweringOperatorWindows windows;

    void SetUp() override
    {
        station.programFolder = folder.path();
        station.ops.operators = {{u("Novák"), "1111"}, {u("Dvořák"), "0000"}};
        ASSERT_TRUE(trail.open(folder.file(kAuditDatabaseFile)));
        station.trail = &trail;
    }
    void setPins(const QMap<QString, QString> &pins)
    {
        QMap<QString, QString> hashes;
        for (auto it = pins.cbegin(); it != pins.cend(); ++it)
            hashes.insert(it.key(), hashPin(it.value()));
        QString error;
        ASSERT_TRUE(writePinFile(folder.file(kPinFile), hashes, &error)) << error.toStdString();
    }
    QStringList events()
    {
        QVector<TrailRow> rows;
        EXPECT_TRUE(trail.readAll(&rows));
        QStringList e;
        for (const TrailRow &r : rows)
            e << r.event + ' ' + r.operatorName;
        return e;
    }
};

TEST_F(PinFixture, WithoutThePinFileChoosingAnOperatorIsAsAlwaysAndTheLogInIsTraced)
{
    windows.chosen = 1;
    windows.pins = {"9999"};  // never asked
    EXPECT_EQ(chooseOperator(station, windows), 1);
    EXPECT_EQ(station.ops.currentOperator, 2);
    EXPECT_EQ(station.ops.operatorName, u("Dvořák"));
    EXPECT_EQ(windows.pins.size(), 1u);
    EXPECT_TRUE(windows.notices.isEmpty());
    EXPECT_EQ(events(), QStringList({u("login Dvořák")}));
    EXPECT_FALSE(folder.exists(kPinFile));  // nothing is laid out beside uzivatel.txt
}

TEST_F(PinFixture, TheRightPinLogsInAndGoingBackChangesNothing)
{
    setPins({{u("Novák"), "2468"}, {u("Dvořák"), u("Heslo ěš")}});
    windows.chosen = 1;
    EXPECT_EQ(chooseOperator(station, windows), 2);  // "Zpět" in the PIN window
    EXPECT_EQ(station.ops.currentOperator, 0);
    EXPECT_EQ(station.ops.operatorName, "Neznamy");

    windows.pins = {u("Heslo ěš")};
    EXPECT_EQ(chooseOperator(station, windows), 1);
    EXPECT_EQ(station.ops.operatorName, u("Dvořák"));
    EXPECT_EQ(events(), QStringList({u("login Dvořák")}));
    // Only the hash is in the file.
    EXPECT_FALSE(QString::fromUtf8(folder.read(kPinFile)).contains(u("Heslo")));
    EXPECT_TRUE(folder.read(kPinFile).contains("$argon2id$"));
}

TEST_F(PinFixture, ThreeWrongPinsLockTheOperatorForAMinuteAndOnlyThatOperator)
{
    setPins({{u("Novák"), "2468"}, {u("Dvořák"), "1357"}});
    station.ops.currentOperator = 2;
    station.ops.operatorName = u("Dvořák");
    qint64 now = 1000000;
    windows.chosen = 0;
    windows.pins = {"1111", "2222"};
    EXPECT_EQ(chooseOperator(station, windows, now), 2);
    EXPECT_EQ(chooseOperator(station, windows, now += 1000), 2);
    EXPECT_EQ(windows.notices, QStringList({wrongPinText(2), wrongPinText(1)}));
    // The earlier operator stays logged in meanwhile.
    EXPECT_EQ(station.ops.operatorName, u("Dvořák"));

    windows.pins = {"3333"};
    EXPECT_EQ(chooseOperator(station, windows, now += 1000), 2);
    EXPECT_TRUE(windows.notices.last().contains(u("zablokován")));
    // Locked: even the right PIN is not asked for, for a minute.
    windows.pins = {"2468"};
    EXPECT_EQ(chooseOperator(station, windows, now += 59000), 2);
    EXPECT_EQ(windows.pins.size(), 1u);
    EXPECT_TRUE(windows.notices.last().contains(u("Zkuste to znovu za 1 s")));
    // The other operator is not locked.
    windows.chosen = 1;
    windows.pins = {"1357"};
    EXPECT_EQ(chooseOperator(station, windows, now), 1);
    EXPECT_EQ(station.ops.operatorName, u("Dvořák"));
    // A minute after the third wrong PIN the right one logs in, and the count starts again.
    windows.chosen = 0;
    windows.pins = {"2468", "0000"};
    EXPECT_EQ(chooseOperator(station, windows, now += 1000), 1);
    EXPECT_EQ(station.ops.operatorName, u("Novák"));
    EXPECT_EQ(chooseOperator(station, windows, now), 2);
    EXPECT_EQ(windows.notices.last(), wrongPinText(2));

    EXPECT_EQ(events(), QStringList({u("login_failed Novák"), u("login_failed Novák"),
                                     u("login_failed Novák"), u("operator_locked Novák"),
                                     u("login Dvořák"), u("login Novák"), u("login_failed Novák")}));
    EXPECT_TRUE(trail.verify().intact);
}

TEST_F(PinFixture, AnOperatorWithoutAPinOrADamagedFileIsRefused)
{
    setPins({{u("Novák"), "2468"}});
    windows.chosen = 1;
    windows.pins = {"2468"};
    EXPECT_EQ(chooseOperator(station, windows), 2);
    EXPECT_EQ(windows.notices.last(), noPinText(u("Dvořák")));
    EXPECT_EQ(station.ops.currentOperator, 0);

    folder.write(kPinFile, "Novák without a tab\n");
    windows.chosen = 0;
    EXPECT_EQ(chooseOperator(station, windows), 2);
    EXPECT_TRUE(windows.notices.last().contains(u("poškozený"))) << windows.notices.last().toStdString();
    EXPECT_EQ(station.ops.currentOperator, 0);
}

TEST_F(PinFixture, WrongPinsAndALockOutliveARestartOfTheProgram)
{
    setPins({{u("Novák"), "2468"}});
    windows.chosen = 0;
    windows.pins = {"1111", "2222"};
    EXPECT_EQ(chooseOperator(station, windows, 5000), 2);
    EXPECT_EQ(chooseOperator(station, windows, 6000), 2);

    // The program started again: its lock-out clock starts anew, the count does not.
    Station again;
    again.programFolder = folder.path();
    again.ops.operators = station.ops.operators;
    windows.pins = {"3333"};
    EXPECT_EQ(chooseOperator(again, windows, 10), 2);
    EXPECT_TRUE(windows.notices.last().contains(u("zablokován"))) << windows.notices.last().toStdString();

    // And once more: the lock holds, the right PIN is not even asked for.
    Station third;
    third.programFolder = folder.path();
    third.ops.operators = station.ops.operators;
    windows.pins = {"2468"};
    EXPECT_EQ(chooseOperator(third, windows, 20), 2);
    EXPECT_EQ(windows.pins.size(), 1u);
    EXPECT_TRUE(windows.notices.last().contains(u("zablokován")));

    // A kept lock whose minute is over, or one that a clock set back would stretch, counts only
    // for what is left of its minute.
    const qint64 wallNow = QDateTime::currentMSecsSinceEpoch();
    for (const auto &[until, locked] : {std::pair{wallNow - 1000, false}, std::pair{wallNow + 3600000, true}}) {
        folder.write(kPinStateFile, "PIN pouzivan\n" + u("Novák").toUtf8() + "\t0\t"
                                        + QByteArray::number(until) + "\n");
        OperatorState ops;
        loadPinState(folder.file(kPinFile), ops, 100);
        EXPECT_EQ(pinLockLeftMs(ops, u("Novák"), 100) > 0, locked) << until;
        EXPECT_LE(pinLockLeftMs(ops, u("Novák"), 100), kPinLockMs);
    }
}

TEST_F(PinFixture, OncePinsAreUsedAMissingPinFileStopsEveryLogIn)
{
    setPins({{u("Novák"), "2468"}});
    ASSERT_TRUE(pinsMarkedInUse(folder.file(kPinFile)));
    const QString pinPath = folder.file(kPinFile);
    const std::vector<std::pair<const char *, std::function<void()>>> losses = {
        {"deleted", [&] { QFile::remove(pinPath); }},
        {"a dangling link", [&] { QFile::remove(pinPath); QFile::link(folder.file("gone"), pinPath); }},
        {"a folder", [&] { QFile::remove(pinPath); QDir().mkpath(pinPath); }},
    };
    for (const auto &[what, lose] : losses) {
        lose();
        windows.chosen = 0;
        windows.pins = {"2468"};
        EXPECT_EQ(chooseOperator(station, windows), 2) << what;
        EXPECT_EQ(windows.notices.last(), pinFileMissingText(pinPath)) << what;
        EXPECT_EQ(windows.pins.size(), 1u) << what;  // no PIN asked
        EXPECT_EQ(station.ops.currentOperator, 0) << what;
        QDir(pinPath).removeRecursively();
        QFile::remove(pinPath);
    }
    // The administrator who ends PINs removes the mark as well: log-ins as before PINs.
    QFile::remove(folder.file(kPinStateFile));
    EXPECT_EQ(chooseOperator(station, windows), 1);
    EXPECT_EQ(station.ops.operatorName, u("Novák"));
}

// The tool, run as an administrator runs it.
struct PinTool : ::testing::Test {
    TempFolder folder;
    void SetUp() override
    {
        folder.write("uzivatel.txt", "Uzivatele\r\nNov\xC3\xA1k\r\n1111\r\nDvorak\r\n0000\r\n");
    }
    int run(const QStringList &args, const QByteArray &input, QString *said = nullptr)
    {
        QProcess p;
        p.start(QStringLiteral(TESSALY_BINARY_DIR "/tessaly-pin"),
                QStringList{"--data-dir", folder.path()} + args);
        EXPECT_TRUE(p.waitForStarted());
        p.write(input);
        p.closeWriteChannel();
        EXPECT_TRUE(p.waitForFinished(30000));
        if (said)
            *said = QString::fromLocal8Bit(p.readAllStandardError());
        return p.exitCode();
    }
};

TEST_F(PinTool, SetsAPinFromTheInputNeverFromTheCommandLineAndRefusesWhatCannotBeRight)
{
    QString said;
    EXPECT_EQ(run({u("Novák")}, "4821\n", &said), 0) << said.toStdString();
    QMap<QString, QString> pins;
    QString error;
    ASSERT_TRUE(readPinFile(folder.file(kPinFile), &pins, &error)) << error.toStdString();
    ASSERT_TRUE(pins.contains(u("Novák")));
    EXPECT_TRUE(pinMatches(pins.value(u("Novák")), "4821"));
    EXPECT_FALSE(pinMatches(pins.value(u("Novák")), "4822"));
    EXPECT_FALSE(folder.read(kPinFile).contains("4821"));
    // Others than the owner and the station's group cannot read the hashes.
    EXPECT_EQ(QFile::permissions(folder.file(kPinFile)) & (QFileDevice::ReadOther | QFileDevice::WriteOther
                                                           | QFileDevice::WriteGroup),
              QFileDevice::Permissions());

    struct Case {
        QStringList args;
        QByteArray input;
        int code;
        const char *says;
    };
    const Case cases[] = {
        {{"Nikdo"}, "1234\n", 1, "není v souboru uzivatel.txt"},
        {{"Dvorak"}, "12\n", 1, "alespoň 4 znaky"},
        {{"Dvorak"}, "", 1, "PIN nebyl zadán"},
        {{"Dvorak", "1234"}, "", 2, "Použití"},  // a PIN on the command line is not taken
        {{}, "1234\n", 2, "Použití"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        EXPECT_EQ(run(c.args, c.input, &said), c.code);
        EXPECT_TRUE(said.contains(u(c.says))) << said.toStdString();
    }
    ASSERT_TRUE(readPinFile(folder.file(kPinFile), &pins, &error));
    EXPECT_EQ(pins.keys(), QStringList({u("Novák")}));

    // A second operator is added beside the first, and a PIN is removed again.
    EXPECT_EQ(run({"Dvorak"}, "secret1\n"), 0);
    EXPECT_EQ(run({"--remove", u("Novák")}, ""), 0);
    ASSERT_TRUE(readPinFile(folder.file(kPinFile), &pins, &error));
    EXPECT_EQ(pins.keys(), QStringList({"Dvorak"}));
    EXPECT_TRUE(pinMatches(pins.value("Dvorak"), "secret1"));
}

}  // namespace
