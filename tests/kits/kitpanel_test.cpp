// The kit panel on the offscreen platform, over a real kit.db in a temporary program folder.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

#include "ui/buttonarray.h"
#include "core/operatorwindows.h"
#include "store/database.h"
#include "kits/kitpanel.h"
#include "store/kitcatalogue.h"
#include "operators/operators.h"
#include "store/audittrail.h"
#include "support/scripteddialogs.h"
#include "support/tempfolder.h"

using namespace tessaly;
using tessaly::test::RecordingPlatform;
using tessaly::test::ScriptedDialogs;
using tessaly::test::TempFolder;

namespace {

// Stands in for the operator windows. It always picks operator 0, counts no-rights refusals,
// records each reason window's title and answers with the scripted reason, which is non-empty
// unless a test clears it.
class NoRightsCounter : public OperatorWindows {
public:
    int noRights = 0;
    int chooseOperator(const QStringList &, int *chosen) override
    {
        *chosen = 0;
        return 1;
    }
    void showNoRights() override { ++noRights; }
    QString reason = QStringLiteral("Oprava překlepu");
    QStringList reasonTitles;
    QString askReason(const QString &title, const QString &, const QStringList &) override
    {
        reasonTitles << title;
        return reason;
    }
};

// Each test gets a fresh program folder with its own databases, two nuclides and one operator,
// Novák, with rights "1111".
class KitPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        station.programFolder = t.path();
        fillMethodTable(station.methodNames);
        station.nuclides = {{1, "Tc-99m", 126, 154}, {2, "I-131", 330, 400}};
        station.ops.operators = {{"Novák", "1111"}};
        station.ops.currentOperator = 1;
        prepareDatabases(station, dialogs);
        // The fixture keeps its own open catalogue, so tests can insert, find and remove kits
        // beside the panel.
        ASSERT_TRUE(kits.open(station.kitDatabasePath));
    }

    // Inserts straight into the catalogue, with nuclide 1 for every kit.
    void addKit(int id, const QString &name, int method = 1, float cistota = 95)
    {
        KitRecord k;
        k.id = id;
        k.nazevKitu = name;
        k.metoda = method;
        k.cistota = cistota;
        k.nuklid = 1;
        ASSERT_TRUE(kits.insert(k));
    }

    // The panel as the start-up leaves it, with a dispatcher that passes the rights gate.
    KitPanel &panel()
    {
        // Built on first use, so a test can fill the catalogue before the panel lists it.
        if (!kitPanel) {
            kitPanel =
                std::make_unique<KitPanel>(station, kits, dialogs, platform, windows, buttons);
            // Each click first passes checkRight with the position the editor gives for the button
            // in its current mode, which is why a refusal shows the no-rights window and leaves
            // the mode unchanged.
            QObject::connect(&buttons, &ButtonArray::clicked, kitPanel.get(), [this](int i) {
                if (checkRight(station, windows, kitPanel->editor().rightPosition(i), i))
                    kitPanel->handleButton(i);
            });
            // Lists are filled before prepareEditor and show, and the kit table gets focus last,
            // which chooses the first kit.
            kitPanel->fillKitList();
            kitPanel->fillMethodList();
            kitPanel->fillNuclideList();
            kitPanel->prepareEditor();
            kitPanel->show();
            kitPanel->activateWindow();
            // Keys and clicks need an active window on the offscreen platform to reach their
            // widgets.
            EXPECT_TRUE(QTest::qWaitForWindowActive(kitPanel.get()));
            kitPanel->focusKitTable();
        }
        return *kitPanel;
    }

    QString cell(int row, int column) const
    {
        QTableWidgetItem *item = kitPanel->grid()->item(row, column);
        return item ? item->text() : QStringLiteral("<none>");
    }

    void type(const QString &keys)
    {
        // Goes through keyboardKey, the on-screen keyboard path, not through key events.
        for (const QChar c : keys)
            kitPanel->keyboardKey(c.unicode());
    }

    QStringList ids()
    {
        kits.refresh();
        QStringList out;
        for (const KitRecord &k : kits.rows())
            out << QString("%1:%2").arg(k.id).arg(k.nazevKitu);
        return out;
    }

    // Characters typed on a hardware keyboard (any letters, accents included).
    static void typeHardware(QWidget *w, const QString &text)
    {
        for (const QChar c : text) {
            // Tab becomes Key_Tab, and an ASCII character becomes its upper-case code, so 'x'
            // gives Key_X. Any other character gets key 0 and travels only as event text, so 'ž'
            // sends key 0 with text "ž".
            const int key = c == u'\t'         ? int(Qt::Key_Tab)
                            : c.unicode() < 128 ? QChar(c).toUpper().unicode()
                                                : 0;
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
            QApplication::sendEvent(w, &press);
            QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
            QApplication::sendEvent(w, &release);
        }
    }

    void doubleClickRow(int row)
    {
        QTableWidget *g = kitPanel->grid();
        const QRect r = g->visualItemRect(g->item(row, 1));
        // The single click makes the row current before the double click marks it.
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, r.center());
        QTest::mouseDClick(g->viewport(), Qt::LeftButton, {}, r.center());
    }

    TempFolder t;
    Station station;
    ScriptedDialogs dialogs;
    RecordingPlatform platform;
    NoRightsCounter windows;
    ButtonArray buttons;
    KitCatalogue kits;
    std::unique_ptr<KitPanel> kitPanel;
};

}  // namespace

