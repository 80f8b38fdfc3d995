// Review and release as the operator meets it: with approvers listed, the results panel shows
// "Schválení", the filter and the list's marks; the approval window shows the result and its
// stored verdict, refuses the operator who measured it, refuses and counts a wrong PIN, and
// stores the signature with the right one; the certificate and the report then print the
// signature. Without approvers the panel is as it always was.
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableView>
#include <gtest/gtest.h>

#include "core/station.h"
#include "operators/approvers.h"
#include "operators/operatordialogs.h"
#include "operators/operatorpins.h"
#include "results/approvalwindow.h"
#include "results/resultsbrowser.h"
#include "results/resultspanel.h"
#include "shell/mainwindow.h"
#include "store/database.h"
#include "store/kitcatalogue.h"
#include "store/resultstore.h"
#include "stationharness.h"

using namespace tessaly;
using tessaly::test::StationHarness;

namespace {

// Czech names and texts with accented letters are read from their UTF-8 bytes here, so comparisons
// with the station's strings match letter for letter.
QString u(const char *s)
{
    return QString::fromUtf8(s);
}

// One result of today measured by Novak; PINs for Novak and Dvořák; `approvers` listed.
void layOut(StationHarness &h, const QStringList &approvers)
{
    // A Station of its own lays out the databases in the harness folder before the harness starts,
    // with scripted dialogs so that no window stops the setup.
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
    // Novak as the measurer matters later: the approval window must refuse him as approver of his
    // own result.
    r.uzivatelM = QStringLiteral("Novak");
    r.nazevKitu = QStringLiteral("MAG3");
    r.metoda = 1;
    r.spod1 = 950;
    r.horn1 = 20;
    r.cistota = 90;
    ASSERT_TRUE(results.append(r).has_value());
    QString error;
    // The PINs typed later are 2468 for Novak and 1357 for Dvořák; only their hashes are stored.
    ASSERT_TRUE(writePinFile(h.dir.file(kPinFile),
                             {{QStringLiteral("Novak"), hashPin("2468")},
                              {u("Dvořák"), hashPin("1357")}},
                             &error));
    // With an empty list no approver file is written, which is how the second test gets the panel
    // without review.
    if (!approvers.isEmpty())
        ASSERT_TRUE(writeApprovers(h.dir.file(kApproverFile), approvers, &error));
}

test::HarnessOptions twoOperators()
{
    test::HarnessOptions o;
    // Dvořák's name is appended as UTF-8 bytes, since a plain byte literal would not carry the ř
    // and á.
    o.operators = QByteArray("Uzivatele\r\nNovak\r\n1111\r\n") + u("Dvořák").toUtf8() + "\r\n1111\r\n";
    return o;
}

// The operator window, then the PIN window: the PIN typed on its keys.
void typePin(StationHarness &h, QWidget *w, const char *pin)
{
    // ASSERT in a void helper only returns from it, so a wrong window stops the typing but not the
    // caller.
    ASSERT_EQ(w->objectName(), "PinWindow");
    auto *keys = w->findChild<FieldKeys *>();
    ASSERT_TRUE(keys);
    for (const char *c = pin; *c; ++c)
        h.touch(keys->key(*c));
    h.touch(w->findChild<QWidget *>(QStringLiteral("Command1")));
}

void logInNovak(StationHarness &h)
{
    // The PIN handler is registered inside the operator-window handler, before its Command1 is
    // touched, because the PIN window opens in answer to that touch.
    h.whenWindowOpens([&](QWidget *form10) {
        h.whenWindowOpens([&](QWidget *w) { typePin(h, w, "2468"); });
        h.touch(form10->findChild<QWidget *>(QStringLiteral("Command1")));
    });
    h.touch(h.button(18));
    ASSERT_TRUE(h.waitWindowHandled());
    ASSERT_EQ(h.station().ops.operatorName, "Novak");
}

// The notice window's text, closed with its "Ok".
QString closeNotice(StationHarness &h, QWidget *notice)
{
    // The label's text is read before "Ok" is touched, while the window is still there; without a
    // Label1 the result is an empty string.
    auto *text = notice->findChild<QLabel *>(QStringLiteral("Label1"));
    const QString said = text ? text->text() : QString();
    h.touch(notice->findChild<QWidget *>(QStringLiteral("Command1")));
    return said;
}

QString pdfText(const QString &pdf)
{
    QProcess p;
    // With "-" as its output, pdftotext writes the text to standard output; a run over 30 s gives
    // an empty string, so the later checks fail.
    p.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    if (!p.waitForFinished(30000))
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

}  // namespace

TEST(StationApproval, ApproveByTouchRefusingTheMeasurerAndAWrongPin)
{
    StationHarness h(twoOperators());
    layOut(h, {QStringLiteral("Novak"), u("Dvořák")});
    ASSERT_TRUE(h.start());
    // The certificate and the report are written to files and said so.
    h.dialogs.expect("box", QString::fromUtf8("Protokol výsledku je uložen do souboru"));
    h.dialogs.expect("box", QString::fromUtf8("Sestava je uložena do souboru"));
    logInNovak(h);

    h.touch(h.button(19));
    auto *panel = qobject_cast<ResultsPanel *>(h.main().panel(PanelId::Vys_list));
    ASSERT_TRUE(panel);
    // With no printer reported, the certificate and report are written as PDF files to REPORTS,
    // which the end of the test reads.
    panel->browser().setPrinterCheck([] { return false; });
    ASSERT_TRUE(panel->reviewRow()->isVisible());
    QWidget *approval = h.button(kApprovalButton);
    ASSERT_TRUE(approval);
    EXPECT_TRUE(h.reaches(approval));
    EXPECT_GE(approval->height(), 44);
    EXPECT_TRUE(h.reaches(panel->awaitingButton()));
    ResultsModel &model = panel->browser().model();
    // Listing approvers adds exactly one column, the review mark; without them the count stays at
    // kResultTableColumns.
    ASSERT_EQ(model.columnCount(), kResultTableColumns + 1);
    EXPECT_EQ(model.cellText(0, kReviewColumn), u("změřeno"));
    // The list's own columns keep their widths; the mark column is seen whole.
    QTableView *grid = panel->grid();
    // Widths are in twips, 15 to a pixel: a column of 1500 twips must be 100 px wide.
    EXPECT_EQ(grid->columnWidth(ColKit), resultColumnWidthTwips(ColKit) / 15);
    EXPECT_LE(grid->columnViewportPosition(kReviewColumn) + grid->columnWidth(kReviewColumn),
              grid->viewport()->width());

    // Three passes: Novak (who measured it) refused; Dvořák with a wrong PIN refused and
    // counted; Dvořák with the right PIN signs.
    int pass = 0, stage = -1;
    // Each approval window takes the next pass number into `stage`, so the PIN and notice windows
    // that follow it are judged by the pass they belong to.
    h.answerEveryWindow([&](QWidget *w) {
        if (auto *window = qobject_cast<ApprovalWindow *>(w)) {
            stage = pass++;
            // An empty string from placementFaults means the window lies whole on the screen.
            EXPECT_EQ(StationHarness::placementFaults(w, {}, true).toStdString(), "");
            const QString summary = window->summaryLabel()->text();
            EXPECT_TRUE(summary.contains(u("Změřil: Novak"))) << summary.toStdString();
            EXPECT_TRUE(summary.contains(u("Verdikt (uložený s výsledkem): "))) << summary.toStdString();
            EXPECT_FALSE(window->signButton()->isEnabled());  // no meaning chosen yet
            if (stage == 0)
                StationHarness::screenshot(w, QStringLiteral("approval"));
            // Index 0 is Novak and 1 Dvořák, the order given to layOut, so pass 0 tries the
            // measurer and passes 1 and 2 Dvořák.
            window->approverList()->setCurrentIndex(stage == 0 ? 0 : 1);
            EXPECT_TRUE(h.reaches(window->approveButton()));
            h.touch(window->approveButton());
            EXPECT_TRUE(window->signButton()->isEnabled());
            h.touch(window->signButton());
            // A refused signature leaves the window open, so "back" closes it; the accepted one in
            // pass 2 closes it by itself.
            if (stage < 2) {
                EXPECT_TRUE(window->isVisible());
                h.touch(window->backButton());
            }
        } else if (w->objectName() == "PinWindow") {
            // No PIN window may come in pass 0: the measurer is refused before any PIN is asked.
            EXPECT_GE(stage, 1);
            typePin(h, w, stage == 1 ? "9999" : "1357");
        } else if (w->findChild<QLabel *>(QStringLiteral("Label1"))) {
            const QString said = closeNotice(h, w);
            if (stage == 0) {
                EXPECT_TRUE(said.contains(u("změřil"))) << said.toStdString();
            } else {
                EXPECT_TRUE(said.contains(u("Chybný PIN"))) << said.toStdString();
                EXPECT_EQ(h.station().ops.pinFailures.value(u("Dvořák"), 0), 1);
            }
        }
    });
    // One touch per pass; the count of 3 at the end shows each touch opened one approval window.
    for (int i = 0; i < 3; ++i)
        h.touch(h.button(kApprovalButton));
    h.stopAnswering();
    EXPECT_EQ(pass, 3);

    // The right PIN cleared the count of wrong ones.
    EXPECT_EQ(h.station().ops.pinFailures.value(u("Dvořák"), 0), 0);
    // A separate ResultStore reads what was written to disk rather than what the model shows; id 1
    // is the one result appended in layOut.
    ResultStore check;
    ASSERT_TRUE(check.open(h.station().resultsDatabasePath));
    const std::optional<ResultRecord> stored = check.read(1);
    ASSERT_TRUE(stored);
    const ResultReview review = check.reviewFor(*stored);
    ASSERT_EQ(review.state, ReviewState::Approved);
    EXPECT_EQ(review.signature->signer, u("Dvořák"));
    EXPECT_EQ(model.cellText(0, kReviewColumn), u("schváleno"));
    StationHarness::screenshot(&h.main(), QStringLiteral("results-approved"));

    // Awaiting review: none now.
    h.touch(panel->awaitingButton());
    EXPECT_EQ(model.resultCount(), 0);
    h.touch(panel->awaitingButton());
    EXPECT_EQ(model.resultCount(), 1);

    // The certificate and the report print the signature in place of the lines to sign.
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    panel->touchRow(0);
    // "Protokol" writes the certificate and button 23 the report, so REPORTS must hold exactly
    // these two PDFs.
    h.touch(panel->findChild<QWidget *>(QStringLiteral("Protokol")));
    h.touch(h.button(23));
    const QStringList pdfs = QDir(h.dir.file(QStringLiteral("REPORTS")))
                                 .entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name);
    ASSERT_EQ(pdfs.size(), 2) << pdfs.join(u' ').toStdString();
    for (const QString &pdf : pdfs) {
        // simplified() joins the line breaks and runs of spaces pdftotext puts in, so the phrases
        // are matched across them.
        const QString text = pdfText(h.dir.file(QStringLiteral("REPORTS/") + pdf)).simplified();
        EXPECT_TRUE(text.contains(u("Schválil: Dvořák,"))) << pdf.toStdString() << ": " << text.toStdString();
        EXPECT_TRUE(text.contains(u("Schváleno k propuštění"))) << pdf.toStdString();
        EXPECT_FALSE(text.contains(u("podpis ____"))) << pdf.toStdString();
    }
}

