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

TEST(SystemPlatform, PowerOffBeepIsHeardBeforeThePowerOffIsAsked)
{
    // Stand-ins first on the PATH: a player that takes its time over the tone and a systemctl,
    // both noting in one file when they were done with their part.
    test::TempFolder bin;
    const QString order = bin.file(QStringLiteral("order.txt"));
    const QString player = bin.write(
        QStringLiteral("aplay"),
        "#!/bin/sh\ncat > \"$(dirname \"$0\")/tone.wav\"\nsleep 0.5\n"
        "echo played >> \"$(dirname \"$0\")/order.txt\"\n");
    const QString systemctl = bin.write(
        QStringLiteral("systemctl"), "#!/bin/sh\necho \"systemctl $*\" >> \"$(dirname \"$0\")/order.txt\"\n");
    for (const QString &exe : {player, systemctl})
        QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", bin.path().toUtf8() + ':' + oldPath);

    SystemPlatform platform;
    platform.beep(200, 100);
    const bool accepted = platform.powerOff();
    qputenv("PATH", oldPath);

    EXPECT_TRUE(accepted);
    EXPECT_EQ(bin.read(QStringLiteral("order.txt")), QByteArray("played\nsystemctl poweroff\n"));
    EXPECT_EQ(bin.read(QStringLiteral("tone.wav")), sineWave(200, 100));
}

TEST(SystemPlatform, HangingPlayerCannotHoldThePowerOff)
{
    test::TempFolder bin;
    const QString player = bin.write(QStringLiteral("aplay"), "#!/bin/sh\nexec sleep 60\n");
    const QString systemctl = bin.write(
        QStringLiteral("systemctl"), "#!/bin/sh\necho \"systemctl $*\" >> \"$(dirname \"$0\")/order.txt\"\n");
    for (const QString &exe : {player, systemctl})
        QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", bin.path().toUtf8() + ':' + oldPath);

    SystemPlatform platform;
    platform.beep(200, 100);
    QElapsedTimer t;
    t.start();
    platform.powerOff();
    const qint64 took = t.elapsed();
    qputenv("PATH", oldPath);

    EXPECT_EQ(bin.read(QStringLiteral("order.txt")), QByteArray("systemctl poweroff\n"));
    EXPECT_LT(took, 100 + SystemPlatform::kToneGraceMs + 3000) << "the player was stopped";
}
