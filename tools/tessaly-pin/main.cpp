// tessaly-pin: sets or removes an operator's PIN in uzivatel.pin of a station's program folder.
//
//   tessaly-pin [--data-dir DIR] NAME            sets the PIN of operator NAME
//   tessaly-pin [--data-dir DIR] --remove NAME   removes it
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
    QString name;
    while (!args.isEmpty()) {
        const QString a = args.takeFirst();
        if (a == QLatin1String("--data-dir") && !args.isEmpty())
            folder = args.takeFirst();
        else if (a == QLatin1String("--remove"))
            remove = true;
        else if (a.startsWith(QLatin1String("--")) || !name.isEmpty())
            return usage();
        else
            name = a;
    }
    if (name.isEmpty())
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
