// LongTimer: the restart rule, long periods, independent instances.
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <stdexcept>

#include "repeat/longtimer.h"

namespace tessaly {
namespace {

// A new timer has a 1000 ms period and is disabled; setting the period alone starts nothing, and
// the period is also readable as the Interval property.
TEST(LongTimer, NewInstanceIsIdleWithOneSecond)
{
    LongTimer t;
    EXPECT_EQ(t.Interval(), 1000);
    EXPECT_FALSE(t.Enabled());
    EXPECT_FALSE(t.isRunning());
    t.setInterval(50);  // a new period length alone starts nothing
    EXPECT_FALSE(t.isRunning());
    EXPECT_EQ(t.property("Interval").toInt(), 50);
}

// With a period of zero or less the timer counts as enabled but never runs, adds nothing to
// runningCount and fires nothing within 250 ms.
TEST(LongTimer, IntervalOfZeroOrLessNeverFires)
{
    for (int interval : {0, -1000}) {
        LongTimer t;
        QSignalSpy fired(&t, &LongTimer::Timer);
        // runningCount is shared by all instances, so it is compared with the count taken before.
        const int before = LongTimer::runningCount();
        t.setInterval(interval);
        t.setEnabled(true);
        EXPECT_TRUE(t.Enabled());
        EXPECT_FALSE(t.isRunning());
        EXPECT_EQ(LongTimer::runningCount(), before);
        QTest::qWait(250);
        EXPECT_EQ(fired.count(), 0) << "interval " << interval;
    }
}

// Enabling an already enabled timer must not start a second one: the count rises by one and the
// first period fires once.
TEST(LongTimer, EnabledTwiceLeavesOneTimer)
{
    const int before = LongTimer::runningCount();
    LongTimer t;
    QSignalSpy fired(&t, &LongTimer::Timer);
    t.setInterval(400);
    t.setEnabled(true);
    t.setEnabled(true);
    EXPECT_EQ(LongTimer::runningCount(), before + 1);
    // Two timers would both fire at the end of the first period.
    ASSERT_TRUE(fired.wait(3000));
    // Gives a second timer's signal time to arrive.
    QTest::qWait(50);
    EXPECT_EQ(fired.count(), 1);
    t.setEnabled(false);
    EXPECT_EQ(LongTimer::runningCount(), before);
    EXPECT_FALSE(t.isRunning());
}

// 3600000 ms is one hour; remainingTime must start near the full period.
TEST(LongTimer, HourLongPeriodIsTimedPrecisely)
{
    LongTimer t;
    t.setInterval(3600000);
    t.setEnabled(true);
    ASSERT_TRUE(t.isRunning());
    EXPECT_GT(t.remainingTime(), 3590000);
    EXPECT_LE(t.remainingTime(), 3600000);
    // The longest period a 32-bit count of milliseconds holds (about 24.8 days).
    t.setInterval(2147483647);
    // A new period while enabled keeps the timer running.
    EXPECT_TRUE(t.isRunning());
    EXPECT_GT(t.remainingTime(), 2147000000);
}

TEST(LongTimer, NewIntervalStartsAFullPeriod)
{
    LongTimer t;
    QSignalSpy fired(&t, &LongTimer::Timer);
    t.setInterval(1000);
    t.setEnabled(true);
    QTest::qWait(200);
    t.setInterval(1000);  // same value: still a restart
    // After 200 ms of a 1000 ms period about 800 ms would remain; more than 900 proves the period
    // began again.
    EXPECT_GT(t.remainingTime(), 900);
    EXPECT_EQ(fired.count(), 0);
}

// Periods of 40 and 90 ms run side by side; stopping b must stop only b.
TEST(LongTimer, TwoInstancesFireIndependently)
{
    LongTimer a, b;
    QSignalSpy firedA(&a, &LongTimer::Timer);
    QSignalSpy firedB(&b, &LongTimer::Timer);
    a.setInterval(40);
    b.setInterval(90);
    a.setEnabled(true);
    b.setEnabled(true);
    ASSERT_TRUE(firedB.wait(2000));
    b.setEnabled(false);
    const int bCount = firedB.count();
    const int aCount = firedA.count();
    EXPECT_GE(aCount, 1);
    // a must fire at least three more times after b stopped.
    QTRY_VERIFY_WITH_TIMEOUT(firedA.count() >= aCount + 3, 3000);
    EXPECT_EQ(firedB.count(), bCount);  // stopping b left a running, and b silent
    EXPECT_TRUE(a.isRunning());
}

// FireTimer is called directly; the receiver's exception must not escape it and the timer keeps
// running.
TEST(LongTimer, AFailingReceiverDoesNotStopTheTimer)
{
    LongTimer t;
    int calls = 0;
    QObject::connect(&t, &LongTimer::Timer, &t, [&] {
        ++calls;
        throw std::runtime_error("receiver failed");
    });
    t.setInterval(30);
    t.setEnabled(true);
    EXPECT_NO_THROW(t.FireTimer());
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(t.isRunning());
}

}  // namespace
}  // namespace tessaly