TEST_F(KitPanelTest, EmptyCatalogueThenNewAndSaveStoresNonameAsKitOne)
{
    KitPanel &h = panel();
    // An empty catalogue still shows 9 rows of 8 cells, each holding "?".
    ASSERT_EQ(h.grid()->rowCount(), 9);
    for (int r = 0; r < 9; ++r)
        for (int c = 0; c < 8; ++c)
            ASSERT_EQ(cell(r, c), "?") << r << "," << c;
    EXPECT_EQ(h.grid()->horizontalHeaderItem(1)->text(), QString::fromUtf8("Název kitu"));
    EXPECT_EQ(panel().currentKit().id, 0);

    // "Vyber" without a kit: the method cannot be identified, then the empty detail view.
    dialogs.expect("message", "Metodu nelze identifikovat.");
    ASSERT_TRUE(buttons.press(7));
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].title, "Pozor");
    EXPECT_TRUE(dialogs.shown[0].text.startsWith("Metodu nelze identifikovat."));
    // The warning is accompanied by two recorded beeps.
    EXPECT_EQ(platform.calls, QStringList({"beep 200 100", "beep 50 100"}));
    EXPECT_EQ(h.mode(), KitPanel::Mode::Browsing);
    EXPECT_EQ(h.field(0)->text(), "");
    EXPECT_EQ(h.field(1)->text(), "0");
    EXPECT_EQ(h.field(2)->text(), "0");
    EXPECT_EQ(h.button(3)->text(), QString::fromUtf8("Nový"));
    EXPECT_FALSE(h.grid()->isVisible());

    QSignalSpy started(&h, &KitPanel::editStarted);
    QSignalSpy ended(&h, &KitPanel::editEnded);
    ASSERT_TRUE(buttons.press(3));
    EXPECT_EQ(h.mode(), KitPanel::Mode::Adding);
    EXPECT_EQ(h.button(3)->text(), QString::fromUtf8("Zpět"));
    // In an empty catalogue the new kit gets number 1.
    EXPECT_EQ(h.pendingKitId(), 1);
    EXPECT_EQ(started.count(), 1);
    ASSERT_TRUE(buttons.press(4));
    EXPECT_EQ(ended.count(), 1);
    // The empty name field is stored as NONAME, as kitFromFields does.
    EXPECT_EQ(h.field(0)->text(), "NONAME");
    EXPECT_EQ(ids(), QStringList({"1:NONAME"}));
    const KitRecord k = *kits.find(1);
    EXPECT_EQ(k.metoda, 0);
    EXPECT_EQ(k.nuklid, 0);
    EXPECT_EQ(k.cistota, 0.0f);
    EXPECT_EQ(panel().currentKit().id, 1);
    EXPECT_EQ(h.button(3)->text(), QString::fromUtf8("Nový"));
    // In Browsing, "Ulož" is off and "Změň" is on once a kit exists.
    EXPECT_FALSE(h.button(4)->isEnabled());
    EXPECT_TRUE(h.button(5)->isEnabled());
}

