// The question window Form7, the background dialog Form8 and the sample time dialog Form9,
// shown for real through WidgetDialogs on the offscreen platform.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QListView>
#include <QScreen>
#include <QScrollBar>
#include <QScroller>
#include <QTextBrowser>
#include <QTreeView>
#include <memory>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "core/station.h"
#include "instrument/frm_port.h"
#include "instrument/mcalink.h"
#include "shell/helpwindow.h"
#include "support/scripteddialogs.h"
#include "ui/dialogwindow.h"
#include "ui/filedialog.h"
#include "measurement/measurementdialogs.h"
#include "measurement/questionwindow.h"
#include "measurement/valuestep.h"
#include "measurement/widgetdialogs.h"
#include "support/tempfolder.h"

using namespace tessaly;

namespace {

// Runs `f` on the modal window of type T once it is shown (polled while exec() runs).
template <class T>
void whenShown(std::function<void(T *)> f, int triesLeft = 200)
{
    // The timer is armed before the caller enters exec(), so it fires inside the modal event loop;
    // it retries every 10 ms, and after 200 failed tries (about 2 s) nothing more is scheduled.
    QTimer::singleShot(10, [f, triesLeft] {
        // qobject_cast gives null when no modal widget is active or when the active one is of
        // another type, so a dialog of the wrong type never reaches `f`.
        T *w = qobject_cast<T *>(QApplication::activeModalWidget());
        // The callback runs only once the window is visible; until then another attempt is queued
        // with one try fewer.
        if (w && w->isVisible()) {
            f(w);
            return;
        }
        if (triesLeft > 0)
            whenShown<T>(f, triesLeft - 1);
    });
}

}  // namespace

// The increase clamps at the given maximum and the decrease never goes below 1, e.g. 98 rises to
// 99, 99 stays at 99, and both 1 and 0 decrease to 1.
TEST(ValueBoxRules, StepWithinTheirLimits)
{
    int v = kOpeningRepetitions;
    for (int i = 0; i < 10; ++i)
        v = stepUp(v, kMaxRepetitions);
    EXPECT_EQ(v, 9);
    v = kOpeningRepetitions;
    for (int i = 0; i < 5; ++i)
        v = stepDown(v);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(stepUp(99, kMaxSeconds), 99);
    EXPECT_EQ(stepUp(98, kMaxSeconds), 99);
    EXPECT_EQ(stepDown(1), 1);
    EXPECT_EQ(stepDown(0), 1);
    // A stored time above 99: the first increase sets 99, a decrease lowers it by one.
    EXPECT_EQ(stepUp(150, kMaxSeconds), 99);
    EXPECT_EQ(stepDown(150), 149);
    // boxValue tolerates leading spaces, and text that is not a number reads as 0.
    EXPECT_EQ(boxValue(" 12"), 12);
    EXPECT_EQ(boxValue("abc"), 0);
}

