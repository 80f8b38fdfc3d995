/*
 * Finds, reads and writes the small mark file kept beside a local result database, and uses it to
 * choose result numbers. resultIdMarkPathOf gives the file's path, readResultIdMark and
 * writeResultIdMark move its two numbers, and raiseResultIdFloorBeforeRestore combines them with
 * the current table's highest ID. nextResultId then takes the largest of the table's highest ID
 * and the mark's two numbers.
 */
#include "store/idmark.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

#include "core/textfile.h"
#include "store/database.h"
#include "store/resultstore.h"
#include "store/serverconfig.h"

namespace tessaly {

QString resultIdMarkPathOf(const QString &resultDbPath)
{
    if (resultDbPath.isEmpty() || isServerLocation(resultDbPath))
        return QString();
    return QFileInfo(resultDbPath).absoluteDir().filePath(kResultIdMarkFile);
}

ResultIdMark readResultIdMark(const QString &markPath)
{
    ResultIdMark mark;
    QFile f(markPath);
    if (markPath.isEmpty() || !f.open(QIODevice::ReadOnly))
        return mark;
    const QList<QByteArray> lines = f.read(64).split('\n');
    const auto number = [&lines](int i) {
        bool ok = false;
        const int n = i < lines.size() ? lines[i].trimmed().toInt(&ok) : 0;
        return ok && n > 0 ? n : 0;
    };
    mark.given = number(0);
    mark.floor = number(1);
    return mark;
}

bool writeResultIdMark(const QString &markPath, const ResultIdMark &mark, QString *why)
{
    if (markPath.isEmpty())
        return true;
    return writeFileAtomically(
        markPath, QByteArray::number(mark.given) + '\n' + QByteArray::number(mark.floor) + '\n', why);
}

bool raiseResultIdFloorBeforeRestore(const QString &programFolder, QString *why)
{
    const QString dbPath = databasePath(programFolder, kResultDatabaseFile);
    const QString markPath = resultIdMarkPathOf(dbPath);
    ResultIdMark mark = readResultIdMark(markPath);
    int highest = 0;
    if (QFileInfo::exists(dbPath)) {
        ResultStore current;
        // If the database cannot be opened, highest stays 0 and only the mark's own numbers count.
        if (current.open(dbPath))
            highest = std::max(0, current.highestId());
        current.close();
    }
    // With given 40, floor 30 and highest 42, the floor becomes 42 and is written. When the floor
    // is already the largest, the file is left untouched and true is returned.
    const int floor = std::max({mark.floor, mark.given, highest});
    if (floor == mark.floor)
        return true;
    mark.floor = floor;
    return writeResultIdMark(markPath, mark, why);
}

int nextResultId(int tableHighest, const ResultIdMark &mark)
{
    // With table highest 12, given 15 and floor 20, the result is 21.
    return std::max({tableHighest, mark.given, mark.floor}) + 1;
}

}  // namespace tessaly
