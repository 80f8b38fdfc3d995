// Form1: the dispatcher over the button array, panel switching, the toolbar lock and the clock.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "shell/clock.h"
#include "shell/mainwindow.h"
#include "support/scripteddialogs.h"
#include "support/linkstate.h"

using namespace tessaly;

namespace {

// The exact text of the refusal shown when nobody is logged in; the first test compares every
// message against it.
const QString kNoRights = QStringLiteral("Na vybranou funkci nemáte oprávnění !");

// Members are destroyed in reverse order, so the main window goes before the Station and the
// dialogs it points to.
struct Window {
    test::ScriptedDialogs dialogs;
    Station st;
    std::unique_ptr<MainWindow> w;
    Window()
    {
        st.dialogs = &dialogs;
        // The window is built after st.dialogs is set, so it sees the scripted dialogs from its
        // construction on.
        w = std::make_unique<MainWindow>(st);
        w->show();
    }
    // A panel button registered in the array, as a panel would register it.
    QPushButton *panelButton(int index, PanelId panel, const QString &caption)
    {
        // The button is parented to the panel, so it shows and hides with it, and registered at
        // index so a press reaches the dispatcher.
        auto *b = new QPushButton(caption, w->panel(panel));
        w->buttons().add(index, b);
        return b;
    }
};

}  // namespace

TEST(MainWindow, NobodyLoggedInEveryButtonButOperatorIsRefused)
{
    Window t;
    QStringList ran;
    for (int i = 0; i <= 23; ++i)
        t.w->setSimpleAction(i, [&ran, i] { ran << QString::number(i); });
    // 17 panel buttons; with the six toolbar buttons (0, 2, 10, 11, 18, 19) the array holds 23.
    for (int i : {3, 4, 5, 6, 7, 8, 9, 12, 13, 14, 15, 16, 17, 20, 21, 22, 23})
        t.panelButton(i, PanelId::Hlavni, QStringLiteral("B%1").arg(i));
    t.w->showPanel(PanelId::Hlavni);
    // The link is held busy before the presses; button 18 running to its end must release it.
    holdLinkQuiet(t.st.link);

    const QList<int> indexes = t.w->buttons().indexes();
    ASSERT_EQ(indexes.size(), 23);  // six toolbar buttons and the panel buttons
    t.dialogs.expect("message", kNoRights);
    for (int i : indexes)
        EXPECT_TRUE(t.w->buttons().press(i)) << i;

    EXPECT_EQ(ran, QStringList{"18"});
    // 22 refusals: all 23 buttons but 18, each showing the same message.
    EXPECT_EQ(t.dialogs.count("message"), 22);
    for (const auto &m : t.dialogs.shown)
        EXPECT_EQ(m.text, kNoRights);
    EXPECT_FALSE(t.st.link.linkBusy());  // button 18 ran to its end
}

TEST(MainWindow, RefusalByTheRightsGateRunsNothing)
{
    Window t;
    t.st.ops.currentOperator = 1;
    QList<int> asked;
    // The gate gets the button index and allows everything but 2.
    t.w->setRightsGate([&asked](int index) {
        asked << index;
        return index != 2;
    });
    bool ran = false;
    t.w->setSimpleAction(2, [&ran] { ran = true; });
    t.w->showPanel(PanelId::Hlavni);
    holdLinkQuiet(t.st.link);
    t.w->setToolbarEnabled(false);
    t.w->dispatch(2);
    EXPECT_EQ(asked, QList<int>{2});
    EXPECT_FALSE(ran);
    EXPECT_TRUE(t.w->isPanelShown(PanelId::Hlavni));  // nothing hidden
    EXPECT_TRUE(t.st.link.linkBusy());
    // A refusal by the gate touches nothing: the panel stays shown, the link stays busy and the
    // toolbar stays disabled.
    EXPECT_FALSE(t.w->toolbar()->isEnabled());

    // The no-operator rule comes before the gate, with the window the records install.
    t.st.ops.currentOperator = 0;
    int noRights = 0;
    t.w->setNoRightsWindow([&noRights] { ++noRights; });
    t.w->dispatch(11);
    EXPECT_EQ(noRights, 1);
    EXPECT_EQ(asked, QList<int>{2});
    // With currentOperator 0, the installed no-rights window is called instead of the message, and
    // the gate is not asked again.
    EXPECT_TRUE(t.dialogs.shown.isEmpty());
}

