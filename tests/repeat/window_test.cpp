// The repeated-measurement window without an MCA: loading, fields, nuclide list, buttons and
// their actions that need no acquisition (Save, Load, Clear, keyboard), the refused start, and
// a picture of the window.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>
#include <memory>

#include "core/station.h"
#include "core/textfile.h"
#include "instrument/mcalink.h"
#include "store/audittrail.h"
#include "store/database.h"
#include "repeat/linkrepeathost.h"
#include "repeat/repeatdialog.h"
#include "repeat/repeatmeasurement.h"
#include "repeat/repeatseries.h"
#include "support/scripteddialogs.h"
#include "support/tempfolder.h"

namespace tessaly {
namespace {

using test::RecordingPlatform;
using test::ScriptedDialogs;
using test::TempFolder;

// Records what the save dialog was asked with.
class FileDialogs : public ScriptedDialogs {
public:
    // Each save dialog call overwrites these four, so a test sees only the arguments of the latest
    // Save.
    QString saveCaption, saveFolder, proposed, filter;
    // Records what the window asked for, then lets ScriptedDialogs answer, so a name queued in
    // saveNames still decides the chosen file, and an empty queue still means a cancelled dialog.
    QString saveFileName(const QString &caption, const QString &folder, const QString &name,
                         const QString &f) override
    {
        saveCaption = caption;
        saveFolder = folder;
        proposed = name;
        filter = f;
        return ScriptedDialogs::saveFileName(caption, folder, name, f);
    }
};

// Builds a station with three nuclides and a link whose port is never opened, so any acquisition
// fails at once. The host has no buttons or service panel, and the series runs on a fixed clock.
// The window factory is created only by makeWindows, so a test can read or set the series settings
// first and have the window load those.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        station.programFolder = folder.path();
        station.dialogs = &dialogs;
        station.platform = &platform;
        // "In/111" holds a slash so the proposed file name has to replace it; SaveThenLoad expects
        // "In_111".
        for (const char *name : {"Tc-99m", "I-131", "In/111"}) {
            Nuclide n;
            n.name = QString::fromLatin1(name);
            station.nuclides.append(n);
        }
        link = std::make_unique<McaLink>(station, dialogs);
        host = std::make_unique<LinkRepeatHost>(station, *link);
        series = std::make_unique<RepeatSeries>(station);
        series->setHost(host.get());
        // With the clock fixed at 13.12.2026 09:41:07, the proposed series file name ends in
        // 1312260941: day, month, two-digit year, hour and minute, with the seconds dropped.
        series->setClock([] { return QDateTime(QDate(2026, 12, 13), QTime(9, 41, 7)); });
    }

    // Needs makeWindows first, since windows is null until then; create returns the window that
    // already exists when there is one.
    RepeatDialog *open()
    {
        RepeatDialog *w = windows->create(nullptr);
        w->show();
        return w;
    }

    TempFolder folder;
    Station station;
    FileDialogs dialogs;
    RecordingPlatform platform;
    std::unique_ptr<McaLink> link;
    std::unique_ptr<LinkRepeatHost> host;
    std::unique_ptr<RepeatSeries> series;
    std::unique_ptr<RepeatWindow> windows;

    // Kept out of SetUp so the window is made only after each test has arranged the settings it
    // should show.
    void makeWindows() { windows = std::make_unique<RepeatWindow>(*series); }
};

TEST_F(WindowTest, StartUpReadsTheSettingsFileOrReportsIt)
{
    // The temp folder starts without OPAK.CFG, so the read fails with one box; measureTime stays 0
    // and the last row starts at 100.
    dialogs.expect("box", "Nastala chyba při čtení souboru OPAK.CFG.");
    EXPECT_FALSE(series->readSettings());
    EXPECT_EQ(dialogs.texts(), QStringList({opakConfigError()}));
    EXPECT_EQ(series->settings().measureTime, 0);
    EXPECT_EQ(series->lastRow(), 100);

    // The fields are measure time, hours, minutes, seconds, nuclide index and stop rate, so this
    // file selects nuclide 2.
    folder.write("OPAK.CFG", formatOpakConfig({60, 1, 2, 3, 2, 2.5f}));
    EXPECT_TRUE(series->readSettings());
    // Still one dialog, so a successful read adds none.
    EXPECT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(series->settings().measureTime, 60);
    EXPECT_EQ(series->selectedNuclide(), 2);
}

