// The simulated MCA's replies, detector model, script, faults and calibration, driven directly
// with a test clock (no pty).

#include <gtest/gtest.h>

#include <QList>
#include <algorithm>
#include <cmath>
#include <numeric>

#include "detector.h"
#include "faults.h"
#include "framereader.h"
#include "mcadevice.h"
#include "nuclides.h"
#include "script.h"

using namespace mcasim;

namespace {

// Builds the options for one test: speed sets how fast simulated time runs against the test clock
// (at speed 10, rig.now = 500 is 5 simulated seconds), naturalRate adds background counts and the
// seed fixes the random counts. A script that does not parse fails the test through EXPECT_TRUE,
// but the options are still returned.
McaOptions options(const QString &script = {}, double speed = 1, double natural = 0, quint64 seed = 7)
{
    McaOptions o;
    o.speed = speed;
    o.naturalRate = natural;
    o.seed = seed;
    QString error;
    EXPECT_TRUE(parseScript(script, o.script, &error)) << error.toStdString();
    return o;
}

// Drives one McaDevice directly. Tests move time by assigning now before a send, so the device
// sees exactly the milliseconds the test chooses.
struct Rig {
    explicit Rig(McaOptions o = options()) : mca(std::move(o), 0) {}
    QByteArray send(const QByteArray &frame)
    {
        // The whole FrameOutcome is kept so tests can inspect the reply's chunks, their delays and
        // flags such as forUs and vanishAfterReply. The returned bytes join the chunks and drop
        // the delays, so a reply split into pieces compares equal to the unsplit one.
        last = mca.handleLine(frame, now);
        QByteArray all;
        for (const OutputChunk &c : last.reply)
            all += c.bytes;
        return all;
    }
    qint64 now = 0;
    McaDevice mca;
    FrameOutcome last;
};

struct Spectrum {
    QList<QByteArray> header;   // the six fields
    std::vector<qint64> counts; // channel 1 at index 0
    // Sums channels lo through hi inclusive, counted from 1: window(99, 119) adds counts[98] to
    // counts[118], which is 21 channels. lo must be at least 1 and hi at most the channel count.
    qint64 window(int lo, int hi) const
    {
        return std::accumulate(counts.begin() + lo - 1, counts.begin() + hi, qint64(0));
    }
    // The sixth header field is live time in milliseconds. The acquisition test expects it just
    // under the real time in seconds, for example a little below 10 for a 10 s preset, with dead
    // time taken out.
    double liveSeconds() const { return header[5].toDouble() / 1000.0; }
};

// The reply is "!01GXT;", six header fields, then the channel values, each followed by '|', and a
// final "\r". After mid(7), splitting on ';' gives 7 parts, the last holding the counts. Splitting
// that on '|' leaves "\r" as the last element, which is removed and checked. The checks are
// EXPECTs, so a malformed reply records failures but still yields a partly filled Spectrum.
Spectrum parseGxt(const QByteArray &reply)
{
    Spectrum s;
    EXPECT_TRUE(reply.startsWith("!01GXT;")) << reply.left(40).toStdString();
    EXPECT_TRUE(reply.endsWith("|\r"));
    const QList<QByteArray> parts = reply.mid(7).split(';');
    EXPECT_EQ(parts.size(), 7);
    s.header = parts.mid(0, 6);
    QList<QByteArray> values = parts.value(6).split('|');
    EXPECT_EQ(values.takeLast(), "\r");
    for (const QByteArray &v : values)
        s.counts.push_back(v.toLongLong());
    return s;
}

// Counts a whole acquisition of `seconds` and returns its final spectrum.
Spectrum acquire(Rig &rig, int seconds)
{
    // Each call starts a new acquisition, so the device moves on to the next script entry.
    // Stepping the clock by the whole preset ends the acquisition only at speed 1, which every
    // caller here uses. "#01GXT;2,-1" then reads the final spectrum.
    EXPECT_EQ(rig.send("#01CST;0;" + QByteArray::number(seconds)), "!01CST;OK\r");
    rig.now += qint64(seconds) * 1000;
    return parseGxt(rig.send("#01GXT;2,-1"));
}

// Picks the channel in [from, to] whose seven-channel sum (c-3 to c+3) is largest, so Poisson
// noise in single channels does not decide the result. Indexes past either end are clamped to
// channels 1 and kChannels. The strict '>' keeps the lowest channel on a tie, and bestSum starts
// at -1 so an all-zero range still returns from.
int smoothedPeak(const Spectrum &s, int from, int to)
{
    int best = from;
    qint64 bestSum = -1;
    for (int c = from; c <= to; ++c) {
        qint64 sum = 0;
        for (int i = -3; i <= 3; ++i)
            sum += s.counts[std::clamp(c + i, 1, kChannels) - 1];
        if (sum > bestSum) {
            bestSum = sum;
            best = c;
        }
    }
    return best;
}

} // namespace