TEST_F(KitPanelTest, ListHasNineRowsUpToOneKitThenOneRowAKit)
{
    addKit(1, "MAG3", 3, 95.5f);
    {
        KitPanel &h = panel();
        ASSERT_EQ(h.grid()->rowCount(), 9);
        EXPECT_EQ(cell(0, 0), "1");
        EXPECT_EQ(cell(0, 1), "MAG3");
        EXPECT_EQ(cell(0, 2), "CHROMATOGRAFIE III");
        // The kit was inserted with nuclide 1 and the cell is expected to read I-131.
        EXPECT_EQ(cell(0, 3), "I-131");
        EXPECT_EQ(cell(0, 4), "95.5");
        EXPECT_EQ(cell(0, 6), "0");
        EXPECT_EQ(cell(1, 1), "?");
        // The focus at the end of the start chooses the first kit.
        EXPECT_EQ(panel().currentKit().nazevKitu, "MAG3");
    }
    addKit(2, "DTPA");
    addKit(3, "MAA");
    kitPanel->fillKitList();
    // With three kits the list shrinks from 9 placeholder rows to one row per kit.
    EXPECT_EQ(kitPanel->grid()->rowCount(), 3);
    EXPECT_EQ(kitPanel->listedKitNames(), QStringList({"MAG3", "DTPA", "MAA"}));
    EXPECT_TRUE(kitPanel->grid()->isColumnHidden(4));
    EXPECT_FALSE(kitPanel->grid()->isColumnHidden(3));
}

TEST_F(KitPanelTest, FieldsTakeTheirKeysAndTheNameStopsAtFifty)
{
    KitPanel &h = panel();
    dialogs.expect("message", "Metodu nelze identifikovat.");
    h.onSelect();   // detail view (with the "Metodu nelze identifikovat." notice)
    ASSERT_TRUE(buttons.press(3));
    ASSERT_EQ(panel().inputField(), 0);

    // 51 characters are typed and the 51st is refused.
    type(QString(51, u'A'));
    EXPECT_EQ(h.field(0)->text(), QString(50, u'A'));

    struct Case {
        int field;
        const char *keys;
        const char *expected;
    };
    const Case cases[] = {
        {1, "A,", ""},         // the method number takes neither letters nor a comma
        {2, "9A8.5", "98.5"},  // the limits take a point or a Czech decimal comma
        {2, "9A5,5", "95,5"},
        {3, "Q 1", "1"},
        {4, "1,5", "1,5"},     // fields 4 and 5 take any key
        {5, "AB", "AB"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.field);
        // Each case starts from an empty field, so the expected text is only what its keys leave.
        h.field(c.field)->clear();
        panel().setInputField(c.field);
        type(QString::fromLatin1(c.keys));
        EXPECT_EQ(h.field(c.field)->text(), QString::fromLatin1(c.expected));
        EXPECT_EQ(panel().inputField(), c.field);
    }

    // A digit in field 1 lays out the limit fields of that method, without changing the kit.
    panel().setInputField(1);
    // Method 3 shows limit fields 2 and 3 and hides field 4; method 9 then hides field 3 as well.
    type("3");
    EXPECT_EQ(h.field(1)->text(), "3");
    EXPECT_FALSE(h.field(2)->isHidden());
    EXPECT_FALSE(h.field(3)->isHidden());
    EXPECT_TRUE(h.field(4)->isHidden());
    EXPECT_EQ(h.prompt(3)->text(), "Technecistan :");
    type("9");
    EXPECT_EQ(h.field(1)->text(), "9");
    EXPECT_TRUE(h.field(3)->isHidden());

    // Tab and Enter go forward 0, 1, 2, 3, 0; Esc back; Back removes the last character.
    panel().setInputField(3);
    // The codes are ASCII control keys: 9 Tab, 27 Esc, 13 Enter, 8 Backspace. Tab from field 3
    // wraps to 0, Esc returns to 3, and Enter wraps to 0 again.
    h.keyboardKey(9);
    EXPECT_EQ(panel().inputField(), 0);
    h.keyboardKey(27);
    EXPECT_EQ(panel().inputField(), 3);
    h.keyboardKey(13);
    EXPECT_EQ(panel().inputField(), 0);
    // Field 0 is active again, so Backspace cuts the 50 A's to 49.
    h.keyboardKey(8);
    EXPECT_EQ(h.field(0)->text(), QString(49, u'A'));

    // The Czech layer types its letters into the name, but a number stays a number.
    station.keyboardCzech = true;
    station.keyboardCaps = false;
    h.field(0)->clear();
    type("2");
    // With the Czech layer on and caps off, the key "2" gives "ě" in the name field, while the
    // number field keeps its digits.
    EXPECT_EQ(h.field(0)->text(), QString::fromUtf8("ě"));
    panel().setInputField(2);
    h.field(2)->clear();
    type("25,5");
    EXPECT_EQ(h.field(2)->text(), "25,5");

    // A decimal comma in a limit or in field 4 is stored as the decimal point.
    h.field(4)->setText("1,5");
    // The method chosen in the list wins over the method field, and it is stored as metoda 10. The
    // kit is number 1 because the catalogue was empty.
    h.methodList()->setCurrentIndex(10);
    ASSERT_TRUE(buttons.press(4));
    const auto k = kits.find(1);
    ASSERT_TRUE(k);
    EXPECT_FLOAT_EQ(k->par1, 1.5f);
    EXPECT_FLOAT_EQ(k->cistota, 25.5f);
    EXPECT_EQ(k->metoda, 10);
}