TEST_F(WindowTest, LoadShowsTheSettingsNuclidesAndAFreshTable)
{
    folder.write("OPAK.CFG", formatOpakConfig({60, 1, 2, 3, 1, 2.5f}));
    series->readSettings();
    makeWindows();
    RepeatDialog *w = open();

    EXPECT_EQ(w->objectName(), QStringLiteral("Frm_opak"));
    EXPECT_EQ(w->accessibleName(), QString::fromUtf8("Opakovaná měření"));
    EXPECT_EQ(w->size(), QSize(774, 536));
    EXPECT_EQ(w->measureTimeField()->text(), QStringLiteral("60"));
    EXPECT_EQ(w->hoursField()->text(), QStringLiteral("01"));
    EXPECT_EQ(w->minutesField()->text(), QStringLiteral("02"));
    EXPECT_EQ(w->secondsField()->text(), QStringLiteral("03"));
    // The stored stop rate 2.5 shows as the whole number "3" in a field that takes digits only.
    EXPECT_EQ(w->stopRateField()->text(), QStringLiteral("3"));
    EXPECT_EQ(w->measureTimeField()->maxLength(), 7);
    EXPECT_EQ(w->hoursField()->maxLength(), 2);
    EXPECT_EQ(w->stopRateField()->maxLength(), 4);

    ASSERT_EQ(w->nuclideList()->count(), 3);
    EXPECT_EQ(w->nuclideList()->currentIndex(), 1);
    // The stored nuclide choice reaches the host when the window loads, and each later change in
    // the list reaches both host and series.
    EXPECT_EQ(host->selectedNuclide(), 1);  // the service panel follows the stored choice
    w->nuclideList()->setCurrentIndex(2);
    EXPECT_EQ(host->selectedNuclide(), 2);
    EXPECT_EQ(series->selectedNuclide(), 2);

    QTableView *grid = w->table();
    EXPECT_EQ(grid->objectName(), QStringLiteral("Grid_o"));
    // The table has as many rows as the last row, which is 100 at start.
    EXPECT_EQ(grid->model()->rowCount(), 100);  // the last row is 100 at program start
    EXPECT_EQ(grid->model()->columnCount(), 5);
    // Columns in the proportions 600 : 2000 : 1150 : 1150 : 800.
    EXPECT_GT(grid->columnWidth(1), 2000 / 15);
    // Column 2 is scaled to column 1's 2000 units and must come out near 1150, within 20 to allow
    // for whole-pixel widths.
    EXPECT_NEAR(grid->columnWidth(2) * 2000.0 / grid->columnWidth(1), 1150, 20);
    EXPECT_EQ(grid->model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("N-ROI [Imp]"));

    // The tooltips are listed by button index: 0 Return, 1 Start, 2 Stop, 3 Save, 4 Clear, 5
    // Interrupt, 6 Keyboard, 7 Load.
    const char *tips[] = {"Návrat", "Start měření", "Stop měření", "Uložení dat",
                          "Vymazání dat z tabulky", "Přerušení měření", "Zobrazení klávesnice",
                          "Načtení dat"};
    for (int i = 0; i < RepeatDialog::kButtons; ++i) {
        QToolButton *b = w->button(i);
        EXPECT_EQ(b->toolTip(), QString::fromUtf8(tips[i]));
        EXPECT_EQ(b->accessibleName(), QString::fromUtf8(tips[i]));
        EXPECT_TRUE(b->isEnabled());
        EXPECT_TRUE(b->text().isEmpty());
    }
    // Column at the right edge: 1, 5, 2, 3, 7, 4, then 0 at the bottom.
    const int order[] = {1, 5, 2, 3, 7, 4, 0};
    // Each button in the order sits lower than the one before it.
    for (int k = 1; k < 7; ++k)
        EXPECT_GT(w->button(order[k])->y(), w->button(order[k - 1])->y());
    EXPECT_LT(w->button(6)->x(), w->measureTimeField()->x());

    // Sized to its hint so the picture shows every column heading in full.
    grid->horizontalHeader()->resize(grid->horizontalHeader()->sizeHint());
    const QString png = QDir::temp().filePath(QStringLiteral("tessaly-frm_opak.png"));
    ASSERT_TRUE(w->grab().save(png));
}