// A fresh Rig is used for each case, so a setting from one frame cannot change another's reply. An
// empty expected reply means nothing is sent: for frames to another address, frames without the
// leading '#', frames too short to hold a command, and empty lines. "#GA" is answered without any
// address in the frame.
TEST(McaReplies, EachCommandOfAnIdleMca)
{
    const struct {
        const char *frame;
        const char *reply;
    } cases[] = {
        {"#GA", "!GA01\r"},
        {"#01GA", "!GA01\r"},
        {"#01CRES;0", "!01CRES;OK\r"},
        {"#01GS", "!01GS;0000\r"},
        {"#01CSP;0", "!01CSP;NA\r"},
        {"#01GSZ", "!01GSZ;0;0;0;0\r"},
        {"#01SN;RINV=1", "!01SN;OK\r"},
        {"#01SN;DEMO=1", "!01SN;OK\r"},
        {"#01SN;R50R=0", "!01SN;OK\r"},
        {"#01SN;HV=0", "!01SN;OK\r"},
        {"#01SN;HV=1300;MI=200;ZES=500;LLD=5;ULD=1000", "!01SN;OK\r"},
        {"#01SN;HV=0;MI=0;ZES=0;LLD=0;ULD=0", "!01SN;OK\r"},   // a station's first-start settings
        {"#01SN;XX=1", "!01SN;E01\r"},
        {"#01SN;HV=abc", "!01SN;E02\r"},
        {"#01SN;RINV=2", "!01SN;E02\r"},
        {"#01SN;HV=-5", "!01SN;E02\r"},
        {"#01CST;0;x", "!01CST;E02\r"},
        {"#01CST;0;-1", "!01CST;E02\r"},
        {"#01CST;0", "!01CST;E02\r"},
        {"#01CSZ;10;512", "!01CSZ;E02\r"},
        {"#01GXT;5", "!01GXT;E01\r"},
        {"#01GN;SW", "!01GN;E01\r"},
        {"#01FOO;1", "!01FOO;E01\r"},
        {"#02GS", ""},        // another device's frame
        {"01GS", ""},         // no frame start
        {"#0", ""},
        {"", ""},
        {"~x#01GS", "!01GS;0000\r"}, // line noise before the frame is skipped
    };
    for (const auto &c : cases) {
        Rig rig;
        EXPECT_EQ(rig.send(c.frame), QByteArray(c.reply)) << c.frame;
    }
}

// The SER field appears only when the serial is not empty. With the default options it is
// SIM-0001, as the settings test shows.
TEST(McaReplies, TheHardwareReplyGivesTheSerialNumberItWasGiven)
{
    McaOptions o = options();
    o.serial = "MCA-4711";
    EXPECT_TRUE(Rig(o).send("#01GN;HW").endsWith(";FW=mca-sim;SER=MCA-4711\r"));
    o.serial.clear();  // an MCA without one
    const QByteArray none = Rig(o).send("#01GN;HW");
    EXPECT_TRUE(none.endsWith(";FW=mca-sim\r")) << none.constData();
    EXPECT_FALSE(none.contains("SER"));
}

TEST(McaReplies, SettingsAreKeptReportedAndChangedOnlyWhenAllAreValid)
{
    Rig rig;
    EXPECT_EQ(rig.send("#01SN;HV=1302;MI=5000;ZES=1200;LLD=40;ULD=1000"), "!01SN;OK\r");
    EXPECT_EQ(rig.send("#01SN;RINV=1"), "!01SN;OK\r");
    // HV=10 is valid on its own, yet the later HW reply still shows HV=1302: one bad value rejects
    // every setting in the frame.
    EXPECT_EQ(rig.send("#01SN;HV=10;LLD=9999"), "!01SN;E02\r"); // nothing of it applies
    EXPECT_EQ(rig.send("#01GN;HW"), "!01GN;HW;HV=1302;MI=5000;ZES=1200;LLD=40;ULD=1000;RINV=1;DEMO=0;R50R=0;FW=mca-sim;SER=SIM-0001\r");
    EXPECT_EQ(rig.send("#01GS"), "!01GS;0001\r"); // high voltage on
    EXPECT_EQ(rig.send("#01SN;HV=0"), "!01SN;OK\r");
    EXPECT_EQ(rig.send("#01GS"), "!01GS;0000\r");
}

