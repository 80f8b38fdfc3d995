#include "systemplatform.h"

#include <QProcess>
#include <QStandardPaths>
#include <QtEndian>
#include <cmath>

namespace tessaly {

QByteArray sineWave(int frequencyHz, int durationMs)
{
    constexpr int rate = 22050;
    const int samples = std::max(0, int(qint64(rate) * durationMs / 1000));
    const int fade = std::min(samples / 4, rate / 200);  // 5 ms
    QByteArray data(44 + samples * 2, '\0');
    char *p = data.data();
    const auto put32 = [](char *at, quint32 v) { qToLittleEndian(v, at); };
    const auto put16 = [](char *at, quint16 v) { qToLittleEndian(v, at); };
    memcpy(p, "RIFF", 4);
    put32(p + 4, quint32(36 + samples * 2));
    memcpy(p + 8, "WAVEfmt ", 8);
    put32(p + 16, 16);
    put16(p + 20, 1);
    put16(p + 22, 1);
    put32(p + 24, rate);
    put32(p + 28, rate * 2);
    put16(p + 32, 2);
    put16(p + 34, 16);
    memcpy(p + 36, "data", 4);
    put32(p + 40, quint32(samples * 2));
    for (int i = 0; i < samples; ++i) {
        double gain = 0.5;
        if (fade > 0 && i < fade)
            gain *= double(i) / fade;
        if (fade > 0 && samples - i < fade)
            gain *= double(samples - i) / fade;
        const double v = gain * std::sin(2 * M_PI * frequencyHz * double(i) / rate);
        put16(p + 44 + i * 2, quint16(qint16(std::lround(v * 32767))));
    }
    return data;
}

SystemPlatform::~SystemPlatform()
{
    // A tone still playing when the program ends stops with it.
    for (const Tone &t : tones_) {
        if (t.player && t.player->state() != QProcess::NotRunning) {
            t.player->kill();
            t.player->waitForFinished(1000);
        }
        delete t.player;
    }
}

void SystemPlatform::beep(int frequencyHz, int durationMs)
{
    const QString player = QStandardPaths::findExecutable(QStringLiteral("aplay"));
    if (player.isEmpty() || frequencyHz <= 0 || durationMs <= 0)
        return;
    // The tone goes to the player through its standard input: no file in a shared folder that
    // another user could replace or point elsewhere. The process removes itself when done; a
    // PC without a sound card makes the player fail quietly.
    auto *process = new QProcess;
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    QObject::connect(process, &QProcess::errorOccurred, process, [process](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            process->deleteLater();
    });
    process->start(player, {QStringLiteral("-q")});
    process->write(sineWave(frequencyHz, durationMs));
    process->closeWriteChannel();
    tones_.removeIf([](const Tone &t) { return t.player.isNull(); });
    tones_.append({process, durationMs});
}

bool SystemPlatform::startSystemKeyboard()
{
    for (const char *name : {"onboard", "florence", "matchbox-keyboard"}) {
        const QString exe = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!exe.isEmpty())
            return QProcess::startDetached(exe, {});
    }
    return false;
}

bool SystemPlatform::powerOff()
{
    // The power-off beep comes first: once the system goes down no player is left to sound it.
    for (const Tone &t : tones_) {
        QProcess *p = t.player;
        if (!p)
            continue;
        if (p->state() != QProcess::NotRunning && !p->waitForFinished(t.durationMs + kToneGraceMs)) {
            // A hanging player is ended; it is gone before its process object is.
            p->kill();
            p->waitForFinished(1000);
        }
        delete p;
    }
    tones_.clear();
    return QProcess::execute(QStringLiteral("systemctl"), {QStringLiteral("poweroff")}) == 0;
}

}  // namespace tessaly