TEST(QuestionWindow, MessageHasOneCentredOkAndTheNextQuestionBothButtons)
{
    WidgetDialogs dialogs;
    QRect okGeometry;
    bool rightVisible = true;
    QString title;
    // The callback is queued before the blocking showMessage call and captures by reference, which
    // holds because it runs while showMessage is still on the stack.
    whenShown<QuestionWindow>([&](QuestionWindow *w) {
        okGeometry = w->leftButton()->geometry();
        rightVisible = w->rightButton()->isVisible();
        title = w->titleLabel()->text();
        EXPECT_EQ(w->leftButton()->text(), "Ok");
        EXPECT_EQ(w->textLabel()->text(), QStringLiteral("Kit byl uložen."));
        w->leftButton()->click();
    });
    dialogs.showMessage(QString(), QStringLiteral("Kit byl uložen."));
    EXPECT_FALSE(rightVisible);
    // The single button is centred twice over: its left edge matches centredButtonLeft, and its
    // centre lies within 1 px of half the window width, which allows for integer rounding.
    EXPECT_EQ(okGeometry.left(), centredButtonLeft(QuestionWindow::kWidth, okGeometry.width()));
    EXPECT_NEAR(okGeometry.center().x(), QuestionWindow::kWidth / 2, 1);
    EXPECT_EQ(title, "Tessaly");  // no title: the program's title

    QString left, right;
    QRect leftGeometry, rightGeometry;
    whenShown<QuestionWindow>([&](QuestionWindow *w) {
        left = w->leftButton()->text();
        right = w->rightButton()->text();
        EXPECT_TRUE(w->leftButton()->isVisible());
        EXPECT_TRUE(w->rightButton()->isVisible());
        leftGeometry = w->leftButton()->geometry();
        rightGeometry = w->rightButton()->geometry();
        w->rightButton()->click();
    });
    // The right button answers 2; the left button answers 1, as the last call below shows.
    EXPECT_EQ(dialogs.askQuestion(QStringLiteral("Výmaz"), QStringLiteral("Vymazat záznam ?"),
                                  QStringLiteral("Ano"), QStringLiteral("Ne")),
              2);
    EXPECT_EQ(left, "Ano");
    EXPECT_EQ(right, "Ne");
    // Of the two buttons, the left one ends left of the middle and the right one starts right of
    // it.
    EXPECT_LT(leftGeometry.right(), QuestionWindow::kWidth / 2);
    EXPECT_GT(rightGeometry.left(), QuestionWindow::kWidth / 2);

    whenShown<QuestionWindow>([](QuestionWindow *w) { w->leftButton()->click(); });
    EXPECT_EQ(dialogs.askQuestion("Vzorek", "Vložte vzorek", "START", QStringLiteral("Zpět")), 1);
}

TEST(QuestionWindow, OpensWithItsDefaultsAndClosesOnlyByItsButtons)
{
    QuestionWindow w;
    EXPECT_EQ(w.objectName(), "Form7");
    EXPECT_EQ(w.titleLabel()->text(), "?");
    EXPECT_EQ(w.size(), QSize(473, 249));
    EXPECT_TRUE(w.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(w.windowFlags() & Qt::FramelessWindowHint);
    // The opacity is set from 220 of 255, about 0.863; the tolerance allows for the conversion to
    // a fraction.
    EXPECT_NEAR(w.windowOpacity(), 220.0 / 255.0, 0.01);
    EXPECT_EQ(w.leftButton()->objectName(), "tla1");
    EXPECT_EQ(w.rightButton()->objectName(), "tla2");

    w.show();
    // Escape does not close the window, and the answer stays 0 until one of its own buttons is
    // clicked.
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.answer(), 0);
    w.setCaptions("Ano", "Ne");
    // Clicking a button both records the answer and hides the window.
    w.rightButton()->click();
    EXPECT_EQ(w.answer(), 2);
    EXPECT_FALSE(w.isVisible());
}

TEST(QuestionWindow, TitleLabelDragsWithTheLeftButtonOnly)
{
    QuestionWindow w;
    w.show();
    // The cast relies on titleLabel() returning a TitleLabel, whose drag counter shows whether a
    // press started a drag.
    auto *title = static_cast<TitleLabel *>(w.titleLabel());
    QTest::mousePress(title, Qt::RightButton);
    EXPECT_EQ(title->dragsStarted(), 0);
    QTest::mousePress(title, Qt::LeftButton);
    EXPECT_EQ(title->dragsStarted(), 1);
}

TEST(QuestionWindow, AcquisitionWindowUpdatesAndStopsOnce)
{
    WidgetDialogs dialogs;
    int stops = 0;
    dialogs.showAcquisition("Pozadí", "Měření 1 s", [&stops] { ++stops; });
    QuestionWindow *w = dialogs.acquisitionWindow();
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->isVisible());
    // The acquisition window is not modal, so showAcquisition returns while it stays on screen.
    EXPECT_FALSE(w->isModal());
    EXPECT_EQ(w->leftButton()->text(), "STOP");
    EXPECT_FALSE(w->rightButton()->isVisible());
    dialogs.showAcquisition("Pozadí", "Měření 2 s", [&stops] { ++stops; });
    // A second showAcquisition while the window is open reuses it and only replaces the text.
    EXPECT_EQ(dialogs.acquisitionWindow(), w);  // the same window with the new text
    EXPECT_EQ(w->textLabel()->text(), QStringLiteral("Měření 2 s"));
    w->leftButton()->click();
    EXPECT_EQ(stops, 1);
    EXPECT_FALSE(w->isVisible());
    // The window is deleted through deferred deletion; flushing those events is what lets
    // acquisitionWindow() report null afterwards.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(dialogs.acquisitionWindow(), nullptr);

    dialogs.showAcquisition("Vzorek", "Měření", [&stops] { ++stops; });
    // Closing from code runs no stop callback, which is why the count below is still 1.
    dialogs.closeAcquisition();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(dialogs.acquisitionWindow(), nullptr);
    EXPECT_EQ(stops, 1);
}