TEST_F(WindowTest, FieldsTakeDigitsBackspaceAndTabOnly)
{
    makeWindows();
    RepeatDialog *w = open();
    // The window must be active so key clicks reach the focused field and Tab moves focus.
    QApplication::setActiveWindow(w);
    DigitField *n = w->measureTimeField();
    n->setFocus();
    n->clear();
    // Only the digits of "1a,2.-b 3" are kept, which gives "123".
    QTest::keyClicks(n, QStringLiteral("1a,2.-b 3"));
    EXPECT_EQ(n->text(), QStringLiteral("123"));
    QTest::keyClick(n, Qt::Key_Backspace);
    EXPECT_EQ(n->text(), QStringLiteral("12"));
    // Neither Escape nor Return in a field closes the window.
    QTest::keyClick(n, Qt::Key_Escape);
    QTest::keyClick(n, Qt::Key_Return);
    EXPECT_TRUE(w->isVisible());
    // With "12" already in the field, only "34567" fits before the 7-character limit; "890" is
    // dropped.
    QTest::keyClicks(n, QStringLiteral("34567890"));
    EXPECT_EQ(n->text(), QStringLiteral("1234567"));  // at most 7 characters
    n->insert(QStringLiteral("x"));                    // pasted text is held to digits too
    EXPECT_EQ(n->text(), QStringLiteral("1234567"));
    QTest::keyClick(n, Qt::Key_Tab);
    EXPECT_TRUE(w->hoursField()->hasFocus());
    // Gives the select-all that follows the focus change time to happen before the selection is
    // checked.
    QTest::qWait(10);
    EXPECT_EQ(w->hoursField()->selectedText(), QStringLiteral("00"));  // the whole text selected

    // The keyboard button starts the system keyboard and focuses the measurement time.
    ASSERT_TRUE(w->press(RepeatDialog::KeyboardButton));
    EXPECT_EQ(platform.calls, QStringList({"keyboard"}));
    EXPECT_TRUE(n->hasFocus());
    QTest::mouseDClick(w->secondsField(), Qt::LeftButton);
    // A double-click in a field starts the system keyboard too, which is the second recorded call.
    EXPECT_EQ(platform.calls.size(), 2);
    EXPECT_TRUE(w->secondsField()->hasFocus());
}

TEST_F(WindowTest, NoMeasurementTimeStartsNothing)
{
    makeWindows();
    RepeatDialog *w = open();
    dialogs.expect("box", "Zadejte čas měření alespoň 1 s");
    // Each of these texts is refused with the same box, and each leaves the series Idle, OPAK.CFG
    // unwritten and Return usable.
    for (const char *text : {"0", "", "0000000", "99999"}) {
        // Cleared on each pass so the size check counts only this press.
        dialogs.shown.clear();
        w->measureTimeField()->setText(QString::fromLatin1(text));
        ASSERT_TRUE(w->press(RepeatDialog::StartButton));
        ASSERT_EQ(dialogs.shown.size(), 1) << text;
        EXPECT_EQ(dialogs.shown[0].text, RepeatSeries::measureTimeMessage());
        EXPECT_EQ(series->state(), SeriesState::Idle);
        EXPECT_FALSE(folder.exists("OPAK.CFG"));
        EXPECT_TRUE(w->button(RepeatDialog::ReturnButton)->isEnabled());
    }
    EXPECT_TRUE(dialogs.shown[0].text.contains(QString::fromUtf8("alespoň 1 s")));

    // Stop, then Start: the parameters of the last start hold no measurement time either (no
    // OPAK.CFG), so this Start is refused too instead of counting until stopped.
    ASSERT_TRUE(w->press(RepeatDialog::StopButton));
    // Stop on an idle series still moves it to Stopped, which makes the next Start a restart with
    // the stored parameters.
    ASSERT_EQ(series->state(), SeriesState::Stopped);
    dialogs.shown.clear();
    ASSERT_TRUE(w->press(RepeatDialog::StartButton));
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].text, RepeatSeries::measureTimeMessage());
    // Row 0 and no running loop show that the refused restart began nothing.
    EXPECT_EQ(series->currentRow(), 0);
    EXPECT_FALSE(series->loopRunning());
    EXPECT_TRUE(w->button(RepeatDialog::ReturnButton)->isEnabled());
}

