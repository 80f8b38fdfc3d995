// The test helpers that turn what a station shows into failures: the strict scripted dialogs
// and the guard against Qt warnings. A helper that cannot fail would let a fault through.
#include <QtGlobal>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "support/qtwarnings.h"
#include "support/scripteddialogs.h"

using namespace tessaly;
using namespace tessaly::test;

TEST(StrictDialogs, FailOnWhatNobodyExpected)
{
    EXPECT_NONFATAL_FAILURE(
        {
            ScriptedDialogs d;  // strict unless told otherwise
            d.expect(QStringLiteral("box"), QStringLiteral("Chyba komunikace"));
            d.messageBox(MessageIcon::Error, QStringLiteral("Chyba komunikace...\nport"), {});
            d.showMessage(QStringLiteral("Pozor"), QStringLiteral("Měření bylo zastaveno"), true);
        },
        "unexpected message \"Pozor\"");
    EXPECT_NONFATAL_FAILURE(
        {
            ScriptedDialogs d;
            d.strict = true;
            d.questionAnswers = {2};
            EXPECT_EQ(d.askQuestion(QStringLiteral("kalibrace MCA"), QStringLiteral("Vlož"),
                                    QStringLiteral("START"), QStringLiteral("Zpět")),
                      2)
                << "the scripted answer still applies";
        },
        "unexpected question");

    // Expected by title or text, any number of times; without strict mode nothing fails.
    ScriptedDialogs d;
    d.strict = true;
    d.expect(QStringLiteral("message"), QStringLiteral("Výsledek KALIBRACE"));
    d.showMessage(QStringLiteral("Výsledek KALIBRACE"), QStringLiteral("a"), true);
    d.showMessage(QStringLiteral("Výsledek KALIBRACE"), QStringLiteral("b"), true);
    EXPECT_TRUE(d.unexpected.isEmpty());
    ScriptedDialogs relaxed;
    relaxed.strict = false;
    relaxed.messageBox(MessageIcon::Error, QStringLiteral("anything"), {});
    EXPECT_EQ(relaxed.count(QStringLiteral("box")), 1);
}

TEST(QtWarnings, FailTheTestButTheMachinesOwnPass)
{
    EXPECT_NONFATAL_FAILURE(
        {
            QtWarningsFail guard;
            qWarning("QObject::connect: No such signal");
        },
        "Qt warning: QObject::connect: No such signal");
    EXPECT_NONFATAL_FAILURE(
        {
            QtWarningsFail guard;
            qCritical("QPainter::begin: Paint device returned engine == 0");
        },
        "QPainter::begin");

    QtWarningsFail guard;
    qWarning("QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to '/tmp/runtime-root'");
    qDebug("a debug line");
    EXPECT_EQ(guard.seen().size(), 1) << "seen, tolerated";
}
