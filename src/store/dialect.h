#pragma once
// Everything in the station's SQL that one database engine understands and the other does not,
// in one place: the embedded SQLite files of the program folder and a shared PostgreSQL server
// (DATABAZE.CFG). The record code asks here for these pieces and writes all the rest of its SQL
// once, in the part both engines share. Tables, columns and their order are the same on both.

#include <QString>
#include <QStringList>
#include <QVector>

namespace tessaly {

enum class Engine { Sqlite, Postgres };

namespace dialect {

// Qt's driver name.
QString driver(Engine e);

// Statements run right after a connection is opened (SQLite: WAL journal, synchronous=FULL, so a
// stored result survives a power cut; a server keeps its own journal).
QStringList afterOpen(Engine e);
// A statement that reads the schema: a damaged SQLite file fails it before anything is written.
QString probe(Engine e);

// Starts a transaction that writes `table` (or the tables of a list "Kit, Result, Trail"): the
// writers of that table (this station's and every other station's) wait for each other, readers
// do not. A number chosen as the highest ID plus one inside it is nobody else's.
// On a server the trail's writers wait for each other on a lock of their own instead of a lock
// of the table: the station's role may add trail rows only, and a table lock of that kind is
// granted only to those who may change or remove rows.
QStringList beginWrite(Engine e, const QString &table);

// The column that tells rows apart where ID may repeat (SQLite's rowid; on the server each ID is
// kept unique, so the ID itself).
QString rowKey(Engine e);

// A condition that no row meets.
QString noRows();

// One bound value: the name of a table, an index; a row when it exists.
QString tableExists(Engine e);
QString indexExists(Engine e);

// Creating the tables (in the old layout for Kit and Result; the upgrade adds the rest).
QString createKit(Engine e);
QString createResult(Engine e);
QString createResultData(Engine e);
QString createTrail(Engine e);
// The tokens of results sent from a station's local queue, each with the ID it was stored under.
QString createResultSent(Engine e);
// The trail table takes new rows only: changing or removing a row is refused by the engine.
QStringList trailGuards(Engine e);
// Table Trail_Origin: the station and the MCA's serial of each trail row (by its id), written
// in the transaction of the row; new rows only, as the trail's own.
QString createTrailOrigin(Engine e);
QStringList trailOriginGuards(Engine e);
// A row when the guards of Trail_Origin are there.
QString trailOriginGuarded(Engine e);

// Around the making of tables and guards: on a server two stations starting at the same moment
// make them one after the other (the second then finds them made). Nothing on SQLite, whose
// file is locked by the statement itself.
QStringList schemaChangeBegin(Engine e);
QStringList schemaChangeEnd(Engine e);
// A row when the trail's guards are there.
QString trailGuarded(Engine e);

// Statements the upgrade adds after the shared ones (what the engine needs to keep numbers
// unique), each with the index it makes (looked for before it is run).
struct ExtraStep {
    QString index;
    QString sql;
};
QVector<ExtraStep> extraKitUpgrades(Engine e);
QVector<ExtraStep> extraResultUpgrades(Engine e);

// Stores the counts of a result under its ID (ID, Udaje, Spektra bound), replacing a row left
// under that number.
QString upsertResultData(Engine e);
// Table Result_Verdict: the verdict each result was released with (store/resultverdict.h).
QString createResultVerdict(Engine e);
QString upsertResultVerdict(Engine e);
// Table Result_Signature: the signatures that approve or reject results (store/resultsignature.h).
QString createResultSignature(Engine e);

// Table Result_Origin: the station and the MCA's serial each result was measured with (ID,
// Stanice, MCA bound), written in the transaction of the result.
QString createResultOrigin(Engine e);
QString upsertResultOrigin(Engine e);

// Case-insensitive pattern match with "\" as escape: "<value> LIKE <pattern> ESCAPE '\'".
QString likeOperator(Engine e);

// Moves the journal into the database file (SQLite); empty where there is nothing to do.
QString checkpoint(Engine e);

}  // namespace dialect
}  // namespace tessaly