TEST_F(KitPanelTest, HardwareKeysInAFieldFollowTheSameRules)
{
    KitPanel &h = panel();
    dialogs.expect("message", "Metodu nelze identifikovat.");  // no kit chosen
    h.onSelect();
    ASSERT_TRUE(buttons.press(3));
    typeHardware(h.field(0), "\t");  // to the method field
    EXPECT_EQ(panel().inputField(), 1);
    typeHardware(h.field(1), "1");   // method 1 shows field 2
    EXPECT_EQ(h.field(1)->text(), "1");
    h.field(2)->setFocus();
    EXPECT_EQ(panel().inputField(), 2);
    // 'x' is refused in the limit field and the point is kept.
    typeHardware(h.field(2), "7x.5");
    EXPECT_EQ(h.field(2)->text(), "7.5");
    typeHardware(h.field(0), QString::fromUtf8("Žluťoučký kůň"));
    EXPECT_EQ(h.field(0)->text(), QString::fromUtf8("Žluťoučký kůň"));
    QTest::keyClick(h.field(0), Qt::Key_Tab);
    EXPECT_EQ(panel().inputField(), 1);
}

TEST_F(KitPanelTest, DoubleClickOnTwoKitsExchangesTheirNumbers)
{
    // Kit numbers 1, 2 and 5, so the list shows K1, K2 and K5 in rows 0 to 2.
    for (int id : {1, 2, 5})
        addKit(id, QString("K%1").arg(id));
    KitPanel &h = panel();
    doubleClickRow(1);  // kit 2
    EXPECT_EQ(ids(), QStringList({"1:K1", "2:K2", "5:K5"}));
    // The first mark only paints its row red and changes nothing.
    EXPECT_EQ(h.grid()->item(1, 0)->background().color(), QColor(255, 0, 0));
    doubleClickRow(2);  // kit 5
    // Kits 2 and 5 swap numbers: K5 is now 2 and K2 is now 5, and the rows follow the new numbers.
    EXPECT_EQ(ids(), QStringList({"1:K1", "2:K5", "5:K2"}));
    EXPECT_EQ(cell(1, 1), "K5");
    EXPECT_EQ(cell(2, 1), "K2");
    // The chosen kit follows the row that was clicked, with its new number.
    EXPECT_EQ(panel().currentKit().id, 5);
    EXPECT_EQ(panel().currentKit().nazevKitu, "K2");

    // Without the catalogue right the exchange is refused with the no-rights window.
    station.ops.operators[0].rights = "1011";
    // Two marks but a single refusal is expected: only the completed pair meets the rights gate.
    doubleClickRow(0);
    doubleClickRow(1);
    EXPECT_EQ(windows.noRights, 1);
    EXPECT_EQ(ids(), QStringList({"1:K1", "2:K5", "5:K2"}));

    // Enter is the double click on the kit of the last click.
    station.ops.operators[0].rights = "1111";
    // Rows 0 and 2 hold K1 (1) and K2 (5), so the exchange gives 1:K2 and 5:K1.
    h.grid()->setCurrentCell(0, 1);
    h.chooseCurrentRow();
    QTest::keyClick(h.grid(), Qt::Key_Return);
    h.grid()->setCurrentCell(2, 1);
    h.chooseCurrentRow();
    QTest::keyClick(h.grid(), Qt::Key_Return);
    EXPECT_EQ(ids(), QStringList({"1:K2", "2:K5", "5:K1"}));
}

