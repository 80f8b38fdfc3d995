// How the start-up window and the kit panel look to the operator: the operator field and the
// content frame keep their rims, a toolbar button shows whether it can be touched and that it
// is being pressed, a kit-panel button darkens under the
// finger, the kit list's column captions stand white on green. Read from the pixels the
// station really paints (QWidget::grab), on this run's screen.
//
// With TESSALY_SCREENS_DIR set, the screens are also saved (the window at its start, the kit
// list, the kit editor while adding, single buttons in each state) with the clock standing
// still and the text cursor not blinking, so that two builds can be compared pixel by pixel.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyleHints>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

#include "core/station.h"
#include "store/database.h"
#include "kits/kitpanel.h"
#include "store/kitcatalogue.h"
#include "shell/application.h"
#include "shell/mainwindow.h"
#include "shell/stationhost.h"
#include "stationharness.h"

using namespace tessaly;
using tessaly::test::StationHarness;

namespace {

void writeThreeKits(StationHarness &h)
{
    Station st;
    st.programFolder = h.dir.path();
    test::ScriptedDialogs quiet;
    prepareDatabases(st, quiet);
    KitCatalogue kits;
    ASSERT_TRUE(kits.open(st.kitDatabasePath));
    const char *const names[] = {"MAG3 Č.1", "DTPA šarže 7", "MIBI"};
    int id = 0;
    for (const char *name : names) {
        KitRecord k;
        k.id = ++id;
        k.nazevKitu = QString::fromUtf8(name);
        k.metoda = id;
        k.cistota = 90;
        ASSERT_TRUE(kits.insert(k));
    }
}

// The station started on three kits with an operator chosen, and its kit panel.
void startOnKitPanel(StationHarness &h, KitPanel **panel)
{
    writeThreeKits(h);
    ASSERT_TRUE(h.start());
    h.chooseOperator(0);
    *panel = qobject_cast<KitPanel *>(h.main().panel(PanelId::Hlavni));
    ASSERT_TRUE(*panel);
}

// The station with the clock stopped at a fixed time and the text cursor steady: every
// picture of the same state is the same picture.
void stillScreen(StationHarness &h)
{
    QApplication::styleHints()->setCursorFlashTime(0);
    if (auto *clock = h.main().findChild<QLabel *>(QStringLiteral("Label3")))
        clock->setText(QStringLiteral("14.12.2026 05:00:00"));
}

void saveScreen(StationHarness &h, const QString &name)
{
    stillScreen(h);
    StationHarness::screenshot(&h.program().host(), name);
}

// The colour painted at the logical point `p` of `w`, whatever the screen's pixel ratio.
QColor colourAt(const QImage &image, QPointF p)
{
    const QPointF px = p * image.devicePixelRatio();
    return image.pixelColor(int(px.x()), int(px.y()));
}

// `w` as it stands on its parent, with what the parent paints around its rounded corners.
QImage grabbed(QWidget *w, const QString &name)
{
    const QPixmap pm = w->parentWidget()->grab(w->geometry());
    if (const QString folder = qEnvironmentVariable("TESSALY_SCREENS_DIR"); !folder.isEmpty())
        pm.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    return pm.toImage();
}

int distance(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green())
           + std::abs(a.blue() - b.blue());
}

::testing::AssertionResult near(const QColor &seen, const QColor &wanted, int tolerance = 24)
{
    if (distance(seen, wanted) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "seen " << seen.name().toStdString() << ", wanted " << wanted.name().toStdString();
}

}  // namespace

