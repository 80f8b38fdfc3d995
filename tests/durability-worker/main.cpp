// durability-worker: the whole station in one process on the offscreen platform, doing an
// operator's work in an endless loop against the MCA simulator, so that a test can kill it with
// SIGKILL at any moment and then check the station's files against the journal (journal.h).
//
//   durability-worker --data-dir DIR --journal FILE --seed N [--cycles N] [--favour WHAT]
//
// Each cycle is one of: a purity test (sometimes with "Opakovat měření"), a kit edit (add,
// change, delete or exchange), an MCA.CFG save, a repeated-measurement series of 1 to 3 rows.
// --favour result|kit|cfg|series makes that one three times in four, so that a test aiming its
// kill at one kind of write does not wait long for it.
//
// The station is the real one: StationProgram with its start-up (databases opened and upgraded,
// MCA.CFG and OPAK.CFG read, the MCA addressed and reset), the kit panel's "Start" and the
// measuring panel's "Start" through the main window's dispatcher, the real result window
// answered by a click, the real kit catalogue code, the real MCA.CFG writer and the real
// repeated-measurement series with its TEMP.CSV journal. Only the operator's answers to the
// dialogs are scripted.
//
// Exit codes (the worker normally runs until it is killed): 0 after --cycles cycles, 2 bad
// arguments, 3 the station reported something at start (a damaged file), 4 the station did not
// behave as the operator would expect, 5 a store reported a failure.

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <random>

#include "durability-worker/journal.h"
#include "instrument/settingsfile.h"
#include "measurement/resultwindow.h"
#include "kits/kitpanel.h"
#include "store/kitcatalogue.h"
#include "repeat/linkrepeathost.h"
#include "repeat/repeatseries.h"
#include "shell/application.h"
#include "shell/mainwindow.h"
#include "support/scripteddialogs.h"

namespace tessaly::durability {
namespace {

QString u(const char *s)
{
    return QString::fromUtf8(s);
}

// Appends lines with write and fsync: a line is on disk before the worker goes on.
class Journal {
public:
    explicit Journal(const QString &path)
    {
        fd_ = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC,
                     0644);
    }
    ~Journal()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool isOpen() const { return fd_ >= 0; }

    void line(const QString &keyword, const QStringList &fields = {})
    {
        QStringList all{keyword};
        all += fields;
        const QByteArray bytes = all.join(u'\t').toUtf8() + '\n';
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd_, bytes.constData() + done, size_t(bytes.size() - done));
            if (n <= 0) {
                std::perror("durability-worker: journal");
                std::_Exit(5);
            }
            done += n;
        }
        ::fsync(fd_);
    }

private:
    int fd_ = -1;
};

// The scripted operator, with two moments the worker wants to know about.
class WorkerDialogs : public test::ScriptedDialogs {
public:
    std::function<void()> beforeBackground;   // the background question of a pass
    std::function<void()> acquisitionClosed;  // an acquisition window has closed

    BackgroundChoice askBackground() override
    {
        if (beforeBackground)
            beforeBackground();
        return ScriptedDialogs::askBackground();
    }
    void closeAcquisition() override
    {
        ScriptedDialogs::closeAcquisition();
        if (acquisitionClosed)
            acquisitionClosed();
    }
};

class Worker {
public:
    Worker(const QString &folder, Journal &journal, quint32 seed, QString favour)
        : journal_(journal), rng_(seed), favour_(std::move(favour)),
          program_(folder, &dialogs_, &platform_)
    {
        // The one thing the operator is asked in the worker's work: START at each part of a
        // purity test. Anything else shown is damage (checked after every cycle).
        dialogs_.expect(QStringLiteral("question"), u("zmáčkni START"));
    }

