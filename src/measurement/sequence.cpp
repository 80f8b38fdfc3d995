#include "sequence.h"

#include <algorithm>

#include "core/dialogs.h"
#include "core/numbers.h"
#include "core/resultwindows.h"
#include "instrument/mcalink.h"
#include "verdict/evaluation.h"
#include "measurement/methodplan.h"
#include "store/resultstore.h"
#include "spectrum/peakwindow.h"

namespace tessaly {

namespace {

QString u(const char *s)
{
    return QString::fromUtf8(s);
}

const QString kWarning = QStringLiteral("Pozor");

// Holds the busy token and locks the toolbar for the sequence; every way out undoes both.
class BusyGuard {
public:
    BusyGuard(Station &station, const SequenceHooks &hooks, bool &running)
        : token_(station.link), hooks_(hooks), running_(running)
    {
        running_ = true;
        if (hooks_.setToolbarEnabled)
            hooks_.setToolbarEnabled(false);
    }
    ~BusyGuard()
    {
        running_ = false;
        if (hooks_.setToolbarEnabled)
            hooks_.setToolbarEnabled(true);
    }
    BusyGuard(const BusyGuard &) = delete;
    BusyGuard &operator=(const BusyGuard &) = delete;

private:
    BusyToken token_;
    const SequenceHooks &hooks_;
    bool &running_;
};

}  // namespace

MeasurementSequence::MeasurementSequence(Station &station, McaLink &link, Dialogs &dialogs,
                                         ResultWindows &resultWindows, ResultStore &results,
                                         MeasuringDisplay &display, SequenceHooks hooks)
    : station_(station),
      link_(link),
      dialogs_(dialogs),
      resultWindows_(resultWindows),
      results_(results),
      display_(display),
      hooks_(std::move(hooks)),
      acquisition_(station, link)
{
}

void MeasurementSequence::runMeasurementSequence()
{
    if (running_)
        return;  // a second Start while one runs (the panel's buttons are locked anyway)
    if (station_.ops.operatorName == QLatin1String("Neznamy")) {
        dialogs_.showMessage(kWarning, u("\nNemáte určeného UŽIVATELE !\nProces měření nelze "
                                         "odstartovat !\nMUSÍTE SE PŘIHLÁSIT !"),
                             true);
        if (hooks_.showKitPanel)
            hooks_.showKitPanel();
        return;
    }
    BusyGuard busy(station_, hooks_, running_);
    if (!display_.startEnabled())
        return;
    while (runPass() == PassEnd::Repeat) {
    }
    dialogs_.closeAcquisition();
}

MeasurementSequence::PassEnd MeasurementSequence::runPass()
{
    const MeasuringKitTexts kit = display_.kitTexts();
    const MeasurementPlan *plan = planForMethod(kit.method);
    if (!plan)
        return PassEnd::Ended;
    rates_ = PartRates{};
    raw_ = PassRawData{};
    // A pass that keeps the earlier background ("Zpět") keeps its counts too: its parts are
    // judged with the same counting rules and uncertainty as any other pass.
    raw_.background = backgroundCounts_;
    auto &link = station_.link;

    const BackgroundChoice bg = dialogs_.askBackground();
    if (bg.answer == 1) {
        const int repetitions = std::clamp(bg.repetitions, 1, 9);
        station_.settings.backgroundTime = std::clamp(bg.seconds, 1, 99);
        const AcquireOutcome outcome =
            measureBackground(repetitions, station_.settings.backgroundTime);
        if (outcome != AcquireOutcome::Completed) {
            // Stopped or failed: no background, no measurement.
            if (outcome == AcquireOutcome::Stopped) {
                dialogs_.showMessage(kWarning,
                                     u("\n\nMěření pozadí bylo ukončeno příkazem STOP !\n"
                                       "Proces měření je ukončen !"),
                                     true);
            } else {
                dialogs_.showMessage(kWarning,
                                     u("\n\nMěření pozadí se nezdařilo !\n"
                                       "Proces měření je ukončen !"),
                                     true);
            }
            return PassEnd::Ended;
        }
    }
    // A stop left over from the last acquisition of the station (no question since) also ends.
    if (link.acquisitionState() == AcquisitionState::StopRequested) {
        dialogs_.showMessage(kWarning,
                             u("\n\nMěření pozadí bylo ukončeno příkazem STOP !\n"
                               "Proces měření je ukončen !"),
                             true);
        return PassEnd::Ended;
    }

    const SampleChoice sample = dialogs_.askSampleTime(station_.settings.sampleTime);
    if (sample.answer != 1)
        return PassEnd::Ended;
    // What the dialog showed is what is counted: a stored time above 99 accepted as it stands
    // counts that time, never a silently shortened one.
    station_.settings.sampleTime = std::max(sample.seconds, 1);

    const QString title = kit.kitName + QStringLiteral(" / ") + kit.methodName;
    bool skipNext = false;
    for (const SamplePart &part : plan->parts) {
        if (skipNext) {
            skipNext = false;  // the part after a stopped lower part keeps 0
            continue;
        }
        const int answer =
            dialogs_.askQuestion(title, u("\n\n") + part.prompt + u("\na poté zmáčkni START."),
                                 QStringLiteral("START"), u("Zpět"));
        if (answer != 1) {
            if (part.backClearsAcquisitionState)
                acquisition_.forgetStop();
            return PassEnd::Ended;
        }
        const AcquireOutcome outcome = acquirePart(part.acquisitionTitle, part.numberShown,
                                                   station_.settings.sampleTime);
        float &slot = slotRef(rates_, part.slot);
        if (outcome == AcquireOutcome::Completed) {
            const double live = reading_.liveTime;
            slot = live > 0 ? float(double(count_.counts) / live - double(backgroundRate_)) : 0.0f;
            raw_.parts[std::size_t(part.slot)] = lastReading();
        } else {
            slot = 0.0f;  // no rate from stale data: the part counts as not measured
        }
        dialogs_.closeAcquisition();

        if (outcome == AcquireOutcome::FinalReadFailed) {
            // A part without its final spectrum: the pass cannot be evaluated.
            dialogs_.showMessage(kWarning,
                                 u("\n\nSpektrum vzorku se nepodařilo přečíst,\nvýsledek nelze "
                                   "vyhodnotit !\nProces měření je ukončen !"),
                                 true);
            return PassEnd::Ended;
        }
        if (outcome != AcquireOutcome::Completed) {
            switch (part.afterStop) {
            case AfterStop::EndSequence:
                return PassEnd::Ended;
            case AfterStop::SkipNext:
                skipNext = true;
                break;
            case AfterStop::NextQuestion:
                break;
            }
        }
    }
    if (link.acquisitionState() != AcquisitionState::Idle)
        return PassEnd::Ended;

    const int choice = evaluateAndStore(kit.method, rates_, backgroundRate_, kit);
    return choice == 2 ? PassEnd::Repeat : PassEnd::Ended;
}

AcquireOutcome MeasurementSequence::measureBackground(int repetitions, std::int32_t seconds)
{
    auto &sp = station_.spectra;
    backgroundSum_.fill(0);
    backgroundRate_ = 0;
    raw_.background.clear();
    double rateSum = 0;
    AcquireOutcome outcome = AcquireOutcome::Completed;
    for (int r = 1; r <= repetitions; ++r) {
        outcome = acquirePart(backgroundAcquisitionTitle(), r, seconds);
        if (outcome != AcquireOutcome::Completed)
            break;
        for (int ch = 1; ch <= kChannels; ++ch)
            backgroundSum_[std::size_t(ch)] += reading_.counts[std::size_t(ch)];
        if (reading_.liveTime > 0)
            rateSum += double(count_.counts) / reading_.liveTime;
        raw_.background.push_back(lastReading());
        display_.setBackgroundValue(reading_.liveTime > 0
                                        ? format0_00(double(count_.counts) / reading_.liveTime)
                                        : QStringLiteral("?"));
    }
    const bool complete = outcome == AcquireOutcome::Completed;
    backgroundCounts_ = complete ? raw_.background : std::vector<CountReading>{};
    if (complete) {
        // The plot shows the summed background; B is the mean of the repetition rates.
        sp.displaySpectrum = backgroundSum_;
        display_.redrawPlot();
        backgroundRate_ = float(rateSum / repetitions);
    } else {
        backgroundRate_ = 0;
    }
    display_.setBackgroundValue(format0_00(double(backgroundRate_)));
    dialogs_.closeAcquisition();
    return outcome;
}

AcquireOutcome MeasurementSequence::acquirePart(const QString &title, int numberShown,
                                                std::int32_t seconds)
{
    display_.setPanelButtonsEnabled(false);
    struct Reenable {
        MeasuringDisplay &d;
        ~Reenable() { d.setPanelButtonsEnabled(true); }
    } reenable{display_};
    if (hooks_.takeHighVoltage)
        hooks_.takeHighVoltage();

    reading_ = SpectrumReading{};
    count_ = WindowCount{};
    Acquisition::Hooks hooks;
    hooks.counting = [&](const SpectrumReading &r) {
        showReading(windowCountOf(r), false);
        showAcquisitionWindow(title, numberShown);
    };
    // A part that did not finish leaves StopRequested: the pass then ends without a verdict.
    reading_ = acquisition_.measure(seconds, hooks, Acquisition::Unfinished::StopRequested);

    switch (reading_.status) {
    case AcquireOutcome::StartFailed:   // the state stays Counting: as after a STOP
    case AcquireOutcome::StartRefused:  // the link has shown the MCA's refusal
        break;
    case AcquireOutcome::LinkLost:
        dialogs_.closeAcquisition();
        dialogs_.showMessage(kWarning, u("\n\nChyba komunikace s MCA !"), true);
        break;
    case AcquireOutcome::Stopped:
        if (reading_.stopConfirmed && hooks_.acquisitionStopped)
            hooks_.acquisitionStopped();
        dialogs_.closeAcquisition();
        dialogs_.showMessage(kWarning, u("\n\nMěření bylo zastaveno příkazem STOP !"), true);
        break;
    case AcquireOutcome::FinalReadFailed:
        dialogs_.messageBox(MessageIcon::Error, u("Chyba při čtení spektra !"));
        break;
    case AcquireOutcome::Completed:
        // The count the part's rate is made of: taken from the final reading itself, whatever
        // the panel has shown meanwhile.
        count_ = windowCountOf(reading_);
        showReading(count_, true);
        break;
    }
    return reading_.status;
}

WindowCount MeasurementSequence::windowCountOf(const SpectrumReading &reading)
{
    // The purity test counts the window of its kit's nuclide, named where the kit was chosen.
    return acquisition_.windowCount(reading, station_.spectra.windowNuclide,
                                    kMeasuringReferenceKeV);
}

void MeasurementSequence::showReading(const WindowCount &count, bool final)
{
    showWindowCount(station_.spectra, count);
    display_.redrawPlot();
    showPanelTimes(final);
}

CountReading MeasurementSequence::lastReading()
{
    // The window the counts were taken in goes with them.
    raw_.windowLow = count_.low;
    raw_.windowHigh = count_.high;
    if (count_.nuclide >= 0 && count_.nuclide < station_.nuclides.size()) {
        const Nuclide &n = station_.nuclides[count_.nuclide];
        raw_.nuclide = n.name;
        raw_.energyLow = n.windowLowKeV;
        raw_.energyHigh = n.windowHighKeV;
    }
    CountReading r;
    r.windowCounts = count_.counts;
    r.liveTime = reading_.liveTime;
    r.realTime = reading_.realTime;
    r.spectrum = reading_.counts;
    return r;
}

void MeasurementSequence::showPanelTimes(bool final)
{
    const auto &sp = station_.spectra;
    if (final)
        display_.setTimeLine(u("Čas : ") + formatGeneral(float(sp.realTime)) +
                             QStringLiteral(" / ") + formatGeneral(float(sp.liveTime)));
    else
        display_.setTimeLine(u("Čas : ") + format0(sp.realTime) + QStringLiteral(" / ") +
                             format0_00(sp.liveTime));
    display_.setCountLine(QStringLiteral("N[Imp] = ") + QString::number(sp.windowCounts) +
                          QStringLiteral(" / ") + QString::number(sp.headerCounts));
}

void MeasurementSequence::showAcquisitionWindow(const QString &title, int numberShown)
{
    const auto &sp = station_.spectra;
    const QString text = u("\nProbíhá měření.\n\nČíslo měření : ") + QString::number(numberShown) +
                         u("\nČas (Real) = ") + formatGeneral(float(sp.realTime)) +
                         u("\nČas (Livel) = ") + formatGeneral(float(sp.liveTime));
    dialogs_.showAcquisition(title, text, [this] {
        acquisition_.requestStop();
    });
}

int MeasurementSequence::evaluateAndStore(int method, const PartRates &rates, float background,
                                          const MeasuringKitTexts &kit)
{
    const float cistota = parseDecimal(kit.cistota);
    const float necistota = parseDecimal(kit.necistota);
    // Judged once: the window shows the verdict as it is released and stored.
    const ReleasedVerdict verdict =
        releasedVerdict(judgePass(method, rates, &raw_, background, cistota, necistota));
    const ResultView view = composeResultView(evaluationOf(method, verdict), rates,
                                              EvaluationMode::Live, kit.kitName, kit.methodName);

    // The row is stored before the verdict is shown: the operator may act on the verdict at
    // once, so a station that dies while the window is open must not lose it.
    ResultRecord row;
    row.datumMereni = QDateTime::currentDateTime();
    row.uzivatelM = station_.ops.operatorName;
    row.nazevKitu = kit.kitName;
    row.metoda = method;
    row.nuklid = kit.nuclideName;
    row.cistota = cistota;
    row.necistota = necistota;
    row.par1 = parseDecimal(kit.par1);
    row.par2 = parseDecimal(kit.par2);
    row.spod1 = rates.Spod_1;
    row.spod2 = rates.Spod_2;
    row.spod3 = rates.Spod_3;
    row.horn1 = rates.Horn_1;
    row.horn2 = rates.Horn_2;
    row.horn3 = rates.Horn_3;
    row.pozadi = background;

    StoredRawData stored;
    stored.raw = raw_;
    stored.expandedU = verdict.expandedU;
    stored.verdict = verdict;
    // One name for this result through every "Znovu" and the queue: stored once.
    stored.token = QUuid::createUuid().toString(QUuid::WithoutBraces);

    // The result is never dropped silently: a file held by another program is tried again for
    // a few seconds with the window alive; while the database still refuses the row the
    // operator sees the reason and may try again.
    for (;;) {
        if (results_.appendWhenFree(row, &stored)) {
            station_.currentResult = row;
            break;
        }
        // A database server out of reach: "Zrušit" keeps the result in the station's local
        // queue, sent to the server when it is back.
        const bool queueable = results_.onServer() && results_.serverUnreachable();
        const int again = dialogs_.askQuestion(
            u("Chyba databáze"),
            u("Výsledek měření se nepodařilo uložit:\n") + results_.errorText() +
                (queueable ? u("\n\nPři volbě Zrušit se výsledek uloží do místní fronty "
                               "a odešle se na server, až bude opět dostupný.")
                           : QString()) +
                u("\n\nZkusit uložit znovu ?"),
            u("Znovu"), u("Zrušit"));
        if (again != 1) {
            if (queueable && results_.queueResult(row, &stored)) {
                station_.currentResult = row;
                dialogs_.showMessage(kWarning,
                                     u("\n\nVýsledek měření byl uložen do místní fronty a bude "
                                       "odeslán na databázový server, až bude opět dostupný."),
                                     true);
                break;
            }
            dialogs_.showMessage(kWarning,
                                 u("\n\nVýsledek měření NEBYL uložen do databáze !"),
                                 true);
            break;
        }
    }
    return resultWindows_.showResultWindow(view) == 2 ? 2 : 1;
}

}  // namespace tessaly