TEST(QuestionWindow, MessageWithoutModalityReturnsAtOnce)
{
    WidgetDialogs dialogs;
    // Passing false makes showMessage return at once, leaving the window open; a second call
    // reuses it with the new text.
    dialogs.showMessage("MCA", "CST;busy", false);
    QuestionWindow *w = dialogs.messageWindow();
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->isVisible());
    dialogs.showMessage("MCA", "CSP;NA", false);
    EXPECT_EQ(dialogs.messageWindow(), w);
    EXPECT_EQ(w->textLabel()->text(), "CSP;NA");
    w->leftButton()->click();
    EXPECT_FALSE(w->isVisible());
}

TEST(MeasurementDialogs, BackgroundDialogLimitsAndAnswers)
{
    BackgroundDialog d;
    EXPECT_EQ(d.objectName(), "Form8");
    EXPECT_EQ(d.size(), QSize(473, 294));
    EXPECT_EQ(d.titleLabel()->text(), QStringLiteral("Měření pozadí"));
    EXPECT_TRUE(d.windowFlags() & Qt::WindowStaysOnTopHint);
    // Form8 opens with 3 repetitions and 10 seconds.
    EXPECT_EQ(d.repetitionsBox()->value(), 3);
    EXPECT_EQ(d.secondsBox()->value(), 10);
    for (int i = 0; i < 10; ++i)
        d.repetitionsBox()->upButton()->click();
    // Ten increases from 3 stop at 9, and the field text shows the clamped number.
    EXPECT_EQ(d.repetitionsBox()->field()->text(), "9");
    for (int i = 0; i < 12; ++i)
        d.repetitionsBox()->downButton()->click();
    EXPECT_EQ(d.repetitionsBox()->value(), 1);
    // A hundred increases from 1 stop at 99; 120 decreases then stop at 1.
    for (int i = 0; i < 100; ++i)
        d.secondsBox()->upButton()->click();
    EXPECT_EQ(d.secondsBox()->value(), 99);
    for (int i = 0; i < 120; ++i)
        d.secondsBox()->downButton()->click();
    EXPECT_EQ(d.secondsBox()->value(), 1);
    // START answers 1 and carries the values the boxes hold at that moment.
    d.startButton()->click();
    const BackgroundChoice c = d.choice();
    EXPECT_EQ(c.answer, 1);
    EXPECT_EQ(c.repetitions, 1);
    EXPECT_EQ(c.seconds, 1);
}

TEST(MeasurementDialogs, ShownThroughWidgetDialogs)
{
    WidgetDialogs dialogs;
    // Form8 opens with 3 and 10 every time; Zpět answers 2.
    whenShown<BackgroundDialog>([](BackgroundDialog *d) {
        d->repetitionsBox()->upButton()->click();
        d->backButton()->click();
    });
    // Zpět answers 2, and the increase made before it does not carry over to the next opening.
    EXPECT_EQ(dialogs.askBackground().answer, 2);
    whenShown<BackgroundDialog>([](BackgroundDialog *d) {
        EXPECT_EQ(d->repetitionsBox()->value(), 3);
        d->secondsBox()->upButton()->click();
        d->startButton()->click();
    });
    const BackgroundChoice b = dialogs.askBackground();
    EXPECT_EQ(b.answer, 1);
    EXPECT_EQ(b.repetitions, 3);
    // The 10 seconds the dialog opens with, plus one increase, give 11.
    EXPECT_EQ(b.seconds, 11);

    // Form9 opens with the stored time, even above 99.
    whenShown<SampleTimeDialog>([](SampleTimeDialog *d) {
        EXPECT_EQ(d->objectName(), "Form9");
        EXPECT_EQ(d->size(), QSize(473, 224));
        // A stored 150 is shown unclamped; one decrease gives 149, matching stepDown(150).
        EXPECT_EQ(d->secondsBox()->value(), 150);
        d->secondsBox()->downButton()->click();
        d->startButton()->click();
    });
    const SampleChoice s = dialogs.askSampleTime(150);
    EXPECT_EQ(s.answer, 1);
    EXPECT_EQ(s.seconds, 149);

    // A stored time of 0 (a fresh MCA.CFG) never gives a sample counted for 0 s.
    whenShown<SampleTimeDialog>([](SampleTimeDialog *d) { d->startButton()->click(); });
    // With a stored 0, the dialog hands back 1 second without any button being pressed on the box.
    EXPECT_EQ(dialogs.askSampleTime(0).seconds, 1);
}

