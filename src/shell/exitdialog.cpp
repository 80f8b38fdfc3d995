/*
 * Builds the fixed-layout exit dialog and carries out the way out the operator picks in it. The
 * dialog only records the choice and accepts; its caller reads choice() and passes it to
 * carryOutExit, which saves settings when switching the PC off, switches the high voltage off
 * through the link's last exchange, and then calls the given end function. endFromOutside takes
 * the same path to the end, but shows nothing and bounds the exchange's wait.
 */
#include "exitdialog.h"

#include <QLabel>
#include <QStyle>
#include <QToolButton>

#include "core/dialogs.h"
#include "spectrum/acquisition.h"
#include "ui/dialogwindow.h"
#include "core/platform.h"
#include "core/station.h"
#include "icons.h"
#include "instrument/mcalink.h"
#include "instrument/settingsfile.h"

namespace tessaly {

ExitDialog::ExitDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form2"));
    const QString title = QStringLiteral("Ukončení programu");
    setWindowTitle(title);
    setAccessibleName(title);
    prepareDialogWindow(this, false);
    setFixedSize(338, 186);  // 5070 x 2790 twips
    setStyleSheet(QStringLiteral("QDialog#Form2 { background: rgb(192, 255, 192); "
                                 "border: 1px solid rgb(0, 128, 0); }"));

    auto *caption = new TitleLabel(title, this);
    caption->setObjectName(QStringLiteral("Label2"));
    caption->setGeometry(0, 0, 338, 32);
    caption->setAlignment(Qt::AlignCenter);
    caption->setStyleSheet(QStringLiteral("background: rgb(0, 192, 0); color: white; "
                                          "font-size: 13pt; font-weight: bold;"));

    auto *picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("Image1"));
    picture->setGeometry(10, 40, 40, 40);
    picture->setPixmap(toolbarIcon(0).pixmap(40, 40));

    auto *question = new QLabel(QStringLiteral("Přejete si  ukončit program ?"), this);
    question->setObjectName(QStringLiteral("Label1"));
    question->setGeometry(50, 44, 280, 32);
    question->setAlignment(Qt::AlignCenter);
    question->setStyleSheet(QStringLiteral("font-size: 12pt; font-weight: bold;"));

    // Each row gives a button's x position, tooltip, object name and choice; icons[] below is
    // matched to these rows by index.
    struct Spec { int left; const char *tooltip; const char *name; ExitChoice choice; };
    const Spec specs[] = {
        {32, "Zpět do programu", "Command1_0", ExitChoice::Back},
        {136, "Návrat do Windows", "Command1_1", ExitChoice::ReturnToSystem},
        {240, "Vypnutí PC", "Command1_2", ExitChoice::PowerOff},
    };
    const QIcon icons[] = {toolbarIcon(11), style()->standardIcon(QStyle::SP_DialogCloseButton),
                           toolbarIcon(0)};
    QList<QToolButton *> buttons;
    for (int i = 0; i < 3; ++i) {
        const Spec &s = specs[i];
        auto *b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(s.name));
        const QString tip = QString::fromUtf8(s.tooltip);
        b->setToolTip(tip);
        b->setAccessibleName(tip);
        b->setAccessibleDescription(tip);
        b->setIcon(icons[i]);
        b->setIconSize(QSize(44, 44));
        b->setGeometry(s.left, 88, 65, 65);  // 975 x 975 twips
        b->setStyleSheet(QStringLiteral(
            "QToolButton { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 white, "
            "stop:1 rgb(192, 230, 192)); border: 2px solid rgb(0, 128, 0); border-radius: 8px; }"
            "QToolButton:pressed { background: rgb(160, 220, 160); }"));
        buttons << b;
        const ExitChoice choice = s.choice;
        // The list is captured by value at this point, so each handler sees the buttons that were
        // made up to and including its own.
        connect(b, &QToolButton::clicked, this, [this, buttons, choice] {
            // Once chosen, no second press can start another way out.
            for (QToolButton *other : buttons)
                other->setEnabled(false);
            choose(choice);
        });
    }
}

// choice_ is set before accept() so that a caller reading choice() after exec() gets the pressed
// button. A dialog closed without a press keeps the Back it started with.
void ExitDialog::choose(ExitChoice choice)
{
    choice_ = choice;
    accept();
}

QString demoExitMessage(ExitChoice choice)
{
    // Every choice other than PowerOff gets the second text.
    if (choice == ExitChoice::PowerOff)
        return QStringLiteral("Ukázkový provoz: končí jen program Tessaly, počítač se nevypíná.");
    return QStringLiteral("Ukázkový provoz: končí jen program Tessaly, počítač zůstává "
                          "zapnutý a uživatel přihlášený.");
}

void carryOutExit(ExitChoice choice, Station &station, McaLink &link,
                  const std::function<void()> &endProgram)
{
    // Back leaves the high voltage as it is; it only ends the link's quiet time, and endProgram is
    // not called.
    if (choice == ExitChoice::Back) {
        releaseLinkQuiet(station.link);
        return;
    }
    if (choice == ExitChoice::PowerOff) {
        // The old MCA.CFG stays whole when the new one cannot be written; the operator is told
        // why before the PC goes off.
        QString why;
        // The save comes before the high voltage goes off. A failure is shown only when dialogs
        // are present, and the exit goes on.
        if (!saveInstrumentSettings(station, &why) && station.dialogs)
            station.dialogs->messageBox(MessageIcon::Error, settingsNotSavedMessage(why));
    }
    // This is the default-timeout last exchange; once it has run, the link is closed for good
    // whatever the answer.
    if (!link.lastExchange(QStringLiteral("SN;HV=0")))
        station.dialogs->messageBox(MessageIcon::Error, QStringLiteral("Cyba komunikace !"));
    // In a demonstration run the platform is never asked to beep or switch off, but the program
    // still ends below.
    if (station.demo) {
        // The developer's own PC: say what happens instead of switching it off.
        if (station.dialogs)
            station.dialogs->messageBox(MessageIcon::Information, demoExitMessage(choice));
    } else if (choice == ExitChoice::PowerOff) {
        station.platform->beep(200, 100);
        station.platform->powerOff();  // a refused request is not reported; the program ends
    }
    // Both ReturnToSystem and PowerOff reach this point, in a demonstration run or not.
    endProgram();
}

void endFromOutside(Station &station, McaLink &link, const std::function<void()> &endProgram)
{
    // The link is held quiet before the exchange, so the watch does not react while the MCA fails
    // to answer.
    holdLinkQuiet(station.link);  // the watch stays quiet from now on
    // The result is ignored and nothing is shown; the wait is capped by kLastExchangeMs, so
    // endProgram always follows.
    link.lastExchange(QStringLiteral("SN;HV=0"), McaLink::kLastExchangeMs);
    endProgram();
}

}  // namespace tessaly
