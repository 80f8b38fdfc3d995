// The audit trail and the operator PIN as the operator meets them: the PIN typed on the PIN
// window's keys, a wrong one told, the reason for changing a kit and for deleting a result
// touched in the reason window (none given: nothing changed), and the results panel's check
// of the trail.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include "core/station.h"
#include "store/audittrail.h"
#include "store/database.h"
#include "kits/kitpanel.h"
#include "store/kitcatalogue.h"
#include "operators/operatordialogs.h"
#include "operators/operatorpins.h"
#include "store/resultstore.h"
#include "shell/keyboard.h"
#include "shell/mainwindow.h"
#include "stationharness.h"

using namespace tessaly;
using tessaly::test::StationHarness;

namespace {

QString u(const char *s)
{
    return QString::fromUtf8(s);
}

// One kit, one result of today and a PIN for Novak, as the station finds them at its start.
void layOut(StationHarness &h)
{
    Station st;
    st.programFolder = h.dir.path();
    test::ScriptedDialogs quiet;
    prepareDatabases(st, quiet);
    KitCatalogue kits;
    ASSERT_TRUE(kits.open(st.kitDatabasePath));
    KitRecord k;
    k.id = 1;
    k.nazevKitu = QStringLiteral("MAG3");
    k.metoda = 1;
    k.cistota = 90;
    ASSERT_TRUE(kits.insert(k));
    ResultStore results;
    ASSERT_TRUE(results.open(st.resultsDatabasePath));
    ResultRecord r;
    r.datumMereni = QDateTime::currentDateTime();
    r.uzivatelM = QStringLiteral("Novak");
    r.nazevKitu = QStringLiteral("MAG3");
    r.metoda = 1;
    r.cistota = 90;
    ASSERT_TRUE(results.append(r).has_value());
    QString error;
    ASSERT_TRUE(writePinFile(h.dir.file(kPinFile), {{QStringLiteral("Novak"), hashPin("2468")}},
                             &error));
}

}  // namespace