// However many rows the table's height shows, each finished row is in view, the last one too.
TEST_F(WindowTest, TheNewestRowStaysInView)
{
    makeWindows();
    RepeatDialog *w = open();
    QTableView *grid = w->table();
    for (int row = 1; row <= 60; ++row) {
        series->table().prepareRow(row);
        series->table().setCell(row, 0, QString::number(row));
        emit series->rowFinished(row);
        // Lets the window's response to rowFinished, a scroll, take effect before the row's
        // rectangle is compared with the viewport.
        QCoreApplication::processEvents();
        const QRect r = grid->visualRect(series->table().index(row - 1, 0));
        ASSERT_TRUE(grid->viewport()->rect().contains(r)) << "row " << row;
    }
}

TEST_F(WindowTest, AFreshStartReadsTheFieldsAndWritesTheSettingsFile)
{
    // Set beforehand so the empty hours field is seen to keep the earlier value, 3.
    series->settings().waitHours = 3;
    makeWindows();
    RepeatDialog *w = open();
    // Leading zeros are accepted: "0000012" reads as 12, and "0015" below reads as 15.
    w->measureTimeField()->setText(QStringLiteral("0000012"));
    w->hoursField()->setText(QString());  // empty: the previous hours stay
    w->minutesField()->setText(QStringLiteral("07"));
    w->secondsField()->setText(QString());
    w->stopRateField()->setText(QStringLiteral("0015"));
    w->nuclideList()->setCurrentIndex(2);
    // No MCA on the line (the link says so): the row stays empty; Stop ends the series after it.
    dialogs.expect("box", "Chyba komunikace...");
    QObject::connect(series.get(), &RepeatSeries::rowFinished, series.get(),
                     [this] { series->stop(); });
    ASSERT_TRUE(w->press(RepeatDialog::StartButton));

    const SeriesSettings &s = series->settings();
    EXPECT_EQ(s.measureTime, 12);
    EXPECT_EQ(s.waitHours, 3);
    EXPECT_EQ(s.waitMinutes, 7);
    EXPECT_EQ(s.waitSeconds, 0);
    EXPECT_EQ(s.nuclideIndex, 2);
    EXPECT_EQ(s.stopRate, 15.0f);
    // 3 h and 7 min give 3*3600 + 7*60 = 11220 s; the empty seconds field counts as 0.
    EXPECT_EQ(series->waitTime(), 3 * 3600 + 7 * 60);
    EXPECT_EQ(folder.read("OPAK.CFG"), formatOpakConfig(s));
    EXPECT_EQ(station.settings.measureTime, 10) << "the series' time is its own, not MCA.CFG's";
    // Row 1 still has all five fields, four separators, even though its counts are empty.
    EXPECT_EQ(series->table().csvLine(1).count(u';'), 4);
    EXPECT_TRUE(series->table().cell(1, 2).isEmpty());
}