TEST(WidgetDialogsLog, EveryShownTextIsAppendedToTheTestLog)
{
    test::TempFolder dir;
    WidgetDialogs dialogs;
    // Each shown text is appended to this file as one tab-separated line: kind, title, text.
    dialogs.setLogFile(dir.file("log.txt"));
    whenShown<QMessageBox>([](QMessageBox *b) { b->button(QMessageBox::Ok)->click(); });
    dialogs.messageBox(MessageIcon::Error, QStringLiteral("Nastala chyba.\nDruhý řádek"));
    dialogs.showMessage("MCA", "CST;E", false);
    // The trailing newline would leave an empty last part, which SkipEmptyParts drops.
    const QStringList lines = QString::fromUtf8(dir.read("log.txt")).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    // The untitled box is logged under the program's title, and its line break is written as a
    // literal backslash-n, so the entry stays on one line.
    EXPECT_EQ(lines[0], QStringLiteral("box\tTessaly\tNastala chyba.\\nDruhý řádek"));
    EXPECT_EQ(lines[1], "message\tMCA\tCST;E");
}

// The station's touch screen: a standard message box sits in the middle of the screen with a
// button a finger can hit; the RS-232 dialog keeps its width with a long port name, shortened in
// the middle and whole in the tooltip; the lists scroll under a finger.
TEST(TouchScreen, MessageBoxCentredWithFingerSizedButtonsAndPortDialogKeepsItsWidth)
{
    // When this variable names a folder, screenshots of the dialogs are saved there.
    const QString shots = qEnvironmentVariable("TESSALY_SCREENSHOTS");
    WidgetDialogs dialogs;
    QRect shown, screen;
    int buttonHeight = 0;
    whenShown<QMessageBox>([&](QMessageBox *b) {
        // A further 50 ms passes before measuring, so the geometry is read after the box has been
        // shown for that long.
        QTimer::singleShot(50, b, [&, b] {
            shown = b->frameGeometry();
            screen = b->screen()->availableGeometry();
            buttonHeight = b->button(QMessageBox::Ok)->height();
            if (!shots.isEmpty())
                b->grab().save(shots + "/MsgBox.png");
            b->button(QMessageBox::Ok)->click();
        });
    });
    dialogs.messageBox(MessageIcon::Warning,
                       QStringLiteral("Denní záloha databází do složky BACKUP se nezdařila.\n"
                                      "Disk je plný: na disku nezbylo volné místo."));
    ASSERT_FALSE(shown.isEmpty());
    // The frame's centre must lie within 2 px (Manhattan distance) of the centre of the screen's
    // available area.
    EXPECT_LE((shown.center() - screen.center()).manhattanLength(), 2)
        << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height();
    // At least 48 px is taken as the height a finger can hit.
    EXPECT_GE(buttonHeight, 48);

    // A program folder deep enough that its port names run long.
    test::TempFolder dir;
    const QString folder =
        dir.file("srv/stanice/radiofarmacie/oddeleni-nuklearni-mediciny/pracoviste-cistoty-2");
    ASSERT_TRUE(QDir().mkpath(folder));
    // A COM1 link in a deeply nested program folder, pointing at a long device path, makes the
    // port entry run past 70 characters.
    ASSERT_TRUE(QFile::link("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3D4-if00-port0",
                            folder + "/COM1"));
    Station st;
    st.programFolder = folder;
    st.settings.portNumber = 1;
    test::ScriptedDialogs scripted;
    McaLink link(st, scripted);
    PortDialog port(st, link);
    port.show();
    QApplication::processEvents();
    QComboBox *list = port.findChild<QComboBox *>("cboPort");
    ASSERT_TRUE(list);
    // portEntryText builds the whole entry from the folder and port number; the list item shows it
    // shortened with an ellipsis (U+2026), keeping the "Com1" start and the "COM1)" end.
    const QString whole = portEntryText(folder, 1);
    ASSERT_GT(whole.size(), 70);
    EXPECT_EQ(list->itemData(0, Qt::ToolTipRole).toString(), whole);
    EXPECT_TRUE(list->itemText(0).contains(QChar(0x2026))) << list->itemText(0).toStdString();
    EXPECT_TRUE(list->itemText(0).startsWith("Com1")) << list->itemText(0).toStdString();
    EXPECT_TRUE(list->itemText(0).endsWith("COM1)")) << list->itemText(0).toStdString();
    EXPECT_TRUE(list->toolTip().contains(whole)) << list->toolTip().toStdString();
    // Despite the long entry, the dialog itself stays within 420 px, and its frame within 800 px.
    EXPECT_LE(port.width(), 420);
    EXPECT_LE(port.frameGeometry().width(), 800);
    if (!shots.isEmpty())
        port.grab().save(shots + "/frm_port.png");
}

