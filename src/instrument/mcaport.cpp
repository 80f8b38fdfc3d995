/*
 * Keeps the port's status line: event codes become text through portEventStatus, and only a
 * changed text emits statusTextChanged.
 */
#include "mcaport.h"

#include "serialline.h"

namespace tessaly {

McaPort::McaPort(QObject *parent) : QObject(parent), status_(initialPortStatus()) {}

McaPort::~McaPort() = default;

void McaPort::reportEvent(int code)
{
    setStatusText(portEventStatus(code));
}

void McaPort::setStatusText(const QString &text)
{
    // An unchanged text returns here, so repeated events never emit the signal again.
    if (text == status_)
        return;
    status_ = text;
    emit statusTextChanged(status_);
}

}  // namespace tessaly