TEST_F(WindowTest, SaveThenLoadGivesTheSameTable)
{
    makeWindows();
    RepeatDialog *w = open();
    w->nuclideList()->setCurrentIndex(2);  // "In/111"
    SeriesTable &t = series->table();
    t.rebuild(30);
    for (int row = 1; row <= 27; ++row) {
        t.setCell(row, 1, QStringLiteral("13.12.2026 09:%1:00").arg(row, 2, 10, QChar(u'0')));
        t.setCell(row, 2, QString::number(1000 + row));
        t.setCell(row, 3, QString::number(5000 + row));
        t.setCell(row, 4, QStringLiteral("10.0"));
    }
    // The last row and the current row both stand at 27, so the table counts as holding data.
    series->setRows(27, 27);
    const QByteArray before = t.csv();

    const QString odata = folder.file("O_DATA");
    // Expectations made here cover the whole test: the Clear question, the overwrite question and
    // the failure box.
    dialogs.expect("question", RepeatSeries::clearQuestion());
    dialogs.expect("question", RepeatSeries::overwriteQuestion());
    dialogs.expect("box", "Data se nepodařilo uložit do souboru");
    // A name without an extension; the Save adds ".CSV" to it.
    dialogs.saveNames.push_back(odata + QStringLiteral("/serie"));
    ASSERT_TRUE(w->press(RepeatDialog::SaveButton));
    EXPECT_EQ(dialogs.saveCaption, QString::fromUtf8("Uložení dat do souboru"));
    // The dialog opens in O_DATA under the program folder, which Save creates when it is missing.
    EXPECT_EQ(dialogs.saveFolder, odata);
    // "In/111" becomes "In_111", and the fixed clock gives 1312260941.
    EXPECT_EQ(dialogs.proposed, QStringLiteral("D_In_111_1312260941.CSV"));
    EXPECT_TRUE(QDir(odata).exists());
    ASSERT_TRUE(folder.exists("O_DATA/serie.CSV"));  // ".CSV" added to a name without one
    EXPECT_EQ(folder.read("O_DATA/serie.CSV"), before);
    // All 30 table rows are written, the empty rows 28 to 30 included.
    EXPECT_EQ(splitLines(QString::fromUtf8(before)).size(), 30);  // every row, empty ones too
    EXPECT_TRUE(before.endsWith("28;;;;\r\n29;;;;\r\n30;;;;\r\n"));

    // Clear (asked, since the table holds data), then Load gives the table back.
    dialogs.questionAnswers = {1};
    ASSERT_TRUE(w->press(RepeatDialog::ClearButton));
    EXPECT_EQ(dialogs.shown.back().text, RepeatSeries::clearQuestion());
    EXPECT_EQ(t.cell(5, 2), QString());
    dialogs.openNames.push_back(folder.file("O_DATA/serie.CSV"));
    ASSERT_TRUE(w->press(RepeatDialog::LoadButton));
    EXPECT_EQ(t.csv(), before);
    // Loading 30 lines sets the current row to 30.
    EXPECT_EQ(series->currentRow(), 30);

    // A cancelled Load does nothing; Save over an existing file asks first.
    const int shown = int(dialogs.shown.size());
    // No open name is queued, so the dialog counts as cancelled; the table and the dialog count
    // stay as they were.
    ASSERT_TRUE(w->press(RepeatDialog::LoadButton));
    EXPECT_EQ(t.csv(), before);
    EXPECT_EQ(int(dialogs.shown.size()), shown);
    t.setCell(1, 2, QStringLiteral("7"));
    dialogs.saveNames.push_back(folder.file("O_DATA/serie.CSV"));
    // Declining the overwrite keeps the file as it was, even though cell (1,2) is now 7.
    dialogs.questionAnswers = {2};
    ASSERT_TRUE(w->press(RepeatDialog::SaveButton));
    EXPECT_EQ(dialogs.shown.back().text, RepeatSeries::overwriteQuestion());
    EXPECT_EQ(dialogs.shown.back().title, QStringLiteral("Pozor ..."));
    EXPECT_EQ(folder.read("O_DATA/serie.CSV"), before);
    dialogs.saveNames.push_back(folder.file("O_DATA/serie.CSV"));
    dialogs.questionAnswers = {1};
    ASSERT_TRUE(w->press(RepeatDialog::SaveButton));
    EXPECT_TRUE(folder.read("O_DATA/serie.CSV").startsWith("1;13.12.2026 09:01:00;7;"));

    // A file that cannot be written is reported, never passed over in silence.
    dialogs.saveNames.push_back(folder.file("O_DATA/no/such/folder/x"));
    ASSERT_TRUE(w->press(RepeatDialog::SaveButton));
    EXPECT_EQ(dialogs.shown.back().icon, MessageIcon::Error);
    EXPECT_TRUE(dialogs.shown.back().text.contains(QStringLiteral("x.CSV")));
}