// rig.last tells a well-formed frame for another address (isFrame true, forUs false) apart from a
// line that is not a frame at all.
TEST(McaReplies, AnotherAddress)
{
    McaOptions o = options();
    o.address = "07";
    Rig rig(o);
    EXPECT_EQ(rig.send("#GA"), "!GA07\r");
    EXPECT_EQ(rig.send("#07GS"), "!07GS;0000\r");
    EXPECT_EQ(rig.send("#01GS"), "");
    EXPECT_TRUE(rig.last.isFrame);
    EXPECT_FALSE(rig.last.forUs);
}

TEST(McaAcquisition, StartPollFinishAndTheSpectrumReply)
{
    // At speed 10, 100 ms on the test clock is one simulated second. So now = 999 is still
    // counting and now = 1000 ends the 10 s preset.
    Rig rig(options(QStringLiteral("Tc-99m=900"), 10, 4));
    // The 2 * 1024 is one "0|" per channel and the final 1 is the "\r". The spectrum can be read
    // before any start.
    EXPECT_EQ(rig.send("#01GXT;0").size(), 7 + 15 + 2 * 1024 + 1); // "1024;0;0;0;0;0;", all zeros before any start
    EXPECT_EQ(rig.send("#01CST;0;10"), "!01CST;OK\r");
    // "0100" is the status while an acquisition counts, and a second start is answered "busy"
    // rather than restarting.
    EXPECT_EQ(rig.send("#01GS"), "!01GS;0100\r");
    EXPECT_EQ(rig.send("#01CST;0;10"), "!01CST;busy\r");

    rig.now = 500; // 5 simulated seconds
    const Spectrum mid = parseGxt(rig.send("#01GXT;0"));
    EXPECT_EQ(mid.header[0], "1024");
    EXPECT_EQ(mid.header[1], "1");   // counting
    EXPECT_EQ(mid.header[3], "10");  // preset
    EXPECT_EQ(mid.header[4], "5");   // real time, s
    EXPECT_GT(mid.liveSeconds(), 4.9);
    EXPECT_LT(mid.liveSeconds(), 5.0);

    rig.now = 999;
    EXPECT_EQ(rig.send("#01GS"), "!01GS;0100\r");
    rig.now = 1000;
    EXPECT_EQ(rig.send("#01GS"), "!01GS;0000\r");
    // now = 5000 is 50 simulated seconds, long after the end. The reply still reports the preset
    // as real time, and the count total in header[2] equals the sum of all channels.
    rig.now = 5000;
    const Spectrum end = parseGxt(rig.send("#01GXT;2,-1"));
    ASSERT_EQ(end.counts.size(), size_t(kChannels));
    EXPECT_EQ(end.header[1], "0");
    EXPECT_EQ(end.header[4], "10");  // the preset, however long ago it ended
    EXPECT_LT(end.liveSeconds(), 10.0);
    EXPECT_GT(end.liveSeconds(), 9.9);
    EXPECT_EQ(end.header[2].toLongLong(), end.window(1, kChannels)); // the count figure is the sum
    for (int c = 0; c < kChannels; ++c)
        ASSERT_LE(mid.counts[c], end.counts[c]) << "channel " << c + 1; // counts only grow
    EXPECT_EQ(parseGxt(rig.send("#01GXT;2,-1")).counts, end.counts); // read again: the same
    EXPECT_EQ(rig.send("#01CSP;0"), "!01CSP;NA\r");
}

// A preset of 0 never ends by itself: at 120 s it is still counting. After the stop, real time
// stays frozen at 120 although the spectrum is read at 200 s. A reset during a running acquisition
// stops it and zeroes the total count.
TEST(McaAcquisition, StopResetAndUnlimitedPreset)
{
    Rig rig(options(QStringLiteral("Cs-137=500")));
    EXPECT_EQ(rig.send("#01CST;0;0"), "!01CST;OK\r"); // counts until stopped
    rig.now = 120000;
    EXPECT_EQ(rig.send("#01GS"), "!01GS;0100\r");
    EXPECT_EQ(rig.send("#01CSP;0"), "!01CSP;OK\r");
    EXPECT_EQ(rig.send("#01GS"), "!01GS;0000\r");
    rig.now = 200000;
    const Spectrum s = parseGxt(rig.send("#01GXT;2,-1"));
    EXPECT_EQ(s.header[4], "120");
    EXPECT_GT(s.header[2].toLongLong(), 0);

    EXPECT_EQ(rig.send("#01CST;0;100"), "!01CST;OK\r");
    EXPECT_EQ(rig.send("#01CRES;0"), "!01CRES;OK\r");
    EXPECT_EQ(rig.send("#01GS"), "!01GS;0000\r");
    EXPECT_EQ(parseGxt(rig.send("#01GXT;2,-1")).header[2], "0");
}

