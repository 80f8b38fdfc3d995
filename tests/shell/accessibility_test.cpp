// What assistive technology sees: every window of the station is walked through QAccessible (the
// interface that the desktop's AT-SPI bridge reads), as the program sets it up at start-up, and no
// control an operator can use may be left without a name; each window is named by its title.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/accessibility.h"
#include "instrument/frm_port.h"
#include "instrument/mcainfowindow.h"
#include "instrument/mcalink.h"
#include "verdict/evaluation.h"
#include "measurement/measurementdialogs.h"
#include "measurement/questionwindow.h"
#include "measurement/resultwindow.h"
#include "operators/operatordialogs.h"
#include "results/printselection.h"
#include "repeat/repeatdialog.h"
#include "repeat/repeatseries.h"
#include "shell/application.h"
#include "shell/mainwindow.h"
#include "shell/stationhost.h"
#include "support/scripteddialogs.h"
#include "support/simulator.h"
#include "support/tempfolder.h"

using namespace tessaly;

namespace {

const QByteArray kOperators = "Uzivatele\r\nNovak\r\n1111\r\nDvorak\r\n0000\r\n";

// Roles of the controls an operator acts on (or reads a value from).
bool interactive(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
    case QAccessible::ScrollBar:
    case QAccessible::List:
    case QAccessible::Table:
    case QAccessible::Tree:
    case QAccessible::PageTab:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::MenuItem:
    case QAccessible::Graphic:
    case QAccessible::Chart:
        return true;
    default:
        return false;
    }
}

// A scroll bar that a scroll area adds on its own is named by the area, not by itself.
bool scrollAreaPart(const QAccessibleInterface *iface)
{
    const QObject *o = iface->object();
    return o && o->parent() && o->parent()->objectName().startsWith(QLatin1String("qt_scrollarea_"));
}

struct Walk {
    QStringList unnamed;  // "objectName (role)" of each visible interactive control without a name
    QStringList names;    // every visible accessible name met
    int controls = 0;
};

void walk(QAccessibleInterface *iface, Walk &out, int depth = 0)
{
    if (!iface || !iface->isValid() || depth > 40 || iface->state().invisible)
        return;
    const QAccessible::Role role = iface->role();
    QString name = iface->text(QAccessible::Name).trimmed();
    // On Linux a combo box reads out its current text as its name and its own name through
    // its label; an empty list still has the name the window gave it.
    if (name.isEmpty() && role == QAccessible::ComboBox)
        if (auto *w = qobject_cast<QWidget *>(iface->object()))
            name = w->accessibleName();
    if (!name.isEmpty())
        out.names << name;
    if (interactive(role) && !scrollAreaPart(iface)) {
        ++out.controls;
        if (name.isEmpty()) {
            const QObject *o = iface->object();
            out.unnamed << QStringLiteral("%1 (%2, %3)")
                               .arg(o ? o->objectName() : QStringLiteral("?"),
                                    o ? QString::fromLatin1(o->metaObject()->className()) : QString())
                               .arg(int(role), 0, 16);
        }
    }
    // The rows and cells of lists and tables are their data, not controls.
    if (role == QAccessible::List || role == QAccessible::Table || role == QAccessible::Tree)
        return;
    for (int i = 0; i < iface->childCount(); ++i)
        walk(iface->child(i), out, depth + 1);
}

Walk walkWindow(QWidget *w)
{
    Walk out;
    walk(QAccessible::queryAccessibleInterface(w), out);
    return out;
}

// Checks one shown window: its name is its title text, its object name the control name, and
// every visible control it holds has a name.
void checkWindow(QWidget *w, const QString &objectName)
{
    SCOPED_TRACE(objectName.toStdString());
    ASSERT_TRUE(w);
    w->show();
    QApplication::processEvents();
    EXPECT_EQ(w->objectName(), objectName);
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(w);
    ASSERT_TRUE(iface);
    EXPECT_FALSE(w->windowTitle().isEmpty());
    EXPECT_EQ(iface->text(QAccessible::Name).trimmed().toStdString(), w->windowTitle().trimmed().toStdString());
    const Walk walked = walkWindow(w);
    EXPECT_GT(walked.controls, 0);
    EXPECT_TRUE(walked.unnamed.isEmpty()) << walked.unnamed.join("; ").toStdString();
}