TEST(MainWindow, PanelSwitchingByTheToolbar)
{
    Window t;
    t.st.ops.currentOperator = 1;
    // Lists the shown panels in PanelId order, so the expected lists follow that order.
    const auto shown = [&t] {
        QStringList s;
        for (int i = 0; i < kPanelCount; ++i)
            if (t.w->isPanelShown(PanelId(i)))
                s << panelName(PanelId(i));
        return s;
    };
    EXPECT_EQ(shown(), QStringList{});  // all hidden at load

    t.w->buttons().press(11);
    EXPECT_EQ(shown(), QStringList{"Hlavni"});
    t.w->buttons().press(2);
    EXPECT_EQ(shown(), QStringList{"Graf_P"});
    // Pressing 2 again hides the panel and shows it once more, so the outcome is unchanged.
    t.w->buttons().press(2);  // pressed again: hidden and shown again
    EXPECT_EQ(shown(), QStringList{"Graf_P"});
    t.w->buttons().press(19);
    EXPECT_EQ(shown(), QStringList{"Vys_list"});
    t.w->buttons().press(18);  // hides the four content panels before its action
    EXPECT_EQ(shown(), QStringList{});

    // Other buttons leave the panels alone; the keyboard panel is not hidden by 2.
    t.w->showPanel(PanelId::Mer_P);
    t.w->showPanel(PanelId::klav);
    t.w->dispatch(10);
    // Button 10 hides no panel, so both panels shown by hand stay.
    EXPECT_EQ(shown(), (QStringList{"Mer_P", "klav"}));
    t.w->dispatch(2);
    // Button 2 replaces the content panel but leaves the keyboard panel.
    EXPECT_EQ(shown(), (QStringList{"Graf_P", "klav"}));
    // The kit panel hides the keyboard too.
    t.w->dispatch(11);
    EXPECT_EQ(shown(), QStringList{"Hlavni"});
}

TEST(MainWindow, ActionEndingEarlyLeavesTheToolbarLockedAndTheLinkBusy)
{
    Window t;
    t.st.ops.currentOperator = 1;
    bool complete = false;
    // The action's return value tells whether it ran to its end; while it returns false, the
    // dispatcher neither re-enables the toolbar nor releases the link.
    t.w->setAction(9, [&] {
        t.w->setToolbarEnabled(false);  // as the measurement does while it runs
        holdLinkQuiet(t.st.link);
        return complete;
    });
    t.panelButton(9, PanelId::Mer_P, "Start");
    t.w->showPanel(PanelId::Mer_P);

    EXPECT_TRUE(t.w->buttons().press(9));
    EXPECT_FALSE(t.w->toolbar()->isEnabled());
    EXPECT_TRUE(t.st.link.linkBusy());
    // press returns false when the button is disabled, unlike a refusal.
    EXPECT_FALSE(t.w->buttons().press(11));  // the strip is disabled: its buttons do not react

    complete = true;
    EXPECT_TRUE(t.w->buttons().press(9));
    EXPECT_TRUE(t.w->toolbar()->isEnabled());
    EXPECT_FALSE(t.st.link.linkBusy());
}

TEST(MainWindow, ToolbarLockDisablesTheSixButtons)
{
    Window t;
    t.st.ops.currentOperator = 1;
    t.panelButton(4, PanelId::Hlavni, QStringLiteral("Ulož"));
    t.w->showPanel(PanelId::Hlavni);
    t.w->lockToolbar();
    for (int i : {0, 2, 10, 11, 18, 19})
        EXPECT_FALSE(t.w->buttons().press(i)) << i;
    EXPECT_TRUE(t.w->buttons().press(4));
    t.w->unlockToolbar();
    for (int i : {2, 10, 11, 18, 19})
        EXPECT_TRUE(t.w->buttons().press(i)) << i;

    // Showing the kit panel unlocks too.
    t.w->lockToolbar();
    t.w->showKitPanel();
    // showKitPanel lifts the lock, so the first toolbar button is enabled again.
    EXPECT_TRUE(t.w->buttons().button(0)->isEnabled());
}