// The main window: the operator field (marked yellow while the operator is chosen, then its
// light face in a green rim), the content frame's rim, and the toolbar's "Měření kitu" with a
// green-rimmed light face when it can be touched, light green while pressed, grey rim and
// grey-green face when locked (while a kit is edited).
TEST(StationLook, OperatorFieldContentFrameAndToolbarButton)
{
    StationHarness h;
    writeThreeKits(h);
    ASSERT_TRUE(h.start());
    saveScreen(h, QStringLiteral("look-start"));
    // While the operator is chosen, the operator field is marked yellow; afterwards it has its
    // light face and green rim again.
    QLineEdit *field = h.main().operatorField();
    const QPointF fieldFace(200.5, 14.5);
    const QPointF fieldRim(0.5, 14.5);
    QColor markedFace;
    QColor markedRim;
    h.whenWindowOpens([&](QWidget *w) {
        saveScreen(h, QStringLiteral("look-choosing-operator"));
        const QImage marked = grabbed(field, QStringLiteral("look-operator-marked"));
        markedFace = colourAt(marked, fieldFace);
        markedRim = colourAt(marked, fieldRim);
        w->findChild<QComboBox *>()->setCurrentIndex(0);
        for (QWidget *b : w->findChildren<QWidget *>(QStringLiteral("Command1")))
            h.touch(b);
    });
    h.touch(h.button(18));
    ASSERT_TRUE(h.waitWindowHandled());
    ASSERT_EQ(h.station().ops.currentOperator, 1);
    EXPECT_TRUE(near(markedFace, QColor(255, 255, 0)));
    EXPECT_TRUE(near(markedRim, QColor(0, 128, 0)));
    const QImage named = grabbed(field, QStringLiteral("look-operator-named"));
    EXPECT_TRUE(near(colourAt(named, fieldFace), QColor(192, 255, 192)));
    EXPECT_TRUE(near(colourAt(named, fieldRim), QColor(0, 128, 0)));
    // (on a scaled screen the last pixel row is only partly the rim)
    EXPECT_TRUE(near(colourAt(named, {fieldFace.x(), field->height() - 0.5}), QColor(0, 128, 0), 120));
    saveScreen(h, QStringLiteral("look-kit-list"));
    // Below the kit panel the content frame's black rim shows, then its dark shadow.
    const QImage window = h.main().grab().toImage();
    EXPECT_TRUE(near(colourAt(window, {300.5, 575.5}), Qt::black));
    EXPECT_TRUE(near(colourAt(window, {300.5, 576.5}), Qt::black));
    EXPECT_TRUE(near(colourAt(window, {300.5, 578.5}), QColor(0, 64, 0)));
    // The whole toolbar out of use (while a measurement runs).
    h.main().setToolbarEnabled(false);
    saveScreen(h, QStringLiteral("look-toolbar-off"));
    h.main().setToolbarEnabled(true);

    auto *b = qobject_cast<QAbstractButton *>(h.button(11));
    ASSERT_TRUE(b);
    ASSERT_TRUE(b->isEnabled());
    ASSERT_EQ(b->size(), QSize(65, 65));
    // Left of the 50 x 50 icon, halfway down: the button's face; x 0 is its rim.
    const QPointF face(4.5, 32.5);
    const QPointF rim(0.5, 32.5);

    const QImage free = grabbed(b, QStringLiteral("look-toolbar-free"));
    b->setDown(true);
    const QImage pressed = grabbed(b, QStringLiteral("look-toolbar-pressed"));
    b->setDown(false);
    b->setEnabled(false);
    const QImage locked = grabbed(b, QStringLiteral("look-toolbar-locked"));
    b->setEnabled(true);

    // The face runs from white at the top to light green at the bottom.
    EXPECT_TRUE(near(colourAt(free, {32.5, 3.0}), QColor(0xfa, 0xfe, 0xfa), 30));
    EXPECT_TRUE(near(colourAt(free, face), QColor(0xdb, 0xf3, 0xdb)));
    EXPECT_TRUE(near(colourAt(free, rim), QColor(0, 128, 0)));
    EXPECT_TRUE(near(colourAt(pressed, face), QColor(128, 255, 128)));
    EXPECT_TRUE(near(colourAt(pressed, rim), QColor(0, 128, 0)));
    EXPECT_TRUE(near(colourAt(locked, face), QColor(210, 225, 210)));
    EXPECT_TRUE(near(colourAt(locked, rim), QColor(128, 128, 128)));
    // The icon itself is drawn in every state (greyed when locked).
    for (const QImage *img : {&free, &pressed, &locked})
        EXPECT_NE(colourAt(*img, {32.5, 32.5}), colourAt(*img, face));
    // The rounded corner leaves the toolbar's own colour outside the rim.
    EXPECT_TRUE(near(colourAt(free, {0.5, 0.5}), QColor(192, 255, 192), 40));
}