TEST_F(WindowTest, SavedSeriesAndSettingsAreInTheAuditTrail)
{
    AuditTrail trail(&station.ops);
    // Opened in the temp folder; with station.trail set, saves of the series and of the settings
    // are traced.
    ASSERT_TRUE(trail.open(folder.file(kAuditDatabaseFile)));
    station.trail = &trail;
    makeWindows();
    RepeatDialog *w = open();
    series->table().setCell(1, 2, QStringLiteral("1234"));
    series->setRows(1, 1);
    dialogs.saveNames.push_back(folder.file("O_DATA/serie"));
    ASSERT_TRUE(w->press(RepeatDialog::SaveButton));
    // A file that cannot be written: traced as not done.
    dialogs.expect("box", "Data se nepodařilo uložit do souboru");
    dialogs.saveNames.push_back(folder.file("O_DATA/no/such/folder/x"));
    ASSERT_TRUE(w->press(RepeatDialog::SaveButton));
    series->settings().measureTime = 42;
    ASSERT_TRUE(series->writeSettings());

    QStringList traced;
    QVector<TrailRow> rows;
    ASSERT_TRUE(trail.readAll(&rows));
    for (const TrailRow &r : rows)
        traced << r.event + ' ' + r.recordId + ' ' + r.state;
    // Each save adds a pending entry, then confirmed on success or not_done on failure, in the
    // order the saves happened.
    EXPECT_EQ(traced, QStringList({"series_saved serie.CSV pending", "series_saved serie.CSV confirmed",
                                   "series_saved x.CSV pending", "series_saved x.CSV not_done",
                                   "settings_saved OPAK.CFG pending",
                                   "settings_saved OPAK.CFG confirmed"}));
    EXPECT_TRUE(rows[0].newValues.contains("serie.CSV"));
    // Entry 4 is the settings' pending entry; its JSON maps "OPAK.CFG" to the text written,
    // measureTime 42 included.
    EXPECT_EQ(QJsonDocument::fromJson(rows[4].newValues.toUtf8()).object().value("OPAK.CFG").toString(),
              QString::fromLatin1(formatOpakConfig(series->settings())));
    // verify checks that the trail's entries are still intact after these writes.
    EXPECT_TRUE(trail.verify().intact);
}

TEST_F(WindowTest, LoadEnlargesTheTableForALongFile)
{
    makeWindows();
    RepeatDialog *w = open();
    QByteArray file;
    for (int k = 1; k <= 150; ++k)
        file += QByteArray::number(k) + ";13.12.2026 10:00:00;1;2;3.0\r\n";
    dialogs.openNames.push_back(folder.write("long.csv", file));
    ASSERT_TRUE(w->press(RepeatDialog::LoadButton));
    // 150 lines are more than the 100 rows at start, so the table grows to hold them all.
    EXPECT_EQ(w->table()->model()->rowCount(), 150);
    EXPECT_EQ(series->table().cell(150, 0), QStringLiteral("150"));

    dialogs.openNames.push_back(folder.file("missing.csv"));
    dialogs.expect("box", "nelze načíst");
    // A missing file gives an Error box and leaves the 150-row table unchanged.
    ASSERT_TRUE(w->press(RepeatDialog::LoadButton));
    EXPECT_EQ(dialogs.shown.back().icon, MessageIcon::Error);
    EXPECT_EQ(series->table().dataRows(), 150);
}

