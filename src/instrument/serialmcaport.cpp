/*
 * Adapts a QSerialPort to the McaPort interface. open() stores the number and settings and
 * resolves the device path once, then calls reopen(), which validates the settings, configures and
 * opens the port, and builds the failure message. Read, write and resource errors reach onError,
 * which marks the line lost, queues the close on the event loop and emits lineLost. generation_
 * ties each queued close to the open it was made for.
 */
#include "serialmcaport.h"

#include "serialline.h"
#include "core/stationlog.h"

#include <pwd.h>
#include <unistd.h>

namespace tessaly {

namespace {

// The account the station runs under, as the administrator knows it.
QString accountName()
{
    // The passwd name of the effective user is preferred; USER is the fallback when there is no
    // entry.
    if (const passwd *pw = ::getpwuid(::geteuid()); pw && pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    return qEnvironmentVariable("USER");
}

}  // namespace

SerialMcaPort::SerialMcaPort(QString programFolder, QObject *parent)
    : McaPort(parent), folder_(std::move(programFolder))
{
    connect(&port_, &QSerialPort::readyRead, this, &SerialMcaPort::readyRead);
    connect(&port_, &QSerialPort::errorOccurred, this, &SerialMcaPort::onError);
}

SerialMcaPort::~SerialMcaPort()
{
    port_.close();
}

bool SerialMcaPort::open(int portNumber, const QString &settings, QString *error)
{
    // Stored first because reopen() reads them back through portNumber() and portSettings().
    setPort(portNumber, settings);
    path_ = serialPortPath(folder_, portNumber);
    return reopen(error);
}

bool SerialMcaPort::reopen(QString *error)
{
    // close() bumps the generation, so a close still queued by onError for the previous open does
    // nothing to this one.
    close();
    auto fail = [&](const QString &why) {
        // Once per reason: the link watch tries again every second while an adapter is out.
        if (why != loggedFailure_)
            qCWarning(lcStation).noquote() << "port not opened:" << why;
        loggedFailure_ = why;
        lastError_ = why;
        if (error)
            *error = why;
        return false;
    };
    QString why;
    // The settings are checked before the device is touched, so a bad text fails without any open
    // attempt.
    const auto line = parseLineSettings(portSettings(), &why);
    if (!line)
        return fail(why);
    why = unsupportedLineSettings(*line);
    if (!why.isEmpty())
        return fail(why);
    if (portNumber() < 1)
        return fail(QStringLiteral("Neplatné číslo sériového portu %1.").arg(portNumber()));

    // Empty only when reopen() runs before any open() has resolved a path.
    if (path_.isEmpty())
        path_ = serialPortPath(folder_, portNumber());
    port_.setPortName(path_);
    port_.setBaudRate(line->baudRate);
    switch (line->dataBits) {
    case 5: port_.setDataBits(QSerialPort::Data5); break;
    case 6: port_.setDataBits(QSerialPort::Data6); break;
    case 7: port_.setDataBits(QSerialPort::Data7); break;
    default: port_.setDataBits(QSerialPort::Data8); break;
    }
    switch (line->parity) {
    case 'e': port_.setParity(QSerialPort::EvenParity); break;
    case 'm': port_.setParity(QSerialPort::MarkParity); break;
    case 'o': port_.setParity(QSerialPort::OddParity); break;
    case 's': port_.setParity(QSerialPort::SpaceParity); break;
    default: port_.setParity(QSerialPort::NoParity); break;
    }
    // After unsupportedLineSettings only "1" or "2" reach here.
    port_.setStopBits(line->stopBits == QLatin1String("2") ? QSerialPort::TwoStop
                                                           : QSerialPort::OneStop);
    port_.setFlowControl(QSerialPort::NoFlowControl);
    // The group check runs on any failure, but the lock folders are searched only for a permission
    // error, under the name the port was given.
    if (!port_.open(QIODevice::ReadWrite))
        return fail(portOpenFailure(
            portNumber(), path_, port_.error(), port_.errorString(), accountName(),
            accountLacksPortGroup(path_),
            port_.error() == QSerialPort::PermissionError ? staleSerialLock(port_.portName())
                                                          : std::nullopt));
    lost_ = false;
    lastError_.clear();
    // The recovery is logged only when a failure was logged before it.
    if (!loggedFailure_.isEmpty())
        qCInfo(lcStation).noquote() << "port open again: COM" + QString::number(portNumber()) << path_;
    loggedFailure_.clear();
    return true;
}

void SerialMcaPort::close()
{
    ++generation_;
    lost_ = false;
    if (port_.isOpen())
        port_.close();
}

void SerialMcaPort::reset()
{
    reopen(nullptr);
}

bool SerialMcaPort::isOpen() const
{
    // A port still open but marked lost counts as closed, so writes stop at once.
    return port_.isOpen() && !lost_;
}

bool SerialMcaPort::write(const QByteArray &bytes, QString *error)
{
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (!isOpen())
        return fail(lastError_.isEmpty() ? QStringLiteral("Sériový port není otevřen.")
                                         : lastError_);
    if (port_.write(bytes) != bytes.size())
        return fail(port_.errorString());
    port_.flush();
    // lost_ is checked after the flush, so a failure reported during the write returns false with
    // its reason.
    if (lost_)
        return fail(lastError_);
    return true;
}

QByteArray SerialMcaPort::readAll()
{
    return port_.isOpen() ? port_.readAll() : QByteArray();
}

void SerialMcaPort::discardInput()
{
    if (!port_.isOpen())
        return;
    port_.clear(QSerialPort::Input);
    port_.readAll();
}

void SerialMcaPort::onError(QSerialPort::SerialPortError error)
{
    if (error == QSerialPort::NoError)
        return;
    const QString reason = port_.errorString();
    setStatusText(QStringLiteral("Chyba: ") + reason);
    if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError &&
        error != QSerialPort::WriteError)
        return;
    // A closed or already-lost port is ignored, so one failure logs and emits lineLost only once.
    if (!port_.isOpen() || lost_)
        return;
    // The device is gone or broken. Stop using it now; close it once control is back in the
    // event loop (the error may be reported from inside the port's own notifier).
    lost_ = true;
    qCWarning(lcStation).noquote() << "line lost: COM" + QString::number(portNumber()) << path_
                                   << reason;
    lastError_ = reason;
    // Captured so the queued close does nothing if close() or reopen() ran in between.
    const quint64 generation = generation_;
    QMetaObject::invokeMethod(
        this,
        [this, generation] {
            if (generation == generation_ && port_.isOpen())
                port_.close();
        },
        Qt::QueuedConnection);
    port_.clearError();
    emit lineLost(reason);
}

}  // namespace tessaly