// The kit panel's "Start": a light-green face with dark text that darkens while pressed and
// turns grey-green with grey text when it cannot be used; the list's captions stand in white
// bold on the panel's green.
TEST(StationLook, KitPanelButtonsAndListCaptions)
{
    StationHarness h;
    KitPanel *panel = nullptr;
    ASSERT_NO_FATAL_FAILURE(startOnKitPanel(h, &panel));
    QPushButton *start = panel->button(3);
    ASSERT_EQ(start->size(), QSize(170, 48));
    const QPointF face(8.5, 24.5);  // left of the centred caption
    const QPointF rim(0.5, 24.5);

    const QImage free = grabbed(start, QStringLiteral("look-kit-button-free"));
    start->setDown(true);
    stillScreen(h);
    StationHarness::screenshot(&h.program().host(), QStringLiteral("look-kit-button-pressed-screen"));
    const QImage pressed = grabbed(start, QStringLiteral("look-kit-button-pressed"));
    start->setDown(false);
    start->setEnabled(false);
    const QImage off = grabbed(start, QStringLiteral("look-kit-button-disabled"));
    start->setEnabled(true);

    EXPECT_TRUE(near(colourAt(free, face), QColor(0xca, 0xeb, 0xca)));
    EXPECT_TRUE(near(colourAt(free, rim), QColor(0, 0x40, 0)));
    EXPECT_TRUE(near(colourAt(pressed, face), QColor(0x7c, 0xc4, 0x7c)));
    EXPECT_TRUE(near(colourAt(off, face), QColor(0xb8, 0xd8, 0xb8)));
    EXPECT_TRUE(near(colourAt(off, rim), QColor(0x4f, 0x6f, 0x4f)));
    // The caption: dark green text when usable, grey-green when not.
    auto darkest = [](const QImage &img) {
        QColor best(Qt::white);
        for (int y = 0; y < img.height(); ++y)
            for (int x = img.width() / 4; x < img.width() * 3 / 4; ++x)
                if (img.pixelColor(x, y).lightness() < best.lightness()
                    && y > 4 * img.devicePixelRatio() && y < img.height() - 4 * img.devicePixelRatio())
                    best = img.pixelColor(x, y);
        return best;
    };
    EXPECT_TRUE(near(darkest(free), QColor(0, 0x30, 0), 40));
    EXPECT_TRUE(near(darkest(off), QColor(0x6f, 0x8f, 0x6f), 40));

    // The captions of the kit list.
    QHeaderView *header = panel->grid()->horizontalHeader();
    const QImage caps = grabbed(header, QStringLiteral("look-list-captions"));
    const int x1 = header->sectionViewportPosition(1);
    const int w1 = header->sectionSize(1);
    EXPECT_TRUE(near(colourAt(caps, {x1 + 3.5, 3.5}), QColor(0, 128, 0)));
    EXPECT_TRUE(near(colourAt(caps, {x1 + 0.5, header->height() / 2.0}), QColor(0, 90, 0)));
    // Beyond the last column the header stays green.
    EXPECT_TRUE(near(colourAt(caps, {header->width() - 4.5, header->height() / 2.0}),
                     QColor(0, 128, 0)));
    int white = 0;
    for (int y = 0; y < caps.height(); ++y)
        for (int x = int(x1 * caps.devicePixelRatio()); x < int((x1 + w1) * caps.devicePixelRatio()); ++x)
            if (caps.pixelColor(x, y) == QColor(Qt::white))
                ++white;
    // "Název kitu" in bold 12 pt: well over a hundred pure white pixels at any scale.
    EXPECT_GT(white, 100);
    // The caption row is as tall as its 12 pt text, the padding and the rims make it.
    EXPECT_GE(header->height(), QFontMetrics(panel->grid()->font()).height() + 8);
}

// The kit editor while a kit is added: prompts, fields, both lists, the keyboard and the
// locked toolbar. Saved for comparing; the look itself is held by the checks above.
TEST(StationLook, KitEditorWhileAdding)
{
    StationHarness h;
    KitPanel *panel = nullptr;
    ASSERT_NO_FATAL_FAILURE(startOnKitPanel(h, &panel));
    h.touch(h.button(7));  // Vyber: the first kit with its limits
    saveScreen(h, QStringLiteral("look-detail"));
    h.touch(h.button(3));  // Nový
    ASSERT_EQ(panel->mode(), KitPanel::Mode::Adding);
    ASSERT_FALSE(h.button(11)->isEnabled());
    saveScreen(h, QStringLiteral("look-adding"));
    // The method list opened.
    QComboBox *methods = panel->methodList();
    h.touch(methods);
    ASSERT_TRUE(QTest::qWaitFor([&] { return methods->view()->isVisible(); }, 3000));
    QTest::qWait(300);  // the drop-down's opening effect
    StationHarness::screenshot(methods->view()->window(), QStringLiteral("look-method-list"));
    methods->hidePopup();
    // The prompts are white bold on the panel's green, the fields' text as large as before.
    QLabel *prompt = panel->prompt(0);
    const QImage img = grabbed(prompt, QStringLiteral("look-prompt"));
    int white = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixelColor(x, y) == QColor(Qt::white))
                ++white;
    EXPECT_GT(white, 100);
    EXPECT_TRUE(near(colourAt(img, {1.5, 1.5}), QColor(0, 128, 0)));
    EXPECT_NEAR(prompt->font().pointSizeF(), 11.0, 0.01);
    EXPECT_TRUE(prompt->font().bold());
    EXPECT_NEAR(panel->field(0)->font().pointSizeF(), 12.0, 0.01);
}
