// The three result windows as real widgets: what they show, the verdict colours, which lines are
// hidden, and the answer of each button. Set TESSALY_SHOT_DIR to keep a picture of each window.

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include "core/numbers.h"
#include "verdict/evaluation.h"
#include "measurement/resultwindow.h"

namespace tessaly {
namespace {

// Slots not given stay 0, so a two-part method leaves S2 to H3 empty.
PartRates rates(float s1, float h1, float s2 = 0, float h2 = 0, float s3 = 0, float h3 = 0)
{
    PartRates r;
    r.Spod_1 = s1;
    r.Horn_1 = h1;
    r.Spod_2 = s2;
    r.Horn_2 = h2;
    r.Spod_3 = s3;
    r.Horn_3 = h3;
    return r;
}

// Evaluates the rates first, then composes the window's view from that evaluation in Live mode.
// The kit name keeps its trailing space, which shows in the Vysl_10 title "Výsledky měření -
// Pertechnetát ".
ResultView liveView(int method, const PartRates &r, float c, float n)
{
    return composeResultView(evaluateResult(method, r, c, n), r, EvaluationMode::Live,
                             QStringLiteral("Pertechnetát "), QStringLiteral("M"));
}

QString text(const QWidget &w, const char *name)
{
    auto *l = w.findChild<QLabel *>(QString::fromLatin1(name));
    return l ? l->text() : QStringLiteral("<none>");
}

// A rate or percentage as the windows show it: with the PC's decimal separator.
QString number(const char *text)
{
    return withSystemSeparator(QString::fromLatin1(text));
}

// Tests the widget's own hidden flag rather than isVisible, so it answers for a window that was
// never shown; a missing widget counts as not shown.
bool shown(const QWidget &w, const char *name)
{
    auto *l = w.findChild<QWidget *>(QString::fromLatin1(name));
    return l && !l->isHidden();
}

// Always shows, grabs and hides the window, so a grab that is empty or not the window's size fails
// on every run. The file is written only when TESSALY_SHOT_DIR is set.
void keepPicture(QWidget &w, const QString &name)
{
    const QString dir = qEnvironmentVariable("TESSALY_SHOT_DIR");
    w.show();
    QApplication::processEvents();
    const QPixmap pic = w.grab();
    EXPECT_FALSE(pic.isNull());
    EXPECT_EQ(pic.size(), w.size());
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        pic.save(QDir(dir).filePath(name + QStringLiteral(".png")));
    }
    w.hide();
}

TEST(ResultWindowWidget, VyslShowsRatesPercentAndVerdict)
{
    // Worked numbers: 1523.4 + 48.6 = 1572, so the lower part is 96.91 % and the upper part 3.09
    // %, both shown with two decimals.
    const ResultView v = liveView(5, rates(1523.4f, 48.6f), 95, 5);
    ResultWindow w(v);
    EXPECT_EQ(w.objectName(), QStringLiteral("Vysl"));
    EXPECT_EQ(w.size(), QSize(593, 376));
    EXPECT_EQ(w.accessibleName(), QString::fromUtf8("Výsledek měření"));
    EXPECT_EQ(text(w, "Label_title"), QString::fromUtf8("Výsledek měření"));
    EXPECT_EQ(text(w, "caption_part1"), QString::fromUtf8("Výsledek měření SPODNÍ část :"));
    EXPECT_EQ(text(w, "value_part1"), number("1523.40"));
    EXPECT_EQ(text(w, "value_part2"), number("48.60"));
    EXPECT_EQ(text(w, "value_result1"), number("96.91"));
    EXPECT_TRUE(shown(w, "value_result2"));  // Technecistan of method 5
    EXPECT_EQ(text(w, "value_result2"), number("3.09"));
    EXPECT_EQ(text(w, "verdict"), QString::fromUtf8("Vzorek VYHOVUJE !"));
    // tla1 answers Ok and tla2 repeats the measurement; both must exist before their properties
    // are read.
    auto *ok = w.findChild<QPushButton *>(QStringLiteral("tla1"));
    auto *again = w.findChild<QPushButton *>(QStringLiteral("tla2"));
    ASSERT_TRUE(ok && again);
    EXPECT_EQ(ok->accessibleName(), QStringLiteral("Ok"));
    EXPECT_EQ(again->text(), QString::fromUtf8("Opakovat měření"));
    EXPECT_TRUE(again->isEnabled());
    keepPicture(w, QStringLiteral("Vysl_method5_pass"));

    // Method 1 hides the Technecistan line; a failing sample is red with yellow text.
    ResultWindow fail(liveView(1, rates(300, 2700), 95, 0));
    EXPECT_FALSE(shown(fail, "caption_result2"));
    EXPECT_FALSE(shown(fail, "value_result2"));
    EXPECT_EQ(text(fail, "verdict"), QString::fromUtf8("Vzorek NEVYHOVUJE !"));
    auto *verdict = fail.findChild<QLabel *>(QStringLiteral("verdict"));
    // The colours are checked as text inside the label's style sheet, not as painted pixels.
    EXPECT_TRUE(verdict->styleSheet().contains(QStringLiteral("#ff0000")));
    EXPECT_TRUE(verdict->styleSheet().contains(QStringLiteral("#ffff00")));
    keepPicture(fail, QStringLiteral("Vysl_method1_fail"));
}

TEST(ResultWindowWidget, Vysl67HidesTechnecistanForMethod4)
{
    // Four parts in the order S1 H1 S2 H2; value_part3 shows the third, S2, as 1395.50.
    const PartRates r = rates(31.2f, 1488.0f, 1395.5f, 62.25f);
    ResultWindow three(liveView(3, r, 90, 5));
    EXPECT_EQ(three.objectName(), QStringLiteral("Vysl_67"));
    EXPECT_EQ(three.size(), QSize(593, 432));
    EXPECT_EQ(text(three, "caption_part4"), QString::fromUtf8("Výsledek měření HORNÍ části II :"));
    EXPECT_EQ(text(three, "value_part3"), number("1395.50"));
    EXPECT_TRUE(shown(three, "value_result2"));
    EXPECT_EQ(text(three, "caption_result2"), QString::fromUtf8("Technecistan je :"));
    keepPicture(three, QStringLiteral("Vysl_67_method3"));

    // Same rates under method 4: the Technecistan line goes, while the first result stays.
    ResultWindow four(liveView(4, r, 90, 5));
    EXPECT_FALSE(shown(four, "caption_result2"));
    EXPECT_TRUE(shown(four, "value_result1"));
}

TEST(ResultWindowWidget, Vysl10TableAndCannotEvaluate)
{
    const PartRates r = rates(40.2f, 1803.3f, 1712.0f, 35.4f, 1790.1f, 22.8f);
    // The title carries the kit name passed to composeResultView.
    ResultWindow ten(liveView(10, r, 90, 0));
    EXPECT_EQ(ten.objectName(), QStringLiteral("Vysl_10"));
    EXPECT_EQ(text(ten, "Label_title"), QString::fromUtf8("Výsledky měření - Pertechnetát "));
    EXPECT_EQ(text(ten, "header_left"), QString::fromUtf8("spodní"));
    EXPECT_EQ(text(ten, "value_right2"), number("35.40"));
    EXPECT_EQ(text(ten, "caption_result1"), QStringLiteral("RCP :"));
    keepPicture(ten, QStringLiteral("Vysl_10_method10"));

    // With every rate zero, method 13 still shows 0.00 in the first result box but "?" in the
    // second and fourth.
    ResultWindow zero(liveView(13, rates(0, 0), 90, 0));
    EXPECT_EQ(text(zero, "value_result1"), number("0.00"));
    EXPECT_EQ(text(zero, "value_result2"), QStringLiteral("?"));
    EXPECT_EQ(text(zero, "value_result4"), QStringLiteral("?"));
    keepPicture(zero, QStringLiteral("Vysl_10_method13_zero"));

    // Two-part zero sum: "Vzorek NELZE VYHODNOTIT !" on green.
    ResultWindow cannot(liveView(7, rates(0, 0), 90, 0));
    EXPECT_EQ(text(cannot, "verdict"), QString::fromUtf8("Vzorek NELZE VYHODNOTIT !"));
    EXPECT_EQ(text(cannot, "value_result1"), QStringLiteral("?"));
    keepPicture(cannot, QStringLiteral("Vysl_method7_zero"));
}

// Presses the named button of the modal result window as soon as it shows.
void pressWhenShown(const QString &button)
{
    // The zero-delay timer fires only once the event loop runs, which happens inside the modal
    // window's own loop. The click therefore reaches the window opened by the call that follows;
    // only visible ResultWindow top levels are searched.
    QTimer::singleShot(0, [button] {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *w = qobject_cast<ResultWindow *>(top); w && w->isVisible())
                if (auto *b = w->findChild<QPushButton *>(button))
                    b->click();
    });
}