TEST(StationTrail, PinReasonAndTrailCheckByTouch)
{
    StationHarness h;
    layOut(h);
    ASSERT_TRUE(h.start());

    // The operator chooses Novak and types a wrong PIN on the PIN window's keys: told, not
    // logged in. Then the right one.
    const auto logIn = [&](const char *pin, bool expectNotice) {
        h.whenWindowOpens([&, pin, expectNotice](QWidget *form10) {
            h.whenWindowOpens([&, pin, expectNotice](QWidget *w) {
                EXPECT_EQ(w->objectName(), "PinWindow");
                EXPECT_EQ(StationHarness::placementFaults(w, {}, true).toStdString(), "");
                StationHarness::screenshot(w, QStringLiteral("pin"));
                auto *keys = w->findChild<FieldKeys *>();
                ASSERT_TRUE(keys);
                for (const char *c = pin; *c; ++c) {
                    ASSERT_TRUE(h.reaches(keys->key(*c))) << *c;
                    h.touch(keys->key(*c));
                }
                // Dots only.
                auto *field = w->findChild<QLineEdit *>(QStringLiteral("PinField"));
                EXPECT_EQ(field->echoMode(), QLineEdit::Password);
                if (expectNotice)
                    h.whenWindowOpens([&](QWidget *notice) {
                        EXPECT_EQ(StationHarness::placementFaults(notice, {}, true).toStdString(), "");
                        auto *text = notice->findChild<QLabel *>(QStringLiteral("Label1"));
                        ASSERT_TRUE(text);
                        EXPECT_TRUE(text->text().contains(u("Chybný PIN"))) << text->text().toStdString();
                        StationHarness::screenshot(notice, QStringLiteral("pin-wrong"));
                        h.touch(notice->findChild<QWidget *>(QStringLiteral("Command1")));
                    });
                h.touch(w->findChild<QWidget *>(QStringLiteral("Command1")));
            });
            h.touch(form10->findChild<QWidget *>(QStringLiteral("Command1")));
        });
        h.touch(h.button(18));
        ASSERT_TRUE(h.waitWindowHandled());
    };
    logIn("1111", true);
    EXPECT_EQ(h.station().ops.currentOperator, 0);
    logIn("2468", false);
    EXPECT_EQ(h.station().ops.currentOperator, 1);
    EXPECT_EQ(h.station().ops.operatorName, "Novak");

    // A kit changed: saved only with a reason. "Zpět" in the reason window keeps the editor
    // open with what was typed; a usual reason touched saves it.
    KitPanel &kitPanel = *qobject_cast<KitPanel *>(h.main().panel(PanelId::Hlavni));
    h.dialogs.expect("message", u("Bez udání důvodu nelze záznam změnit ani vymazat."));
    h.touch(h.button(7));  // Vyber: the kit's fields
    h.touch(h.button(5));  // Změň: the keyboard comes up
    ASSERT_EQ(kitPanel.mode(), KitPanel::Mode::Editing);
    auto *keyboard = qobject_cast<OnScreenKeyboard *>(h.main().panel(PanelId::klav));
    ASSERT_TRUE(keyboard);
    h.touch(keyboard->key('X'));
    ASSERT_EQ(kitPanel.field(0)->text(), "MAG3X");
    const auto saveWith = [&](const std::function<void(ReasonWindow *)> &answer) {
        h.whenWindowOpens([&](QWidget *w) {
            auto *reason = qobject_cast<ReasonWindow *>(w);
            ASSERT_TRUE(reason) << w->objectName().toStdString();
            EXPECT_EQ(reason->windowTitle(), u("Změna záznamu KITU"));
            answer(reason);
        });
        h.touch(h.button(4));  // Ulož
        ASSERT_TRUE(h.waitWindowHandled());
    };
    saveWith([&](ReasonWindow *w) { h.touch(w->backButton()); });
    EXPECT_EQ(h.dialogs.shown.back().text, reasonMissingText());
    EXPECT_EQ(kitPanel.mode(), KitPanel::Mode::Editing);
    EXPECT_EQ(kitPanel.field(0)->text(), "MAG3X");
    saveWith([&](ReasonWindow *w) {
        h.touch(w->commonButtons()[1]);
        h.touch(w->okButton());
    });
    EXPECT_EQ(kitPanel.mode(), KitPanel::Mode::Browsing);
    EXPECT_EQ(kitPanel.currentKit().nazevKitu, "MAG3X");

    // The result is deleted only with a reason: "Ok" on an empty reason refuses.
    h.touch(h.button(19));
    ASSERT_TRUE(h.main().isPanelShown(PanelId::Vys_list));
    h.dialogs.expect("question", u("Chcete zrušit záznam"));
    const auto deleteWith = [&](const std::function<void(ReasonWindow *)> &answer) {
        h.dialogs.questionAnswers = {1};  // "Ano"
        h.whenWindowOpens([&](QWidget *w) {
            auto *reason = qobject_cast<ReasonWindow *>(w);
            ASSERT_TRUE(reason) << w->objectName().toStdString();
            EXPECT_EQ(StationHarness::placementFaults(w, {}, true).toStdString(), "");
            StationHarness::screenshot(w, QStringLiteral("reason"));
            answer(reason);
        });
        h.touch(h.button(22));
        ASSERT_TRUE(h.waitWindowHandled());
    };
    deleteWith([&](ReasonWindow *w) { h.touch(w->okButton()); });
    EXPECT_EQ(h.dialogs.shown.back().text, reasonMissingText());
    {
        ResultStore check;
        ASSERT_TRUE(check.open(h.station().resultsDatabasePath));
        EXPECT_EQ(check.count(), 1);
    }
    // A usual reason touched, and a word typed after it on the keys.
    deleteWith([&](ReasonWindow *w) {
        ASSERT_GE(w->commonButtons().size(), 3);
        EXPECT_TRUE(h.reaches(w->commonButtons()[2]));
        h.touch(w->commonButtons()[2]);
        h.touch(w->keys()->key(32));
        for (char c : QByteArray("OK"))
            h.touch(w->keys()->key(c));
        EXPECT_EQ(w->field()->text(), u("Testovací měření OK"));
        h.touch(w->okButton());
    });
    {
        ResultStore check;
        ASSERT_TRUE(check.open(h.station().resultsDatabasePath));
        EXPECT_EQ(check.count(), 0);
    }

    // The trail: the wrong PIN, the log-in and the deletion with its reason; and its check.
    AuditTrail trail;
    ASSERT_TRUE(trail.open(h.dir.file(kAuditDatabaseFile)));
    QVector<TrailRow> rows;
    ASSERT_TRUE(trail.readAll(&rows));
    QStringList events;
    for (const TrailRow &r : rows)
        if (r.event != "settings_saved")
            events << r.event + ' ' + r.operatorName + ' ' + r.state + ' ' + r.reason;
    EXPECT_EQ(events, QStringList({"login_failed Novak final ", "login Novak final ",
                                   u("kit_changed Novak pending Nové limity dle SPC"),
                                   "kit_changed Novak confirmed ",
                                   u("result_deleted Novak pending Testovací měření OK"),
                                   "result_deleted Novak confirmed "}));
    QWidget *audit = h.main().panel(PanelId::Vys_list)->findChild<QWidget *>(QStringLiteral("Audit"));
    ASSERT_TRUE(audit);
    EXPECT_TRUE(h.reaches(audit));
    h.dialogs.expect("message", u("Kontrola auditního záznamu"));
    h.touch(audit);
    EXPECT_EQ(h.dialogs.shown.back().title, u("Kontrola auditního záznamu"));
    EXPECT_TRUE(h.dialogs.shown.back().text.startsWith(u("Auditní záznam je neporušený")))
        << h.dialogs.shown.back().text.toStdString();
}