TEST(McaSpectrum, Cs137PeakSitsOnItsChannelWithNaIResolution)
{
    // Searching from channel 250 keeps the lower part of the Cs-137 spectrum out of the peak
    // search. The calibration test places a backscatter peak in channels 100 to 300.
    for (int peak : {512, 400, 700}) {
        McaOptions o = options(QStringLiteral("Cs-137=3000"));
        o.peakChannel = peak;
        Rig rig(o);
        const Spectrum s = acquire(rig, 300);
        const int found = smoothedPeak(s, 250, kChannels);
        EXPECT_NEAR(found, peak, 3) << "peak " << peak;
        // Full width at half maximum: about 7 % of the peak position.
        const double top = s.counts[found - 1];
        int lo = found, hi = found;
        while (lo > 1 && s.counts[lo - 2] > top / 2)
            --lo;
        while (hi < kChannels && s.counts[hi] > top / 2)
            ++hi;
        EXPECT_NEAR(double(hi - lo + 1) / peak, 0.07, 0.012) << "peak " << peak;
    }
}

TEST(McaSpectrum, WindowRateIsTheScriptedRate)
{
    // Tc-99m=900: the station's window (126.6 - 153.4 keV, channels 99 - 119 at 512) finds
    // 900 counts per live second; Poisson spread of 180 000 counts is 0.24 %.
    Rig rig(options(QStringLiteral("Tc-99m=900")));
    const Spectrum s = acquire(rig, 200);
    // stationWindow gives the nuclide's keV window as channels for a given Cs-137 peak channel,
    // here 512.
    const auto [lo, hi] = DetectorModel::stationWindow(*findNuclide(QStringLiteral("Tc-99m")), 512);
    EXPECT_EQ(lo, 99);
    EXPECT_EQ(hi, 119);
    EXPECT_NEAR(s.window(lo, hi) / s.liveSeconds(), 900.0, 900.0 * 0.01);
    // At 512 channels per 661.59 keV, the 140.51 keV line falls near channel 108.7, inside the 99
    // to 119 window.
    EXPECT_NEAR(smoothedPeak(s, 20, 400), 140.51 / (661.59 / 512), 2.0);

    // In-111 and I-131 (several lines, continuum from the higher ones) are normalised the same way.
    for (const char *n : {"In-111", "I-131", "Lu-177"}) {
        Rig r(options(QStringLiteral("%1=500").arg(QLatin1String(n))));
        const Spectrum t = acquire(r, 200);
        const auto [a, b] = DetectorModel::stationWindow(*findNuclide(QLatin1String(n)), 512);
        EXPECT_NEAR(t.window(a, b) / t.liveSeconds(), 500.0, 500.0 * 0.015) << n;
    }
}

TEST(McaSpectrum, ScriptedStripGivesTheExpectedPurity)
{
    // Background with a trace of Tc-99m, then the strip's two parts, natural background on top:
    // net rates 898 and 98, purity 898 / 996 = 90.16 %.
    Rig rig(options(QStringLiteral("bg:Tc-99m=2; s1:Tc-99m=900; s2:Tc-99m=100"), 1, 4));
    // The acquisitions take the script entries in order: bg first, then s1, then s2. Each strip
    // rate is net of the measured background.
    const auto window = DetectorModel::stationWindow(*findNuclide(QStringLiteral("Tc-99m")), 512);
    auto rate = [&](const Spectrum &s) { return s.window(window.first, window.second) / s.liveSeconds(); };
    const double bg = rate(acquire(rig, 300));
    const double s1 = rate(acquire(rig, 60)) - bg;
    const double s2 = rate(acquire(rig, 60)) - bg;
    EXPECT_NEAR(s1 / (s1 + s2) * 100, 90.16, 0.6);
    EXPECT_NEAR(bg, 2 + 0.3, 1.0); // the natural background adds a little in the window
}

// The same seed must give identical channel counts, and another seed different counts, so the
// random stream depends only on the seed.
TEST(McaSpectrum, SameSeedSameCounts)
{
    auto run = [](quint64 seed) {
        Rig rig(options(QStringLiteral("Co-57=300"), 1, 4, seed));
        return acquire(rig, 10).counts;
    };
    EXPECT_EQ(run(5), run(5));
    EXPECT_NE(run(5), run(6));
}

TEST(McaSpectrum, DeadTimeGrowsWithTheRate)
{
    Rig quiet(options(QStringLiteral("Tc-99m=100")));
    // Live fraction is live seconds over the 10 s preset. At 100/s almost no time is lost, while
    // at 40000/s 15 to 40 % is lost.
    const double q = acquire(quiet, 10).liveSeconds() / 10;
    Rig hot(options(QStringLiteral("Tc-99m=40000")));
    const double h = acquire(hot, 10).liveSeconds() / 10;
    EXPECT_GT(q, 0.998);
    EXPECT_LT(h, 0.85);
    EXPECT_GT(h, 0.6);
}