    int run(int cycles)
    {
        if (!program_.start()) {
            damage(QStringLiteral("start-up failed"));
            return 3;
        }
        // A station whose files are sound starts without a word.
        if (!dialogs_.shown.isEmpty()) {
            damage(QStringLiteral("start-up"));
            return 3;
        }
        Station &st = program_.station();
        if (!st.link.mcaConnected()) {
            damage(QStringLiteral("the MCA is not connected"));
            return 4;
        }
        st.ops.currentOperator = 1;
        st.ops.operatorName = u("Jana Nováková");
        if (st.currentResult)
            lastResultId_ = st.currentResult->id;

        if (!kits_.open(st.kitDatabasePath)) {
            damage(kits_.errorText());
            return 3;
        }
        // Kit edits go through the station's audit trail as the kit editor's do.
        kits_.setTrail(st.trail);
        series_ = std::make_unique<RepeatSeries>(st);
        host_ = std::make_unique<LinkRepeatHost>(st, program_.link(),
                                                 &program_.mainWindow().buttons());
        series_->setHost(host_.get());
        series_->readSettings();
        series_->windowLoaded();
        if (!dialogs_.shown.isEmpty()) {
            damage(QStringLiteral("OPAK.CFG"));
            return 3;
        }
        QObject::connect(series_.get(), &RepeatSeries::rowFinished, [this](int row) {
            journal_.line(QStringLiteral("row"), {encodeText(series_->table().csvLine(row))});
            if (++seriesRows_ >= seriesTarget_)
                series_->stop();
        });

        dialogs_.beforeBackground = [this] { journalNewResult(); };
        dialogs_.acquisitionClosed = [this] { journal_.line(QStringLiteral("mark"), {"acquisition"}); };
        QTimer clicker;
        clicker.setInterval(5);
        QObject::connect(&clicker, &QTimer::timeout, [this] { answerResultWindow(); });
        clicker.start();
        clock_.start();

        journal_.line(QStringLiteral("start"), {QString::number(QCoreApplication::applicationPid())});
        for (int cycle = 0; cycles == 0 || cycle < cycles; ++cycle) {
            int pick = int(rng_() % 10);
            if (!favour_.isEmpty() && between(0, 3) != 0) {
                static const QStringList kinds = {"result", "kit", "cfg", "series"};
                static const int picks[] = {0, 4, 6, 8};
                pick = picks[std::max(0, int(kinds.indexOf(favour_)))];
            }
            int code = 0;
            if (pick < 4)
                code = purityTest();
            else if (pick < 6)
                code = kitEdit();
            else if (pick < 8)
                code = settingsSave();
            else
                code = seriesRun();
            if (code != 0)
                return code;
            if (!dialogs_.unexpected.isEmpty()) {
                damage(QStringLiteral("shown: ") + dialogs_.unexpected.join(QStringLiteral(" | ")));
                return 4;
            }
            // What the scripted operator saw is of no further interest.
            dialogs_.shown.clear();
        }
        return 0;
    }

private:
    void damage(const QString &what)
    {
        QStringList texts = dialogs_.texts();
        texts.prepend(what);
        journal_.line(QStringLiteral("damage"), {encodeText(texts.join(QStringLiteral(" | ")))});
        std::fprintf(stderr, "durability-worker: %s\n", qPrintable(texts.join(QStringLiteral(" | "))));
    }

    int between(int lo, int hi) { return lo + int(rng_() % quint32(hi - lo + 1)); }
    float randomLimit() { return float(between(0, 100000)) / 1000.f + float(between(0, 7)) / 3.f; }

    // --- The purity test -------------------------------------------------------------------
    int purityTest()
    {
        MainWindow &main = program_.mainWindow();
        auto *kitPanel = qobject_cast<KitPanel *>(main.panel(PanelId::Hlavni));
        kitPanel->fillKitList();
        kitPanel->focusKitTable();
        kitPanel->chooseCurrentRow();
        if (kitPanel->currentKit().id != 1) {
            damage(QStringLiteral("kit 1 is not the first kit of the list"));
            return 4;
        }
        main.dispatch(3);  // the kit list's "Start"
        if (!main.isPanelShown(PanelId::Mer_P)) {
            damage(QStringLiteral("the measuring panel did not open"));
            return 4;
        }
        // Now and then "Opakovat měření": a second pass, a second row.
        const int passes = between(0, 3) == 0 ? 2 : 1;
        answers_.clear();
        for (int p = 0; p < passes; ++p) {
            dialogs_.backgroundAnswers.push_back({1, between(1, 2), 10});
            dialogs_.sampleAnswers.push_back({1, 10});
            answers_.push_back(p + 1 < passes ? 2 : 1);
        }
        main.dispatch(9);  // the measuring panel's "Start"
        journalNewResult();
        dialogs_.backgroundAnswers.clear();
        dialogs_.sampleAnswers.clear();
        if (!answers_.empty()) {
            damage(QStringLiteral("a result window was not shown"));
            return 4;
        }
        main.dispatch(8);  // "Zavřít"
        return 0;
    }