TEST_F(KitPanelTest, BackAfterNewChangesNothingAndSaveAfterChangeKeepsTheNumber)
{
    addKit(4, "MAG3", 1, 90);
    KitPanel &h = panel();
    ASSERT_EQ(panel().currentKit().id, 4);
    ASSERT_TRUE(buttons.press(7));
    EXPECT_EQ(h.field(0)->text(), "MAG3");
    EXPECT_EQ(h.field(2)->text(), "90");
    EXPECT_EQ(h.prompt(2)->text(), QString::fromUtf8("Zadejte radiochem. čistotu :"));

    // "Nový" then "Zpět" leaves the typed name on screen but stores nothing and keeps kit 4
    // chosen.
    ASSERT_TRUE(buttons.press(3));  // Nový
    type("NEW");
    ASSERT_TRUE(buttons.press(3));  // Zpět
    EXPECT_EQ(h.mode(), KitPanel::Mode::Browsing);
    EXPECT_EQ(h.field(0)->text(), "NEW");
    EXPECT_EQ(ids(), QStringList({"4:MAG3"}));
    EXPECT_EQ(panel().currentKit().metoda, 1);

    ASSERT_TRUE(buttons.press(5));  // Změň: the fields show the kit being changed
    EXPECT_EQ(h.mode(), KitPanel::Mode::Editing);
    EXPECT_EQ(h.field(0)->text(), "MAG3");
    // The name field is active after "Změň", so "X" is appended to MAG3. Two Backspaces then empty
    // "90" before the new limit is typed.
    type("X");
    panel().setInputField(2);
    h.keyboardKey(8);
    h.keyboardKey(8);
    type("97.25");
    ASSERT_TRUE(buttons.press(4));
    EXPECT_EQ(ids(), QStringList({"4:MAG3X"}));
    EXPECT_FLOAT_EQ(kits.find(4)->cistota, 97.25f);
    EXPECT_EQ(panel().currentKit().nazevKitu, "MAG3X");

    // Without the catalogue right, Nový shows the no-rights window only.
    station.ops.operators[0].rights = "1011";
    // The press is handled by the gate and does not fail, but the panel stays in Browsing.
    EXPECT_TRUE(buttons.press(3));
    EXPECT_EQ(windows.noRights, 1);
    EXPECT_EQ(h.mode(), KitPanel::Mode::Browsing);
}