TEST(StationApproval, WithoutPinFileTheWindowSaysWhyAndWithoutApproversNothingShows)
{
    {
        StationHarness h(twoOperators());
        layOut(h, {u("Dvořák")});
        // The PIN state file may not exist, so its removal is not checked, unlike that of the PIN
        // file.
        ASSERT_TRUE(QFile::remove(h.dir.file(kPinFile)));
        QFile::remove(h.dir.file(kPinStateFile));
        ASSERT_TRUE(h.start());
        // Only the operator window's Command1 is touched and no PIN handler is set, since no PIN
        // file is there to ask for one.
        h.whenWindowOpens([&](QWidget *form10) { h.touch(form10->findChild<QWidget *>(QStringLiteral("Command1"))); });
        h.touch(h.button(18));
        ASSERT_TRUE(h.waitWindowHandled());
        h.touch(h.button(19));
        h.whenWindowOpens([&](QWidget *w) {
            auto *window = qobject_cast<ApprovalWindow *>(w);
            ASSERT_TRUE(window);
            // Approval is blocked with a reason shown, and neither approve nor sign can be
            // touched, even though Dvořák is listed.
            EXPECT_TRUE(window->blockedLabel()->isVisible());
            EXPECT_TRUE(window->blockedLabel()->text().contains(u("Schválení není možné")));
            EXPECT_FALSE(window->approveButton()->isEnabled());
            EXPECT_FALSE(window->signButton()->isEnabled());
            h.touch(window->backButton());
        });
        h.touch(h.button(kApprovalButton));
        ASSERT_TRUE(h.waitWindowHandled());
    }
    // The first harness has gone out of scope with its block, so this one starts afresh in a
    // folder of its own.
    StationHarness h(twoOperators());
    layOut(h, {});
    ASSERT_TRUE(h.start());
    logInNovak(h);
    h.touch(h.button(19));
    auto *panel = qobject_cast<ResultsPanel *>(h.main().panel(PanelId::Vys_list));
    ASSERT_TRUE(panel);
    EXPECT_FALSE(panel->reviewRow()->isVisible());
    // Without approvers the approval button does not exist at all, rather than being hidden.
    EXPECT_EQ(h.main().buttons().button(kApprovalButton), nullptr);
    EXPECT_EQ(panel->browser().model().columnCount(), kResultTableColumns);
}
