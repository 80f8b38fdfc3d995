// The print selection: the day correction of "Ok", the arrow buttons and their limits, and the
// real window Form11 on the offscreen platform.
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include "results/printselection.h"
#include "store/resultquery.h"

using namespace tessaly;

// Checks the print-selection logic and its window: `correctedDate` pulls each day, month and year
// box into range and then trims the day to the month's length. `selectionFilter` turns a command
// into a date-bounded, by-date filter over the ticked kits. `PrintSelectionWindow` steps its six
// boxes with twelve arrows, ticks kits by touch, and hands each Ok or All to the apply callback.
// `run` is checked as a modal loop that keeps applying until the close button.
TEST(ResultsSelection, DayCorrection)
{
    struct Case { int d, m, y; QDate expected; };
    const Case cases[] = {
        {31, 4, 2025, {2025, 4, 30}},   {31, 6, 2025, {2025, 6, 30}},
        {31, 9, 2025, {2025, 9, 30}},   {31, 11, 2025, {2025, 11, 30}},
        {31, 12, 2025, {2025, 12, 31}}, {30, 4, 2025, {2025, 4, 30}},
        {29, 2, 2025, {2025, 2, 28}},   {31, 2, 2025, {2025, 2, 28}},
        {29, 2, 2024, {2024, 2, 29}},   {30, 2, 2024, {2024, 2, 29}},
        {29, 2, 2000, {2000, 2, 29}},   // divisible by 400
        {29, 2, 2100, {2050, 2, 28}},   // year clamped to its box first
        {0, 13, 1999, {2000, 12, 1}},   // every box clamped to its limits
    };
    for (const Case &c : cases)
        EXPECT_EQ(correctedDate(c.d, c.m, c.y), c.expected) << c.d << "." << c.m << "." << c.y;
}

TEST(ResultsSelection, SelectionRangeIsFirstDayMidnightToLastDayEndByTime)
{
    PrintSelectionCommand c;
    // The boxes run from-day, from-month, from-year, to-day, to-month, to-year: 31.4 becomes 30.4,
    // and 29.2.2026 becomes 28.2 because 2026 is not a leap year.
    c.boxes = {31, 4, 2025, 29, 2, 2026};
    c.tickedNames = {"MAA"};
    const ResultFilter f = selectionFilter(c);
    EXPECT_TRUE(f.dateRange);
    EXPECT_EQ(f.from, QDateTime(QDate(2025, 4, 30), QTime(0, 0, 0)));
    EXPECT_EQ(f.to, QDateTime(QDate(2026, 2, 28), QTime(23, 59, 59)));
    EXPECT_EQ(f.kitNames, QStringList({"MAA"}));
    EXPECT_EQ(f.order, ResultFilter::Order::ByDate);
    // Kind All makes the filter drop the date bounds altogether.
    c.kind = PrintSelectionCommand::Kind::All;
    EXPECT_FALSE(selectionFilter(c).dateRange);
}

TEST(ResultsSelection, WindowArrowsStepWithinLimitsAndOkAppliesTheCorrectedRange)
{
    PrintSelectionWindow w;
    EXPECT_EQ(w.objectName(), "Form11");
    EXPECT_EQ(w.accessibleName(), "Výběr výsledků pro tisk");
    EXPECT_EQ(w.size(), QSize(666, 505));
    w.load({"MAA", "DTPA", "MAG3"}, QDate(2025, 4, 30));
    // Both the "Od :" and the "Do :" boxes start at the loaded date, so k=0..5 reads 30, 4, 2025,
    // 30, 4, 2025.
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(w.box(k)->text(), QString::number(k % 3 == 0 ? 30 : k % 3 == 1 ? 4 : 2025));
    EXPECT_EQ(w.kitList()->count(), 3);
    EXPECT_EQ(w.kitList()->currentRow(), 0);
    EXPECT_EQ(w.kitList()->item(0)->checkState(), Qt::Unchecked);

    // Arrow 6 raises the "Do :" day (box 3), arrow 7 lowers it; they act on the press itself.
    QTest::mousePress(w.arrow(6), Qt::LeftButton);
    EXPECT_EQ(w.box(3)->text(), "31");
    QTest::mouseRelease(w.arrow(6), Qt::LeftButton);
    // A full click now finds the day already at 31, so it stays there.
    QTest::mouseClick(w.arrow(6), Qt::LeftButton);
    EXPECT_EQ(w.box(3)->text(), "31");  // day limit
    QTest::mouseClick(w.arrow(3), Qt::LeftButton);  // "Od :" month down
    EXPECT_EQ(w.box(1)->text(), "3");
    w.box(2)->setText("2050");
    QTest::mouseClick(w.arrow(4), Qt::LeftButton);  // year up stays at 2050
    EXPECT_EQ(w.box(2)->text(), "2050");
    w.box(2)->setText("2025");
    for (int b = 0; b < 12; ++b)
        EXPECT_FALSE(w.arrow(b)->accessibleName().isEmpty()) << b;

    // A touch on a kit's name ticks it; a second touch unticks it.
    w.show();
    // The wait lets the shown window lay out its list before the item rectangles are read.
    QTest::qWait(20);
    auto touch = [&](int row) {
        const QRect r = w.kitList()->visualItemRect(w.kitList()->item(row));
        QTest::mouseClick(w.kitList()->viewport(), Qt::LeftButton, {}, r.center());
    };
    // Row 0 is ticked, row 1 is ticked and then unticked, and row 2 is ticked, which leaves MAA
    // and MAG3.
    touch(0);
    touch(1);
    touch(1);
    touch(2);
    EXPECT_EQ(w.kitList()->item(0)->checkState(), Qt::Checked);
    EXPECT_EQ(w.kitList()->item(1)->checkState(), Qt::Unchecked);
    QVector<PrintSelectionCommand> applied;
    w.setApply([&](const PrintSelectionCommand &c) { applied << c; });
    // Each button hands one command to the callback, in click order, so Ok is entry 0 and All is
    // entry 1.
    w.okButton()->click();
    w.allButton()->click();
    ASSERT_EQ(applied.size(), 2);
    EXPECT_EQ(applied[0].kind, PrintSelectionCommand::Kind::Apply);
    EXPECT_EQ(applied[0].tickedNames, QStringList({"MAA", "MAG3"}));
    EXPECT_EQ(applied[0].boxes.fromDay, 30);
    EXPECT_EQ(applied[0].boxes.fromMonth, 3);
    EXPECT_EQ(applied[0].boxes.toDay, 30);  // 31 April corrected, and shown corrected
    EXPECT_EQ(w.box(3)->text(), "30");
    EXPECT_EQ(applied[1].kind, PrintSelectionCommand::Kind::All);

    // A screenshot is saved only when the environment variable names a folder.
    if (const QByteArray dir = qgetenv("TESSALY_SCREENSHOTS"); !dir.isEmpty()) {
        w.grab().save(QString::fromLocal8Bit(dir) + "/form11.png");
    }
}

TEST(ResultsSelection, RunIsModalUntilZavritAndAppliesEveryOk)
{
    PrintSelectionWindow w;
    int applied = 0;
    // The zero-delay timer fires only once `run`'s loop is turning, so the clicks land inside the
    // modal run.
    QTimer::singleShot(0, &w, [&] {
        w.okButton()->click();
        w.okButton()->click();
        w.closeButton()->click();
    });
    w.run({"MAA"}, QDate(2026, 1, 5), [&](const PrintSelectionCommand &) { ++applied; });
    // Each Ok applies once, while the close button applies nothing and ends the run.
    EXPECT_EQ(applied, 2);
    EXPECT_FALSE(w.isVisible());
}