TEST_F(KitPanelTest, DeleteAsksAndRemovesTheKit)
{
    addKit(1, "MAG3");
    // Quotes and a percent sign must reach the question text unchanged.
    addKit(2, "O'Neil 5% \"x\"");
    KitPanel &h = panel();
    h.grid()->setCurrentCell(1, 1);
    h.chooseCurrentRow();
    ASSERT_TRUE(buttons.press(7));
    dialogs.shown.clear();
    // Scripted replies for this test; the second message is for the later "Změň" with no kit
    // chosen.
    dialogs.expect("question", "Chcete zrušit záznam KITU");
    dialogs.expect("message", "nemáte vybraný žádný záznam ke změně !");
    // Answer 2 declines the deletion, so both kits stay; answer 1 then confirms it.
    dialogs.questionAnswers = {2};
    ASSERT_TRUE(buttons.press(6));
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].title, QString::fromUtf8("Zrušení záznamu KITU z databáze"));
    EXPECT_EQ(dialogs.shown[0].text,
              QString::fromUtf8("Chcete zrušit záznam KITU\r\nNázev : O'Neil 5% \"x\" ?"));
    EXPECT_EQ(ids().size(), 2);
    dialogs.questionAnswers = {1};
    ASSERT_TRUE(buttons.press(6));
    EXPECT_EQ(ids(), QStringList({"1:MAG3"}));
    // After deletion no kit is chosen and the detail fields are emptied.
    EXPECT_EQ(panel().currentKit().id, 0);
    EXPECT_EQ(h.field(0)->text(), "");

    // With no kit chosen, Změň says so.
    dialogs.shown.clear();
    ASSERT_TRUE(buttons.press(5));
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_TRUE(dialogs.shown[0].text.contains(
        QString::fromUtf8("nemáte vybraný žádný záznam ke změně !")));
    EXPECT_EQ(h.mode(), KitPanel::Mode::Browsing);
}

TEST_F(KitPanelTest, ChangingOrDeletingAKitWithoutAReasonChangesNothingAndTheReasonIsTraced)
{
    AuditTrail trail(&station.ops);
    ASSERT_TRUE(trail.open(t.file(kAuditDatabaseFile)));
    // The catalogue writes to the trail, so creations, changes and deletions leave rows with their
    // reasons.
    kits.setTrail(&trail);
    addKit(4, "MAG3", 1, 90);
    KitPanel &h = panel();
    ASSERT_TRUE(buttons.press(7));
    dialogs.expect("message", "Bez udání důvodu nelze záznam změnit ani vymazat.");
    dialogs.expect("question", "Chcete zrušit záznam KITU");

    // "Zpět" in the reason window, or a blank reason: the editor stays open with what was typed.
    for (const QString &none : {QString(), QStringLiteral("  ")}) {
        windows.reason = none;
        ASSERT_TRUE(buttons.press(5));  // Změň
        type("X");
        dialogs.shown.clear();
        ASSERT_TRUE(buttons.press(4));  // Ulož
        ASSERT_EQ(dialogs.shown.size(), 1);
        EXPECT_EQ(dialogs.shown[0].text, reasonMissingText());
        EXPECT_EQ(h.mode(), KitPanel::Mode::Editing);
        EXPECT_EQ(h.field(0)->text(), "MAG3X");
        EXPECT_EQ(ids(), QStringList({"4:MAG3"}));
        ASSERT_TRUE(buttons.press(3));  // Zpět
    }
    // The reason window for a change is titled "Změna záznamu KITU".
    EXPECT_EQ(windows.reasonTitles.first(), QString::fromUtf8("Změna záznamu KITU"));

    windows.reason = QString::fromUtf8("Nové limity dle SPC");
    ASSERT_TRUE(buttons.press(5));
    type("X");
    ASSERT_TRUE(buttons.press(4));
    EXPECT_EQ(ids(), QStringList({"4:MAG3X"}));

    windows.reason.clear();
    dialogs.questionAnswers = {1};  // "Ano"
    // The deletion is confirmed but has no reason, so the kit stays and the missing-reason message
    // is the last thing shown.
    ASSERT_TRUE(buttons.press(6));
    EXPECT_EQ(dialogs.shown.back().text, reasonMissingText());
    EXPECT_EQ(ids(), QStringList({"4:MAG3X"}));
    windows.reason = QString::fromUtf8("Kit se již nepoužívá");
    dialogs.questionAnswers = {1};
    ASSERT_TRUE(buttons.press(6));
    EXPECT_TRUE(ids().isEmpty());

    // Kit 4's history: its creation without a reason, then the change and the deletion with their
    // reasons, all confirmed.
    const auto history = trail.history("kit_", "4");
    QStringList traced;
    for (const auto &[row, outcome] : history)
        traced << row.event + ": " + row.reason + " (" + trailOutcomeText(outcome) + ")";
    EXPECT_EQ(traced, QStringList({"kit_created:  (potvrzeno)",
                                   QString::fromUtf8("kit_changed: Nové limity dle SPC (potvrzeno)"),
                                   QString::fromUtf8("kit_deleted: Kit se již nepoužívá (potvrzeno)")}));
}

