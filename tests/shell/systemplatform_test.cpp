// The PC's tone: a sine WAV handed to the sound player through its standard input.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QtEndian>

#include "shell/systemplatform.h"
#include "support/tempfolder.h"

using namespace tessaly;

TEST(SystemPlatform, ToneIsAShortSineWav)
{
    const QByteArray wav = sineWave(1000, 100);
    ASSERT_EQ(wav.size(), 44 + 2205 * 2);
    EXPECT_TRUE(wav.startsWith("RIFF"));
    EXPECT_EQ(wav.mid(8, 8), QByteArray("WAVEfmt "));
    EXPECT_EQ(qFromLittleEndian<quint32>(wav.constData() + 24), 22050u);
    // Fades in from silence; half amplitude at most.
    EXPECT_EQ(qFromLittleEndian<qint16>(wav.constData() + 44), 0);
    qint16 peak = 0;
    for (int i = 0; i < 2205; ++i)
        peak = std::max<qint16>(peak, qFromLittleEndian<qint16>(wav.constData() + 44 + 2 * i));
    EXPECT_GT(peak, 16000);
    EXPECT_LE(peak, 16384);
    EXPECT_EQ(sineWave(1000, 0).size(), 44);
}

TEST(SystemPlatform, BeepFeedsTheToneToThePlayer)
{
    // A stand-in "aplay" first on the PATH records what it was given.
    test::TempFolder bin;
    const QString out = bin.file(QStringLiteral("played.wav"));
    const QString player = bin.write(QStringLiteral("aplay"),
                                     "#!/bin/sh\ncat > \"$(dirname \"$0\")/played.tmp\"\n"
                                     "mv \"$(dirname \"$0\")/played.tmp\" \"$(dirname \"$0\")/played.wav\"\n");
    QFile::setPermissions(player, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", bin.path().toUtf8() + ':' + oldPath);

    SystemPlatform platform;
    platform.beep(200, 100);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(out); }, 5000));
    qputenv("PATH", oldPath);
    QFile played(out);
    ASSERT_TRUE(played.open(QIODevice::ReadOnly));
    EXPECT_EQ(played.readAll(), sineWave(200, 100));
}

namespace {

// Stand-ins for the PC's programs, first on the PATH while this lives: a player ("aplay") with
// the given script and a "systemctl" that notes its call in order.txt of the same folder.
struct StandIns {
    test::TempFolder bin;
    QByteArray oldPath = qgetenv("PATH");
    explicit StandIns(const QByteArray &playerScript)
    {
        const QString player = bin.write(QStringLiteral("aplay"), "#!/bin/sh\n" + playerScript);
        const QString systemctl = bin.write(
            QStringLiteral("systemctl"),
            "#!/bin/sh\necho \"systemctl $*\" >> \"$(dirname \"$0\")/order.txt\"\n");
        for (const QString &exe : {player, systemctl})
            QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", bin.path().toUtf8() + ':' + oldPath);
    }
    ~StandIns() { qputenv("PATH", oldPath); }
    QByteArray order() const { return bin.read(QStringLiteral("order.txt")); }
};

}  // namespace

TEST(SystemPlatform, PowerOffBeepIsHeardBeforeThePowerOffIsAsked)
{
    // The player takes its time over the tone and notes when it is done.
    StandIns pc("cat > \"$(dirname \"$0\")/tone.wav\"\nsleep 0.5\n"
                "echo played >> \"$(dirname \"$0\")/order.txt\"\n");
    SystemPlatform platform;
    platform.beep(200, 100);
    EXPECT_TRUE(platform.powerOff());
    EXPECT_EQ(pc.order(), QByteArray("played\nsystemctl poweroff\n"));
    EXPECT_EQ(pc.bin.read(QStringLiteral("tone.wav")), sineWave(200, 100));
}

TEST(SystemPlatform, HangingPlayerCannotHoldThePowerOff)
{
    StandIns pc("exec sleep 60\n");
    SystemPlatform platform;
    platform.beep(200, 100);
    QElapsedTimer t;
    t.start();
    platform.powerOff();
    EXPECT_LT(t.elapsed(), 100 + SystemPlatform::kToneGraceMs + 3000) << "the player was stopped";
    EXPECT_EQ(pc.order(), QByteArray("systemctl poweroff\n"));
}