    // The operator reads the verdict for a moment, then presses "Ok" or "Opakovat měření".
    void answerResultWindow()
    {
        if (window_ && !window_->isVisible())
            window_ = nullptr;
        if (!window_) {
            for (QWidget *top : QApplication::topLevelWidgets())
                if (auto *w = qobject_cast<ResultWindow *>(top); w && w->isVisible() && w != answered_) {
                    window_ = w;
                    break;
                }
            if (!window_)
                return;
            auto text = [this](const char *name) {
                auto *l = window_->findChild<QLabel *>(QString::fromLatin1(name));
                return l ? l->text() : QString();
            };
            journal_.line(QStringLiteral("shown"), {encodeText(text("value_part1")),
                                                    encodeText(text("value_part2")),
                                                    encodeText(text("verdict"))});
            answerAt_ = clock_.elapsed() + between(20, 400);
            return;
        }
        if (clock_.elapsed() < answerAt_)
            return;
        const int answer = answers_.empty() ? 1 : answers_.front();
        if (!answers_.empty())
            answers_.pop_front();
        answered_ = window_;
        QPointer<ResultWindow> w = window_;
        window_ = nullptr;
        w->findChild<QPushButton *>(answer == 2 ? QStringLiteral("tla2") : QStringLiteral("tla1"))
            ->click();
    }

    void journalNewResult()
    {
        const auto &r = program_.station().currentResult;
        if (!r || r->id == lastResultId_)
            return;
        lastResultId_ = r->id;
        journal_.line(QStringLiteral("result"), resultFields(*r));
    }

    // --- Kit catalogue ---------------------------------------------------------------------
    KitRecord randomKit(int id)
    {
        static const char *const names[] = {
            "Pertechnetát", "MAA 'Šťastná' kolona", "DTPA 100% čistý", "Sestamibi_2",
            "Kit \"ř\" \\ ; --", "HMPAO ŽLUŤOUČKÝ KŮŇ", "Mebrofenin", "Ó"};
        KitRecord k;
        k.id = id;
        k.nazevKitu = u(names[between(0, int(std::size(names)) - 1)]) + QStringLiteral(" ") +
                      QString::number(between(1, 9999));
        k.metoda = between(0, 13);
        k.nuklid = std::uint8_t(between(0, 1));
        k.cistota = randomLimit();
        k.necistota = randomLimit();
        k.par1 = randomLimit();
        k.par2 = randomLimit();
        return k;
    }

    int kitEdit()
    {
        if (!kits_.refresh()) {
            damage(kits_.errorText());
            return 5;
        }
        // Kit 1 is the one measured; the others are edited freely.
        QVector<int> editable;
        for (const KitRecord &k : kits_.rows())
            if (k.id != 1)
                editable << k.id;
        enum { Add, Change, Delete, Exchange } op;
        if (editable.size() < 3)
            op = Add;
        else if (editable.size() > 10)
            op = Delete;
        else
            op = decltype(op)(between(0, 3));
        const auto pickId = [&] { return editable[between(0, int(editable.size()) - 1)]; };
        bool ok = false;
        switch (op) {
        case Add: {
            const KitRecord k = randomKit(kits_.nextId());
            journal_.line(QStringLiteral("kit-intent"), QStringList{"add"} + kitFields(k));
            ok = kits_.insert(k);
            break;
        }
        case Change: {
            const int id = pickId();
            const KitRecord k = randomKit(id);
            journal_.line(QStringLiteral("kit-intent"), QStringList{"change"} + kitFields(k));
            ok = kits_.update(id, k);
            break;
        }
        case Delete: {
            const int id = pickId();
            journal_.line(QStringLiteral("kit-intent"), {"delete", QString::number(id)});
            ok = kits_.remove(id);
            break;
        }
        case Exchange: {
            const int a = pickId();
            int b = pickId();
            while (b == a)
                b = pickId();
            journal_.line(QStringLiteral("kit-intent"),
                          {"exchange", QString::number(a), QString::number(b)});
            ok = kits_.exchange(a, b);
            break;
        }
        }
        if (!ok) {
            damage(QStringLiteral("kit edit failed: ") + kits_.errorText());
            return 5;
        }
        journal_.line(QStringLiteral("kit-done"));
        return 0;
    }