TEST(MainWindow, InstalledPanelReplacesThePlaceholderInItsPlace)
{
    Window t;
    t.st.ops.currentOperator = 1;
    QPointer<QWidget> placeholder = t.w->panel(PanelId::Vys_list);
    auto *real = new QWidget;
    t.w->setPanel(PanelId::Vys_list, real);
    // Sending the posted deferred deletions lets a deleteLater of the placeholder take effect
    // before the QPointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(placeholder.isNull());
    EXPECT_EQ(t.w->panel(PanelId::Vys_list), real);
    EXPECT_EQ(real->parentWidget(), t.w.get());
    EXPECT_EQ(real->geometry(), panelGeometry(PanelId::Vys_list));
    EXPECT_EQ(real->objectName(), "Vys_list");
    // The new panel takes the placeholder's parent, geometry and name, and stays hidden until
    // button 19 shows it.
    EXPECT_FALSE(real->isVisibleTo(t.w.get()));
    t.w->buttons().press(19);
    EXPECT_TRUE(real->isVisibleTo(t.w.get()));
}

TEST(MainWindow, HeaderShowsOperatorConnectionAndTickingClock)
{
    Window t;
    t.w->setOperatorName("Novák");
    EXPECT_EQ(t.w->operatorField()->text(), QStringLiteral("Novák"));
    EXPECT_EQ(t.w->operatorField()->objectName(), "Text2");

    auto *on = t.w->findChild<QLabel *>("Image2_0");
    auto *off = t.w->findChild<QLabel *>("Image2_1");
    ASSERT_TRUE(on && off);
    // At start the not-connected picture is shown; showConnection(true) swaps the two pictures.
    EXPECT_TRUE(off->isVisible() && !on->isVisible());
    t.w->showConnection(true);
    EXPECT_TRUE(on->isVisible() && !off->isVisible());
    // Brought into the 800-pixel width.
    EXPECT_LE(on->geometry().right(), MainWindow::kWidth);
    EXPECT_EQ(on->toolTip(), QStringLiteral("stav připojení MCA"));

    QSignalSpy ticks(t.w.get(), &MainWindow::secondTick);
    auto *clock = t.w->findChild<QLabel *>("Label3");
    ASSERT_TRUE(clock);
    const QString first = clock->text();
    // 19 characters, as in "07/03/2026 09:05:04".
    EXPECT_EQ(first.size(), 19);
    ASSERT_TRUE(ticks.wait(2500));
    EXPECT_GE(ticks.count(), 1);
    QTest::qWait(1100);
    // The first tick may come soon after start, so the test waits another 1.1 s to be sure a full
    // second has passed before comparing.
    EXPECT_NE(clock->text(), first);  // a second has passed
}

TEST(MainWindow, ClockTextUsesTheSystemDateSeparator)
{
    const QDateTime when(QDate(2026, 3, 7), QTime(9, 5, 4));
    // Day, month and four-digit year joined by the given separator, then a zero-padded 24-hour
    // time: 9:05:04 gives "09:05:04".
    EXPECT_EQ(clockText(when, "/"), "07/03/2026 09:05:04");
    EXPECT_EQ(clockText(when, "."), "07.03.2026 09:05:04");
    EXPECT_EQ(dateSeparatorOf("dd.MM.yyyy"), ".");
    EXPECT_EQ(dateSeparatorOf("M/d/yy"), "/");
    EXPECT_EQ(dateSeparatorOf("yyyy-MM-dd"), "-");
    // Only the separator character itself is taken: "d. M. yyyy" gives "." without the blank, and
    // a format with no separator, as "yyyyMMdd", falls back to "/".
    EXPECT_EQ(dateSeparatorOf("d. M. yyyy"), ".");
    EXPECT_EQ(dateSeparatorOf("yyyyMMdd"), "/");
}

TEST(MainWindow, ButtonsNameThemselvesForAssistiveTechnology)
{
    Window t;
    for (int i : {0, 2, 10, 11, 18, 19}) {
        QAbstractButton *b = t.w->buttons().button(i);
        ASSERT_TRUE(b) << i;
        EXPECT_FALSE(b->toolTip().isEmpty());
        EXPECT_EQ(b->accessibleName(), b->toolTip());
        EXPECT_EQ(b->accessibleDescription(), b->toolTip());
        EXPECT_EQ(b->objectName(), QStringLiteral("Command1_%1").arg(i));
        EXPECT_FALSE(b->icon().isNull());
        // The bottom-right corner of each button, mapped to window coordinates, lies inside the
        // toolbar, so no toolbar button reaches past the strip.
        EXPECT_TRUE(t.w->toolbar()->geometry().contains(b->mapTo(t.w.get(), b->rect().bottomRight())));
    }
    EXPECT_EQ(t.w->objectName(), "Form1");
    EXPECT_EQ(t.w->accessibleName(), QStringLiteral("Měření čistoty radiofarmak"));
}
