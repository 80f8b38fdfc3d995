#pragma once
// The station's screens are laid out, and checked to cut nothing off at 800 x 600, in one font
// family: DejaVu Sans. A PC's own font rules could hand "Sans Serif" to a wider family and cut
// the station's labels; so the station names its font itself and reads its font rules from a
// short set of its own (the rendering that Debian sets by default: antialiased, slight hinting,
// the default LCD filter, no bitmap fonts) instead of the PC's many rule files, which a start of
// the program would otherwise parse every time. Every installed font stays available, for the
// families the reports name (Liberation Sans and Serif) and for a character DejaVu Sans lacks.
//
// A PC whose administrator points the font library at rules of their own (FONTCONFIG_FILE or
// FONTCONFIG_PATH set), or one without DejaVu Sans, keeps its own font set-up.

#include <QString>

namespace tessaly {

// The family the station's screens are drawn in.
QString stationFontFamily();

// Makes the station's font rules those of this process. Called before the application object
// exists, once. Returns false, changing nothing, where the PC's own set-up is kept (see above)
// or the rules cannot be read; stationFontSetUp() then says why.
bool useStationFontRules();

// For the station's log: the font set-up in force and, where the PC's is kept, why.
QString stationFontSetUp();

// Makes the station's family the application's font, at the size the platform gave it.
// Does nothing where the station's font rules are not in force.
void useStationFont();

}  // namespace tessaly