    // --- MCA.CFG -----------------------------------------------------------------------------
    int settingsSave()
    {
        Station &st = program_.station();
        // Values that only live in the file, so the MCA is not disturbed.
        st.settings.uld = std::int16_t(between(900, 1023));
        st.settings.minCurrent = float(between(0, 2000)) / 8.f;
        const QByteArray bytes = formatInstrumentSettings(st.settings);
        journal_.line(QStringLiteral("cfg-intent"), {QString::fromLatin1(bytes.toHex())});
        QString why;
        if (!saveInstrumentSettings(st, &why)) {
            damage(QStringLiteral("MCA.CFG not saved: ") + why);
            return 5;
        }
        journal_.line(QStringLiteral("cfg-done"));
        return 0;
    }

    // --- Repeated measurement ----------------------------------------------------------------
    int seriesRun()
    {
        seriesRows_ = 0;
        seriesTarget_ = between(1, 3);
        SeriesFields f;
        f.measureTime = QStringLiteral("10");
        f.hours = QStringLiteral("0");
        f.minutes = QStringLiteral("0");
        f.seconds = QStringLiteral("0");
        f.stopRate = QStringLiteral("0");
        f.nuclide = 0;
        journal_.line(QStringLiteral("mark"), {"series"});
        if (!series_->start(f)) {
            damage(QStringLiteral("the series did not start (state %1, loop %2)")
                       .arg(int(series_->state()))
                       .arg(series_->loopRunning()));
            return 4;
        }
        if (seriesRows_ < seriesTarget_) {
            damage(QStringLiteral("the series ended early"));
            return 4;
        }
        return 0;
    }

    Journal &journal_;
    std::mt19937 rng_;
    QString favour_;
    WorkerDialogs dialogs_;
    test::RecordingPlatform platform_;
    StationProgram program_;
    KitCatalogue kits_;
    std::unique_ptr<RepeatSeries> series_;
    std::unique_ptr<LinkRepeatHost> host_;
    int seriesRows_ = 0;
    int seriesTarget_ = 0;
    int lastResultId_ = 0;

    QElapsedTimer clock_;
    QPointer<ResultWindow> window_;
    QPointer<ResultWindow> answered_;
    qint64 answerAt_ = 0;
    std::deque<int> answers_;
};

}  // namespace
}  // namespace tessaly::durability

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QString folder, journalPath;
    quint32 seed = 1;
    int cycles = 0;
    QString favour;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--data-dir"))
            folder = args[i + 1];
        else if (args[i] == QLatin1String("--journal"))
            journalPath = args[i + 1];
        else if (args[i] == QLatin1String("--seed"))
            seed = args[i + 1].toUInt();
        else if (args[i] == QLatin1String("--cycles"))
            cycles = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--favour"))
            favour = args[i + 1];
    }
    if (folder.isEmpty() || journalPath.isEmpty()) {
        std::fprintf(stderr, "usage: durability-worker --data-dir DIR --journal FILE "
                             "[--seed N] [--cycles N]\n");
        return 2;
    }
    tessaly::durability::Journal journal(journalPath);
    if (!journal.isOpen()) {
        std::perror("durability-worker: journal");
        return 2;
    }
    tessaly::durability::Worker worker(folder, journal, seed, favour);
    const int code = worker.run(cycles);
    // After a fault the station may be deep in one of its loops: end without unwinding it.
    if (code != 0) {
        std::fflush(stderr);
        std::_Exit(code);
    }
    return 0;
}