TEST(TouchScreen, HelpResultsAndFileListsScrollUnderAFinger)
{
    test::TempFolder dir;
    QByteArray manual = "<html><body>";
    for (int i = 1; i <= 120; ++i)
        manual += "<p>Odstavec " + QByteArray::number(i) + " návodu: měření čistoty kitu.</p>";
    dir.write("MANUAL.html", manual + "</body></html>");
    HelpWindow help(dir.file("MANUAL.html"));
    auto *text = help.findChild<QTextBrowser *>();
    ASSERT_TRUE(text);
    // The file dialog has no parent, so the unique_ptr owns it.
    std::unique_ptr<QFileDialog> files(makeStationFileDialog(nullptr, false, "Otevřít", dir.path(), {}, "*"));
    QList<QAbstractScrollArea *> areas{text};
    for (QAbstractItemView *v : files->findChildren<QAbstractItemView *>())
        if (qobject_cast<QTreeView *>(v) || qobject_cast<QListView *>(v))
            areas << v;
    // Three areas means the text browser plus at least one tree view and one list view from the
    // file dialog.
    ASSERT_GE(areas.size(), 3);
    for (QAbstractScrollArea *a : areas) {
        SCOPED_TRACE(a->metaObject()->className());
        ASSERT_TRUE(QScroller::hasScroller(a->viewport()));
        // A nonzero gesture type shows that the scroller has grabbed a gesture on that viewport.
        EXPECT_NE(QScroller::grabbedGesture(a->viewport()), Qt::GestureType(0));
    }

    // A finger swiped up over the manual scrolls it and selects nothing.
    help.resize(600, 400);
    help.show();
    QTest::qWait(20);
    QWidget *surface = text->viewport();
    ASSERT_EQ(text->verticalScrollBar()->value(), 0);
    // The press starts 20 px above the bottom, and ten moves of 25 px carry the finger 250 px up,
    // with 15 ms between moves so the scroller sees motion over time.
    QPoint at(surface->width() / 2, surface->height() - 20);
    QTest::mousePress(surface, Qt::LeftButton, {}, at);
    for (int step = 0; step < 10; ++step) {
        QTest::qWait(15);
        at.ry() -= 25;
        QTest::mouseMove(surface, at);
    }
    QTest::qWait(15);
    QTest::mouseRelease(surface, Qt::LeftButton, {}, at);
    // The scroll position may settle gradually, so the check waits up to 3 s for the bar to leave
    // 0.
    EXPECT_TRUE(QTest::qWaitFor([&] { return text->verticalScrollBar()->value() > 0; }, 3000))
        << "the manual did not follow the finger";
    // The drag must scroll the manual, not select text in it.
    EXPECT_FALSE(text->textCursor().hasSelection()) << text->textCursor().selectedText().toStdString();
}
