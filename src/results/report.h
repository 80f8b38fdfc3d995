#pragma once
// The printed results report: the listed results as a table on landscape pages, 18 results a
// page, two text lines a result with the kit, method, date, nuclide, background and part count
// rates, the method's evaluation recomputed from the stored rates, the requirement and the
// operator. Values that miss their requirement print in red.
//
// The page is described in millimetres from the printable area's top left corner; the layout
// functions return what goes where (tested directly), renderReport() paints it on a printer or
// a PDF file.

#include <functional>
#include <memory>
#include <optional>
#include <QDateTime>
#include <QPrinter>
#include <QString>
#include <QVector>

#include "core/rawdata.h"
#include "core/recordorigin.h"
#include "core/station.h"
#include "store/resultquery.h"
#include "store/resultstore.h"

class QPrinter;

namespace tessaly {

class Dialogs;

inline constexpr int kReportLinesPerPage = 18;

enum class ReportFont { Title, Header, Body, Small };

// One positioned text: its top left corner in millimetres.
struct ReportText {
    double x = 0, y = 0;
    QString text;
    ReportFont font = ReportFont::Body;
    bool red = false;
    bool bold = false;
    // A text too long for its cell even when set small is wrapped within these millimetres of
    // its row: from `y + wrapFrom`, `wrapSpan` high.
    double wrapFrom = -0.6, wrapSpan = 4.9;
};

// Title and column headers, the same on every page.
QVector<ReportText> reportPageTexts();

// The texts of one result on line `line` (1 to 18) of its page, with the verdict it was released
// with: its values, the red marks on the values that missed their limit, the verdict in words
// (bold black) and a mark where the verdict was judged afterwards (an older result).
QVector<ReportText> reportResultTexts(const ResultRecord &result, int line,
                                      const MethodTable &methods, const ResultCellFormat &format,
                                      const ReleasedVerdict &verdict);
// The same for a result without its released verdict: judged by the result window's rule from
// its row alone.
QVector<ReportText> reportResultTexts(const ResultRecord &result, int line,
                                      const MethodTable &methods, const ResultCellFormat &format);

// Where the result on line `line` was measured, small at the top of its "Měřeno" cell: its
// station and MCA ("Stanice 2 · MCA v. č. 4711"), "neuvedeno" for a result stored before
// origins were kept.
ReportText reportOriginText(const std::optional<RecordOrigin> &origin, int line);

// The verdict in words among a result's texts ("VYHOVUJE", "NEVYHOVUJE", "NELZE"); empty for a
// method without an evaluation.
QString reportVerdict(const QVector<ReportText> &resultTexts);

// The verdict each listed result was released with (ResultStore::verdictFor).
using ReportVerdicts = std::function<ReleasedVerdict(const ResultRecord &result)>;

// The signature's manifestation of a listed result (store/resultsignature.h:
// signatureManifestation); empty where it is not signed.
using ReportSignatures = std::function<QString(const ResultRecord &result)>;
// Where each of the listed results was measured (ResultStore::originsFor), a page of them at a
// time, in their order.
using ReportOrigins =
    std::function<QVector<std::optional<RecordOrigin>>(const QVector<ResultRecord> &results)>;

// What the report says of itself beside the title: which station printed it, which results it
// lists and when it was printed.
struct ReportHeading {
    QString station;
    QString selection;
    QDateTime printed;
    QString mca;        // the instrument: "v. č. ..." from its start-up reply, or its address
    // The audit trail's last row when printed (trailHeadText()), on the foot of every page: a
    // trail rewritten afterwards no longer holds that row with that sum.
    QString trailHead;
    // With approvers: a report of one signed result prints its signature in place of the lines
    // to sign; a longer one lists the signatures of each page's results below its frame.
    // Without it the lines to sign are printed as always.
    ReportSignatures signatures;
    // Where each result was measured: printed in its row, small above its date (the station
    // printing may be another one on a shared server). Not set: rows without it.
    ReportOrigins origins;
};

// The MCA as the report names it: its serial number where it gave one at start-up, otherwise its
// address, or "neznámý" when it never answered.
QString mcaName(const QString &serial, const QString &address, bool connected);

// The selection in words: "vše", or the date range and the kit names asked for.
QString selectionText(const ResultFilter &filter);

int reportPageCount(int results);

// The report painted page by page on a printer or PDF file, so that a long report can be
// written in steps between which the station goes on (clock, link watch, the progress window).
class ReportPages {
public:
    // `results`: how many results the report lists (for "strana x / y").
    ReportPages(QPrinter &printer, const MethodTable &methods, const ResultCellFormat &format,
                const ReportVerdicts &verdicts, const ReportHeading &heading, int results);
    ~ReportPages();
    ReportPages(const ReportPages &) = delete;
    ReportPages &operator=(const ReportPages &) = delete;

