// tessaly-pin: sets or removes an operator's PIN in uzivatel.pin of a station's program folder.
//
//   tessaly-pin [--data-dir DIR] NAME            sets the PIN of operator NAME
//   tessaly-pin [--data-dir DIR] --remove NAME   removes it
//   tessaly-pin [--data-dir DIR] --approver NAME          gives NAME the right to approve
//   tessaly-pin [--data-dir DIR] --remove-approver NAME   takes that right away
//
// Approvers are listed in schvalovatele.txt beside uzivatel.txt (operators/approvers.h); an
// approval is signed with the approver's PIN, so an approver needs a PIN set here as well.
//
// NAME is an operator of uzivatel.txt in DIR (default: the current folder). The PIN is never
// taken from the command line (other users could read it there): on a terminal it is asked
// twice without echo, otherwise it is the first line of the standard input. Only its hash
// (libsodium crypto_pwhash_str) is written. The first PIN set creates uzivatel.pin, and from
// then on the station asks every operator for a PIN.
//
// Exit codes: 0 done, 1 refused (unknown operator, unacceptable PIN, the two differ, a file
// that cannot be read or written), 2 bad arguments.

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "operators/approvers.h"
#include "operators/operatorpins.h"
#include "operators/operators.h"

namespace {

using namespace tessaly;

void say(const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stderr);
    std::fputc('\n', stderr);
}

// One line from the standard input; on a terminal asked with `prompt` and not echoed.
bool readSecretLine(const char *prompt, QString *line)
{
    const bool terminal = isatty(STDIN_FILENO);
    termios saved{};
    if (terminal) {
        std::fputs(prompt, stderr);
        std::fflush(stderr);
        if (tcgetattr(STDIN_FILENO, &saved) == 0) {
            termios quiet = saved;
            quiet.c_lflag &= tcflag_t(~ECHO);
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        }
    }
    std::string text;
    const bool ok = bool(std::getline(std::cin, text));
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fputc('\n', stderr);
    }
    if (!text.empty() && text.back() == '\r')
        text.pop_back();
    *line = QString::fromUtf8(text.data(), qsizetype(text.size()));
    return ok;
}

int usage()
{
    say(QStringLiteral("Použití: tessaly-pin [--data-dir SLOŽKA] [--remove] JMÉNO\n"
                       "        tessaly-pin [--data-dir SLOŽKA] --approver | --remove-approver JMÉNO\n"
                       "PIN se zadává na terminálu (dvakrát, bez zobrazení) nebo na "
                       "standardním vstupu, nikdy na příkazové řádce."));
    return 2;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString folder = QDir::currentPath();
    bool remove = false;
    enum class Approver { Untouched, Add, Remove } approver = Approver::Untouched;
    QString name;
    while (!args.isEmpty()) {
        const QString a = args.takeFirst();
        if (a == QLatin1String("--data-dir") && !args.isEmpty())
            folder = args.takeFirst();
        else if (a == QLatin1String("--remove"))
            remove = true;
        else if (a == QLatin1String("--approver"))
            approver = Approver::Add;
        else if (a == QLatin1String("--remove-approver"))
            approver = Approver::Remove;
        else if (a.startsWith(QLatin1String("--")) || !name.isEmpty())
            return usage();
        else
            name = a;
    }
    if (name.isEmpty() || (remove && approver != Approver::Untouched))
        return usage();

    const QDir dir(folder);
    OperatorState ops;
    QString error;
    if (!readOperatorList(dir.filePath(QStringLiteral("uzivatel.txt")), ops, &error)) {
        say(error);
        return 1;
    }
    bool known = false;
    for (const Operator &op : ops.operators)
        known = known || op.name == name;
    if (!known) {
        say(QStringLiteral("Uživatel %1 není v souboru uzivatel.txt.").arg(name));
        return 1;
    }

    if (approver != Approver::Untouched) {
        const QString path = dir.filePath(kApproverFile);
        QStringList approvers;
        if (!readApprovers(path, &approvers, &error)) {
            say(error);
            return 1;
        }
        if (approver == Approver::Add && approvers.contains(name)) {
            say(QStringLiteral("Uživatel %1 již je schvalovatelem.").arg(name));
            return 0;
        }
        if (approver == Approver::Remove && !approvers.removeAll(name)) {
            say(QStringLiteral("Uživatel %1 není schvalovatelem.").arg(name));
            return 1;
        }
        if (approver == Approver::Add)
            approvers << name;
        if (!writeApprovers(path, approvers, &error)) {
            say(error);
            return 1;
        }
        if (approver == Approver::Add) {
            say(QStringLiteral("Uživatel %1 smí schvalovat výsledky.").arg(name));
            QMap<QString, QString> pins;
            if (!QFileInfo::exists(dir.filePath(kPinFile))
                || !readPinFile(dir.filePath(kPinFile), &pins, nullptr) || !pins.contains(name))
                say(QStringLiteral("Schválení se potvrzuje PINem: nastavte uživateli %1 PIN "
                                   "(tessaly-pin %1).").arg(name));
        } else {
            say(QStringLiteral("Uživatel %1 již nesmí schvalovat výsledky.").arg(name));
        }
        return 0;
    }

    const QString pinPath = dir.filePath(kPinFile);
    QMap<QString, QString> pins;
    if (QFileInfo::exists(pinPath) && !readPinFile(pinPath, &pins, &error)) {
        say(error);
        return 1;
    }
    if (remove) {
        if (!pins.remove(name)) {
            say(QStringLiteral("Uživatel %1 nemá nastavený PIN.").arg(name));
            return 1;
        }
    } else {
        QString pin, again;
        if (!readSecretLine("PIN: ", &pin)) {
            say(QStringLiteral("PIN nebyl zadán."));
            return 1;
        }
        if (!acceptablePin(pin, &error)) {
            say(error);
            return 1;
        }
        if (isatty(STDIN_FILENO) && (!readSecretLine("PIN znovu: ", &again) || again != pin)) {
            say(QStringLiteral("Zadané PIN se liší; nic nebylo změněno."));
            return 1;
        }
        const QString hash = hashPin(pin);
        if (hash.isEmpty()) {
            say(QStringLiteral("PIN nelze zpracovat (nedostatek paměti)."));
            return 1;
        }
        pins.insert(name, hash);
    }
    if (!writePinFile(pinPath, pins, &error)) {
        say(error);
        return 1;
    }
    if (pins.isEmpty())
        say(QStringLiteral("Soubor uzivatel.pin je prázdný: dokud existuje, nepřihlásí se nikdo. "
                           "PIN se vypínají smazáním souboru."));
    say(remove ? QStringLiteral("PIN uživatele %1 byl odstraněn.").arg(name)
               : QStringLiteral("PIN uživatele %1 byl nastaven.").arg(name));
    return 0;
}
