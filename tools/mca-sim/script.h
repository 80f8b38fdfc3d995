#pragma once
// The scripted source: what stands in front of the detector for each acquisition.
//
// A script is a list of entries separated by ";" or new lines; each start of an acquisition
// (CST) takes the next entry, and the last entry repeats once the list is used up.
//   entry  := [label[*count]:] [source {"," source}]
//   source := nuclide "=" rate          e.g. Tc-99m=900
// The label is only a name for the reader ("bg", "s1" ...); "*count" repeats the entry, e.g.
// "bg*3:Tc-99m=2" stands for three background acquisitions. An entry without sources counts
// the natural background alone. "#" starts a comment that runs to the end of the line.
// Example: "bg:Tc-99m=2; s1:Tc-99m=900; s2:Tc-99m=100".

#include <QString>
#include <vector>

#include "detector.h"

namespace mcasim {

struct ScriptEntry {
    QString label;
    std::vector<SourceRate> sources;
};

// Parses a script; on a fault returns false and a plain description in `error`.
bool parseScript(const QString &text, std::vector<ScriptEntry> &entries, QString *error);

// The script the demo uses: a background with a trace of Tc-99m, then a Tc-99m kit whose
// strip gives about 95 % purity.
QString demoScript();

} // namespace mcasim
