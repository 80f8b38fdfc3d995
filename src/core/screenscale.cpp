#include "screenscale.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cmath>

namespace tessaly {

double stationScaleFactor(const QSize &available, bool assistiveTechnology)
{
    if (assistiveTechnology || available.isEmpty())
        return 1.0;
    const double factor = std::min(available.width() / 800.0, available.height() / 600.0);
    // Within a percent of the layout's own size nothing is scaled (a screen with a task bar).
    if (!(factor > 0) || std::abs(factor - 1.0) < 0.01)
        return 1.0;
    return factor;
}

bool assistiveTechnologyListens()
{
    if (qEnvironmentVariableIsSet("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"))
        return true;
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return false;
    // The same question the toolkit's bridge asks: is the accessibility bus there, and is it on?
    const QString service = QStringLiteral("org.a11y.Bus");
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()
        || !bus.interface()->isServiceRegistered(service).value())
        return false;
    for (const char *property : {"IsEnabled", "ScreenReaderEnabled"}) {
        QDBusMessage get = QDBusMessage::createMethodCall(
            service, QStringLiteral("/org/a11y/bus"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        get << QStringLiteral("org.a11y.Status") << QString::fromLatin1(property);
        const QDBusMessage reply = bus.call(get, QDBus::Block, 2000);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
            && qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant().toBool())
            return true;
    }
    return false;
}

double prepareStationScale(int &argc, char **argv)
{
    bool ok = false;
    const double given = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(&ok);
    if (ok && given > 0)
        return given;
    // The offscreen and minimal platforms without a screen of their own (configfile) have a
    // fixed 800 x 800 screen, on which the layout fits unscaled: no need to look.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform == "offscreen" || platform == "minimal")
        return 1.0;
    double factor = 1.0;
    {
        QGuiApplication probe(argc, argv);
        if (QScreen *screen = QGuiApplication::primaryScreen())
            factor = stationScaleFactor(screen->availableGeometry().size(),
                                        assistiveTechnologyListens());
    }
    if (factor != 1.0)
        qputenv("QT_SCALE_FACTOR", QByteArray::number(factor, 'g', 6));
    return factor;
}

}  // namespace tessaly
