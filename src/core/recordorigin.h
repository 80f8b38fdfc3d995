#pragma once
// Where a record was made: the station (its name from STANICE.CFG in the program folder) and the
// MCA it was measured with (the serial number the MCA gave in its hardware-settings reply). Kept
// beside every stored result and every audit-trail row (store/resultstore.h, store/audittrail.h),
// so that a report printed on one station of a shared database server names each result's own
// station and instrument, not the printing one's.

#include <QString>
#include <functional>
#include <optional>

namespace tessaly {

struct Station;

// The file whose second line names the station ("[Nazev stanice]" on its first line).
inline const QString kStationNameFile = QStringLiteral("STANICE.CFG");

// The station's name: line 2 of STANICE.CFG in `programFolder` (control characters and a byte
// order mark left out, at most 80 characters); the computer's name where the file is missing,
// cannot be read or the line is empty, or no folder is given.
QString stationName(const QString &programFolder);

struct RecordOrigin {
    QString station;    // the station's name; never empty for an origin that was kept
    QString mcaSerial;  // empty: the MCA gave none (or none answered)
    bool operator==(const RecordOrigin &) const = default;
};

// Gives the origin of a record made now.
using OriginSource = std::function<RecordOrigin()>;

// The station's origin source: its name as read now (once), the MCA's serial as the link knows it
// at each record.
OriginSource stationOriginSource(const Station &station);

// A record kept without its origin (made before origins were kept), and an MCA without serial.
QString originUnknownText();  // "neuvedeno"
// The MCA as a record's origin names it: "v. č. <serial>", or "neuvedeno".
QString originMcaText(const RecordOrigin &origin);
// One short line: "<station> · MCA v. č. <serial>"; "neuvedeno" for no origin.
QString originLine(const std::optional<RecordOrigin> &origin);

}  // namespace tessaly
