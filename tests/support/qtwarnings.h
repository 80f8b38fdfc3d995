#pragma once
// Fails the running test on every Qt warning, critical or fatal message while it is alive
// (qWarning from the station's code, the toolkit's own complaints about widgets, timers,
// connections or painting). Messages of the test machine itself (no XDG runtime folder, the
// offscreen platform's missing features, fonts) are let through: they say nothing about the
// station. Debug and info messages pass. The test main installs one around every test; a test
// that expects a warning installs its own (a fixture member), which then takes the messages
// while it lives and hands back to the outer one:
//
//   tessaly::test::QtWarningsFail qtWarnings;
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace tessaly::test {

class QtWarningsFail {
public:
    QtWarningsFail();
    ~QtWarningsFail();
    QtWarningsFail(const QtWarningsFail &) = delete;
    QtWarningsFail &operator=(const QtWarningsFail &) = delete;

    // Every warning seen (the tolerated ones too), for tests that expect one.
    const QStringList &seen() const { return seen_; }
    // A warning containing `part` is the test's own (it checks the station's handling of
    // warnings): it is recorded in seen() and fails nothing.
    void expect(const QString &part) { expected_ << part; }
    // True for a message of the test machine rather than of the station.
    static bool fromTheMachine(const QString &message);

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message);
    QtWarningsFail *outer_ = nullptr;  // the one installed before this one, if any
    QtMessageHandler previous_ = nullptr;  // the handler before any of them
    QStringList seen_;
    QStringList expected_;
};

}  // namespace tessaly::test
