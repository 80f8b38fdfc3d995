#include "repeatseries.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QLocale>
#include <QTimer>
#include <algorithm>
#include <optional>
#include <unistd.h>

#include "core/dialogs.h"
#include "core/numbers.h"
#include "core/platform.h"
#include "core/station.h"
#include "core/storagefault.h"
#include "core/textfile.h"
#include "core/trail.h"
#include "repeathost.h"
#include "spectrum/acquisition.h"
#include "spectrum/peakwindow.h"

namespace tessaly {

namespace {

const QString kCaution = QStringLiteral("Pozor ...");

void processEvents()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// A field read by its leading number, rounded halves to even; nothing when it does not fit.
std::optional<std::int16_t> leadingInt16(const QString &text)
{
    const double v = typedLeadingNumber(text);
    if (!fitsInt16(v))
        return std::nullopt;
    return std::int16_t(roundHalfEven(v));
}

// The hours field is taken only when its whole text is a number.
std::optional<std::int16_t> wholeInt16(const QString &text)
{
    QString t = text.trimmed();
    t.replace(u',', u'.');
    bool ok = false;
    const double v = QLocale::c().toDouble(t, &ok);
    if (!ok || !fitsInt16(v))
        return std::nullopt;
    return std::int16_t(roundHalfEven(v));
}

}  // namespace

RepeatSeries::RepeatSeries(Station &station, QObject *parent)
    : QObject(parent), station_(station), table_(this), waitT_(this)
{
    waitT_.setObjectName(QStringLiteral("WaitT"));
    // The timer's event ends the wait.
    connect(&waitT_, &LongTimer::Timer, this, [this] { waitFlag_ = false; });
    table_.rebuild(lastRow_);
}

RepeatSeries::~RepeatSeries() = default;

QString RepeatSeries::settingsPath() const
{
    return station_.path(QStringLiteral("OPAK.CFG"));
}

QString RepeatSeries::journalPath() const
{
    return station_.path(QStringLiteral("TEMP.CSV"));
}

QString RepeatSeries::savedFolder() const
{
    return station_.path(QStringLiteral("O_DATA"));
}

bool RepeatSeries::readSettings()
{
    settings_ = SeriesSettings{};
    state_ = SeriesState::Idle;
    wait_ = 0;
    currentRow_ = 0;
    lastRow_ = 100;
    const bool ok = readOpakConfig(settingsPath(), settings_, *station_.dialogs);
    selectedNuclide_ = settings_.nuclideIndex;
    return ok;
}

bool RepeatSeries::writeSettings()
{
    TrailEntry entry;
    entry.event = TrailEvent::SettingsSaved;
    entry.recordId = QStringLiteral("OPAK.CFG");
    if (station_.trail) {
        QFile old(settingsPath());
        if (old.open(QIODevice::ReadOnly))
            entry.oldValues.insert(QStringLiteral("OPAK.CFG"), QString::fromLatin1(old.readAll()));
        entry.newValues.insert(QStringLiteral("OPAK.CFG"),
                               QString::fromLatin1(formatOpakConfig(settings_)));
    }
    QString why;
    const TrailedOutcome outcome = runTrailed(
        station_.trail, entry,
        [this] { return writeOpakConfig(settingsPath(), settings_, *station_.dialogs); }, &why);
    if (outcome == TrailedOutcome::Refused)
        station_.dialogs->messageBox(MessageIcon::Error, why);
    return outcome == TrailedOutcome::Done;
}

void RepeatSeries::selectNuclide(int index)
{
    selectedNuclide_ = index;
    if (host_)
        host_->selectServiceNuclide(index);
}

void RepeatSeries::setRows(int currentRow, int lastRow)
{
    currentRow_ = currentRow;
    lastRow_ = lastRow;
}

void RepeatSeries::setState(SeriesState s)
{
    if (state_ == s)
        return;
    state_ = s;
    emit stateChanged(s);
}

void RepeatSeries::windowLoaded()
{
    if (state_ == SeriesState::Idle)
        table_.rebuild(lastRow_);
}

QString RepeatSeries::measureTimeMessage()
{
    return QString::fromUtf8("Zadejte čas měření alespoň 1 s (nejvýše 32767 s).");
}

QString RepeatSeries::overwriteQuestion()
{
    return QString::fromUtf8("Soubor s tímto jménem již existuje. Chcete jej přepsat ?");
}

QString RepeatSeries::clearQuestion()
{
    return QString::fromUtf8("Tabulka obsahuje data. Chcete je vymazat ?");
}

// --- Start, Stop, Interrupt, Return ------------------------------------------------------------

bool RepeatSeries::readFields(const SeriesFields &f)
{
    // A series needs a measurement time of at least one second: with none the rate of the stop
    // condition cannot be formed.
    const auto n = leadingInt16(f.measureTime);
    if (!n || *n < 1) {
        station_.dialogs->messageBox(MessageIcon::Warning, measureTimeMessage(), kCaution);
        return false;
    }
    currentRow_ = 0;
    settings_.measureTime = *n;
    if (const auto h = wholeInt16(f.hours))
        settings_.waitHours = *h;
    if (const auto m = leadingInt16(f.minutes))
        settings_.waitMinutes = *m;
    if (const auto s = leadingInt16(f.seconds))
        settings_.waitSeconds = *s;
    settings_.stopRate = parseDecimal(f.stopRate);
    settings_.nuclideIndex = std::int16_t(f.nuclide);
    selectNuclide(f.nuclide);
    writeSettings();
    wait_ = waitingTime(settings_);
    return true;
}

bool RepeatSeries::start(const SeriesFields &fields)
{
    if (loopRunning_ || !host_)
        return false;
    bool beginWithWait = false;
    if (state_ == SeriesState::Interrupted && t0_.isValid()) {
        tr_ = now();
        const ResumeFigures r = resumeWait(t0_, ti_, tr_, settings_.measureTime, wait_);
        if (r.wait >= 0) {
            setState(SeriesState::Idle);
            wait_ = r.wait;
            beginWithWait = true;
        } else {
            wait_ = -r.wait;
        }
    } else if (state_ == SeriesState::Idle || state_ == SeriesState::Interrupted) {
        if (!readFields(fields))
            return false;
    } else if (settings_.measureTime < 1) {
        // Start after Stop takes the parameters of the last start; with no measurement time
        // among them (no OPAK.CFG, no start yet) it is refused as a fresh start is: the MCA
        // would count until stopped and the series could not be left.
        station_.dialogs->messageBox(MessageIcon::Warning, measureTimeMessage(), kCaution);
        return false;
    }
    runSeries(beginWithWait);
    return true;
}

void RepeatSeries::stop()
{
    setState(SeriesState::Stopped);
    currentRow_ = 0;
}

void RepeatSeries::interrupt()
{
    setState(SeriesState::Interrupted);
    ti_ = now();
}

RepeatSeries::ReturnAction RepeatSeries::returnRequested()
{
    if (loopRunning_ || state_ == SeriesState::Running) {
        station_.platform->beep(200, 100);
        station_.platform->beep(100, 100);
        return ReturnAction::Stay;
    }
    if (state_ == SeriesState::Interrupted)
        return ReturnAction::Hide;
    setState(SeriesState::Idle);
    return ReturnAction::Close;
}

// --- The series loop ---------------------------------------------------------------------------

void RepeatSeries::runSeries(bool beginWithWait)
{
    loopRunning_ = true;
    journalFailed_ = false;
    emit seriesModeChanged(true);
    bool toWait = beginWithWait;
    for (;;) {
        if (!toWait) {
            processEvents();
            setState(SeriesState::Running);
            currentRow_ = nextSeriesRow(currentRow_);
            lastRow_ = currentRow_;
            const int row = currentRow_;
            table_.prepareRow(row);
            table_.setCell(row, 0, QString::number(row));
            t0_ = now();
            table_.setCell(row, 1, seriesTimeStamp(t0_));
            for (int c = 2; c < SeriesTable::kColumns; ++c)
                table_.setCell(row, c, QString());

            const Outcome outcome = measureOnce();

            if (outcome != Outcome::Failed) {
                table_.setCell(row, 2, QString::number(count_.counts));
                table_.setCell(row, 3, QString::number(reading_.headerCounts));
                table_.setCell(row, 4, format0_0(reading_.liveTime));
            }
            if (row > kRowsInView)
                emit scrollRequested(row - (kRowsInView - 1));
            appendJournal(row);
            emit rowFinished(row);

            if (state_ == SeriesState::Running && outcome == Outcome::Measured) {
                const StopTest t = stopTest(reading_.headerCounts, settings_.measureTime,
                                            settings_.stopRate);
                if (t.met) {
                    processEvents();
                    station_.dialogs->messageBox(MessageIcon::Warning,
                                                 stopWarningText(t.rate, settings_.stopRate));
                    setState(SeriesState::Idle);
                    break;
                }
            }
        }
        toWait = false;
        waitFor(wait_);
        wait_ = waitingTime(settings_);
        if (state_ == SeriesState::Interrupted || state_ == SeriesState::Stopped)
            break;
    }
    emit countdownChanged(QString());
    loopRunning_ = false;
    emit seriesModeChanged(false);
}

RepeatSeries::Outcome RepeatSeries::measureOnce()
{
    // A row counts the window of the nuclide chosen in the service panel's list; the series
    // makes it the station's counted nuclide.
    const int nuclide = host_->serviceNuclide();
    station_.spectra.windowNuclide = nuclide;
    reading_ = SpectrumReading{};
    count_ = WindowCount{};

    Acquisition &acquisition = host_->acquisition();
    Acquisition::Hooks hooks;
    hooks.started = [this] { host_->setMeasuring(true); };
    hooks.counting = [this, nuclide](const SpectrumReading &r) {
        // A row whose final spectrum never comes keeps what was read last while counting.
        take(r, nuclide);
        spectrumShown();
    };
    // An MCA that no longer answers a stopped or interrupted series: the row ends with its
    // final read.
    hooks.endPolling = [this] {
        return state_ == SeriesState::Stopped || state_ == SeriesState::Interrupted;
    };
    hooks.pollingEnded = [this] { host_->setMeasuring(false); };
    const SpectrumReading r = acquisition.measure(settings_.measureTime, hooks);
    switch (r.status) {
    case SpectrumReading::Status::Completed:
        // The row's count is taken from the final reading itself, whatever was shown before.
        take(r, nuclide);
        spectrumShown();
        return Outcome::Measured;
    case SpectrumReading::Status::LinkLost:
    case SpectrumReading::Status::FinalReadFailed:
        // An unattended series goes on with its next row; this one keeps what was read while
        // counting.
        station_.dialogs->messageBox(MessageIcon::Error, QString::fromUtf8("Chyba při čtení spektra !"));
        break;
    default:
        break;
    }
    return r.anySpectrum() ? Outcome::Partial : Outcome::Failed;
}

void RepeatSeries::take(const SpectrumReading &reading, int nuclide)
{
    reading_ = reading;
    count_ = host_->acquisition().windowCount(reading, nuclide, kServiceReferenceKeV);
}

void RepeatSeries::spectrumShown()
{
    showWindowCount(station_.spectra, count_);
    host_->spectrumShown();
    emit timesChanged(timesText(reading_.realTime, reading_.liveTime));
    emit countsChanged(countsText(count_.counts, reading_.headerCounts));
}

void RepeatSeries::waitFor(std::int32_t seconds)
{
    // The end of the wait is set by `WaitT`; the countdown only shows it, once a second.
    // The longest period the timer can count is about 24 days.
    constexpr std::int32_t kLongestWait = 2147483;
    seconds = std::clamp(seconds, 0, kLongestWait);
    waitT_.setInterval(seconds * 1000);
    waitT_.setEnabled(true);
    waitFlag_ = waitT_.isRunning();
    std::int32_t c = 0;
    do {
        processEvents();
        emit countdownChanged(countdownText(std::max(0, seconds - c)));
        // One second, ended early by the timer's event or by Stop or Interrupt.
        if (waitFlag_ && state_ != SeriesState::Stopped && state_ != SeriesState::Interrupted) {
            QEventLoop loop;
            QTimer second;
            second.setSingleShot(true);
            second.setTimerType(Qt::PreciseTimer);
            connect(&second, &QTimer::timeout, &loop, &QEventLoop::quit);
            connect(&waitT_, &LongTimer::Timer, &loop, &QEventLoop::quit);
            connect(this, &RepeatSeries::stateChanged, &loop, &QEventLoop::quit);
            second.start(1000);
            loop.exec();
        } else if (seconds == 0 && c == 0) {
            // No wait at all: the countdown shows 0 for one second.
            QEventLoop loop;
            QTimer::singleShot(1000, Qt::PreciseTimer, &loop, &QEventLoop::quit);
            connect(this, &RepeatSeries::stateChanged, &loop, &QEventLoop::quit);
            loop.exec();
        }
        ++c;
    } while (waitFlag_ && state_ != SeriesState::Stopped && state_ != SeriesState::Interrupted);
    waitT_.setEnabled(false);
    waitFlag_ = false;
}

void RepeatSeries::appendJournal(int row)
{
    QFile f(journalPath());
    const QByteArray line = table_.csvLine(row).toUtf8() + "\r\n";
    // Unbuffered: what fails is known at the write itself, and nothing is left in a buffer to be
    // written after the cut below.
    const bool opened = f.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
    const qint64 before = opened ? f.size() : 0;
    bool ok = opened && f.write(line) == line.size() && f.flush();
    if (ok)
        ::fsync(f.handle());
    const QString systemText = f.errorString();
    if (opened && !ok) {
        // A full disk may have taken part of the line: cut it off again, so the lines before
        // it stay whole and the next line does not start in the middle of a broken one.
        f.unsetError();
        f.resize(before);
    }
    f.close();
    if (!ok && !journalFailed_) {
        // Reported once a series; the measurements go on and stay in the table.
        journalFailed_ = true;
        station_.dialogs->showMessage(
            QStringLiteral("Pozor"),
            QString::fromUtf8("Řádek %1 nebyl zapsán do souboru TEMP.CSV (další chyby zápisu "
                              "této série se již nehlásí); měření pokračuje a řádky zůstávají "
                              "v tabulce.").arg(row) +
                QStringLiteral("\r\n") +
                storageFailureReason(journalPath(), systemText, line.size()),
            false);
    }
}

// --- Save, Load, Clear -------------------------------------------------------------------------

void RepeatSeries::save()
{
    Dialogs &dialogs = *station_.dialogs;
    const QString folder = savedFolder();
    QDir().mkpath(folder);
    QString nuclide;
    if (selectedNuclide_ >= 0 && selectedNuclide_ < station_.nuclides.size())
        nuclide = station_.nuclides[selectedNuclide_].name;
    const QString chosen = dialogs.saveFileName(
        QString::fromUtf8("Uložení dat do souboru"), folder,
        proposedSeriesFileName(nuclide, now()), QStringLiteral("CSV Files (*.CSV *.csv)"));
    if (chosen.isEmpty())
        return;
    const QString path = withCsvExtension(chosen);
    if (QFileInfo::exists(path) &&
        dialogs.askQuestion(kCaution, overwriteQuestion(), QStringLiteral("Ano"),
                            QStringLiteral("Ne")) != 1)
        return;
    QString error;
    const QByteArray csv = table_.csv();
    TrailEntry entry;
    entry.event = TrailEvent::SeriesSaved;
    entry.recordId = QFileInfo(path).fileName();
    entry.newValues = QJsonObject{{QStringLiteral("file"), path},
                                  {QStringLiteral("bytes"), int(csv.size())}};
    if (runTrailed(station_.trail, entry, [&] { return writeFileAtomically(path, csv, &error); },
                   &error)
        != TrailedOutcome::Done)
        dialogs.messageBox(MessageIcon::Error,
                           QString::fromUtf8("Data se nepodařilo uložit do souboru ") + path +
                               QStringLiteral("\r\n") + error);
}

void RepeatSeries::load()
{
    Dialogs &dialogs = *station_.dialogs;
    const QString folder = savedFolder();
    QDir().mkpath(folder);
    const QString chosen = dialogs.openFileName(QString::fromUtf8("Načtení naměřených dat"),
                                                folder,
                                                QStringLiteral("CSV Files (*.CSV *.csv)"));
    if (chosen.isEmpty())
        return;
    QFile f(chosen);
    if (!f.open(QIODevice::ReadOnly)) {
        dialogs.messageBox(MessageIcon::Error, QString::fromUtf8("Soubor ") + chosen +
                                                   QString::fromUtf8(" nelze načíst.") +
                                                   QStringLiteral("\r\n") + f.errorString());
        return;
    }
    QStringList lines = splitLines(decodeStationText(f.readAll()));
    // A saved series has at most one row beyond the last row number.
    constexpr int kMaxLines = kMaxSeriesRows + 1;
    if (lines.size() > kMaxLines) {
        dialogs.messageBox(MessageIcon::Warning,
                           QString::fromUtf8("Soubor má více než %1 řádků; načteno prvních %1.")
                               .arg(kMaxLines),
                           kCaution);
        lines = lines.mid(0, kMaxLines);
    }
    const int n = table_.load(lines);
    currentRow_ = std::min(n, kMaxSeriesRows);
    lastRow_ = currentRow_;
}

void RepeatSeries::clearTable()
{
    if (lastRow_ > 0 &&
        station_.dialogs->askQuestion(kCaution, clearQuestion(), QStringLiteral("Ano"),
                                      QStringLiteral("Ne")) != 1)
        return;
    table_.rebuild(lastRow_);
    currentRow_ = 0;
    lastRow_ = 0;
    setState(SeriesState::Idle);
    QFile::remove(journalPath());
}

}  // namespace tessaly
