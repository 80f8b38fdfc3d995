// The repeated measurement's saved series (O_DATA/*.CSV) loaded back into the table by the
// window's Load, then saved again by its Save: the real actions of RepeatSeries on real files.
//
// Rules checked beyond "no crash":
//  - the table holds the file's lines (at most 20001, the rest refused with a message), and at
//    least 25 rows; each cell is the line's field at that place, missing fields empty;
//  - the current and last row become the number of lines read, never above 20000, so the next
//    measurement's row always exists in the table;
//  - Save writes one line per table row, and loading that file gives the same table again.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <algorithm>

#include "core/station.h"
#include "core/textfile.h"
#include "fuzzsupport.h"
#include "repeat/repeatseries.h"
#include "repeat/seriesrules.h"

using namespace tessaly;
using namespace tessaly::fuzz;

namespace {

struct Fixture {
    Station station;
    QuietDialogs dialogs;
    RepeatSeries *series = nullptr;
    RepeatSeries *again = nullptr;
    QString loaded, saved;
    Fixture()
    {
        station.programFolder = scratchFolder();
        station.dialogs = &dialogs;
        series = new RepeatSeries(station);
        again = new RepeatSeries(station);
        loaded = scratchFile(QStringLiteral("D_loaded.CSV"));
        saved = scratchFile(QStringLiteral("D_saved.CSV"));
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Fixture *fx = new Fixture;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    writeBytes(fx->loaded, bytes);

    RepeatSeries &series = *fx->series;
    fx->dialogs.openName = fx->loaded;
    fx->dialogs.messages = 0;
    series.load();

    const QStringList lines = splitLines(decodeStationText(bytes));
    const int taken = int(std::min<qsizetype>(lines.size(), kMaxSeriesRows + 1));
    FUZZ_CHECK((fx->dialogs.messages > 0) == (lines.size() > kMaxSeriesRows + 1));
    const SeriesTable &table = series.table();
    FUZZ_CHECK(table.dataRows() == std::max(taken, kMinSeriesTableRows));
    FUZZ_CHECK(series.currentRow() == std::min(taken, kMaxSeriesRows));
    FUZZ_CHECK(series.lastRow() == series.currentRow());
    FUZZ_CHECK(nextSeriesRow(series.currentRow()) <= kMaxSeriesRows);
    for (int k = 1; k <= taken; ++k) {
        const QStringList fields = lines[k - 1].split(u';');
        for (int c = 0; c < SeriesTable::kColumns; ++c)
            FUZZ_CHECK(table.cell(k, c) == (c < fields.size() ? fields[c] : QString()));
    }

    // Save, then load the saved file elsewhere: the same table.
    QFile::remove(fx->saved);
    fx->dialogs.saveName = fx->saved;
    series.save();
    const QByteArray written = readBytes(fx->saved);
    FUZZ_CHECK(written.count("\r\n") == table.dataRows());
    fx->dialogs.openName = fx->saved;
    fx->again->load();
    const SeriesTable &back = fx->again->table();
    FUZZ_CHECK(back.dataRows() == table.dataRows());
    for (int k = 1; k <= table.dataRows(); ++k)
        for (int c = 0; c < SeriesTable::kColumns; ++c)
            FUZZ_CHECK(back.cell(k, c) == table.cell(k, c));
    return 0;
}