TEST(McaSpectrum, DiscriminatorsCutTheSpectrum)
{
    Rig rig(options(QStringLiteral("I-131=2000"), 1, 4));
    // With LLD=50 and ULD=600, only channels 50 through 600 keep counts. Both limits are channels
    // that are kept.
    EXPECT_EQ(rig.send("#01SN;LLD=50;ULD=600"), "!01SN;OK\r");
    const Spectrum s = acquire(rig, 20);
    EXPECT_EQ(s.window(1, 49), 0);
    EXPECT_EQ(s.window(601, kChannels), 0);
    EXPECT_GT(s.window(50, 600), 0);
}

TEST(McaScript, ParsingAndErrors)
{
    std::vector<ScriptEntry> e;
    QString error;
    // "bg*3" repeats an entry three times, so the entries are bg, bg, bg, s1 and s2. Sources
    // within an entry are separated by ',', and entries by ';' or newlines. A line starting with
    // '#' is skipped, and variant nuclide spellings map to the table's names.
    ASSERT_TRUE(parseScript(QStringLiteral("bg*3:Tc-99m=2; s1: tc99m=900 , I-131=5\n# comment\ns2:99mTc=100.5"), e, &error));
    ASSERT_EQ(e.size(), 5u);
    EXPECT_EQ(e[2].label, QStringLiteral("bg"));
    EXPECT_EQ(e[3].sources.size(), 2u);
    EXPECT_EQ(e[3].sources[1].nuclide->name, QStringLiteral("I-131"));
    EXPECT_DOUBLE_EQ(e[4].sources[0].rate, 100.5);
    // The same vector is reused and ends with 2 entries, so parsing replaces its contents rather
    // than appending. An entry may have no sources.
    ASSERT_TRUE(parseScript(QStringLiteral("bg:;natural"), e, &error));
    EXPECT_EQ(e.size(), 2u);
    EXPECT_TRUE(e[0].sources.empty());

    // Unknown nuclides, a missing, non-numeric or negative rate, and a repeat count of 0 are all
    // rejected, and each must leave an error message.
    for (const char *bad : {"s1:Xx-1=5", "s1:Tc-99m", "s1:Tc-99m=abc", "s1:Tc-99m=-1", "bg*0:Tc-99m=1"}) {
        error.clear();
        EXPECT_FALSE(parseScript(QLatin1String(bad), e, &error)) << bad;
        EXPECT_FALSE(error.isEmpty()) << bad;
    }
}

TEST(McaScript, EachStartTakesTheNextEntryAndTheLastRepeats)
{
    // Without loopScript, the third start reuses the last entry (1000/s). With it, the script
    // wraps to the first entry (100/s). Channels 99 to 119 are the Tc-99m window at 512.
    auto windowRates = [](bool loop) {
        McaOptions o = options(QStringLiteral("Tc-99m=100;Tc-99m=1000"));
        o.loopScript = loop;
        Rig rig(o);
        std::vector<double> rates;
        for (int i = 0; i < 3; ++i) {
            const Spectrum s = acquire(rig, 20);
            rates.push_back(s.window(99, 119) / s.liveSeconds());
        }
        return rates;
    };
    const auto plain = windowRates(false);
    EXPECT_NEAR(plain[0], 100, 10);
    EXPECT_NEAR(plain[1], 1000, 40);
    EXPECT_NEAR(plain[2], 1000, 40);
    const auto looped = windowRates(true);
    EXPECT_NEAR(looped[2], 100, 10);

    Rig rig(options(QStringLiteral("a:Tc-99m=100;b:Tc-99m=1000")));
    // skipScriptEntry moves past entry "a" before any start, so the first acquisition already uses
    // "b".
    rig.mca.skipScriptEntry();
    const Spectrum s = acquire(rig, 20);
    EXPECT_NEAR(s.window(99, 119) / s.liveSeconds(), 1000, 40);
}

