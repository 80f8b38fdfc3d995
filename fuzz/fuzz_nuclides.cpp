// NUKLIDY.DAT: the nuclide list, read as the start-up reads it (UTF-8, else Windows-1250; four
// lines a record), and the peak windows the station then counts from it.
//
// Rules checked beyond "no crash":
//  - an accepted file holds at most 100 records and exactly four lines for each; a refused one
//    names why; every energy limit is a finite number, the one the line starts with;
//  - the list written back as a file (number, name, both limits in their shortest form) reads
//    again to the same list;
//  - each nuclide's window, for any peak centre the settings file may hold, has channel limits
//    held within +/-100000, and its sum over a full spectrum is within what 1024 channels hold.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cmath>
#include <limits>

#include "core/numbers.h"
#include "core/textfile.h"
#include "fuzzsupport.h"
#include "shell/nuclidefile.h"
#include "spectrum/peakwindow.h"

using namespace tessaly;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString text = decodeStationText(bytes);
    const NuclideFileParse r = parseNuclideFile(text);
    FUZZ_CHECK(r.ok == r.error.isEmpty());
    FUZZ_CHECK(r.nuclides.size() <= kMaxNuclides);
    if (r.ok) {
        const QStringList read = splitLines(text);
        FUZZ_CHECK(read.size() == 4 * r.nuclides.size());
        // An accepted energy is the number the line starts with, whatever blank stands before
        // it (a no-break space from a word processor, a tab): never a 0 read past a number.
        for (qsizetype k = 0; k < r.nuclides.size(); ++k) {
            for (const int line : {2, 3}) {
                QString dotted = read[4 * k + line];
                dotted.replace(u',', u'.');
                qsizetype i = 0;
                while (i < dotted.size() && dotted[i].isSpace())
                    ++i;
                const float expected = float(leadingNumber(QStringView(dotted).mid(i)));
                const float got = line == 2 ? r.nuclides[k].windowLowKeV : r.nuclides[k].windowHighKeV;
                FUZZ_CHECK(got == expected);
            }
        }
    }

    QStringList lines;
    for (const Nuclide &n : r.nuclides) {
        FUZZ_CHECK(std::isfinite(n.windowLowKeV) && std::isfinite(n.windowHighKeV));
        FUZZ_CHECK(!n.name.contains(u'\r') && !n.name.contains(u'\n'));
        lines << QString::number(n.number) << n.name << formatGeneral(n.windowLowKeV)
              << formatGeneral(n.windowHighKeV);
    }
    if (r.ok) {
        const NuclideFileParse back = parseNuclideFile(lines.join(QStringLiteral("\r\n")));
        FUZZ_CHECK(back.ok);
        FUZZ_CHECK(back.nuclides.size() == r.nuclides.size());
        for (qsizetype k = 0; k < r.nuclides.size(); ++k) {
            const Nuclide &a = r.nuclides[k], &b = back.nuclides[k];
            FUZZ_CHECK(a.number == b.number && a.name == b.name);
            FUZZ_CHECK(a.windowLowKeV == b.windowLowKeV && a.windowHighKeV == b.windowHighKeV);
        }
    }

    // The windows the service panel and the measurement count, for a few peak centres.
    Spectrum full;
    full.fill(std::numeric_limits<std::int32_t>::max());
    for (const Nuclide &n : r.nuclides) {
        for (const int centre : {0, 1, -1, 662, 32767, -32768}) {
            for (const double ref : {kServiceReferenceKeV, kMeasuringReferenceKeV}) {
                const WindowLimits w = windowLimits(ref, centre, n.windowLowKeV, n.windowHighKeV);
                FUZZ_CHECK(std::abs(w.low) <= 100000 && std::abs(w.high) <= 100000);
                FUZZ_CHECK(std::isfinite(w.kevPerChannel));
                const std::int64_t sum = windowSum(full, w.low, w.high);
                FUZZ_CHECK(sum >= 0 &&
                           sum <= std::int64_t(kChannels) * std::numeric_limits<std::int32_t>::max());
            }
        }
    }
    return 0;
}
