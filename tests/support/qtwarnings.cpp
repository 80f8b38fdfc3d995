/*
 * Keeps a stack of QtWarningsFail objects linked through outer_, with `current` pointing at the
 * innermost live one. Only the outermost installs the Qt message handler and only it restores the
 * earlier one, so nested instances must be destroyed in the reverse order of their creation. The
 * handler sends each message above debug and info to the innermost instance, which records it and
 * fails the test unless it was expected or comes from the machine, then passes it on to the
 * handler found before.
 */
#include "qtwarnings.h"

#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>

namespace tessaly::test {

namespace {
QtWarningsFail *current = nullptr;
}

QtWarningsFail::QtWarningsFail() : outer_(current)
{
    current = this;
    // An inner instance copies the outer one's previous_, because the single installed handler
    // forwards through whichever instance is current.
    if (outer_)
        previous_ = outer_->previous_;  // the handler is installed already
    else
        previous_ = qInstallMessageHandler(&QtWarningsFail::handler);
}

QtWarningsFail::~QtWarningsFail()
{
    current = outer_;
    if (!outer_)
        qInstallMessageHandler(previous_);
}

bool QtWarningsFail::fromTheMachine(const QString &message)
{
    static const QStringList kMachine = {
        QStringLiteral("XDG_RUNTIME_DIR"),
        QStringLiteral("This plugin does not support"),
        QStringLiteral("propagateSizeHints"),
        QStringLiteral("QFont::"),
        QStringLiteral("Fontconfig"),
    };
    for (const QString &m : kMachine)
        if (message.contains(m))
            return true;
    return false;
}

void QtWarningsFail::handler(QtMsgType type, const QMessageLogContext &context,
                             const QString &message)
{
    QtWarningsFail *self = current;
    if (self && type != QtDebugMsg && type != QtInfoMsg) {
        self->seen_ << message;
        const bool expected = std::any_of(self->expected_.cbegin(), self->expected_.cend(),
                                           [&](const QString &p) { return message.contains(p); });
        if (!expected && !fromTheMachine(message))
            ADD_FAILURE() << "Qt warning: " << message.toStdString();
    }
    // With no live instance the message is printed to standard error directly.
    if (self && self->previous_)
        self->previous_(type, context, message);
    else if (!self)
        fprintf(stderr, "%s\n", qPrintable(message));
}

}  // namespace tessaly::test