TEST(McaFaults, OutputFaultsOnAReply)
{
    {
        Rig rig;
        // Silence suppresses every reply, even to "#GA", but the frame still counts as ours
        // (forUs).
        rig.mca.faults().set(Fault::Silence, {});
        EXPECT_EQ(rig.send("#01GS"), "");
        EXPECT_EQ(rig.send("#GA"), "");
        EXPECT_TRUE(rig.last.forUs);
    }
    {
        Rig rig;
        // Garbage still ends with a CR but carries no '!' frame start.
        rig.mca.faults().set(Fault::Garbage, {});
        const QByteArray r = rig.send("#01GS");
        EXPECT_TRUE(r.endsWith('\r'));
        EXPECT_FALSE(r.contains('!'));
        EXPECT_GE(r.size(), 9);
    }
    {
        Rig rig;
        // Noise puts junk bytes before an otherwise correct reply.
        rig.mca.faults().set(Fault::Noise, {});
        const QByteArray r = rig.send("#01GS");
        EXPECT_TRUE(r.endsWith("!01GS;0000\r"));
        EXPECT_GT(r.indexOf("!01GS"), 0);
    }
    {
        Rig rig;
        // The first number is the delay between chunks in ms. The -1 means the fault does not run
        // out, as the parsing cases show for a fault given without a count. The reply goes out in
        // three chunks, the first with no delay.
        rig.mca.faults().set(Fault::Pieces, {150, -1});
        EXPECT_EQ(rig.send("#01GS"), "!01GS;0000\r");
        ASSERT_EQ(rig.last.reply.size(), 3u);
        EXPECT_EQ(rig.last.reply[0].delayMs, 0);
        EXPECT_EQ(rig.last.reply[1].delayMs, 150);
        EXPECT_EQ(rig.last.reply[2].delayMs, 150);
    }
    {
        Rig rig;
        // With LateCr, the CR is held back as its own chunk and sent after the delay, 4000 ms
        // here.
        rig.mca.faults().set(Fault::LateCr, {4000, -1});
        EXPECT_EQ(rig.send("#01GS"), "!01GS;0000\r");
        ASSERT_EQ(rig.last.reply.size(), 2u);
        EXPECT_EQ(rig.last.reply[0].bytes, "!01GS;0000");
        EXPECT_EQ(rig.last.reply[1].bytes, "\r");
        EXPECT_EQ(rig.last.reply[1].delayMs, 4000);
    }
    {
        Rig rig;
        // WrongAddress changes the address in command replies, but the "#GA" reply still gives the
        // real one.
        rig.mca.faults().set(Fault::WrongAddress, {});
        EXPECT_EQ(rig.send("#01GS"), "!02GS;0000\r");
        EXPECT_EQ(rig.send("#GA"), "!GA01\r");
    }
}

TEST(McaFaults, RefusedStartsLeaveTheScriptWhereItWas)
{
    Rig rig(options(QStringLiteral("Tc-99m=100;Tc-99m=1000")));
    // Both faults are armed for one use. The first start gets E05 from the Error fault, then the
    // second start gets "busy", so Error is applied first. Neither refused start moves the script
    // position.
    rig.mca.faults().set(Fault::Busy, {0, 1});
    rig.mca.faults().set(Fault::Error, {0, 1});
    EXPECT_EQ(rig.send("#01CST;0;10"), "!01CST;E05\r");
    EXPECT_EQ(rig.send("#01CST;0;10"), "!01CST;busy\r");
    EXPECT_EQ(rig.send("#01GS"), "!01GS;0000\r");
    EXPECT_EQ(rig.mca.scriptPosition(), 0);
    const Spectrum s = acquire(rig, 20); // the faults were used up: this one starts
    EXPECT_NEAR(s.window(99, 119) / s.liveSeconds(), 100, 10);
}

TEST(McaFaults, CountedFaultsGoAwayAndVanishFiresAfterItsReplies)
{
    Rig rig;
    // A count of 2 is used up only by frames addressed to this device. The frame for 02 is skipped
    // without using one.
    rig.mca.faults().set(Fault::Silence, {0, 2});
    EXPECT_EQ(rig.send("#01GS"), "");
    EXPECT_EQ(rig.send("#02GS"), "");  // not ours: does not use the fault up
    EXPECT_EQ(rig.send("#01GS"), "");
    EXPECT_EQ(rig.send("#01GS"), "!01GS;0000\r");

    // With a parameter of 2, Vanish fires after the second reply: the flag is false after the
    // first reply and true after the second. With 0, nothing is sent and the device vanishes at
    // once.
    rig.mca.faults().set(Fault::Vanish, {2, -1});
    EXPECT_EQ(rig.send("#GA"), "!GA01\r");
    EXPECT_FALSE(rig.last.vanishAfterReply);
    EXPECT_EQ(rig.send("#01GS"), "!01GS;0000\r");
    EXPECT_TRUE(rig.last.vanishAfterReply); // after this reply has gone out

    Rig now;
    now.mca.faults().set(Fault::Vanish, {0, -1});
    EXPECT_EQ(now.send("#GA"), "");
    EXPECT_TRUE(now.last.vanishAfterReply);
}

