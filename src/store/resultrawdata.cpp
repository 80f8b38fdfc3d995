/*
 * Serialises a pass's raw counting data in two parts and reads them back. One part is a JSON
 * description (nuclide, window, and each reading's counts and times); the other is a single
 * compressed byte array holding every spectrum back to back. Each reading's JSON carries a
 * "spectrum" index, assigned in the same order rawDataSpectra appends the spectra: background
 * readings first, then the filled part slots in slot order. The index therefore locates that
 * reading's block of kChannels little-endian 32-bit values. parseRawData rejects the whole record
 * if any listed reading is malformed.
 */
#include "resultrawdata.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>

namespace tessaly {

namespace {

// The JSON key for each part slot, by slot index; writing and reading both use this table, so the
// keys match.
const char *const kSlotNames[kPartSlots] = {"Spod_1", "Horn_1", "Spod_2", "Horn_2", "Spod_3",
                                            "Horn_3"};
// Four bytes for each channel of one spectrum.
constexpr int kSpectrumBytes = kChannels * 4;

QJsonObject readingJson(const CountReading &r, int spectrumIndex)
{
    // The count is stored as a JSON number, which is a double, so counts stay exact up to 2^53.
    return QJsonObject{{QStringLiteral("N"), double(r.windowCounts)},
                       {QStringLiteral("live_s"), r.liveTime},
                       {QStringLiteral("real_s"), r.realTime},
                       {QStringLiteral("spectrum"), spectrumIndex}};
}

std::optional<CountReading> readingFrom(const QJsonValue &v, const QByteArray &spectra)
{
    if (!v.isObject())
        return std::nullopt;
    const QJsonObject o = v.toObject();
    // N and live_s are required; a missing real_s reads as 0.
    if (!o.value(QStringLiteral("N")).isDouble() || !o.value(QStringLiteral("live_s")).isDouble())
        return std::nullopt;
    CountReading r;
    r.windowCounts = std::int64_t(o.value(QStringLiteral("N")).toDouble());
    r.liveTime = o.value(QStringLiteral("live_s")).toDouble();
    r.realTime = o.value(QStringLiteral("real_s")).toDouble();
    // A missing index reads as -1. That case, and an index whose block lies past the end of the
    // data, both leave the spectrum at its default. Example: index 2 needs at least 3 ×
    // kSpectrumBytes bytes and is read from offset 2 × kSpectrumBytes.
    const int index = o.value(QStringLiteral("spectrum")).toInt(-1);
    if (index >= 0 && qsizetype(index + 1) * kSpectrumBytes <= spectra.size()) {
        const auto *p = reinterpret_cast<const uchar *>(spectra.constData()) + qsizetype(index) * kSpectrumBytes;
        // Channels are numbered from 1, so element 0 of the spectrum is neither written nor read.
        for (int ch = 1; ch <= kChannels; ++ch)
            r.spectrum[std::size_t(ch)] = qFromLittleEndian<qint32>(p + 4 * (ch - 1));
    }
    return r;
}

void appendSpectrum(QByteArray &out, const Spectrum &s)
{
    const qsizetype at = out.size();
    out.resize(at + kSpectrumBytes);
    auto *p = reinterpret_cast<uchar *>(out.data()) + at;
    for (int ch = 1; ch <= kChannels; ++ch)
        qToLittleEndian<qint32>(s[std::size_t(ch)], p + 4 * (ch - 1));
}

}  // namespace

QByteArray rawDataJson(const StoredRawData &data)
{
    const PassRawData &raw = data.raw;
    // The counter runs on from the background readings into the parts. Example: two background
    // readings and parts in slots 0 and 3 get indexes 0, 1, 2 and 3, the order in which
    // rawDataSpectra appends them.
    int spectrum = 0;
    QJsonArray background;
    for (const CountReading &r : raw.background)
        background.append(readingJson(r, spectrum++));
    QJsonObject parts;
    for (int i = 0; i < kPartSlots; ++i)
        if (const auto &p = raw.parts[std::size_t(i)])
            parts.insert(QString::fromLatin1(kSlotNames[i]), readingJson(*p, spectrum++));
    QJsonObject o{{QStringLiteral("nuclide"), raw.nuclide},
                  {QStringLiteral("window_channels"), QJsonArray{raw.windowLow, raw.windowHigh}},
                  {QStringLiteral("window_keV"),
                   QJsonArray{double(raw.energyLow), double(raw.energyHigh)}},
                  {QStringLiteral("background"), background},
                  {QStringLiteral("parts"), parts}};
    // The expanded uncertainty is written only when it is a finite number, so a NaN never reaches
    // the JSON.
    if (std::isfinite(data.expandedU))
        o.insert(QStringLiteral("U_k2_percent"), data.expandedU);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QByteArray rawDataSpectra(const PassRawData &raw)
{
    QByteArray all;
    for (const CountReading &r : raw.background)
        appendSpectrum(all, r.spectrum);
    for (const auto &p : raw.parts)
        if (p)
            appendSpectrum(all, p->spectrum);
    // Compressed at level 9 (the highest) before storing.
    return qCompress(all, 9);
}

std::optional<StoredRawData> parseRawData(const QByteArray &json, const QByteArray &spectra)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    // Empty spectra skip decompression. Data that does not decompress gives an empty array, so
    // every reading keeps its default spectrum.
    const QByteArray unpacked = spectra.isEmpty() ? QByteArray() : qUncompress(spectra);
    StoredRawData d;
    d.raw.nuclide = o.value(QStringLiteral("nuclide")).toString();
    const QJsonArray window = o.value(QStringLiteral("window_channels")).toArray();
    // A missing window array reads as 0 for both channels.
    d.raw.windowLow = window.at(0).toInt();
    d.raw.windowHigh = window.at(1).toInt();
    const QJsonArray kev = o.value(QStringLiteral("window_keV")).toArray();
    d.raw.energyLow = float(kev.at(0).toDouble());
    d.raw.energyHigh = float(kev.at(1).toDouble());
    for (const QJsonValue &v : o.value(QStringLiteral("background")).toArray()) {
        const auto r = readingFrom(v, unpacked);
        if (!r)
            return std::nullopt;
        d.raw.background.push_back(*r);
    }
    const QJsonObject parts = o.value(QStringLiteral("parts")).toObject();
    for (int i = 0; i < kPartSlots; ++i) {
        const QJsonValue v = parts.value(QString::fromLatin1(kSlotNames[i]));
        // An absent slot is skipped and stays empty; a slot that is present but malformed rejects
        // the whole record.
        if (v.isUndefined())
            continue;
        const auto r = readingFrom(v, unpacked);
        if (!r)
            return std::nullopt;
        d.raw.parts[std::size_t(i)] = *r;
    }
    if (o.value(QStringLiteral("U_k2_percent")).isDouble())
        d.expandedU = o.value(QStringLiteral("U_k2_percent")).toDouble();
    return d;
}

}  // namespace tessaly