class Accessibility : public ::testing::Test {
protected:
    static void SetUpTestSuite() { installAccessibleNaming(*qApp); }
};

}  // namespace

// The naming rules themselves, on a window built here: an icon button is named by its tooltip
// and follows it; a captioned button is read by its caption; a name the window gave stays.
TEST_F(Accessibility, IconButtonsAreNamedByTooltipAndWindowsByTitle)
{
    QWidget w;
    w.setWindowTitle(QStringLiteral("Měření vzorku"));
    auto *layout = new QVBoxLayout(&w);
    auto *icon = new QToolButton;
    icon->setToolTip(QStringLiteral("Výběr operátora"));
    auto *captioned = new QToolButton;
    captioned->setText(QStringLiteral("&Start"));
    captioned->setToolTip(QStringLiteral("Spustí měření"));
    auto *named = new QToolButton;
    named->setAccessibleName(QStringLiteral("Tisk"));
    named->setToolTip(QStringLiteral("Tisk protokolu"));
    auto *bare = new QToolButton;  // neither caption nor tooltip: reported by the walk
    bare->setObjectName(QStringLiteral("bare"));
    for (QWidget *b : {static_cast<QWidget *>(icon), static_cast<QWidget *>(captioned),
                       static_cast<QWidget *>(named), static_cast<QWidget *>(bare)})
        layout->addWidget(b);
    w.show();
    QApplication::processEvents();

    auto name = [](QWidget *x) { return QAccessible::queryAccessibleInterface(x)->text(QAccessible::Name); };
    auto description = [](QWidget *x) {
        return QAccessible::queryAccessibleInterface(x)->text(QAccessible::Description);
    };
    EXPECT_EQ(name(&w), "Měření vzorku");
    EXPECT_EQ(name(icon), "Výběr operátora");
    EXPECT_EQ(description(icon), "Výběr operátora");
    EXPECT_EQ(name(captioned), "Start");
    EXPECT_EQ(description(captioned), "Spustí měření");
    EXPECT_EQ(name(named), "Tisk");
    EXPECT_EQ(description(named), "Tisk protokolu");

    icon->setToolTip(QStringLiteral("Přihlášení"));
    EXPECT_EQ(name(icon), "Přihlášení");
    w.setWindowTitle(QStringLiteral("Měření pozadí"));
    EXPECT_EQ(name(&w), "Měření pozadí");

    const Walk walked = walkWindow(&w);
    EXPECT_EQ(walked.unnamed, QStringList{QStringLiteral("bare (QToolButton, 2b)")});

    // "Press" from assistive technology clicks on the next turn of the event loop: a button
    // that opens a modal window does not hold the request (and the screen reader) meanwhile.
    int clicks = 0;
    QObject::connect(icon, &QToolButton::clicked, [&] { ++clicks; });
    QAccessibleActionInterface *action = QAccessible::queryAccessibleInterface(icon)->actionInterface();
    ASSERT_TRUE(action);
    EXPECT_EQ(action->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
    action->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(clicks, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return clicks == 1; }, 1000));
    icon->setEnabled(false);
    action->doAction(QAccessibleActionInterface::pressAction());
    QApplication::processEvents();
    EXPECT_EQ(clicks, 1);
}

