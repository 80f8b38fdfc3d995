// Operator file, the rights gate and the operator choice.
#include <QPushButton>
#include <QComboBox>
#include <QLabel>
#include <QTimer>
#include <gtest/gtest.h>

#include "ui/buttonarray.h"
#include "core/operatorwindows.h"
#include "kits/kiteditor.h"
#include "operators/operatordialogs.h"
#include "operators/operators.h"
#include "support/tempfolder.h"

using namespace tessaly;
using tessaly::test::TempFolder;

namespace {

class ScriptedOperatorWindows : public OperatorWindows {
public:
    int answer = 1;
    int pick = 0;
    int noRights = 0;
    QStringList offered;
    int chooseOperator(const QStringList &names, int *chosen) override
    {
        offered = names;
        *chosen = pick;
        return answer;
    }
    void showNoRights() override { ++noRights; }
};

// Builds a state with Novák logged in as operator 1; the rights text is cut or padded with blanks
// to four characters, so "10" becomes "10  " and "01110" becomes "0111".
OperatorState loggedIn(const QString &rightsLine)
{
    OperatorState ops;
    ops.operators = {{QStringLiteral("Novák"), rightsLine.left(4).leftJustified(4, u' ')}};
    ops.currentOperator = 1;
    ops.operatorName = QStringLiteral("Novák");
    return ops;
}

}  // namespace

// The cases show that only a '0' refuses a right: a blank, a short text or an empty one grants it.
// Position 1 is measuring, 2 the catalogue, 3 service and 4 the instrument, e.g. "10" refuses only
// the catalogue.
TEST(Rights, RightsTextDecidesTheFourGroups)
{
    struct Case {
        const char *rights;
        bool measure, catalogue, service, instrument;
    };
    const Case cases[] = {
        {"1111", true, true, true, true},
        {"1", true, true, true, true},
        {"", true, true, true, true},
        {"    ", true, true, true, true},
        {"0000", false, false, false, false},
        {"10", true, false, true, true},
        {"01110", false, true, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rights);
        const OperatorState ops = loggedIn(QString::fromLatin1(c.rights));
        // Button 3 measures in the kit list ("Start") and changes the catalogue in the detail
        // view ("Nový", and "Zpět" while a kit is added or changed).
        KitEditor list, browsing, adding, editing;
        // Each editor is put into its mode first, because rightPosition(3) depends on whether the
        // list or the detail view is shown and on adding or editing.
        browsing.showDetail();
        adding.showDetail();
        adding.beginAdding(7);
        editing.showDetail();
        editing.beginEditing(3);
        // Only the list mode ties button 3 to measuring; the three detail modes check it against
        // the catalogue right.
        EXPECT_EQ(isAllowed(ops, 3, list.rightPosition(3)), c.measure);
        for (const KitEditor *e : {&browsing, &adding, &editing})
            EXPECT_EQ(isAllowed(ops, 3, e->rightPosition(3)), c.catalogue);
        // Buttons 4 to 6, 2 and 13, 14, 17 keep the same right in every mode, so all four editors
        // are checked.
        for (const KitEditor *e : {&list, &browsing, &adding, &editing}) {
            for (int i : {4, 5, 6})
                EXPECT_EQ(isAllowed(ops, i, e->rightPosition(i)), c.catalogue);
            EXPECT_EQ(isAllowed(ops, 2, e->rightPosition(2)), c.service);
            for (int i : {13, 14, 17})
                EXPECT_EQ(isAllowed(ops, i, e->rightPosition(i)), c.instrument);
            // Buttons outside the four groups need no right.
            for (int i : {0, 7, 8, 9, 10, 11, 12, 15, 16, 18, 19, 20, 21, 22, 23})
                EXPECT_TRUE(isAllowed(ops, i, e->rightPosition(i)));
        }
    }
}

// A default Station has nobody logged in, so checkRight refuses every button but kOperatorButton
// and shows the no-rights window once for each refusal.
TEST(Rights, NobodyLoggedInOnlyTheOperatorButtonActs)
{
    Station st;
    KitEditor editor;
    ScriptedOperatorWindows windows;
    int refused = 0;
    for (int i = 0; i <= 23; ++i) {
        if (i == 1)
            continue;
        const bool ok = checkRight(st, windows, editor.rightPosition(i), i);
        EXPECT_EQ(ok, i == kOperatorButton) << i;
        refused += ok ? 0 : 1;
    }
    EXPECT_EQ(windows.noRights, refused);
    // Buttons 0 to 23 less the skipped button 1 leave 23; all but the operator button are refused,
    // giving 22.
    EXPECT_EQ(refused, 22);

    // Button 3 follows the kit editor's mode: "Start" of the list needs position 1, "Nový" of
    // the detail view position 2.
    st.ops = loggedIn("01");
    // Reset so that only refusals from here on are counted.
    windows.noRights = 0;
    EXPECT_FALSE(checkRight(st, windows, editor.rightPosition(3), 3));
    editor.showDetail();
    EXPECT_TRUE(checkRight(st, windows, editor.rightPosition(3), 3));
    // Only the list-mode refusal of button 3 has been shown by this point.
    EXPECT_EQ(windows.noRights, 1);
    // checkRightPosition takes a right position directly; with "01" the catalogue is granted and
    // measuring refused.
    EXPECT_TRUE(checkRightPosition(st, windows, kRightCatalogue));
    EXPECT_FALSE(checkRightPosition(st, windows, kRightMeasure));
}

