#pragma once
// The results browser: lists stored results in the results table, chooses the current result,
// shows it again, deletes it, narrows the list through the print selection and prints it.
// This class holds the rules; the panel Vys_list (results/resultspanel.h) shows its table and
// forwards the operator's touches and buttons.

#include <QDate>
#include <QDateTime>
#include <QTimer>
#include <functional>

#include "core/printselectiondialog.h"
#include "store/audittrail.h"
#include "store/backup.h"
#include "store/recordcheck.h"
#include "store/recordsets.h"
#include "results/report.h"
#include "store/resultquery.h"
#include "results/resultsmodel.h"

namespace tessaly {

class Dialogs;
class ResultWindows;
struct Station;

class ResultsBrowser {
public:
    ResultsBrowser(Station &station, RecordSets &sets, Dialogs &dialogs, ResultWindows &windows,
                   PrintSelectionDialog &selection);

    ResultsModel &model() { return model_; }
    const ResultsModel &model() const { return model_; }

    // Lists the results matching `filter` and makes the first row the current row. An engine
    // failure shows its description in an error box and leaves the list as it was.
    // The first kFirstRows results are read at once, the rest in steps from the event loop
    // (so "Vše" over ten years shows at once); listingDone() tells when the list is whole.
    bool queryResults(const ResultFilter &filter);
    static constexpr int kFirstRows = 4096;
    bool listingDone() const { return !source_.listing(); }
    // Reads the rest of the list now (before printing or exporting it). False on a failure
    // (then said in a message).
    bool completeListing();
    // The results button: today's results, ordered by ID.
    bool showToday(const QDate &today = QDate::currentDate());
    // Results measured while the database server was out of reach, waiting in the station's
    // local queue; sendWaiting() sends them (in order) and refreshes the list when any went.
    int waitingResults();
    int sendWaiting();
    const ResultFilter &lastFilter() const { return filter_; }

    // Table row under the operator's finger (0 = first data row).
    int currentRow() const { return currentRow_; }
    void setCurrentRow(int row);

    // Touching a row: makes it the current row and its result the current result. The "?" row
    // chooses nothing (the current result's ID becomes 0). False when no result was chosen.
    bool chooseRow(int row);

    // "Info": shows the current row's result in its method's result window; the row is painted
    // orange meanwhile.
    void info();

    // "Výběr": opens the print selection with the kit names of the catalogue and today's date;
    // every choice made in it re-queries the list.
    void openSelection(const QDate &today = QDate::currentDate());
    void applySelection(const PrintSelectionCommand &command);

    // "Zruš": asks and deletes the current row's result. While results of the current selection
    // remain the list then shows all results by time; when none remain it shows the empty
    // selection. False when nothing was deleted.
    bool removeCurrent();

    // "Tisk": prints the listed results.
    ReportOutcome print(const QDateTime &now = QDateTime::currentDateTime());

    // "Export": the listed results into a CSV file in a folder the operator chooses (a USB
    // stick), numbers with the decimal separator the operator picks. The path written, or empty
    // when the operator cancelled or the file could not be written (then said in a message).
    QString exportCsv(const QDateTime &now = QDateTime::currentDateTime());

    // "Záloha": a backup of the databases (and the audit trail) into a new folder the operator
    // names where the operator chooses (a USB stick), under its progress window with "Zrušit".
    // The folder written, or empty when the operator cancelled or the backup failed or was
    // stopped (then said in a message).
    QString backup(const QDateTime &now = QDateTime::currentDateTime());
    // What the copy is given (tests: a copy paced by the test).
    void setBackupOptions(BackupOptions options) { backupOptions_ = std::move(options); }

    // "Protokol": the certificate of the chosen result as a PDF in REPORTS (everything the
    // station knows of it, with its counts where kept). The path written, or empty (then said).
    QString certificate(const QDateTime &now = QDateTime::currentDateTime());

    // "Audit": checks the whole chain of the audit trail file and holds every result and kit
    // against its image in the trail (store/recordcheck.h); tells both outcomes ("neporušený" or
    // the first broken row; the records that differ or have no trail row) in the message window.
    TrailCheck checkTrail();
    const RecordCheck &lastRecordCheck() const { return lastRecordCheck_; }

    // ---- Review and release (only where approvers are listed: operators/approvers.h)
    // Whether approval is offered: some operator of the station is an approver.
    bool reviewOffered() const;
    // Shows the list's review marks (the column "Stav") or not.
    void showReviews(bool on);
    // "Schválení": the approval window for the current row's result. A signature stored: the
    // list is read again and true is returned.
    bool review();
    // "Ke schválení": only results that wait for review (measured, or with a void signature).
    void setAwaitingOnly(bool on);
    bool awaitingOnly() const { return awaitingOnly_; }
    // The lines the approval window shows of `result`.
    QString reviewSummary(const ResultRecord &result, const ReleasedVerdict &verdict,
                          const ResultReview &review) const;

    // Whether a default printer is installed (the system is asked unless a test says otherwise).
    void setPrinterCheck(std::function<bool()> check) { printerCheck_ = std::move(check); }
    // How the operator chooses among the installed printers (Qt's print dialog unless a test
    // says otherwise).
    void setPrinterChoice(PrinterChoice choose) { printerChoice_ = std::move(choose); }

private:
    BackupOptions backupOptions_;
    Station &station_;
    RecordSets &sets_;
    Dialogs &dialogs_;
    ResultWindows &windows_;
    PrintSelectionDialog &selection_;
    bool openSource();
    // Reads the listed results by list position (for the report and the export).
    ReportRows listedRows() const;

    ResultListSource source_;
    QTimer listingStep_;
    void readMoreRows();
    bool appendRows(int max);
    ResultsModel model_;
    ResultFilter filter_;
    bool awaitingOnly_ = false;
    void narrowToAwaiting();
    RecordCheck lastRecordCheck_;
    int currentRow_ = 0;
    std::function<bool()> printerCheck_ = defaultPrinterInstalled;
    PrinterChoice printerChoice_ = choosePrinterInDialog;
};

}  // namespace tessaly
