// MCA.CFG: the instrument settings file, read as the station reads it (UTF-8, else
// Windows-1250; 25 positional lines), and the frames the start-up then builds from it.
//
// Rules checked beyond "no crash":
//  - a refused file names why; an accepted one has no negative port number;
//  - the file written back from whatever was read (the start-up rewrites a damaged file from
//    the values read before the fault and the defaults) has 25 lines ended by CR LF and reads
//    again without a fault, giving exactly the same settings;
//  - the settings command, the start, calibration and high-voltage frames built from the read
//    values are one frame each ("#" ... CR, no CR inside), and their numbers are whole numbers;
//  - the line settings text is either refused or gives a usable line (speed, parity, data and
//    stop bits in their ranges).
#include <QByteArray>
#include <QRegularExpression>
#include <QString>

#include "core/textfile.h"
#include "fuzzsupport.h"
#include "instrument/mcaprotocol.h"
#include "instrument/serialline.h"
#include "instrument/settingsfile.h"

using namespace tessaly;

namespace {

bool sameSettings(const InstrumentSettings &a, const InstrumentSettings &b)
{
    return a.portNumber == b.portNumber && a.portSettings == b.portSettings &&
           a.peakCentre == b.peakCentre && a.peakLeft == b.peakLeft &&
           a.peakRight == b.peakRight && a.measureTime == b.measureTime &&
           a.sampleTime == b.sampleTime && a.backgroundTime == b.backgroundTime &&
           a.fwhm == b.fwhm && a.highVoltage == b.highVoltage && a.gain == b.gain &&
           a.minCurrent == b.minCurrent && a.lld == b.lld && a.uld == b.uld;
}

void checkFrame(const QByteArray &frame)
{
    FUZZ_CHECK(frame.startsWith("#00") && frame.endsWith('\r'));
    FUZZ_CHECK(frame.count('\r') == 1);
    // Numbers in frames are whole: an optional minus and digits, never an exponent or a point.
    static const QRegularExpression number(QStringLiteral("-?[0-9][0-9.eE+-]*"));
    auto it = number.globalMatch(QString::fromLatin1(frame));
    while (it.hasNext()) {
        const QString n = it.next().captured();
        static const QRegularExpression whole(QStringLiteral("^-?[0-9]+$"));
        FUZZ_CHECK(whole.match(n).hasMatch());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const InstrumentSettings defaults;
    const SettingsParse r = parseInstrumentSettings(decodeStationText(bytes), defaults);
    FUZZ_CHECK(r.ok == r.error.isEmpty());
    FUZZ_CHECK(r.settings.portNumber >= 0);

    // What the station writes back must read again, unchanged.
    const QByteArray rewritten = formatInstrumentSettings(r.settings);
    FUZZ_CHECK(rewritten.count("\r\n") == 25 && rewritten.endsWith("\r\n"));
    FUZZ_CHECK(rewritten.count('\r') == 25 && rewritten.count('\n') == 25);
    const SettingsParse again = parseInstrumentSettings(decodeStationText(rewritten), defaults);
    FUZZ_CHECK(again.ok);
    FUZZ_CHECK(sameSettings(again.settings, r.settings));

    // What the start-up and the service panel send from these values.
    const InstrumentSettings &s = r.settings;
    const QString settingsCommand = mcaSettingsCommand(s);
    for (const char *keyword : {"CST", "CSZ", "VN"})
        checkFrame(buildMcaFrame(QString::fromLatin1(keyword), QStringLiteral("00"), s).frame);
    checkFrame(buildMcaFrame(settingsCommand, QStringLiteral("00"), s).frame);

    QString why;
    const auto line = parseLineSettings(s.portSettings, &why);
    if (line) {
        FUZZ_CHECK(line->baudRate > 0 && line->baudRate <= 4000000);
        FUZZ_CHECK(QByteArray("emnos").contains(line->parity));
        FUZZ_CHECK(line->dataBits >= 4 && line->dataBits <= 8);
        FUZZ_CHECK(line->stopBits == QLatin1String("1") || line->stopBits == QLatin1String("1.5") ||
                   line->stopBits == QLatin1String("2"));
        (void)unsupportedLineSettings(*line);
    } else {
        FUZZ_CHECK(!why.isEmpty());
    }
    return 0;
}
