/*
 * Simulates an MCA's end of a line-based, semicolon-separated command protocol. handleLine takes
 * one received line, keeps the frame after its last '#', checks the two-character address and
 * sends the command to a handler, whose reply has the form '!' + address + body. A running
 * acquisition lives in acq_ with its start time, speed and expected per-channel rates from
 * DetectorModel. Counts are drawn only when sample is called, so simulated time moves only through
 * the nowMs values the caller passes in. Each start takes the next script entry as its sources,
 * and a finished calibration can move peakChannel_ for later acquisitions. The faults in faults_
 * are used up by commands and by applyOutputFaults, which can split, delay, corrupt or withhold
 * the reply bytes.
 */
#include "mcadevice.h"

#include <QStringList>
#include <algorithm>
#include <cmath>
#include <limits>

namespace mcasim {

namespace {

// These are the settings SN accepts and GN;HW reports, in reply order, and the constructor sets
// each one to 0.
const char *const kSettingKeys[] = {"HV", "MI", "ZES", "LLD", "ULD", "RINV", "DEMO", "R50R"};

// Ranges are inclusive. Any key not named here (RINV, DEMO, R50R) is a 0/1 switch.
std::pair<long long, long long> settingRange(const QString &key)
{
    if (key == QLatin1String("HV"))
        return {0, 4000};
    if (key == QLatin1String("MI") || key == QLatin1String("ZES"))
        return {0, 100000};
    if (key == QLatin1String("LLD") || key == QLatin1String("ULD"))
        return {0, 1024};
    return {0, 1};
}

// Whitespace around the number is ignored. Empty or non-numeric text fails.
bool parseInt(const QByteArray &text, long long &value)
{
    bool ok = false;
    value = text.trimmed().toLongLong(&ok);
    return ok;
}

// Builds text for notes only, as name=rate pairs joined by commas. An empty list reads "natural
// background only".
QString describeSources(const std::vector<SourceRate> &sources)
{
    QStringList parts;
    for (const SourceRate &s : sources)
        parts << QStringLiteral("%1=%2").arg(s.nuclide->name).arg(s.rate);
    return parts.isEmpty() ? QStringLiteral("natural background only") : parts.join(QLatin1Char(','));
}

} // namespace

// Uses two decimals, then drops trailing zeros and a bare dot: 12.50 gives "12.5", 3.00 gives "3",
// and 0.004 gives "0".
QByteArray formatSeconds(double seconds)
{
    QByteArray t = QByteArray::number(seconds, 'f', 2);
    while (t.endsWith('0'))
        t.chop(1);
    if (t.endsWith('.'))
        t.chop(1);
    return t;
}

// nowMs is ignored. An empty script becomes one "natural" entry with no sources, so cst always has
// an entry to index. A non-positive speed falls back to 1.
McaDevice::McaDevice(McaOptions options, qint64 nowMs)
    : o_(std::move(options)), peakChannel_(o_.peakChannel), rng_(o_.seed)
{
    Q_UNUSED(nowMs);
    if (o_.speed <= 0)
        o_.speed = 1;
    script_ = o_.script;
    if (script_.empty())
        script_.push_back(ScriptEntry{QStringLiteral("natural"), {}});
    for (const char *k : kSettingKeys)
        settings_[QString::fromLatin1(k)] = 0;
}

// Follows the same empty-script rule as the constructor and starts again from the first entry.
void McaDevice::setScript(std::vector<ScriptEntry> entries)
{
    script_ = std::move(entries);
    if (script_.empty())
        script_.push_back(ScriptEntry{QStringLiteral("natural"), {}});
    scriptIndex_ = 0;
}

// On the last entry this wraps to 0 only when looping. Otherwise the index stays put and cst
// repeats the last entry.
void McaDevice::skipScriptEntry()
{
    if (scriptIndex_ + 1 < int(script_.size()))
        ++scriptIndex_;
    else if (o_.loopScript)
        scriptIndex_ = 0;
}

void McaDevice::setPeakChannel(double channel)
{
    // Values outside (1, kChannels] are ignored.
    if (channel > 1 && channel <= kChannels)
        peakChannel_ = channel;
}

void McaDevice::setSpeed(double speed, qint64 nowMs)
{
    // This test also rejects NaN.
    if (!(speed > 0))
        return;
    // Keep the running acquisition's elapsed time: restart its clock at the same point.
    if (acq_ && !acq_->stoppedAt) {
        // Example: 10 simulated seconds at speed 2, with new speed 5, gives startMs = now − 2000
        // ms, and realSeconds then yields 2 × 5 = 10 s again. A stopped acquisition keeps its
        // frozen value.
        const double elapsed = realSeconds(*acq_, nowMs);
        acq_->speed = speed;
        acq_->startMs = nowMs - qint64(elapsed / speed * 1000.0);
    }
    o_.speed = speed;
}

int McaDevice::setting(const QString &key) const
{
    const auto it = settings_.find(key);
    // Unknown keys read as 0.
    return it == settings_.end() ? 0 : it->second;
}

// Simulated seconds are wall milliseconds times speed, capped at the preset when there is one. A
// stopped acquisition reports its frozen stoppedAt, and a now earlier than startMs counts as 0.
double McaDevice::realSeconds(const Acquisition &a, qint64 now) const
{
    if (a.stoppedAt)
        return *a.stoppedAt;
    const double elapsed = std::max<qint64>(0, now - a.startMs) / 1000.0 * a.speed;
    return a.preset > 0 ? std::min(elapsed, a.preset) : elapsed;
}

bool McaDevice::running(const Acquisition &a, qint64 now) const
{
    if (a.stoppedAt)
        return false;
    // A preset of 0 or less runs until stopped. The unclamped elapsed time is compared here,
    // because realSeconds' capped value could never exceed the preset.
    return a.preset <= 0 || (std::max<qint64>(0, now - a.startMs) / 1000.0 * a.speed) < a.preset;
}

bool McaDevice::counting(qint64 nowMs) const
{
    return acq_ && running(*acq_, nowMs);
}

void McaDevice::sample(Acquisition &a, qint64 now)
{
    const double live = realSeconds(a, now) * a.liveFraction;
    // Only the live time added since the last sample is drawn: with a rate of 2/s and live time
    // going from 3 s to 5 s, the mean is 4. Independent Poisson draws add up, so many small
    // samples give the same distribution as one large one.
    const double dl = live - a.liveSampled;
    if (dl <= 0)
        return;
    for (int c = 0; c < kChannels; ++c) {
        const double mean = a.expect.perChannel[c] * dl;
        if (mean > 0) {
            std::poisson_distribution<long long> p(mean);
            // Each channel saturates at the qint32 maximum.
            a.counts[c] = std::min<qint64>(a.counts[c] + p(rng_), std::numeric_limits<qint32>::max());
        }
    }
    a.liveSampled = live;
}

// Replaces any previous acquisition together with its counts. The detector uses the current
// peakChannel_, LLD and ULD.
void McaDevice::startAcquisition(const std::vector<SourceRate> &sources, double preset, qint64 now)
{
    DetectorSettings ds;
    ds.peakChannel = peakChannel_;
    ds.lld = setting(QStringLiteral("LLD"));
    ds.uld = setting(QStringLiteral("ULD"));
    ds.naturalRate = o_.naturalRate;
    const DetectorModel model(ds);
    Acquisition a;
    a.preset = preset;
    a.startMs = now;
    a.speed = o_.speed;
    a.expect = model.expect(sources);
    // Applies a dead-time loss of 1/(1 + rate × τ): 10000/s with 5 µs gives 1/1.05 ≈ 0.952 of real
    // time as live time.
    a.liveFraction = 1.0 / (1.0 + a.expect.totalRate * o_.deadTimeUs * 1e-6);
    acq_ = std::move(a);
}

QByteArray McaDevice::reply(const QByteArray &body) const
{
    QByteArray addr = o_.address;
    // While the WrongAddress fault is active, the address moves up by one modulo 100 ("01" becomes
    // "02", "99" becomes "00"). The "99" fallback keeps the result different from the real
    // address.
    if (wrongAddress_) {
        const int n = o_.address.toInt();
        addr = QByteArray::number((n + 1) % 100).rightJustified(2, '0');
        if (addr == o_.address)
            addr = "99";
    }
    return '!' + addr + body;
}

QByteArray McaDevice::randomBytes(int minLen, int maxLen)
{
    static const char kSet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789$%&()*+,-./:;<=>?@[]^_{}~";
    std::uniform_int_distribution<int> len(minLen, maxLen);
    // sizeof counts the terminating NUL, so the last valid index is sizeof − 2. Both bounds of the
    // length are inclusive.
    std::uniform_int_distribution<int> pick(0, int(sizeof(kSet)) - 2);
    QByteArray out;
    const int n = len(rng_);
    for (int i = 0; i < n; ++i)
        out += kSet[pick(rng_)];
    return out;
}

FrameOutcome McaDevice::handleLine(const QByteArray &line, qint64 nowMs)
{
    FrameOutcome out;
    const int hash = line.lastIndexOf('#');
    // A line with no '#' is not a frame and gets no reply. Text before the last '#' is ignored.
    if (hash < 0)
        return out;
    out.isFrame = true;
    const QByteArray frame = line.mid(hash + 1);
    QByteArray text;
    wrongAddress_ = false;
    // GA is answered both bare and with this address in front. Its reply is built without reply(),
    // so WrongAddress never touches it.
    if (frame == "GA" || frame == o_.address + "GA") {
        out.forUs = true;
        text = "!GA" + o_.address;
    } else {
        // A frame addressed to another device is still reported as a frame, but not as one for us.
        if (frame.size() < 2 || frame.left(2) != o_.address)
            return out;
        out.forUs = true;
        // The fault is used up for one addressed command, and every reply() inside that command
        // sees it. It is cleared afterwards.
        wrongAddress_ = faults_.take(Fault::WrongAddress);
        text = command(frame.mid(2), nowMs, out.note);
        wrongAddress_ = false;
    }
    // Vanish at once when its count has run out before this frame.
    if (faults_.has(Fault::Vanish) && faults_.param(Fault::Vanish) <= 0) {
        faults_.clear(Fault::Vanish);
        out.vanishAfterReply = true;
        return out;
    }
    // The CR is appended before the faults are applied, so LateCr and Pieces work on the whole
    // terminated reply.
    out.reply = applyOutputFaults(text + '\r', out.vanishAfterReply);
    return out;
}

std::vector<OutputChunk> McaDevice::applyOutputFaults(QByteArray text, bool &vanish)
{
    std::vector<OutputChunk> chunks;
    // A Vanish count of 2 stores 1 after this reply. The next reply then brings it to 0 and sets
    // vanish after sending.
    if (faults_.has(Fault::Vanish)) {
        const int left = faults_.param(Fault::Vanish) - 1;
        if (left <= 0) {
            faults_.clear(Fault::Vanish);
            vanish = true;
        } else {
            faults_.set(Fault::Vanish, FaultState{left, -1});
        }
    }
    // Silence and Garbage return early, so each reply uses up at most one of them. Noise can
    // combine with LateCr and Pieces.
    if (faults_.take(Fault::Silence))
        return chunks;
    if (faults_.take(Fault::Garbage)) {
        chunks.push_back({randomBytes(8, 40) + '\r', 0});
        return chunks;
    }
    if (faults_.take(Fault::Noise))
        text.prepend(randomBytes(3, 8));
    QByteArray tail;
    int tailDelay = 0;
    if (faults_.has(Fault::LateCr)) {
        tailDelay = faults_.param(Fault::LateCr);
        faults_.take(Fault::LateCr);
        text.chop(1);
        tail = "\r";
    }
    // Pieces needs at least 3 bytes, measured after LateCr's CR has been removed. Shorter text
    // leaves the fault armed. The last piece takes the remainder: 10 bytes split as 3, 3, 4, and
    // each later piece waits gap.
    if (faults_.has(Fault::Pieces) && text.size() >= 3) {
        const int gap = faults_.param(Fault::Pieces);
        faults_.take(Fault::Pieces);
        const qsizetype third = text.size() / 3;
        chunks.push_back({text.left(third), 0});
        chunks.push_back({text.mid(third, third), gap});
        chunks.push_back({text.mid(2 * third), gap});
    } else {
        chunks.push_back({text, 0});
    }
    if (!tail.isEmpty())
        chunks.push_back({tail, tailDelay});
    return chunks;
}

QByteArray McaDevice::command(const QByteArray &body, qint64 now, QString &note)
{
    // A calibration whose time has run out is evaluated on the next command of any kind, before
    // dispatch, so GSZ or GS already sees the result.
    if (acq_ && acq_->calibration && !acq_->evaluated && !running(*acq_, now))
        finishCalibration(now, note);

    const QList<QByteArray> parts = body.split(';');
    const QByteArray keyword = parts.value(0);

    // The status is four uppercase hex digits: 0x0100 counting, 0x0200 calibrating, 0x0001 HV
    // above 0. A calibration running with HV on gives "0301".
    if (body == "GS") {
        int word = 0;
        if (counting(now))
            word |= 0x0100;
        if (counting(now) && acq_->calibration)
            word |= 0x0200;
        if (setting(QStringLiteral("HV")) > 0)
            word |= 0x0001;
        return reply("GS;" + QByteArray::number(word, 16).toUpper().rightJustified(4, '0'));
    }
    if (keyword == "CRES") {
        if (acq_ && !acq_->stoppedAt && running(*acq_, now))
            note = QStringLiteral("reset stopped the acquisition");
        // Drops the counts and the calibration status, but keeps calFlag_, calPeak_, calGain_ and
        // peakChannel_.
        acq_.reset();
        calStatus_ = '0';
        return reply("CRES;OK");
    }
    if (keyword == "CST")
        return cst(parts, now, note);
    if (keyword == "CSP") {
        if (!counting(now))
            return reply("CSP;NA");
        // Counts are drawn up to now before freezing. Afterwards realSeconds returns stoppedAt, so
        // later samples add nothing.
        sample(*acq_, now);
        acq_->stoppedAt = realSeconds(*acq_, now);
        note = QStringLiteral("stopped at %1 s").arg(*acq_->stoppedAt);
        if (acq_->calibration)
            finishCalibration(now, note);
        return reply("CSP;OK");
    }
    if (keyword == "GXT") {
        const QByteArray params = body.mid(4);
        // Only "GXT;0" and "GXT;2,-1" are accepted. mid(4) skips "GXT;", and two parts rules out
        // any further ';'.
        if (parts.size() != 2 || (params != "0" && params != "2,-1"))
            return reply("GXT;E01");
        return gxt(params, now);
    }
    if (body == "GN;HW")
        return reply(gnhw());
    if (keyword == "GN")
        return reply("GN;E01");
    // A bare "SN" passes empty text, whose single empty key is unknown, so it gets E01.
    if (keyword == "SN")
        return sn(body.mid(3));
    if (keyword == "CSZ")
        return csz(parts, now, note);
    if (body == "GSZ") {
        // While a calibration is pending, status is 1 and the other fields are zero. Otherwise the
        // last evaluation is reported.
        if (acq_ && acq_->calibration && !acq_->evaluated)
            return reply("GSZ;1;0;0;0");
        return reply("GSZ;" + QByteArray(1, calStatus_) + ';' + QByteArray(1, calFlag_) + ';' + calPeak_ + ';' + calGain_);
    }
    QByteArray k = keyword;
    // Unknown keywords are echoed without trailing non-letters and cut to 16 characters: "XYZ12"
    // gives "XYZ;E01".
    while (!k.isEmpty() && !std::isalpha(static_cast<unsigned char>(k.back())))
        k.chop(1);
    return reply(k.left(16) + ";E01");
}

QByteArray McaDevice::cst(const QList<QByteArray> &parts, qint64 now, QString &note)
{
    // An Error fault is checked before busy. The Busy fault is taken even when the device is
    // already counting.
    if (faults_.take(Fault::Error)) {
        note = QStringLiteral("start refused (error fault)");
        return reply("CST;E05");
    }
    if (faults_.take(Fault::Busy) || counting(now)) {
        note = QStringLiteral("start refused: busy");
        return reply("CST;busy");
    }
    long long seconds = -1;
    // The only accepted form is CST;0;seconds with seconds from 0 to 1000000. A preset of 0 means
    // no time limit.
    if (parts.size() != 3 || parts[1] != "0" || !parseInt(parts[2], seconds) || seconds < 0 || seconds > 1000000)
        return reply("CST;E02");
    // The index is clamped to the last entry. The script advances only after a successful start.
    const ScriptEntry &entry = script_[std::min<size_t>(scriptIndex_, script_.size() - 1)];
    ++acquisitions_;
    note = QStringLiteral("acquisition %1 started, script entry %2 \"%3\": %4, %5 s")
               .arg(acquisitions_).arg(scriptIndex_ + 1).arg(entry.label, describeSources(entry.sources))
               .arg(seconds);
    startAcquisition(entry.sources, double(seconds), now);
    skipScriptEntry();
    return reply("CST;OK");
}

QByteArray McaDevice::gxt(const QByteArray &params, qint64 now)
{
    Q_UNUSED(params);
    QByteArray out = "GXT;1024;";
    // With fillCounts set, every channel reports n, and the total n × kChannels is clamped to
    // qint32. Preset, real and live time read 0.
    if (o_.fillCounts) {
        const qint64 n = *o_.fillCounts;
        const qint64 sum = std::clamp<qint64>(n * kChannels, std::numeric_limits<qint32>::min(),
                                              std::numeric_limits<qint32>::max());
        out += (acq_ && running(*acq_, now) ? "1;" : "0;") + QByteArray::number(sum) + ";0;0;0;";
        const QByteArray value = QByteArray::number(n) + '|';
        out.reserve(out.size() + kChannels * value.size());
        for (int c = 0; c < kChannels; ++c)
            out += value;
        return reply(out);
    }
    if (!acq_) {
        out += "0;0;0;0;0;";
        for (int c = 0; c < kChannels; ++c)
            out += "0|";
        return reply(out);
    }
    Acquisition &a = *acq_;
    sample(a, now);
    long long sum = 0;
    for (qint64 v : a.counts)
        sum += v;
    sum = std::min<long long>(sum, std::numeric_limits<qint32>::max());
    const double real = realSeconds(a, now);
    // The fields are: running flag, total counts (capped at qint32), preset seconds, real seconds,
    // live milliseconds, then each channel count followed by '|'.
    out += (running(a, now) ? "1;" : "0;") + QByteArray::number(sum) + ';' + QByteArray::number(qint64(a.preset)) + ';'
           + formatSeconds(real) + ';' + QByteArray::number(std::llround(a.liveSampled * 1000.0)) + ';';
    out.reserve(out.size() + kChannels * 6);
    for (qint64 v : a.counts) {
        out += QByteArray::number(v);
        out += '|';
    }
    return reply(out);
}

QByteArray McaDevice::gnhw() const
{
    QByteArray out = "GN;HW";
    // Example reply: "GN;HW;HV=0;MI=0;…;FW=mca-sim". SER is left out when the serial is empty.
    for (const char *k : kSettingKeys)
        out += ';' + QByteArray(k) + '=' + QByteArray::number(setting(QString::fromLatin1(k)));
    out += ";FW=mca-sim";
    if (!o_.serial.isEmpty())
        out += ";SER=" + o_.serial;
    return out;
}

QByteArray McaDevice::sn(const QByteArray &params)
{
    // Nothing is applied until every item passes. "HV=500;LLD=2000" gives E02 and leaves HV
    // unchanged. A repeated key keeps its last value.
    std::map<QString, int> changed;
    for (const QByteArray &item : params.split(';')) {
        const int eq = item.indexOf('=');
        const QString key = QString::fromLatin1(eq < 0 ? item : item.left(eq)).trimmed();
        // An unknown key gives E01. A missing '=' or a value out of range gives E02.
        if (settings_.count(key) == 0)
            return reply("SN;E01");
        long long v = 0;
        const auto [lo, hi] = settingRange(key);
        if (eq < 0 || !parseInt(item.mid(eq + 1), v) || v < lo || v > hi)
            return reply("SN;E02");
        changed[key] = int(v);
    }
    for (const auto &[k, v] : changed)
        settings_[k] = v;
    return reply("SN;OK");
}

QByteArray McaDevice::csz(const QList<QByteArray> &parts, qint64 now, QString &note)
{
    // The Busy fault is used up whenever busy is answered, even if counting alone caused it.
    if (faults_.has(Fault::Busy) || counting(now)) {
        faults_.take(Fault::Busy);
        return reply("CSZ;busy");
    }
    long long v[5] = {};
    // The form is CSZ;seconds;centre;left;right;width. Only the time (1 to 100000) and the width
    // (0 or more) are checked here. finishCalibration clamps left and right.
    if (parts.size() != 6)
        return reply("CSZ;E02");
    for (int i = 0; i < 5; ++i)
        if (!parseInt(parts[i + 1], v[i]))
            return reply("CSZ;E02");
    if (v[0] <= 0 || v[0] > 100000 || v[4] < 0)
        return reply("CSZ;E02");
    const Nuclide *cs = findNuclide(QStringLiteral("Cs-137"));
    // The Cs-137 source runs at calibrationRate, with natural background added by the model. The
    // script does not advance.
    startAcquisition({{cs, o_.calibrationRate}}, double(v[0]), now);
    acq_->calibration = true;
    acq_->calCentre = int(v[1]);
    acq_->calLeft = int(v[2]);
    acq_->calRight = int(v[3]);
    acq_->calWidth = int(v[4]);
    calStatus_ = '1';
    note = QStringLiteral("calibration started: %1 s, peak wanted at %2 between %3 and %4")
               .arg(v[0]).arg(v[1]).arg(v[2]).arg(v[3]);
    return reply("CSZ;OK");
}

void McaDevice::finishCalibration(qint64 now, QString &note)
{
    Acquisition &a = *acq_;
    sample(a, now);
    a.evaluated = true;
    // Failure results are set first, so every early return reports flag '1' with peak and gain
    // "0".
    calStatus_ = '0';
    calFlag_ = '1';
    calPeak_ = "0";
    calGain_ = "0";
    if (faults_.take(Fault::CalFlag1)) {
        note = QStringLiteral("calibration: no peak found (fault)");
        return;
    }
    // Peak search between the boundaries: the highest smoothed channel, then the centroid of
    // the counts above the lower edge within half the expected width around it.
    const int left = std::max(1, a.calLeft), right = std::min(kChannels, a.calRight);
    double found = 0;
    if (right - left >= 4) {
        int best = -1;
        double bestValue = -1;
        // The five-channel sum over c − 2 to c + 2 stays inside [left, right]. Strict '>' keeps
        // the lowest channel among ties.
        for (int c = left + 2; c <= right - 2; ++c) {
            double s = 0;
            for (int i = -2; i <= 2; ++i)
                s += a.counts[c - 1 + i];
            if (s > bestValue) {
                bestValue = s;
                best = c;
            }
        }
        const int half = std::max(3, a.calWidth / 2);
        const int lo = std::max(left, best - half), hi = std::min(right, best + half);
        // The lower of the two window-edge counts is taken off as background.
        double base = std::min(a.counts[lo - 1], a.counts[hi - 1]);
        double sum = 0, moment = 0;
        for (int c = lo; c <= hi; ++c) {
            const double v = std::max(0.0, a.counts[c - 1] - base);
            sum += v;
            moment += v * c;
        }
        const bool atEdge = best <= left + 2 || best >= right - 2;
        // At least 50 net counts are needed, and the best channel must not be within 2 of either
        // boundary.
        if (sum >= 50 && !atEdge)
            found = moment / sum;
    }
    if (found <= 0) {
        note = QStringLiteral("calibration: no peak found between %1 and %2").arg(a.calLeft).arg(a.calRight);
        return;
    }
    // Wanting 662 and finding 331 gives a ratio of 2, gain "+100.00" and a doubled peak channel. A
    // ratio below 1 gets its '-' from the number itself.
    const double ratio = a.calCentre / found;
    const double newPeak = peakChannel_ * ratio;
    calPeak_ = QByteArray::number(found, 'f', 1);
    calGain_ = (ratio >= 1 ? "+" : "") + QByteArray::number((ratio - 1) * 100, 'f', 2);
    // The limits are measured against the starting peak channel from the options, not the current
    // one.
    const bool outOfLimits = newPeak < o_.peakChannel * 0.5 || newPeak > o_.peakChannel * 2 || newPeak > kChannels;
    if (faults_.take(Fault::CalFlag2) || outOfLimits) {
        calFlag_ = '2';
        note = QStringLiteral("calibration: gain out of limits (peak found at %1)").arg(found);
        return;
    }
    calFlag_ = '0';
    note = QStringLiteral("calibration: peak found at %1, moved to %2").arg(found).arg(a.calCentre);
    // The new peak channel applies from the next startAcquisition onward.
    peakChannel_ = newPeak;
}

QString McaDevice::status(qint64 nowMs) const
{
    QString s = QStringLiteral("address %1, Cs-137 at channel %2, %3, script entry %4 of %5, faults: %6")
                    .arg(QString::fromLatin1(o_.address))
                    .arg(peakChannel_, 0, 'f', 1)
                    .arg(counting(nowMs) ? (acq_->calibration ? QStringLiteral("calibrating") : QStringLiteral("counting"))
                                         : QStringLiteral("idle"))
                    .arg(scriptIndex_ + 1)
                    .arg(script_.size())
                    .arg(faults_.describe());
    return s;
}

} // namespace mcasim
