// The PC's tone: a sine WAV handed to the sound player through its standard input.
#include <gtest/gtest.h>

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