TEST_F(KitPanelTest, StartHandsTheKitToTheMeasuringPanel)
{
    addKit(1, "MAG3", 7);
    addKit(2, "Bez metody", 0);
    KitPanel &h = panel();
    QSignalSpy spy(&h, &KitPanel::startRequested);
    ASSERT_TRUE(buttons.press(3));
    ASSERT_EQ(spy.count(), 1);
    auto m = spy.at(0).at(0).value<MeasuringKit>();
    // The kit and nuclide labels end in a space, and method 7 is labelled CENTRIFUGACE.
    EXPECT_EQ(m.kitLabel, "MAG3 ");
    EXPECT_EQ(m.methodLabel, "CENTRIFUGACE");
    EXPECT_EQ(m.nuclideLabel, "I-131 ");
    EXPECT_TRUE(m.open);

    h.grid()->setCurrentCell(1, 1);
    h.chooseCurrentRow();
    ASSERT_TRUE(buttons.press(3));
    m = spy.at(1).at(0).value<MeasuringKit>();
    // A kit with method 0 has no method label and is handed over not open.
    EXPECT_EQ(m.methodLabel, "?");
    EXPECT_FALSE(m.open);

    // Operator without the measuring right.
    station.ops.operators[0].rights = "0111";
    ASSERT_TRUE(buttons.press(3));
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(windows.noRights, 1);
}

TEST_F(KitPanelTest, CtrlCCopiesTheSelectedRowsTabSeparated)
{
    addKit(1, "MAG3", 1, 95);
    addKit(2, "DTPA", 2, 90);
    KitPanel &h = panel();
    QTableWidget *g = h.grid();
    g->setCurrentCell(0, 1);
    // Selects rows 0 and 1 in columns 1 and 2: name and method.
    g->setRangeSelected(QTableWidgetSelectionRange(0, 1, 1, 2), true);
    QTest::keyClick(g, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(),
              QString::fromUtf8("MAG3\tCHROMATOGRAFIE I\t\r\nDTPA\tCHROMATOGRAFIE II\t\r\n"));
}

TEST_F(KitPanelTest, DamagedCatalogueLeavesAnEmptyListAndSavingSaysWhy)
{
    kits.close();
    // The catalogue file is replaced by bytes that are not a database, so opening it fails.
    t.write("kit.db", QByteArray("not a database at all"));
    EXPECT_FALSE(kits.open(t.file("kit.db")));
    KitPanel &h = panel();
    // A catalogue that failed to open still gives the 9 placeholder rows.
    EXPECT_EQ(h.grid()->rowCount(), 9);
    dialogs.expect("message", "Metodu nelze identifikovat.");  // nothing could be listed
    h.onSelect();
    ASSERT_TRUE(buttons.press(3));
    dialogs.shown.clear();
    dialogs.expect("box", "Kit nebyl uložen do katalogu");
    ASSERT_TRUE(buttons.press(4));
    ASSERT_EQ(dialogs.count("box"), 1);
    // The message names the catalogue file, and the file is left byte for byte.
    EXPECT_TRUE(dialogs.shown[0].text.contains(t.file("kit.db")));
    // Nothing typed is lost: the editor stays open.
    EXPECT_EQ(h.mode(), KitPanel::Mode::Adding);
    EXPECT_EQ(t.read("kit.db"), QByteArray("not a database at all"));
}