    int pageCount() const;
    int pagesDone() const;

    // Opens the printer or file (sets landscape orientation itself).
    bool begin(QString *error);
    // The next page with these results (at most 18).
    bool addPage(const QVector<ResultRecord> &rows, QString *error);
    // Marks the last page painted as the end of a cancelled job (for a printer that cannot
    // withdraw what it was sent).
    void markUnfinished();
    // Ends the job (writes the file, sends it to the printer).
    bool finish(QString *error);

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

// The listed results `first` to `first + count - 1`, in list order; a result deleted meanwhile is
// left out. False when they cannot be read.
using ReportRows = std::function<bool(int first, int count, QVector<ResultRecord> *rows)>;

// Title, author (the station) and creation date in the document information of the PDF at
// `path` (where PDF readers and `pdfinfo` look for them), added as an update at the file's end.
bool setPdfDocumentInfo(const QString &path, const QString &title, const QString &author,
                        const QDateTime &created);
QString reportTitle();

// Paints the report on `printer` (already set up: output, page size); sets landscape
// orientation itself. False with `error` set when the printer or file cannot be written.
bool renderReport(QPrinter &printer, const QVector<ResultRecord> &results,
                  const MethodTable &methods, const ResultCellFormat &format, QString *error,
                  const ReportVerdicts &verdicts = {}, const ReportHeading &heading = {});

// Sets `printer` up to write the report as a PDF file at `path` (A4 landscape, its title).
void setUpReportPdf(QPrinter &printer, const QString &path, const ReportHeading &heading);

// Writes the report as a PDF file at `path` (A4 landscape) with its title, author and date.
bool writeReportPdf(const QString &path, const QVector<ResultRecord> &results,
                    const MethodTable &methods, const ResultCellFormat &format, QString *error,
                    const ReportVerdicts &verdicts = {}, const ReportHeading &heading = {});

// The folder REPORTS of the program folder, made when missing; false with `error` set when it
// cannot be made. A file in it named `stem`.pdf, or `stem`_2.pdf, _3 ... when taken.
bool makeReportsFolder(const QString &programFolder, QString *error);
QString reportsFilePath(const QString &programFolder, const QString &stem);

// Where the report goes when no printer is installed: REPORTS/Report_<date>_<time>.pdf in the
// program folder; a second report in the same second gets "_2", "_3" ...
QString reportPdfPath(const QString &programFolder, const QDateTime &when);

// Lets the operator choose the printer and its settings for `printer` (the system's default
// is preset); false when the operator cancelled.
using PrinterChoice = std::function<bool(QPrinter &printer)>;

struct ReportOutcome {
    bool ok = false;
    bool toPrinter = false;
    // The operator closed the printer choice without printing, or stopped the report with
    // "Zrušit" (nothing is left in REPORTS).
    bool cancelled = false;
    QString pdfPath;   // the file written when no printer is installed
};

// Prints the listed results: "Nejsou žádná data k tisku !" when there are none; on the default
// printer when `printerInstalled`, else as a PDF in REPORTS with a message naming the file.
// A failure shows "Chyba : " and its description and ends the job.
ReportOutcome printReport(const QVector<ResultRecord> &results, const MethodTable &methods,
                          const QString &programFolder, Dialogs &dialogs, bool printerInstalled,
                          const QDateTime &now = QDateTime::currentDateTime(),
                          const ResultCellFormat &format = ResultCellFormat(),
                          const ReportVerdicts &verdicts = {}, const ReportHeading &heading = {},
                          const PrinterChoice &choose = {});

// The same for `results` listed results read a page at a time through `rows`. The pages are
// written in steps from the event loop under a progress window with "Zrušit"; a cancelled PDF
// is removed (it is written under a ".part" name until whole).
ReportOutcome printReport(int results, const ReportRows &rows, const MethodTable &methods,
                          const QString &programFolder, Dialogs &dialogs, bool printerInstalled,
                          const QDateTime &now, const ResultCellFormat &format,
                          const ReportVerdicts &verdicts, const ReportHeading &heading,
                          const PrinterChoice &choose);

// Qt's print dialog over the station, for any printer the system (CUPS) offers.
bool choosePrinterInDialog(QPrinter &printer);

// True when the system has a default printer.
bool defaultPrinterInstalled();

}  // namespace tessaly
