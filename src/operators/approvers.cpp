/*
 * Reads and writes the approver list file and matches it with the station's operators. A missing
 * file counts as an empty list, so stationApprovers returns nothing and no approval is offered; an
 * unreadable file is logged and treated the same way. approvalBlockedText adds the second
 * condition an approval needs: the PIN file must exist.
 */
#include "approvers.h"

#include <QFile>
#include <QFileInfo>

#include "core/stationlog.h"
#include "core/textfile.h"
#include "operators/operatorpins.h"

namespace tessaly {

bool readApprovers(const QString &path, QStringList *names, QString *error)
{
    names->clear();
    // No file is not an error: the list stays empty and the call succeeds.
    if (!QFileInfo::exists(path))
        return true;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("Soubor schvalovatelů %1 nelze přečíst: %2").arg(path, f.errorString());
        return false;
    }
    for (const QString &line : splitLines(decodeStationText(f.readAll()))) {
        // Blank lines and exact repeats are skipped; the line is kept untrimmed, so " Ana" and
        // "Ana" count as different names.
        if (line.trimmed().isEmpty() || names->contains(line))
            continue;
        names->append(line);
    }
    return true;
}

bool writeApprovers(const QString &path, const QStringList &names, QString *error)
{
    QByteArray data;
    // Every name ends with a newline; an empty list writes an empty file.
    for (const QString &n : names)
        data += n.toUtf8() + '\n';
    QString why;
    if (writeFileAtomically(path, data, &why))
        return true;
    if (error)
        *error = QStringLiteral("Soubor %1 nelze zapsat: %2").arg(path, why);
    return false;
}

QStringList stationApprovers(const Station &station)
{
    QStringList listed;
    QString error;
    // A read failure goes to the station log only; the caller sees no approvers.
    if (!readApprovers(station.path(kApproverFile), &listed, &error)) {
        qCInfo(lcStation).noquote() << error;
        return {};
    }
    QStringList out;
    // Walks the operator file, not the approver file, so the order is the operators'. Example:
    // operators Ana, Petr, Jan and listed Jan, Ana give Ana, Jan; a listed name with no operator
    // is dropped.
    for (const Operator &op : station.ops.operators)
        if (listed.contains(op.name) && !out.contains(op.name))
            out << op.name;
    return out;
}

QString approvalBlockedText(const Station &station)
{
    // Approval is possible only while the PIN file exists as a regular file in the program folder.
    if (QFileInfo(station.path(kPinFile)).isFile())
        return {};
    return QStringLiteral("Schválení není možné: stanice nemá soubor PINů %1.\n"
                          "Podpis schvalovatele se potvrzuje jeho PINem; PINy nastaví správce "
                          "programem tessaly-pin.")
        .arg(kPinFile);
}

}  // namespace tessaly
