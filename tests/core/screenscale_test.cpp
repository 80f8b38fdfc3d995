// How much the 800 x 600 station is scaled on a screen.
#include <gtest/gtest.h>

#include "core/screenscale.h"

using namespace tessaly;

TEST(ScreenScale, FitsTheScreenKeepingProportionsUnlessAssistiveTechnologyListens)
{
    struct Case {
        QSize screen;
        bool assistive;
        double factor;
    };
    const Case cases[] = {
        {{800, 600}, false, 1.0},
        {{1024, 768}, false, 1.28},
        {{1280, 1024}, false, 1.6},     // narrower proportions: the width decides
        {{1920, 1080}, false, 1.8},     // wider: the height decides
        {{800, 570}, false, 0.95},      // a task bar: scaled down to stay whole
        {{804, 603}, false, 1.0},       // within a percent: left as it is
        {{1280, 1024}, true, 1.0},      // a screen reader or an AT-SPI script listens
        {{}, false, 1.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.screen.width() << "x" << c.screen.height()
                                        << (c.assistive ? " with AT" : ""));
        EXPECT_NEAR(stationScaleFactor(c.screen, c.assistive), c.factor, 1e-9);
    }
}