TEST(McaFaults, Parsing)
{
    // Fault text is a name, then an optional ":parameter" and an optional "*count", and the name
    // is matched without regard to case. Without a parameter, pieces defaults to 200 and late-cr
    // to 4000. Without a count, remaining is -1. Unknown names, non-numeric parameters and a count
    // of 0 are rejected with a message.
    const struct {
        const char *text;
        bool ok;
        Fault fault;
        int param, remaining;
    } cases[] = {
        {"silence", true, Fault::Silence, 0, -1},
        {"pieces", true, Fault::Pieces, 200, -1},
        {"pieces:50*2", true, Fault::Pieces, 50, 2},
        {"late-cr", true, Fault::LateCr, 4000, -1},
        {"LATE-CR:1500", true, Fault::LateCr, 1500, -1},
        {"vanish:3", true, Fault::Vanish, 3, -1},
        {"cal-flag-2*1", true, Fault::CalFlag2, 0, 1},
        {"wrong-address", true, Fault::WrongAddress, 0, -1},
        {"unplug", false, Fault::Silence, 0, 0},
        {"pieces:x", false, Fault::Silence, 0, 0},
        {"busy*0", false, Fault::Silence, 0, 0},
    };
    for (const auto &c : cases) {
        Fault f = Fault::Silence;
        FaultState s;
        QString error;
        EXPECT_EQ(parseFault(QLatin1String(c.text), f, s, &error), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(f, c.fault) << c.text;
            EXPECT_EQ(s.param, c.param) << c.text;
            EXPECT_EQ(s.remaining, c.remaining) << c.text;
        } else {
            EXPECT_FALSE(error.isEmpty()) << c.text;
        }
    }
}

TEST(McaCalibration, MovesTheCs137PeakToTheRequestedChannel)
{
    McaOptions o = options(QStringLiteral("Cs-137=2000"), 1, 4);
    o.peakChannel = 490;
    Rig rig(o);
    // The first field acts as the calibration's length in seconds: at 5 s GSZ reports it still
    // running ("1"), with status "0300", and starts are refused. At 10 s it has finished.
    EXPECT_EQ(rig.send("#01CSZ;10;512;400;600;50"), "!01CSZ;OK\r");
    rig.now = 5000;
    EXPECT_EQ(rig.send("#01GSZ"), "!01GSZ;1;0;0;0\r");
    EXPECT_EQ(rig.send("#01GS"), "!01GS;0300\r");
    EXPECT_EQ(rig.send("#01CST;0;10"), "!01CST;busy\r");
    rig.now = 10000;
    const QByteArray r = rig.send("#01GSZ");
    // After chopping the CR, the fields are: running, failure flag, the channel where the peak was
    // found (about 490), and the gain change in percent with its sign. Here that is (512 / 490 -
    // 1) * 100, about +4.5.
    const QList<QByteArray> f = r.chopped(1).split(';');
    ASSERT_EQ(f.size(), 5) << r.toStdString();
    EXPECT_EQ(f[0], "!01GSZ");
    EXPECT_EQ(f[1], "0");
    EXPECT_EQ(f[2], "0");
    EXPECT_NEAR(f[3].toDouble(), 490, 2);
    EXPECT_NEAR(f[4].toDouble(), (512.0 / 490 - 1) * 100, 0.5);
    EXPECT_TRUE(f[4].startsWith('+'));
    // The found peak is moved to the requested 512, and the acquisition after that shows the peak
    // there.
    EXPECT_NEAR(rig.mca.peakChannel(), 512, 2);
    // The calibration's spectrum is there to read, and the next acquisition has the new gain.
    EXPECT_GT(parseGxt(rig.send("#01GXT;2,-1")).header[2].toLongLong(), 10000);
    const Spectrum s = acquire(rig, 100);
    EXPECT_NEAR(smoothedPeak(s, 300, kChannels), 512, 3);
}

TEST(McaCalibration, FailureFlags)
{
    const struct {
        const char *frame;
        const char *fault;
        char flag;
    } cases[] = {
        {"#01CSZ;10;512;600;800;50", nullptr, '1'},     // no peak between the boundaries
        {"#01CSZ;10;512;100;300;50", nullptr, '2'},     // finds the backscatter peak: gain far out
        {"#01CSZ;10;512;0;0;50", nullptr, '1'},         // boundaries never set
        {"#01CSZ;10;200;400;600;50", nullptr, '2'},     // the gain would have to halve and more
        {"#01CSZ;10;512;400;600;50", "cal-flag-1", '1'},
        {"#01CSZ;10;512;400;600;50", "cal-flag-2", '2'},
    };
    for (const auto &c : cases) {
        Rig rig(options({}, 1, 4));
        if (c.fault) {
            Fault f;
            FaultState s;
            ASSERT_TRUE(parseFault(QLatin1String(c.fault), f, s, nullptr));
            rig.mca.faults().set(f, s);
        }
        EXPECT_EQ(rig.send(c.frame), "!01CSZ;OK\r");
        rig.now = 10000;
        const QByteArray r = rig.send("#01GSZ");
        EXPECT_TRUE(r.startsWith(QByteArray("!01GSZ;0;") + c.flag + ';')) << c.frame << " " << r.toStdString();
        // In every failing case the peak channel stays 512, which shows the default is 512 and a
        // failed calibration leaves it unchanged.
        EXPECT_DOUBLE_EQ(rig.mca.peakChannel(), 512) << c.frame;   // the gain stays
    }
}

