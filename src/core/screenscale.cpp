/*
 * Chooses the window system's scale factor before the real application object is built.
 * prepareStationScale tries, in order, a positive QT_SCALE_FACTOR already in the environment, the
 * fixed offscreen and minimal platforms, the per-display line of the cache file (only when asked),
 * and last a throwaway QGuiApplication that measures the primary screen. The chosen factor goes
 * back into QT_SCALE_FACTOR, left unset when it is 1. A function-local string records where the
 * factor came from for stationScaleSetUp. Once the real application runs, stationScaleAskedNow
 * measures again and rewrites the cache line when the screen asks for a different factor.
 */
#include "screenscale.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSaveFile>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <optional>

namespace tessaly {

double stationScaleFactor(const QSize &available, bool assistiveTechnology)
{
    if (assistiveTechnology || available.isEmpty())
        return 1.0;
    // The smaller ratio keeps proportions: a 1920 x 1080 area gives min(2.4, 1.8) = 1.8, so the
    // 800 x 600 layout becomes 1440 x 1080.
    const double factor = std::min(available.width() / 800.0, available.height() / 600.0);
    // Within a percent of the layout's own size nothing is scaled (a screen with a task bar).
    if (!(factor > 0) || std::abs(factor - 1.0) < 0.01)
        return 1.0;
    return factor;
}

bool assistiveTechnologyListens()
{
    // Forcing accessibility on counts as listening without asking the bus.
    if (qEnvironmentVariableIsSet("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"))
        return true;
    // Without a session bus address there is no accessibility bus to ask, so nothing waits on a
    // connection.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return false;
    // The same question the toolkit's bridge asks: is the accessibility bus there, and is it on?
    const QString service = QStringLiteral("org.a11y.Bus");
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()
        || !bus.interface()->isServiceRegistered(service).value())
        return false;
    // Either property being true is enough. Each Get blocks for up to 2000 ms, so a bus that never
    // answers costs about 4 s.
    for (const char *property : {"IsEnabled", "ScreenReaderEnabled"}) {
        QDBusMessage get = QDBusMessage::createMethodCall(
            service, QStringLiteral("/org/a11y/bus"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        get << QStringLiteral("org.a11y.Status") << QString::fromLatin1(property);
        const QDBusMessage reply = bus.call(get, QDBus::Block, 2000);
        // The property arrives wrapped in a D-Bus variant. An error reply, or one with no
        // arguments, counts as not listening.
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
            && qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant().toBool())
            return true;
    }
    return false;
}

namespace {

QString &scaleOutcome()
{
    // Holds this text until prepareStationScale replaces it, so a run that never calls it logs the
    // unscaled size.
    static QString text = QStringLiteral("1 (the station's own 800 x 600)");
    return text;
}

// The window system and display the factor belongs to.
QString displayKey()
{
    // Spaces are removed from both parts, so the key is two space-free words and a cache line
    // reads "<platform> <display> <factor>", e.g. "xcb :0 1.8".
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    QByteArray display = qgetenv("WAYLAND_DISPLAY");
    if (display.isEmpty())
        display = qgetenv("DISPLAY");
    return QString::fromLocal8Bit(platform.isEmpty() ? QByteArray("default") : platform).simplified().remove(u' ')
           + u' ' + QString::fromLocal8Bit(display.isEmpty() ? QByteArray("-") : display).simplified().remove(u' ');
}

QString numberText(double factor)
{
    // Six significant digits: 1.8 becomes "1.8" and 2.40000001 becomes "2.4".
    return QString::number(factor, 'g', 6);  // a decimal point whatever the locale
}

std::optional<double> rememberedScale()
{
    QFile f(rememberedScaleFile());
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString key = displayKey();
    for (const QByteArray &line : f.readAll().split('\n')) {
        const QString text = QString::fromUtf8(line).trimmed();
        // The trailing space is part of the prefix, so the key "xcb :0" does not match a line for
        // display ":0.1".
        if (!text.startsWith(key + u' '))
            continue;
        bool ok = false;
        const double factor = text.mid(key.size() + 1).toDouble(&ok);  // C locale
        // The first line for this display whose factor parses and lies strictly between 0.1 and 20
        // wins. Out-of-range or unreadable lines are skipped.
        if (ok && factor > 0.1 && factor < 20)
            return factor;
    }
    return std::nullopt;
}

void rememberScale(double factor)
{
    const QString path = rememberedScaleFile();
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QString key = displayKey();
    QByteArray kept;
    QFile old(path);
    // Keeps every other display's line and drops blank lines and this display's old line, so each
    // display ends up with one line.
    if (old.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : old.readAll().split('\n'))
            if (!line.trimmed().isEmpty() && !QString::fromUtf8(line).startsWith(key + u' '))
                kept += line.trimmed() + '\n';
        old.close();
    }
    // QSaveFile writes aside and replaces the file only on commit, so an interrupted write leaves
    // the previous file whole.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return;  // not kept: the next start looks at the screen again
    f.write(kept + (key + u' ' + numberText(factor)).toUtf8() + '\n');
    f.commit();
}

}  // namespace