// The first line is a heading; then names and rights alternate, the rights padded or cut to four
// characters.
TEST(Operators, FileIsReadInPairsAndBadFilesAreRefused)
{
    TempFolder t;
    OperatorState ops;
    QString error;
    const QString good = t.write("uzivatel.txt", "Seznam\r\nNovák\r\n1111\r\nDvořák Jan\r\n10\r\n"
                                                 "Svoboda\r\n01110");
    ASSERT_TRUE(readOperatorList(good, ops, &error)) << error.toStdString();
    ASSERT_EQ(ops.operators.size(), 3);
    EXPECT_EQ(ops.operators[1].name, QString::fromUtf8("Dvořák Jan"));
    EXPECT_EQ(ops.operators[1].rights, "10  ");
    EXPECT_EQ(ops.operators[2].rights, "0111");

    // Windows-1250 from an older station: "Dvořák" with ř = 0xF8, á = 0xE1.
    const QString ansi = t.write("ansi.txt", QByteArray("H\nDvo\xF8\xE1k\n1111\n"));
    ASSERT_TRUE(readOperatorList(ansi, ops, &error));
    ASSERT_EQ(ops.operators.size(), 1);
    EXPECT_EQ(ops.operators[0].name, QString::fromUtf8("Dvořák"));

    // Ten pairs is the most accepted; the eleven-pair file is among the bad ones below.
    QByteArray eleven = "Seznam\n";
    for (int i = 0; i < 11; ++i)
        eleven += "Op" + QByteArray::number(i) + "\n1111\n";
    QByteArray ten = "Seznam\n";
    for (int i = 0; i < 10; ++i)
        ten += "Op" + QByteArray::number(i) + "\n1111\n";
    ASSERT_TRUE(readOperatorList(t.write("ten.txt", ten), ops, &error));
    EXPECT_EQ(ops.operators.size(), 10);

    // Each bad file must fail, name the file in the error and leave the earlier list as it was.
    const QByteArray bad[] = {
        "Seznam\n",                      // heading only
        "",                              // nothing at all
        "Seznam\nNovák\n",               // name without rights
        "Seznam\nNovák\n1111\n\n",       // empty line after the last pair
        eleven,                          // more than ten
    };
    for (const QByteArray &content : bad) {
        SCOPED_TRACE(content.toStdString());
        // Seeded with one entry so a failed read can be seen to change nothing.
        OperatorState before;
        before.operators = {{"Kept", "1111"}};
        error.clear();
        EXPECT_FALSE(readOperatorList(t.write("bad.txt", content), before, &error));
        EXPECT_TRUE(error.contains("bad.txt"));
        ASSERT_EQ(before.operators.size(), 1);
        EXPECT_EQ(before.operators[0].name, "Kept");
    }
}

// chooseOperator returns the window's answer; currentOperator counts from 1, so pick 1 gives
// operator 2.
TEST(Operators, OkChoosesAndZavritKeepsTheEarlierOperator)
{
    Station st;
    st.ops.operators = {{"Novák", "1111"}, {"Svoboda", "0000"}};
    ScriptedOperatorWindows windows;
    windows.pick = 1;
    EXPECT_EQ(chooseOperator(st, windows), 1);
    EXPECT_EQ(windows.offered, QStringList({"Novák", "Svoboda"}));
    EXPECT_EQ(st.ops.currentOperator, 2);
    EXPECT_EQ(st.ops.operatorName, "Svoboda");

    windows.answer = 2;
    windows.pick = 0;
    EXPECT_EQ(chooseOperator(st, windows), 2);
    EXPECT_EQ(st.ops.currentOperator, 2);
    EXPECT_EQ(st.ops.operatorName, "Svoboda");

    // An empty list has nobody to choose, whatever the window answers.
    Station empty;
    windows.answer = 1;
    windows.pick = 0;
    // With no operators the answer is 2 even though the window answers 1, and nobody is logged in.
    EXPECT_EQ(chooseOperator(empty, windows), 2);
    EXPECT_EQ(empty.ops.currentOperator, 0);
    EXPECT_EQ(empty.ops.operatorName, "Neznamy");
}

// The choice window preselects the first entry; OK returns answer 1 with the index, and with an
// empty list OK is disabled and closing gives answer 2.
TEST(OperatorWindowsTest, Form10ReturnsTheChosenEntryAndForm12Closes)
{
    OperatorChoiceWindow w({"Novák", "Svoboda"});
    EXPECT_EQ(w.accessibleName(), QString::fromUtf8("Uživatel"));
    EXPECT_EQ(w.list()->currentIndex(), 0);
    w.list()->setCurrentIndex(1);
    // The zero-delay shot clicks only once exec has started its event loop; a direct click before
    // exec would leave the dialog waiting.
    QTimer::singleShot(0, w.okButton(), &QPushButton::click);
    w.exec();
    EXPECT_EQ(w.answer(), 1);
    EXPECT_EQ(w.chosen(), 1);

    OperatorChoiceWindow none(QStringList{});
    EXPECT_FALSE(none.okButton()->isEnabled());
    QTimer::singleShot(0, none.closeButton(), &QPushButton::click);
    none.exec();
    EXPECT_EQ(none.answer(), 2);

    NoRightsWindow f;
    QTimer::singleShot(0, f.okButton(), &QPushButton::click);
    EXPECT_EQ(f.exec(), QDialog::Accepted);
    EXPECT_TRUE(f.findChild<QLabel *>("Label1")->text().contains(
        QString::fromUtf8("Na vybranou funkci nemáte oprávnění !")));
}