TEST(McaCalibration, StopEndsItAndItIsRefusedWhileCounting)
{
    Rig rig(options({}, 1, 4));
    EXPECT_EQ(rig.send("#01CST;0;10"), "!01CST;OK\r");
    // A calibration is refused while an acquisition counts, and accepted once the 10 s preset ends
    // at 10000. The stop 20 s into the 60 s calibration ends it; GSZ then shows it not running
    // with flag 0, so a peak had been found.
    EXPECT_EQ(rig.send("#01CSZ;10;512;400;600;50"), "!01CSZ;busy\r");
    rig.now = 10000;
    EXPECT_EQ(rig.send("#01CSZ;60;512;400;600;50"), "!01CSZ;OK\r");
    rig.now = 30000;
    EXPECT_EQ(rig.send("#01CSP;0"), "!01CSP;OK\r");
    EXPECT_TRUE(rig.send("#01GSZ").startsWith("!01GSZ;0;0;")); // 20 s were enough to find it
    EXPECT_EQ(rig.send("#01GS"), "!01GS;0000\r");
}

TEST(FrameReader, JoinsPiecesAndKeepsMemoryBounded)
{
    FrameReader r;
    // feed takes a pointer and a length and returns only complete lines, each ended by CR. The LF
    // after the first CR is not part of "#GA".
    EXPECT_TRUE(r.feed("#01", 3).empty());
    auto lines = r.feed("GS\r\n#GA\r", 8);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "#01GS");
    EXPECT_EQ(lines[1].text, "#GA");

    const QByteArray flood(100 * 1024, 'x');
    // A flood with no CR is kept to at most kMaxLine buffered bytes. When it finally ends, the
    // line is reported as overlong with its full length (the flood plus "yy"), but at most 64
    // bytes of its text. The line after it is read normally.
    EXPECT_TRUE(r.feed(flood.constData(), flood.size()).empty());
    EXPECT_LE(r.buffered(), FrameReader::kMaxLine);
    lines = r.feed("yy\r#GA\r", 7);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].overlong);
    EXPECT_EQ(lines[0].length, flood.size() + 2);
    EXPECT_LE(lines[0].text.size(), 64);
    EXPECT_FALSE(lines[1].overlong);
    EXPECT_EQ(lines[1].text, "#GA");
}

TEST(Nuclides, LookupAndNuklidyDat)
{
    // Lookup accepts these spellings and all of them give the same table entry. An unknown name
    // gives nullptr.
    for (const char *name : {"Tc-99m", "tc99m", "TC-99M", "99mTc", "Tc 99m"})
        EXPECT_EQ(findNuclide(QLatin1String(name)), findNuclide(QStringLiteral("Tc-99m"))) << name;
    EXPECT_EQ(findNuclide(QStringLiteral("Xx-1")), nullptr);
    for (const char *name : {"I-131", "F-18", "Ga-68", "In-111", "I-123", "Lu-177", "Tl-201", "Co-57", "Cs-137", "Ba-133"})
        EXPECT_NE(findNuclide(QLatin1String(name)), nullptr) << name;

    // The file holds four CRLF lines per nuclide: a number starting at 1, the name, and the
    // window's lower and upper keV (126.6 and 153.4 for Tc-99m). chopped(2) drops the final CRLF
    // so the split leaves no empty last line, and each line keeps its '\r'.
    const QByteArray dat = nuklidyDatText();
    EXPECT_TRUE(dat.endsWith("\r\n"));
    EXPECT_FALSE(dat.endsWith("\r\n\r\n"));
    const QList<QByteArray> lines = dat.chopped(2).split('\n');
    ASSERT_EQ(lines.size(), qsizetype(nuclideTable().size() * 4));
    EXPECT_EQ(lines[0], "1\r");
    EXPECT_EQ(lines[1], "Tc-99m\r");
    EXPECT_EQ(lines[2], "126.6\r");
    EXPECT_EQ(lines[3], "153.4\r");
}