// A result near its limit: the expanded uncertainty beside the value, the note under the
// verdict, all of it readable in each window shape.
TEST(ResultWindowWidget, UncertaintyAndNoteFitEveryWindow)
{
    // One method for each window shape: Vysl, Vysl_67 and Vysl_10.
    const struct {
        int method;
        PartRates r;
        const char *name;
    } cases[] = {
        {1, rates(50, 900), "Vysl_uncertainty"},
        {3, rates(30, 1500, 1400, 60), "Vysl_67_uncertainty"},
        {10, rates(50, 950, 900, 40, 970, 30), "Vysl_10_uncertainty"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Uncertainty and note are set by hand on the composed view, so only the window's layout
        // of them is tested here.
        ResultView v = liveView(c.method, c.r, 90, 10);
        v.uncertainty = QStringLiteral("0.31");
        v.note = QString::fromUtf8("Výsledek je od limitu blíže, než je jeho nejistota.");
        ResultWindow w(v);
        // Showing the window and processing events lets the layout settle, so the geometries
        // compared below are final.
        w.show();
        QApplication::processEvents();
        const QString value = text(w, "value_result1");
        EXPECT_TRUE(value.endsWith(QString::fromUtf8(" ± ") + number("0.31"))) << value.toStdString();
        auto *note = w.findChild<QLabel *>(QStringLiteral("note"));
        ASSERT_NE(note, nullptr);
        EXPECT_TRUE(note->isVisible());
        // Nothing is pushed out of the window: the buttons stay whole at the bottom.
        auto *ok = w.findChild<QPushButton *>(QStringLiteral("tla1"));
        // The Ok button must end at least 5 px above the window's bottom edge and start below the
        // note, which in turn starts below the verdict.
        EXPECT_LE(ok->geometry().bottom(), w.height() - 5);
        EXPECT_GE(note->geometry().top(), w.findChild<QLabel *>(QStringLiteral("verdict"))->geometry().bottom());
        EXPECT_GE(ok->geometry().top(), note->geometry().bottom());
        const QLabel *box = w.findChild<QLabel *>(QStringLiteral("value_result1"));
        // The box must be wide enough, in its own font, for the whole text including the
        // uncertainty.
        EXPECT_GE(box->width(), box->fontMetrics().horizontalAdvance(value));
        keepPicture(w, QString::fromLatin1(c.name));
    }
}

TEST(ResultWindowWidget, ButtonsAnswerAndStoredResultCannotRepeat)
{
    MethodTable names;
    fillMethodTable(names);
    // showResultWindow returns the button pressed: 2 for tla2, 1 for tla1.
    StationResultWindows windows(names);
    pressWhenShown(QStringLiteral("tla2"));
    EXPECT_EQ(windows.showResultWindow(liveView(1, rates(10, 90), 90, 0)), 2);
    pressWhenShown(QStringLiteral("tla1"));
    EXPECT_EQ(windows.showResultWindow(liveView(1, rates(10, 90), 90, 0)), 1);

    // A stored method 6 row at 89.996 %, shown with the verdict it was released with (the window
    // showed 90.00 and passed it); "Opakovat měření" is disabled, so pressing it does nothing
    // and "Ok" closes the window. A stored verdict is shown as stored: here a failing one.
    ResultRecord row;
    // 89.996 of a sum of 100 is 89.996 %, which rounds to the 90.00 the window showed against a
    // purity of 90.
    row.metoda = 6;
    row.spod1 = 89.996f;
    row.horn1 = 10.004f;
    row.cistota = 90;
    QString verdict, title;
    bool repeatEnabled = true;
    // Runs inside showStoredResult's modal loop. It clicks the disabled tla2 first, then clicks
    // tla1 if the window is still open, so the window closes and the call returns.
    QTimer::singleShot(0, [&] {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *w = qobject_cast<ResultWindow *>(top); w && w->isVisible()) {
                verdict = text(*w, "verdict");
                title = text(*w, "Label_title");
                const QString dir = qEnvironmentVariable("TESSALY_SHOT_DIR");
                if (!dir.isEmpty())
                    w->grab().save(QDir(dir).filePath(QStringLiteral("Vysl_stored_method6.png")));
                auto *again = w->findChild<QPushButton *>(QStringLiteral("tla2"));
                repeatEnabled = again->isEnabled();
                again->click();
                if (w->isVisible())
                    w->findChild<QPushButton *>(QStringLiteral("tla1"))->click();
            }
    });
    ReleasedVerdict released = judgeStoredResult(row, nullptr);
    EXPECT_EQ(released.verdict, Verdict::Pass) << "the window's rule: 90.00 as shown";
    // The verdict is switched to Fail after judging, so the expected failing text shows that the
    // window displays the verdict handed to it rather than judging the row again.
    released.verdict = Verdict::Fail;
    windows.showStoredResult(row, released);
    EXPECT_EQ(verdict, QString::fromUtf8("Vzorek NEVYHOVUJE !"));
    EXPECT_EQ(title, QString::fromUtf8("Výsledky měření CHROMATOGRAFIE VI"));
    EXPECT_FALSE(repeatEnabled);
}

}  // namespace
}  // namespace tessaly
