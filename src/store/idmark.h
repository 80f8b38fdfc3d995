#pragma once
// Result numbers never used twice across a restore. The file Results.id beside Results.db holds
// two numbers: the highest result number given so far, and the floor that the last restore of
// a backup set (the highest number given before it). A restored older Results.db would
// otherwise let the next measurement take a number that a printed certificate already names.
// Deleting the newest result still frees its number for the next one, as it always did, but
// never below the floor. The file is not part of a backup, so a restore leaves it as it is.

#include <QString>

namespace tessaly {

inline const QString kResultIdMarkFile = QStringLiteral("Results.id");

struct ResultIdMark {
    int given = 0;  // the highest number given (0: none recorded)
    int floor = 0;  // no number at or below it is given again
};

// The mark's file beside the result database `resultDbPath` (empty for a server location:
// the server's table is the only one, nothing is restored under it).
QString resultIdMarkPathOf(const QString &resultDbPath);

// The mark in `markPath`: zeros when the file is missing or holds no numbers.
ResultIdMark readResultIdMark(const QString &markPath);
// Writes `mark` (an empty path: nothing to write). `why` in Czech.
bool writeResultIdMark(const QString &markPath, const ResultIdMark &mark, QString *why = nullptr);

// Before a restore replaces the result database of `programFolder`: the floor is raised to
// every number given so far (the mark's and the highest of the file about to be replaced, when
// it can be read). False when the mark cannot be written; `why` in Czech.
bool raiseResultIdFloorBeforeRestore(const QString &programFolder, QString *why = nullptr);

// The number after the highest of `tableHighest` and the mark's two.
int nextResultId(int tableHighest, const ResultIdMark &mark);

}  // namespace tessaly