// The orange row of the list, the chosen kit and the kit that Start, "Změň" and "Vymaž" act on
// are one and the same, whatever way the operator went through the panel.
TEST_F(KitPanelTest, HighlightedRowChosenKitAndStartAgreeAfterEveryWay)
{
    addKit(1, "Alfa", 1);
    addKit(2, "Beta", 7);
    addKit(3, "Gama", 1);
    KitPanel &h = panel();
    QSignalSpy spy(&h, &KitPanel::startRequested);
    QTableWidget *g = h.grid();
    // The highlight colour the panel gives the chosen kit's row.
    const QColor orange(255, 190, 110);
    // A single click on the name cell, which chooses the row without marking it for exchange.
    auto touchRow = [&](int row) {
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {},
                          g->visualItemRect(g->item(row, 1)).center());
    };
    auto orangeRows = [&] {
        QList<int> rows;
        for (int r = 0; r < g->rowCount(); ++r)
            if (g->item(r, 1)->background().color() == orange)
                rows << r;
        return rows;
    };
    // In the list: one orange row, and Start measures exactly the kit in it.
    auto expectListAgrees = [&](const QString &name, const char *way) {
        SCOPED_TRACE(way);
        ASSERT_EQ(h.mode(), KitPanel::Mode::List);
        const QList<int> rows = orangeRows();
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(cell(rows[0], 1), name);
        EXPECT_EQ(panel().currentKit().nazevKitu, name);
        const int before = int(spy.count());
        ASSERT_TRUE(buttons.press(3));
        ASSERT_EQ(spy.count(), before + 1);
        EXPECT_EQ(spy.last().at(0).value<MeasuringKit>().kitLabel, name + u' ');
    };

    touchRow(1);
    expectListAgrees("Beta", "touching a row");
    // The arrow key moves the choice with the current cell, from Beta to Gama.
    QTest::keyClick(g, Qt::Key_Down);
    expectListAgrees("Gama", "arrow key down");

    touchRow(1);
    ASSERT_TRUE(buttons.press(7));  // "Vyber"
    EXPECT_EQ(h.field(0)->text(), "Beta");
    ASSERT_TRUE(buttons.press(7));  // "Výběr": the list is filled again, row 1 current
    expectListAgrees("Alfa", "Vyber then Výběr");

    touchRow(1);
    ASSERT_TRUE(buttons.press(7));
    ASSERT_TRUE(buttons.press(5));  // "Změň"
    ASSERT_EQ(h.mode(), KitPanel::Mode::Editing);
    ASSERT_TRUE(buttons.press(7));  // "Výběr" during the edit
    expectListAgrees("Alfa", "Výběr during an edit");

    // "Nový" + "Ulož": the new kit is on screen, and "Vymaž" acts on it, not on the list's row.
    touchRow(2);
    ASSERT_TRUE(buttons.press(7));
    ASSERT_TRUE(buttons.press(3));  // "Nový"
    type("DELTA");
    ASSERT_TRUE(buttons.press(4));  // "Ulož"
    EXPECT_EQ(panel().currentKit().nazevKitu, "DELTA");
    dialogs.shown.clear();
    dialogs.expect("question", "Chcete zrušit záznam KITU");
    dialogs.questionAnswers = {1};
    ASSERT_TRUE(buttons.press(6));  // "Vymaž"
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_TRUE(dialogs.shown[0].text.contains("DELTA")) << dialogs.shown[0].text.toStdString();
    EXPECT_EQ(ids(), QStringList({"1:Alfa", "2:Beta", "3:Gama"}));
    // After the deletion no kit is chosen, so "Výběr" chooses Alfa again.
    EXPECT_EQ(panel().currentKit().id, 0);
    ASSERT_TRUE(buttons.press(7));
    expectListAgrees("Alfa", "Nový, Ulož, Vymaž, Výběr");

    // A row without a kit chooses none: Start then opens nothing of the kit chosen before.
    for (int id : {1, 2, 3})
        ASSERT_TRUE(kits.remove(id));
    // With one kit the list has 9 rows, and row 4 holds only placeholders.
    addKit(1, "Jediny", 1);
    // "Vyber" then "Výběr" refills the list from the changed catalogue.
    ASSERT_TRUE(buttons.press(7));
    ASSERT_TRUE(buttons.press(7));
    touchRow(4);
    EXPECT_EQ(panel().currentKit().id, 0);
    ASSERT_TRUE(buttons.press(3));
    // Start still signals, but the kit it hands over is not open.
    EXPECT_FALSE(spy.last().at(0).value<MeasuringKit>().open);
}