TEST_F(WindowTest, ClearAsksAndRemovesTheJournal)
{
    makeWindows();
    RepeatDialog *w = open();
    folder.write("TEMP.CSV", "1;13.12.2026 10:00:00;1;2;3.0\r\n");
    series->table().setCell(3, 2, QStringLiteral("9"));

    dialogs.expect("question", RepeatSeries::clearQuestion());
    dialogs.questionAnswers = {2};  // "Ne": nothing happens
    ASSERT_TRUE(w->press(RepeatDialog::ClearButton));
    // The last row is 100 at start, which counts as data, so Clear asks even though no series has
    // run.
    ASSERT_EQ(dialogs.count("question"), 1);  // asked even with no data since start (last row 100)
    EXPECT_EQ(series->table().cell(3, 2), QStringLiteral("9"));
    EXPECT_TRUE(folder.exists("TEMP.CSV"));

    dialogs.questionAnswers = {1};
    ASSERT_TRUE(w->press(RepeatDialog::ClearButton));
    EXPECT_EQ(series->table().cell(3, 2), QString());
    // Clear rebuilds the table to the last row it had (100) and only then sets the last row to 0.
    EXPECT_EQ(series->table().dataRows(), 100);
    EXPECT_FALSE(folder.exists("TEMP.CSV"));
    EXPECT_EQ(series->lastRow(), 0);

    // With the last row at 0 there is nothing to ask.
    ASSERT_TRUE(w->press(RepeatDialog::ClearButton));
    EXPECT_EQ(dialogs.count("question"), 2);
    // With the last row at 0, Clear asks nothing, and the rebuild falls back to the 25-row
    // minimum.
    EXPECT_EQ(series->table().dataRows(), 25);
}

TEST_F(WindowTest, ReturnClosesAnIdleWindow)
{
    makeWindows();
    RepeatDialog *w = open();
    series->table().setCell(1, 2, QStringLiteral("5"));
    ASSERT_TRUE(w->press(RepeatDialog::ReturnButton));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(windows->window(), nullptr);
    // Return from an idle window gives no beeps; those came only when Escape was pressed while a
    // series ran.
    EXPECT_TRUE(platform.calls.isEmpty());
    // The next opening rebuilds the table.
    RepeatDialog *again = open();
    EXPECT_NE(again, nullptr);
    // The new window comes with a rebuilt table, so the value set before Return is gone.
    EXPECT_EQ(series->table().cell(1, 2), QString());
}

}  // namespace
}  // namespace tessaly

namespace tessaly {
namespace {

TEST_F(WindowTest, TheMainWindowOpensItModallyAndGetsItBack)
{
    RepeatMeasurement repeat(station);
    // Before attach there is no link to work with, so open shows no window.
    repeat.open(nullptr);  // not attached to the link yet: nothing opens
    EXPECT_EQ(repeat.windows().window(), nullptr);

    folder.write("OPAK.CFG", formatOpakConfig({15, 0, 1, 0, 0, 0}));
    EXPECT_TRUE(repeat.readSettings());
    repeat.attach(*link, nullptr, nullptr);
    bool wasModal = false;
    // open does not return until the window is hidden, so the checks are queued to run inside its
    // loop once it shows.
    QTimer::singleShot(0, [&] {
        RepeatDialog *w = repeat.windows().window();
        ASSERT_NE(w, nullptr);
        wasModal = w->isVisible() && w->isModal();
        EXPECT_EQ(w->measureTimeField()->text(), QStringLiteral("15"));
        // An interrupted series keeps its window: Return only hides it, so it can be resumed.
        repeat.series().interrupt();  // an interrupted series keeps its window
        w->press(RepeatDialog::ReturnButton);
    });
    repeat.open(nullptr);
    EXPECT_TRUE(wasModal);
    ASSERT_NE(repeat.windows().window(), nullptr);
    EXPECT_FALSE(repeat.windows().window()->isVisible());

    QTimer::singleShot(0, [&] {
        // Once the series is stopped, Return closes the window; it is deleted when the deferred
        // deletions are processed below.
        repeat.series().stop();
        repeat.windows().window()->press(RepeatDialog::ReturnButton);
    });
    repeat.open(nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(repeat.windows().window(), nullptr);
}

}  // namespace
}  // namespace tessaly
