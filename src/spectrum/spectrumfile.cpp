/*
 * Builds the service panel's spectrum CSV and writes it under SPEKTRA in the program folder.
 * spectrumFileStamp gives the name, spectrumFileContent gives the bytes, and writeSpectrumFile
 * joins them. Any failure comes back in the result's `error` text, never as an exception.
 */
#include "spectrumfile.h"

#include <QDir>
#include <QFileInfo>

#include "core/numbers.h"
#include "core/storagefault.h"
#include "core/textfile.h"

namespace tessaly {

QString spectrumFileStamp(const QDateTime &when)
{
    const QTime t = when.time();
    const QDate d = when.date();
    // Each part has two digits and the year is taken % 100. For 14:30:05 on 24.12.2013 this gives
    // "143005" + "_" + "241213".
    return formatTwoDigits(t.hour()) + formatTwoDigits(t.minute()) + formatTwoDigits(t.second())
           + QLatin1Char('_') + formatTwoDigits(d.day()) + formatTwoDigits(d.month())
           + formatTwoDigits(d.year() % 100);
}

QByteArray spectrumFileContent(double realTime, double liveTime, const Spectrum &spectrum)
{
    QByteArray out;
    // Reserves about 20 bytes for each channel line plus the two time lines, so the buffer seldom
    // has to grow.
    out.reserve(20 * (kChannels + 2));
    const auto line = [&out](const QByteArray &a, const QByteArray &b) {
        out += '"';
        out += a;
        out += "\";\"";
        out += b;
        out += "\"\r\n";
    };
    line("T Real", QByteArray::number(qlonglong(roundHalfAway(realTime))));
    line("T Live", QByteArray::number(qlonglong(roundHalfAway(liveTime))));
    // Channels are read from index 1 up to kChannels. Index 0 of the spectrum is never written.
    for (int i = 1; i <= kChannels; ++i)
        line(QByteArray::number(i), QByteArray::number(spectrum[std::size_t(i)]));
    return out;
}

SpectrumFileResult writeSpectrumFile(const QString &programFolder, const QDateTime &when,
                                     const SpectrumState &state)
{
    SpectrumFileResult r;
    r.stamp = spectrumFileStamp(when);
    const QString folder = QDir(programFolder).filePath(QStringLiteral("SPEKTRA"));
    r.path = QDir(folder).filePath(QStringLiteral("SP_") + r.stamp + QStringLiteral(".CSV"));
    // mkpath runs only when the folder is not already a directory. If it fails, the result keeps
    // ok false with its path and stamp set.
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) {
        r.error = QStringLiteral("Složku %1 nelze vytvořit.\n").arg(QDir::toNativeSeparators(folder))
                  + storageFailureReason(folder, QString());
        return r;
    }
    QString error;
    r.ok = writeFileAtomically(
        r.path, spectrumFileContent(state.realTime, state.liveTime, state.displaySpectrum), &error);
    if (!r.ok)
        r.error = error.isEmpty() ? QStringLiteral("Soubor nelze zapsat.") : error;
    return r;
}

}  // namespace tessaly
