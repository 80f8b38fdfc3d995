#pragma once
// Approvers: the operators who may approve or reject a stored result with their signature (a
// second person's review before a dose is released). The file schvalovatele.txt in the program
// folder beside uzivatel.txt lists them, one operator name a line (UTF-8, as in uzivatel.txt);
// the operator file keeps its format. Without the file, or with no operator of uzivatel.txt in
// it, the station offers no approval at all and looks as it always did. The file is written
// by the tessaly-pin tool (--approver NAME, --remove-approver NAME), which manages the PINs that
// an approval needs.

#include <QString>
#include <QStringList>

#include "core/station.h"

namespace tessaly {

inline const QString kApproverFile = QStringLiteral("schvalovatele.txt");

// Reads the names (blank lines left out, each once). A missing file is an empty list (true).
// False, with `error` in Czech, when the file is there but cannot be read.
bool readApprovers(const QString &path, QStringList *names, QString *error = nullptr);
// Writes the names, one a line, replacing the file whole.
bool writeApprovers(const QString &path, const QStringList &names, QString *error = nullptr);

// The approvers of the station's program folder who are among its operators, in the order of
// the operator file. Empty: no approval is offered.
QStringList stationApprovers(const Station &station);

// Why an approval cannot be signed in this folder now (no PIN file), in Czech; empty when it can.
QString approvalBlockedText(const Station &station);

}  // namespace tessaly
