/*
 * Reads and writes MCA.CFG, a file of positional lines. parseInstrumentSettings screens the
 * decoded text for damage, then walks the lines with LineReader, skipping section headers and
 * filling fields in a fixed order until a line is missing or out of range.
 * formatInstrumentSettings writes the same order back. loadInstrumentSettings puts a damaged file
 * aside, tells the operator and rewrites the file. saveInstrumentSettings writes atomically with
 * one retry and records the old and new text in the trail.
 */
#include "settingsfile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cfloat>
#include <cmath>

#include "core/dialogs.h"
#include "core/numbers.h"
#include "core/textfile.h"
#include "core/trail.h"

namespace tessaly {

namespace {

// Reads the value lines in file order; every reader returns false when the line is missing or
// its number does not fit the field.
class LineReader {
public:
    // Holds a reference to the line list, so the list must outlive the reader;
    // parseInstrumentSettings keeps both on its stack.
    explicit LineReader(const QStringList &lines) : lines_(lines) {}

    bool skip() { return next() != nullptr; }

    bool text(QString &field)
    {
        const QString *l = next();
        if (!l)
            return false;
        field = *l;
        return true;
    }

    bool int16(std::int16_t &field)
    {
        const QString *l = next();
        if (!l)
            return false;
        const double v = leadingNumber(*l);
        // The range is checked on the double before rounding, so a number too large for the field
        // fails instead of wrapping in the cast.
        if (!fitsInt16(v))
            return outOfRange();
        field = static_cast<std::int16_t>(roundHalfEven(v));
        return true;
    }

    bool int32(std::int32_t &field)
    {
        const QString *l = next();
        if (!l)
            return false;
        const double v = leadingNumber(*l);
        if (!fitsInt32(v))
            return outOfRange();
        field = static_cast<std::int32_t>(roundHalfEven(v));
        return true;
    }

    bool single(float &field)
    {
        const QString *l = next();
        if (!l)
            return false;
        const double v = leadingNumber(*l);
        // NaN, infinity, or a value beyond float range fails; otherwise the double is narrowed to
        // float.
        if (!std::isfinite(v) || std::fabs(v) > double(FLT_MAX))
            return outOfRange();
        field = static_cast<float>(v);
        return true;
    }

    QString error;

private:
    const QString *next()
    {
        if (pos_ >= lines_.size()) {
            error = QStringLiteral("soubor končí před řádkem %1").arg(pos_ + 1);
            return nullptr;
        }
        return &lines_[pos_++];
    }
    bool outOfRange()
    {
        // pos_ has already moved past the failing line, so it equals that line's 1-based number.
        error = QStringLiteral("hodnota na řádku %1 je mimo rozsah").arg(pos_);
        return false;
    }

    const QStringList &lines_;
    qsizetype pos_ = 0;
};

QString settingsPath(const Station &station)
{
    return station.path(QString::fromLatin1(kSettingsFileName));
}

QString damagedTextReason(const QString &text)
{
    constexpr qsizetype kLongestSensibleFile = 64 * 1024;
    // 64 Ki characters is far beyond 25 short lines, so a larger text counts as damaged without
    // being scanned.
    if (text.size() > kLongestSensibleFile)
        return QStringLiteral("soubor je poškozený (je příliš dlouhý)");
    for (const QChar c : text) {
        if (c == u'\r' || c == u'\n' || c == u'\t')
            continue;
        // CR, LF and tab are the only control characters allowed; any other, or U+FFFD, marks the
        // text damaged.
        if (c.category() == QChar::Other_Control || c == QChar::ReplacementCharacter)
            return QStringLiteral("soubor je poškozený (obsahuje znaky, které nejsou text)");
    }
    return {};
}

// Renames the damaged file to a name of its own beside it, so that the rewrite cannot lose what
// it held. Returns the new file name (empty when there was no file or it could not be renamed).
QString keepDamagedFile(const QString &path)
{
    if (!QFileInfo::exists(path))
        return {};
    const QFileInfo info(path);
    // The time stamp has one-second resolution. If that name is taken, "_1" to "_99" are tried
    // before the suffix, e.g. "MCA_poskozeny_<stamp>_1.CFG".
    const QString stem = info.completeBaseName() + QStringLiteral("_poskozeny_")
                         + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));
    const QString suffix = info.suffix().isEmpty() ? QString() : u'.' + info.suffix();
    for (int n = 0; n < 100; ++n) {
        const QString name = stem + (n ? QStringLiteral("_%1").arg(n) : QString()) + suffix;
        const QString aside = info.dir().filePath(name);
        if (QFileInfo::exists(aside))
            continue;
        // A failed rename, like running out of free names, returns empty, which the caller shows
        // as nothing kept.
        return QFile::rename(path, aside) ? name : QString();
    }
    return {};
}

}  // namespace

