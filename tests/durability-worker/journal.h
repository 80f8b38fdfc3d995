#pragma once
// The durability worker's journal: one line for every operation that has completed as the
// operator sees it (a result window shown and closed, a kit stored, the settings saved, a series
// row shown), appended with write and fsync before the worker goes on. After the worker has been
// killed, everything the journal names must be found in the station's files, value for value.
//
// A line is a keyword and tab-separated fields; texts are percent-encoded UTF-8, so a kit name
// may hold any character. Keywords:
//   start <pid>                         the station has started without any message
//   damage <text>                       the station reported something at start (a fault)
//   mark <what>                         a moment worth a kill (a write is about to start)
//   shown <part 1> <part 2> <verdict>   a result window is on the screen (texts as shown)
//   result <17 columns>                 the current result after its window closed
//   kit-intent <op> <fields...>         a kit edit is about to be stored (op: add, change,
//                                       delete, exchange)
//   kit-done                            ... and the catalogue code has returned success
//   cfg-intent <hex bytes>              MCA.CFG is about to be written with these bytes
//   cfg-done                            ... and saveInstrumentSettings has returned success
//   row <TEMP.CSV line>                 a repeated-measurement row is shown in the table

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/station.h"
#include "store/database.h"

namespace tessaly::durability {

inline QString encodeText(const QString &s)
{
    return QString::fromLatin1(s.toUtf8().toPercentEncoding());
}

inline QString decodeText(const QString &s)
{
    return QString::fromUtf8(QByteArray::fromPercentEncoding(s.toLatin1()));
}

// A float written so that reading it back gives the same float.
inline QString floatText(float v)
{
    return QString::number(double(v), 'g', 9);
}

inline QString optionalText(const std::optional<float> &v)
{
    return v ? floatText(*v) : QStringLiteral("null");
}

// The 17 columns of a Result row, as the journal keeps them (the date in the stored form).
inline QStringList resultFields(const ResultRecord &r)
{
    return {QString::number(r.id),      encodeText(databaseDateText(r.datumMereni)),
            encodeText(r.uzivatelM),    encodeText(r.nazevKitu),
            QString::number(r.metoda),  encodeText(r.nuklid),
            floatText(r.spod1),         floatText(r.spod2),
            floatText(r.horn1),         floatText(r.horn2),
            floatText(r.cistota),       floatText(r.necistota),
            floatText(r.pozadi),        optionalText(r.par1),
            optionalText(r.par2),       optionalText(r.spod3),
            optionalText(r.horn3)};
}

// The 8 columns of a Kit row.
inline QStringList kitFields(const KitRecord &k)
{
    return {QString::number(k.id),      encodeText(k.nazevKitu), QString::number(k.metoda),
            QString::number(k.nuklid),  floatText(k.cistota),    floatText(k.necistota),
            floatText(k.par1),          floatText(k.par2)};
}

inline std::optional<KitRecord> kitFromFields(const QStringList &f, int first = 0)
{
    if (f.size() < first + 8)
        return std::nullopt;
    KitRecord k;
    k.id = f[first].toInt();
    k.nazevKitu = decodeText(f[first + 1]);
    k.metoda = f[first + 2].toInt();
    k.nuklid = std::uint8_t(f[first + 3].toInt());
    k.cistota = f[first + 4].toFloat();
    k.necistota = f[first + 5].toFloat();
    k.par1 = f[first + 6].toFloat();
    k.par2 = f[first + 7].toFloat();
    return k;
}

}  // namespace tessaly::durability
