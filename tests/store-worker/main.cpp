// store-worker: stores results as a station's purity test does (the result row, its counts and
// its audit trail rows, through the station's own ResultStore and AuditTrail), one after another
// as fast as the database takes them, into the records of a program folder (its SQLite files, or
// the server its DATABAZE.CFG names).
//
//   store-worker --data-dir DIR --name NAME --count N
//
// Result i is stored with operator NAME and kit name "NAME-i"; each stored result is printed as
// "i ID". Exit codes: 0 all stored, 2 bad arguments, 3 the records could not be opened, 5 a
// store was refused (its reason on stderr).

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <QThread>

#include <cstdio>

#include "core/station.h"
#include "store/audittrail.h"
#include "store/database.h"
#include "store/resultstore.h"

using namespace tessaly;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QString dir, name;
    int count = 0;
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--data-dir"))
            dir = args[i + 1];
        else if (args[i] == QLatin1String("--name"))
            name = args[i + 1];
        else if (args[i] == QLatin1String("--count"))
            count = args[i + 1].toInt();
    }
    if (dir.isEmpty() || name.isEmpty() || count <= 0) {
        std::fprintf(stderr, "usage: store-worker --data-dir DIR --name NAME --count N\n");
        return 2;
    }
    OperatorState ops;
    ops.operatorName = name;
    AuditTrail trail(&ops);
    ResultStore store;
    if (!trail.open(databasePath(dir, kAuditDatabaseFile))
        || !store.open(databasePath(dir, kResultDatabaseFile))) {
        std::fprintf(stderr, "%s\n%s\n", qPrintable(trail.errorText()), qPrintable(store.errorText()));
        return 3;
    }
    store.setTrail(&trail);
    for (int i = 1; i <= count; ++i) {
        ResultRecord r;
        r.uzivatelM = name;
        r.nazevKitu = QStringLiteral("%1-%2").arg(name).arg(i);
        r.metoda = 1;
        r.nuklid = QStringLiteral("Tc-99m");
        r.spod1 = float(i);
        r.horn1 = float(1000 - i);
        r.pozadi = 1.5f;
        StoredRawData raw;
        raw.raw.nuclide = r.nuklid;
        CountReading part;
        part.windowCounts = 1000 + i;
        part.liveTime = 10;
        part.realTime = 10.2;
        part.spectrum[100] = i;
        raw.raw.parts[0] = part;
        std::optional<int> id;
        // Another station's store holding the table for a moment is waited for, as the
        // measuring station waits for it.
        QElapsedTimer patience;
        patience.start();
        while (!(id = store.appendWhenFree(r, &raw)) && store.inUse() && patience.elapsed() < 30000)
            QThread::msleep(10);
        if (!id) {
            std::fprintf(stderr, "result %d not stored: %s\n", i, qPrintable(store.errorText()));
            return 5;
        }
        std::printf("%d %d\n", i, *id);
        std::fflush(stdout);
    }
    return 0;
}
