// OPAK.CFG: the repeated measurement's settings, read as the station reads them (UTF-8, else
// Windows-1250; header lines skipped, leading numbers of the value lines).
//
// Rules checked beyond "no crash":
//  - values read before a fault stay, the others keep what they held before reading;
//  - the file written from the values held afterwards (the next Start writes it) has its ten
//    lines ended by CR LF, each number between one blank (or its minus sign) and one blank,
//    and reads again without a fault to exactly the same values;
//  - the STOP rate is a finite number and the waiting time in seconds fits its 32-bit field.
#include <QByteArray>
#include <QString>
#include <cmath>

#include "core/textfile.h"
#include "fuzzsupport.h"
#include "repeat/opakconfig.h"
#include "repeat/seriesrules.h"

using namespace tessaly;

namespace {

bool sameSettings(const SeriesSettings &a, const SeriesSettings &b)
{
    return a.measureTime == b.measureTime && a.waitHours == b.waitHours &&
           a.waitMinutes == b.waitMinutes && a.waitSeconds == b.waitSeconds &&
           a.nuclideIndex == b.nuclideIndex && a.stopRate == b.stopRate;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    // Values held before reading: recognisable, so a value that was not read shows.
    SeriesSettings before;
    before.measureTime = 111;
    before.waitHours = 2;
    before.waitMinutes = 33;
    before.waitSeconds = 44;
    before.nuclideIndex = 5;
    before.stopRate = 6.5f;
    SeriesSettings s = before;
    const bool ok = parseOpakConfig(decodeStationText(bytes), s);
    FUZZ_CHECK(std::isfinite(s.stopRate));
    if (!ok) {
        // The rate is the last value: a fault anywhere leaves it as it was.
        FUZZ_CHECK(s.stopRate == before.stopRate);
    }
    (void)waitingTime(s);

    const QByteArray file = formatOpakConfig(s);
    const QList<QByteArray> lines = file.split('\n');
    FUZZ_CHECK(lines.size() == 11 && lines.last().isEmpty());
    for (int k = 0; k < 10; ++k) {
        const QByteArray &l = lines[k];
        FUZZ_CHECK(l.endsWith('\r') && l.count('\r') == 1);
        if (k == 1 || (k >= 3 && k <= 5) || k == 7 || k == 9) {
            FUZZ_CHECK(l.startsWith(' ') || l.startsWith('-'));
            FUZZ_CHECK(l.endsWith(" \r") && !l.endsWith("  \r"));
        }
    }
    SeriesSettings back;
    FUZZ_CHECK(parseOpakConfig(decodeStationText(file), back));
    FUZZ_CHECK(sameSettings(back, s));
    return 0;
}
