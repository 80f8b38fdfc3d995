// Test programs open a real QApplication on the offscreen platform, so windows are real.
#include <QApplication>
#include <gtest/gtest.h>

#include <memory>

#include "childsanitizer.h"
#include "pgserver.h"
#include "qtwarnings.h"
#include "core/screenscale.h"
#include "ui/stationfonts.h"

int main(int argc, char **argv)
{
    // Variables of a run that ctest can only pass as one: "NAME=value|NAME=value".
    const QByteArray runEnvironment = qgetenv("TESSALY_TEST_ENVIRONMENT");
    for (const QByteArray &item : runEnvironment.split('|')) {
        const int eq = item.indexOf('=');
        if (eq > 0)
            qputenv(item.left(eq).constData(), item.mid(eq + 1));
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The suite's locale (a child started to compare locales is given its own), set before the
    // application reads it, so every number rule is tried under the Czech decimal comma too.
    const QByteArray locale = qEnvironmentVariableIsEmpty("TESSALY_TEST_LOCALE")
                                  ? QByteArray(TESSALY_TEST_LOCALE)
                                  : qgetenv("TESSALY_TEST_LOCALE");
    qputenv("LC_ALL", locale);
    qputenv("LANG", locale);
    tessaly::test::routeChildSanitizerReports();
    ::testing::InitGoogleTest(&argc, argv);
    // A run against the tests' database server without one started is skipped as a whole.
    struct NoServer : ::testing::Environment {
        void SetUp() override
        {
            if (tessaly::test::testsOnServer() && qEnvironmentVariableIsEmpty("TESSALY_PG_HOST"))
                GTEST_SKIP() << "no database server (start one with scripts/pg-test-server.sh start)";
        }
    };
    ::testing::AddGlobalTestEnvironment(new NoServer);
    // Every test fails on a Qt warning, critical or fatal message of the station or the toolkit
    // (support/qtwarnings.h), not only those whose fixture asks for it.
    struct QtWarningsEveryTest : ::testing::EmptyTestEventListener {
        std::unique_ptr<tessaly::test::QtWarningsFail> watch;
        void OnTestStart(const ::testing::TestInfo &) override
        {
            watch = std::make_unique<tessaly::test::QtWarningsFail>();
        }
        void OnTestEnd(const ::testing::TestInfo &) override { watch.reset(); }
    };
    ::testing::UnitTest::GetInstance()->listeners().Append(new QtWarningsEveryTest);
    // As the program does: on a screen other than 800 x 600 the station is scaled to fit.
    tessaly::prepareStationScale(argc, argv);
    // The program's own font set-up, so the screens tested are drawn as the station draws them.
    tessaly::useStationFontRules();
    QApplication app(argc, argv);
    tessaly::useStationFont();
    const int failed = RUN_ALL_TESTS();
    // A sanitizer report from a program the test started fails the test too.
    return tessaly::test::childSanitizerReports() > 0 ? 1 : failed;
}