QString rememberedScaleFile()
{
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (cache.isEmpty())
        cache = QDir::homePath() + QStringLiteral("/.cache");
    return cache + QStringLiteral("/tessaly/screen-scale");
}

StationScale prepareStationScale(int &argc, char **argv, bool remembered)
{
    bool ok = false;
    const double given = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(&ok);
    if (ok && given > 0) {
        // Set by this program itself when it started again on a changed screen.
        const bool changed = qEnvironmentVariableIsSet("TESSALY_SCREEN_CHANGED");
        // The marker is read once and removed, so it does not pass on to programs started from
        // here.
        qunsetenv("TESSALY_SCREEN_CHANGED");
        scaleOutcome() = numberText(given) + (changed ? QStringLiteral(" (started again: the screen changed since the last start)")
                                                      : QStringLiteral(" (QT_SCALE_FACTOR)"));
        return {given, StationScale::Source::Environment};
    }
    // The offscreen and minimal platforms without a screen of their own (configfile) have a
    // fixed 800 x 800 screen, on which the layout fits unscaled: no need to look.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform == "offscreen" || platform == "minimal")
        return {1.0, StationScale::Source::Fixed};
    if (remembered) {
        if (const std::optional<double> last = rememberedScale()) {
            // A remembered 1 leaves QT_SCALE_FACTOR unset, the same as a looked-up 1.
            if (*last != 1.0)
                qputenv("QT_SCALE_FACTOR", numberText(*last).toLatin1());
            scaleOutcome() = numberText(*last) + QStringLiteral(" (remembered from the last start)");
            return {*last, StationScale::Source::Remembered};
        }
    }
    double factor = 1.0;
    {
        // The probe lives only in this block. It has to be destroyed before the real application
        // object is created, because only one application object may exist at a time.
        QGuiApplication probe(argc, argv);
        if (QScreen *screen = QGuiApplication::primaryScreen())
            factor = stationScaleFactor(screen->availableGeometry().size(),
                                        assistiveTechnologyListens());
    }
    if (factor != 1.0)
        qputenv("QT_SCALE_FACTOR", numberText(factor).toLatin1());
    // Even a factor of 1 is stored, so the next remembered start skips the probe.
    if (remembered)
        rememberScale(factor);
    scaleOutcome() = numberText(factor) + QStringLiteral(" (looked up on the screen)");
    return {factor, StationScale::Source::LookedAt};
}

double stationScaleAskedNow(double inForce)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return inForce;
    // The screen's area in its own pixels: the application measures it in pixels of the factor
    // in force.
    const QSize available = screen->availableGeometry().size();
    // This undoes the factor in force: with 1.8 in force, a reported 1067 x 600 becomes 1921 x
    // 1080 native pixels, which asks for 1.8 again.
    const QSize pixels(qRound(available.width() * inForce), qRound(available.height() * inForce));
    const double asked = stationScaleFactor(pixels, assistiveTechnologyListens());
    // The 0.005 margin absorbs the rounding of qRound and numberText, so an unchanged screen does
    // not rewrite the file.
    if (std::abs(asked - inForce) > 0.005)
        rememberScale(asked);
    return asked;
}

QString stationScaleSetUp()
{
    return scaleOutcome();
}

}  // namespace tessaly
