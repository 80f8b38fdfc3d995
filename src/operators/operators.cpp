/*
 * Loads the operator list, decides which buttons the current operator may use, and runs log-in.
 * chooseOperator shows the choice window and, when a PIN file exists or the folder is marked as
 * using PINs, calls pinAccepted. pinAccepted loads the kept state once per run, reads the PIN
 * file, asks for the PIN, applies checkPin and saves the state at once. Each operator's rights are
 * a four-character string: rightPosition maps a button to a position and holdsRight reads that
 * character. A successful log-in sets the 1-based currentOperator and operatorName and notes a
 * Login trail entry.
 */
#include "operators.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

#include "core/operatorwindows.h"
#include "core/stationlog.h"
#include "core/textfile.h"
#include "core/trail.h"
#include "operators/operatorpins.h"

namespace tessaly {

bool readOperatorList(const QString &path, OperatorState &ops, QString *error)
{
    const QString shown = QDir::toNativeSeparators(path);
    auto fail = [&](const QString &why) {
        if (error)
            *error = QStringLiteral("Soubor uživatelů %1: %2").arg(shown, why);
        return false;
    };
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return fail(f.errorString());
    const QStringList lines = splitLines(decodeStationText(f.readAll()));
    f.close();

    QVector<Operator> list;
    int next = 1;  // line after the heading
    do {
        // This is checked before each pair, so exactly kMaxOperators operators pass and one more
        // fails.
        if (list.size() == kMaxOperators)
            return fail(QStringLiteral("více než %1 uživatelů").arg(kMaxOperators));
        if (next >= lines.size())
            return fail(QStringLiteral("chybí jméno uživatele na řádku %1").arg(next + 1));
        if (next + 1 >= lines.size())
            return fail(QStringLiteral("chybí oprávnění uživatele na řádku %1").arg(next + 2));
        // A blank name line is no operator: taken as one, it would shift every later pair and
        // give a rights line as a name. A control character is no part of a name.
        const QString &name = lines[next];
        if (name.trimmed().isEmpty())
            return fail(QStringLiteral("prázdné jméno uživatele na řádku %1").arg(next + 1));
        const auto control = [](QChar c) { return c.category() == QChar::Other_Control; };
        if (std::any_of(name.cbegin(), name.cend(), control))
            return fail(QStringLiteral("jméno uživatele na řádku %1 obsahuje řídicí znak")
                            .arg(next + 1));
        Operator op;
        op.name = name;
        // Rights are cut or padded to four characters: "10" becomes "10  " and "110011" becomes
        // "1100". A padding space is not '0', so that position counts as held.
        op.rights = lines[next + 1].left(4).leftJustified(4, u' ');
        list.append(op);
        next += 2;
    } while (next < lines.size());

    ops.operators = list;
    return true;
}

int rightPosition(int buttonIndex, int kitPanelRight)
{
    // Returns 0 for buttons that need no right. Buttons 3 to 6 take the position the caller passes
    // as kitPanelRight.
    switch (buttonIndex) {
    case 13:
    case 14:
    case 17: return kRightInstrument;
    case 2: return kRightService;
    case 3:
    case 4:
    case 5:
    case 6: return kitPanelRight;
    default: return 0;
    }
}

bool holdsRight(const OperatorState &ops, int position)
{
    // With no operator logged in (0 or out of range), nothing is allowed, not even a button that
    // needs no right.
    if (ops.currentOperator < 1 || ops.currentOperator > ops.operators.size())
        return false;
    if (position < 1 || position > 4)
        return true;
    const QString &rights = ops.operators[ops.currentOperator - 1].rights;
    // Only the character '0' withholds a right. Example: rights "1021" at position 2 give false.
    return position > rights.size() || rights[position - 1] != u'0';
}

bool isAllowed(const OperatorState &ops, int buttonIndex, int kitPanelRight)
{
    // The operator button stays usable with no operator logged in, so someone can always log in.
    if (buttonIndex == kOperatorButton)
        return true;
    return holdsRight(ops, rightPosition(buttonIndex, kitPanelRight));
}

bool checkRight(const Station &station, OperatorWindows &windows, int kitPanelRight,
                int buttonIndex)
{
    if (isAllowed(station.ops, buttonIndex, kitPanelRight))
        return true;
    windows.showNoRights();
    return false;
}

bool checkRightPosition(const Station &station, OperatorWindows &windows, int position)
{
    if (holdsRight(station.ops, position))
        return true;
    windows.showNoRights();
    return false;
}

QString operatorLockedText(const QString &name, qint64 leftMs)
{
    return QStringLiteral("Uživatel %1 je po třech chybných PIN zablokován.\n"
                          "Zkuste to znovu za %2 s.")
        .arg(name)
        .arg((leftMs + 999) / 1000);
}

QString wrongPinText(int left)
{
    return QStringLiteral("Chybný PIN. Zbývající pokusy: %1.").arg(left);
}

QString noPinText(const QString &name)
{
    return QStringLiteral("Uživatel %1 nemá nastavený PIN.\nPIN nastaví správce programem "
                          "tessaly-pin.")
        .arg(name);
}

QString pinFileMissingText(const QString &pinPath)
{
    return QStringLiteral("Soubor PINů %1 chybí nebo to není soubor, ale tato stanice PINy "
                          "používá.\nPřihlášení není možné. Obraťte se na správce (soubor obnoví ze "
                          "zálohy nebo PINy znovu nastaví programem tessaly-pin).")
        .arg(QDir::toNativeSeparators(pinPath));
}

namespace {

void noteTrail(Station &station, TrailEvent event, const QString &name, const QString &detail = {})
{
    if (!station.trail)
        return;
    TrailEntry entry;
    entry.event = event;
    entry.recordId = name;
    entry.operatorName = name;
    entry.reason = detail;
    station.trail->note(entry);
}

}  // namespace

bool pinAccepted(Station &station, OperatorWindows &windows, const QString &name, qint64 nowMs)
{
    const QString path = station.path(kPinFile);
    OperatorState &ops = station.ops;
    // Counts and locks kept by earlier runs of the program count as well (read once a run; from
    // then on this run keeps them and writes them back).
    if (!ops.pinStateRead) {
        loadPinState(path, ops, nowMs);
        ops.pinStateRead = true;
    }
    // The lock is checked before the PIN file is read, so a locked operator is not asked for a
    // PIN.
    if (const qint64 left = pinLockLeftMs(ops, name, nowMs); left > 0) {
        windows.showNotice(operatorLockedText(name, left));
        return false;
    }
    QMap<QString, QString> pins;
    QString error;
    // isFile also rejects a directory under that name, which is why the message says "not a file".
    if (!QFileInfo(path).isFile()) {
        // Only a folder marked as using PINs gets here without the file.
        qCWarning(lcStation).noquote() << "log-in refused:" << path << "is missing, PINs are in use";
        windows.showNotice(pinFileMissingText(path));
        return false;
    }
    if (!readPinFile(path, &pins, &error)) {
        windows.showNotice(error);
        return false;
    }
    // The first log-in with PINs marks the folder: from now on a missing PIN file stops log-ins.
    if (!pins.isEmpty() && !pinsMarkedInUse(path))
        savePinState(path, ops, nowMs);
    if (!pins.contains(name)) {
        windows.showNotice(noPinText(name));
        return false;
    }
    QString pin;
    // Any answer other than 1, such as "Zpět", cancels without counting a wrong PIN.
    if (windows.askPin(name, &pin) != 1)
        return false;
    const PinOutcome outcome = checkPin(ops, name, pins.value(name), pin, nowMs);
    // Kept at once, so that ending the program does not undo a count or a lock.
    if (QString why; !savePinState(path, ops, nowMs, &why))
        qCWarning(lcStation).noquote() << "PIN state not kept:" << why;
    switch (outcome) {
    case PinOutcome::Accepted:
        return true;
    case PinOutcome::Wrong:
        noteTrail(station, TrailEvent::LoginFailed, name);
        // After Wrong the raised count is already stored. Example: a count of 1 shows 2 remaining
        // tries.
        windows.showNotice(wrongPinText(kPinAttempts - ops.pinFailures.value(name, 0)));
        return false;
    case PinOutcome::LockedNow:
        noteTrail(station, TrailEvent::LoginFailed, name);
        noteTrail(station, TrailEvent::OperatorLocked, name);
        windows.showNotice(operatorLockedText(name, kPinLockMs));
        return false;
    case PinOutcome::Locked:
        windows.showNotice(operatorLockedText(name, pinLockLeftMs(ops, name, nowMs)));
        return false;
    case PinOutcome::NoPin:
        windows.showNotice(noPinText(name));
        return false;
    }
    return false;
}

int chooseOperator(Station &station, OperatorWindows &windows, qint64 nowMs)
{
    QStringList names;
    for (const Operator &op : station.ops.operators)
        names << op.name;
    int chosen = -1;
    // Returns 1 when logged in, or 2 on cancel, a choice out of range or a refused PIN; on refusal
    // currentOperator is unchanged.
    const int answer = windows.chooseOperator(names, &chosen);
    if (answer == 1 && chosen >= 0 && chosen < names.size()) {
        const QString &name = names[chosen];
        const QString pinPath = station.path(kPinFile);
        // Without the PIN file and without the mark, PINs are off and the choice logs in directly.
        if (QFileInfo::exists(pinPath) || pinsMarkedInUse(pinPath)) {
            // A negative nowMs means the time is read from pinClockMs; otherwise the passed time
            // is used.
            if (nowMs < 0)
                nowMs = pinClockMs();
            if (!pinAccepted(station, windows, name, nowMs))
                return 2;
        }
        // `chosen` is 0-based, while currentOperator counts from 1.
        station.ops.currentOperator = chosen + 1;
        station.ops.operatorName = name;
        noteTrail(station, TrailEvent::Login, name);
        return 1;
    }
    return 2;
}

}  // namespace tessaly