SettingsParse parseInstrumentSettings(const QString &text, const InstrumentSettings &defaults)
{
    SettingsParse r;
    // Starts from defaults, so fields after a failure keep their default values.
    r.settings = defaults;
    InstrumentSettings &s = r.settings;
    // MCA.CFG is a short text file: control characters, bytes that are no text, or a size far
    // beyond its 25 lines mean it is damaged, whatever numbers its lines would seem to give.
    if (const QString why = damagedTextReason(text); !why.isEmpty()) {
        r.ok = false;
        r.error = why;
        return r;
    }
    const QStringList lines = splitLines(text);
    LineReader in(lines);

    // && stops at the first false, and fields assigned before it stay. Skipped lines are section
    // headers whose text is never checked.
    const bool ok = [&] {
        if (!in.skip() || !in.int16(s.portNumber))
            return false;
        // A negative port number is clamped to 0, not rejected.
        if (s.portNumber < 0)
            s.portNumber = 0;
        return in.text(s.portSettings)
            && in.skip() && in.int16(s.peakCentre) && in.int16(s.peakLeft) && in.int16(s.peakRight)
            && in.skip() && in.int32(s.measureTime)
            && in.skip() && in.int32(s.sampleTime)
            && in.skip() && in.int32(s.backgroundTime)
            && in.skip() && in.int16(s.fwhm)
            && in.skip() && in.single(s.highVoltage)
            && in.skip() && in.single(s.gain)
            && in.skip() && in.single(s.minCurrent)
            && in.skip() && in.int16(s.lld)
            && in.skip() && in.int16(s.uld);
    }();
    r.ok = ok;
    r.error = ok ? QString() : in.error;
    return r;
}

QByteArray formatInstrumentSettings(const InstrumentSettings &s)
{
    // The order must match the reader: 11 header lines and 14 values, 25 in all.
    const QStringList lines = {
        QStringLiteral("[RS-232]"),
        QString::number(s.portNumber),
        s.portSettings,
        QStringLiteral("[Pik kalibrace]"),
        QString::number(s.peakCentre),
        QString::number(s.peakLeft),
        QString::number(s.peakRight),
        QStringLiteral("[Cas mereni]"),
        QString::number(s.measureTime),
        QStringLiteral("[Cas mereni vzorku]"),
        QString::number(s.sampleTime),
        QStringLiteral("[Cas mereni pozadi]"),
        QString::number(s.backgroundTime),
        QStringLiteral("[FWHM]"),
        QString::number(s.fwhm),
        QStringLiteral("[VN]"),
        formatGeneral(s.highVoltage),
        QStringLiteral("[Zesileni]"),
        formatGeneral(s.gain),
        QStringLiteral("[MIN proud]"),
        formatGeneral(s.minCurrent),
        QStringLiteral("[LLD prah]"),
        QString::number(s.lld),
        QStringLiteral("[ULD prah]"),
        QString::number(s.uld),
    };
    QByteArray out;
    for (const QString &l : lines) {
        // A line break inside the line settings would shift every later line.
        QString clean = l;
        clean.remove(u'\r');
        clean.remove(u'\n');
        out += clean.toUtf8();
        out += "\r\n";
    }
    return out;
}

QString settingsFileMessage()
{
    return QStringLiteral("Nastala chyba při čtení souboru MCA.CFG.\nMCA je nutné nakonfirovat !");
}

QString damagedSettingsMessage(const QString &keptName)
{
    return settingsFileMessage()
           + QStringLiteral("\nSoubor MCA.CFG byl nahrazen novým; původní soubor zůstal uschován "
                            "jako %1.")
                 .arg(keptName);
}

QString settingsNotSavedMessage(const QString &reason)
{
    return QStringLiteral("Nastavení nebylo uloženo do souboru MCA.CFG; soubor zůstává v "
                          "předchozím stavu.\n")
           + reason;
}

bool loadInstrumentSettings(Station &station)
{
    QFile f(settingsPath(station));
    SettingsParse parsed;
    // An unopenable file, including a missing one, keeps the current settings and counts as a
    // failed read with the system's reason.
    if (!f.open(QIODevice::ReadOnly)) {
        parsed.settings = station.settings;
        parsed.error = f.errorString();
    } else {
        const QByteArray bytes = f.readAll();
        f.close();
        parsed = parseInstrumentSettings(decodeStationText(bytes), station.settings);
    }
    // Taken even on failure, so the file is rewritten from the fields read before the fault.
    station.settings = parsed.settings;
    if (parsed.ok)
        return true;

    // The file is written anew below; what was there is kept under a name of its own first.
    const QString kept = keepDamagedFile(settingsPath(station));
    if (station.dialogs)
        station.dialogs->messageBox(MessageIcon::Error, kept.isEmpty()
                                                            ? settingsFileMessage()
                                                            : damagedSettingsMessage(kept));
    // Its result is ignored; false still reports that reading failed.
    saveInstrumentSettings(station);
    return false;
}

bool saveInstrumentSettings(Station &station, QString *error)
{
    const QByteArray data = formatInstrumentSettings(station.settings);
    QString why;
    // Tried once, then again after a message to the operator; why holds the reason of the last
    // failure.
    const auto write = [&] {
        if (writeFileAtomically(settingsPath(station), data, &why))
            return true;
        if (station.dialogs)
            station.dialogs->messageBox(MessageIcon::Error, settingsFileMessage());
        return writeFileAtomically(settingsPath(station), data, &why);
    };
    // The trail keeps the file as it was and as it is written.
    TrailEntry entry;
    entry.event = TrailEvent::SettingsSaved;
    entry.recordId = QStringLiteral("MCA.CFG");
    if (station.trail) {
        QFile old(settingsPath(station));
        if (old.open(QIODevice::ReadOnly))
            entry.oldValues.insert(QStringLiteral("MCA.CFG"), QString::fromLatin1(old.readAll()));
        entry.newValues.insert(QStringLiteral("MCA.CFG"), QString::fromLatin1(data));
    }
    const TrailedOutcome outcome = runTrailed(station.trail, entry, write, &why);
    // Only a Done outcome counts as saved; any other passes why back as the reason.
    if (outcome == TrailedOutcome::Done)
        return true;
    if (error)
        *error = why;
    return false;
}

}  // namespace tessaly
