// mca-sim: a simulated MCA on a pseudo-terminal, for the station's tests, its demo and
// development. mca-sim --help explains its options.

#include <algorithm>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QSocketNotifier>
#include <QStringList>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "detector.h"
#include "helptext.h"
#include "simapp.h"

using namespace mcasim;

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(signalPipe[1], &c, 1);
}

int usage(const QString &why)
{
    std::fprintf(stderr, "mca-sim: %s\n(mca-sim --help explains the options)\n", qPrintable(why));
    return 2;
}

void listNuclides()
{
    const DetectorModel model(DetectorSettings{});
    std::printf("%-8s %-28s %s\n", "nuclide", "window keV (channels at 512)", "lines keV (photons per decay)");
    for (const Nuclide &n : nuclideTable()) {
        const auto [lo, hi] = DetectorModel::stationWindow(n, 512);
        QString lines;
        for (const GammaLine &l : n.lines)
            lines += QStringLiteral("%1 (%2)  ").arg(l.keV).arg(l.intensity);
        // QString's number formatting writes "." whatever the locale (printf would write the
        // decimal comma on a Czech PC).
        const QString row = QStringLiteral("%1 %2 - %3 (%4 - %5)   %6\n")
                                .arg(n.name, -8)
                                .arg(double(n.windowLowKeV), 6, 'f', 1)
                                .arg(double(n.windowHighKeV), 6, 'f', 1)
                                .arg(lo, 4)
                                .arg(hi, 4)
                                .arg(lines.trimmed());
        std::fputs(qPrintable(row), stdout);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    args.removeFirst();

    AppOptions o;
    QString scriptText, scriptFile;
    bool scriptGiven = false, loop = false, seedGiven = false;
    auto value = [&](int &i, const QString &name, QString &out) {
        if (i + 1 >= args.size())
            return false;
        out = args[++i];
        Q_UNUSED(name);
        return true;
    };
    auto number = [](const QString &text, double lo, double hi, double &out) {
        bool ok = false;
        out = text.toDouble(&ok);
        return ok && out >= lo && out <= hi;
    };
    for (int i = 0; i < args.size(); ++i) {
        QString a = args[i];
        QString v;
        // --name=value is the same as --name value
        const int eq = a.startsWith(QLatin1String("--")) ? a.indexOf(QLatin1Char('=')) : -1;
        if (eq > 0) {
            args.insert(i + 1, a.mid(eq + 1));
            a = a.left(eq);
        }
        double d = 0;
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            std::fputs(kHelpText, stdout);
            return 0;
        } else if (a == QLatin1String("--nuclides")) {
            listNuclides();
            return 0;
        } else if (a == QLatin1String("--write-nuklidy")) {
            if (!value(i, a, v))
                return usage(QStringLiteral("--write-nuklidy needs a file name"));
            QFile f(v);
            if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(nuklidyDatText()) < 0)
                return usage(QStringLiteral("cannot write %1").arg(v));
            return 0;
        } else if (a == QLatin1String("--link")) {
            if (!value(i, a, v) || v.isEmpty() || v.contains(QLatin1Char('/')))
                return usage(QStringLiteral("--link needs a plain name such as COM1"));
            o.linkName = v;
        } else if (a == QLatin1String("--address")) {
            if (!value(i, a, v) || v.size() != 2 || v.contains(QLatin1Char('#')) || v.contains(QLatin1Char('\r')))
                return usage(QStringLiteral("--address needs two characters, e.g. 01"));
            o.mca.address = v.toLatin1();
        } else if (a == QLatin1String("--serial")) {
            // One printable word (what an MCA's serial number is); empty: the MCA gives none.
            if (!value(i, a, v) || v.size() > 32
                || std::any_of(v.begin(), v.end(), [](QChar c) { return c.unicode() < 0x21 || c.unicode() > 0x7e || c == u';'; }))
                return usage(QStringLiteral("--serial needs one word of at most 32 printable characters (or \"\")"));
            o.mca.serial = v.toLatin1();
        } else if (a == QLatin1String("--baud")) {
            if (!value(i, a, v) || !number(v, 50, 10000000, d))
                return usage(QStringLiteral("--baud needs a rate in bit/s"));
            o.baud = int(d);
        } else if (a == QLatin1String("--fill-counts")) {
            if (!value(i, a, v) || !number(v, -2147483648.0, 2147483647.0, d) || d != std::floor(d))
                return usage(QStringLiteral("--fill-counts needs a whole count (32-bit)"));
            o.mca.fillCounts = qint32(d);
        } else if (a == QLatin1String("--log")) {
            if (!value(i, a, v))
                return usage(QStringLiteral("--log needs a file name"));
            o.logPath = v;
        } else if (a == QLatin1String("--control")) {
            if (!value(i, a, v))
                return usage(QStringLiteral("--control needs a path"));
            o.controlPath = v;
        } else if (a == QLatin1String("--peak-channel")) {
            if (!value(i, a, v) || !number(v, 2, 1024, d))
                return usage(QStringLiteral("--peak-channel needs a channel 2 to 1024"));
            o.mca.peakChannel = d;
        } else if (a == QLatin1String("--natural")) {
            if (!value(i, a, v) || !number(v, 0, 1e6, d))
                return usage(QStringLiteral("--natural needs counts per second"));
            o.mca.naturalRate = d;
        } else if (a == QLatin1String("--dead-time")) {
            if (!value(i, a, v) || !number(v, 0, 1000, d))
                return usage(QStringLiteral("--dead-time needs microseconds"));
            o.mca.deadTimeUs = d;
        } else if (a == QLatin1String("--cal-rate")) {
            if (!value(i, a, v) || !number(v, 0, 1e7, d))
                return usage(QStringLiteral("--cal-rate needs counts per second"));
            o.mca.calibrationRate = d;
        } else if (a == QLatin1String("--speed")) {
            if (!value(i, a, v) || !number(v, 0.001, 1e6, d))
                return usage(QStringLiteral("--speed needs a positive factor"));
            o.mca.speed = d;
        } else if (a == QLatin1String("--seed")) {
            bool ok = false;
            if (!value(i, a, v) || (o.mca.seed = v.toULongLong(&ok), !ok))
                return usage(QStringLiteral("--seed needs a whole number"));
            seedGiven = true;
        } else if (a == QLatin1String("--script")) {
            if (!value(i, a, scriptText))
                return usage(QStringLiteral("--script needs a text"));
            scriptGiven = true;
        } else if (a == QLatin1String("--script-file")) {
            if (!value(i, a, scriptFile))
                return usage(QStringLiteral("--script-file needs a file name"));
            QFile f(scriptFile);
            if (!f.open(QIODevice::ReadOnly))
                return usage(QStringLiteral("cannot read %1").arg(scriptFile));
            scriptText = QString::fromUtf8(f.read(1 << 20));
            scriptGiven = true;
        } else if (a == QLatin1String("--loop")) {
            loop = true;
        } else if (a == QLatin1String("--fault")) {
            Fault f;
            FaultState s;
            QString why;
            if (!value(i, a, v))
                return usage(QStringLiteral("--fault needs a name"));
            if (!parseFault(v, f, s, &why))
                return usage(why);
            o.faults.emplace_back(f, s);
        } else if (a.startsWith(QLatin1Char('-'))) {
            return usage(QStringLiteral("unknown option %1").arg(a));
        } else if (o.folder.isEmpty()) {
            o.folder = a;
        } else {
            return usage(QStringLiteral("only one program folder, please (%1)").arg(a));
        }
    }
    if (o.folder.isEmpty())
        return usage(QStringLiteral("name the program folder where COM1 is to be linked"));
    if (!scriptGiven) {
        scriptText = demoScript();
        loop = true;
    }
    QString why;
    if (!parseScript(scriptText, o.mca.script, &why))
        return usage(QStringLiteral("script: %1").arg(why));
    o.mca.loopScript = loop;
    if (!seedGiven)
        o.mca.seed = quint64(QDateTime::currentMSecsSinceEpoch());

    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return usage(QStringLiteral("cannot create a pipe"));
    struct sigaction sa{};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    SimApp sim(o);
    if (!sim.start(&why)) {
        sim.stop();
        std::fprintf(stderr, "mca-sim: %s\n", qPrintable(why));
        return 1;
    }
    QSocketNotifier signalNotifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [&] {
        char buf[16];
        while (::read(signalPipe[0], buf, sizeof buf) > 0) {
        }
        sim.stop();
        app.quit();
    });
    const int rc = app.exec();
    sim.stop();
    return rc;
}