// The whole station as it starts: the main window inside its scaling host, with each of its
// panels shown in turn. The host exposes the main window, so a screen reader reaches it.
TEST_F(Accessibility, MainWindowAndEveryPanelNameTheirControls)
{
    test::TempFolder dir;
    test::Simulator sim(dir.path());
    ASSERT_TRUE(sim.isReady()) << sim.errorText().toStdString();
    ASSERT_TRUE(test::Simulator::writeNuklidyDat(dir.file("NUKLIDY.DAT")));
    dir.write("uzivatel.txt", kOperators);
    test::ScriptedDialogs dialogs;
    dialogs.expect("box", "Nastala chyba při čtení souboru OPAK.CFG.");  // a first start
    dialogs.expect("box", "Nastala chyba při čtení souboru MCA.CFG.");
    test::RecordingPlatform platform;
    StationProgram program(dir.path(), &dialogs, &platform);
    ASSERT_TRUE(program.start());

    MainWindow &main = program.mainWindow();
    EXPECT_EQ(main.objectName(), "Form1");
    QAccessibleInterface *host = QAccessible::queryAccessibleInterface(&program.host());
    ASSERT_TRUE(host);
    EXPECT_EQ(host->text(QAccessible::Name), main.windowTitle());
    QAccessibleInterface *mainIface = QAccessible::queryAccessibleInterface(&main);
    EXPECT_EQ(mainIface->text(QAccessible::Name), main.windowTitle());

    for (PanelId id : {PanelId::Hlavni, PanelId::Graf_P, PanelId::Mer_P, PanelId::Vys_list, PanelId::klav}) {
        SCOPED_TRACE(int(id));
        main.showPanel(id);
        QApplication::processEvents();
        const Walk walked = walkWindow(&main);
        EXPECT_GT(walked.controls, 10);
        EXPECT_TRUE(walked.unnamed.isEmpty()) << walked.unnamed.join("; ").toStdString();
    }
}

// The windows opened over the main window: question, measurement dialogs, result windows,
// operator windows, print selection, information and port windows, repeated measurement.
TEST_F(Accessibility, DialogsAndResultWindowsNameTheirControls)
{
    test::TempFolder dir;
    test::ScriptedDialogs dialogs;
    Station st;
    st.programFolder = dir.path();
    st.dialogs = &dialogs;
    McaLink link(st, dialogs);

    QuestionWindow q;
    q.setTitle(QStringLiteral("Měření vzorku"));
    q.setText(QStringLiteral("Vložte do detektoru spodní část stripu č. 1\na stiskněte START."));
    q.setCaptions(QStringLiteral("START"), QStringLiteral("Zpět"));
    checkWindow(&q, "Form7");
    EXPECT_TRUE(walkWindow(&q).names.contains(
        QStringLiteral("Vložte do detektoru spodní část stripu č. 1\na stiskněte START.")));

    BackgroundDialog background;
    checkWindow(&background, "Form8");
    SampleTimeDialog sampleTime(20);
    checkWindow(&sampleTime, "Form9");

    PartRates r;
    r.Spod_1 = 1523.4f;
    r.Horn_1 = 48.6f;
    r.Spod_2 = 900;
    r.Horn_2 = 100;
    r.Spod_3 = 800;
    r.Horn_3 = 20;
    const struct { int method; const char *name; } results[] = {{5, "Vysl"}, {4, "Vysl_67"}, {10, "Vysl_10"}};
    for (const auto &c : results) {
        const ResultView view = composeResultView(evaluateResult(c.method, r, 90, 5), r, EvaluationMode::Live,
                                                  QStringLiteral("Pertechnetát "), QStringLiteral("M"));
        ResultWindow w(view);
        checkWindow(&w, QString::fromLatin1(c.name));
        // The verdict and the figures are read as texts of the window.
        EXPECT_GT(walkWindow(&w).names.size(), 5);
    }

    OperatorChoiceWindow operators({QStringLiteral("Novak"), QStringLiteral("Dvorak")});
    checkWindow(&operators, "Form10");
    NoRightsWindow noRights;
    checkWindow(&noRights, "Form12");
    PrintSelectionWindow print;
    checkWindow(&print, "Form11");
    McaInfoWindow info(st, link);
    checkWindow(&info, "Form_info");
    PortDialog port(st, link);
    checkWindow(&port, "frm_port");
    RepeatSeries series(st);
    RepeatDialog opak(series);
    checkWindow(&opak, "Frm_opak");
}
