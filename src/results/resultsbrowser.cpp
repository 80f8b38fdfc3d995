#include "resultsbrowser.h"

#include "store/recordcheck.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <cmath>

#include "core/numbers.h"
#include "operators/approvers.h"
#include "operators/operatorpins.h"
#include "operators/operators.h"
#include "results/approvalwindow.h"
#include "ui/dialogwindow.h"
#include "results/auditcheck.h"
#include "store/backup.h"
#include "results/backupwindow.h"
#include "results/certificate.h"
#include "store/resultexport.h"

#include "core/dialogs.h"
#include "core/stationlog.h"
#include "core/operatorwindows.h"
#include "core/resultwindows.h"
#include "core/station.h"

namespace tessaly {

ResultsBrowser::ResultsBrowser(Station &station, RecordSets &sets, Dialogs &dialogs,
                               ResultWindows &windows, PrintSelectionDialog &selection)
    : station_(station), sets_(sets), dialogs_(dialogs), windows_(windows), selection_(selection)
{
    QObject::connect(&listingStep_, &QTimer::timeout, &listingStep_, [this] { readMoreRows(); });
}

bool ResultsBrowser::openSource()
{
    if (source_.isOpen())
        return true;
    const QString path = station_.resultsDatabasePath.isEmpty()
                             ? databasePath(station_.programFolder, kResultDatabaseFile)
                             : station_.resultsDatabasePath;
    return source_.open(path);
}

bool ResultsBrowser::queryResults(const ResultFilter &filter)
{
    QVector<qint64> rowids;
    // The list follows the results record set: while it is closed (a damaged or missing file)
    // nothing is listed. A file that was only held by another program at the start is opened
    // now, so the reason of then is not told again.
    if (!sets_.results.reopen()) {
        dialogs_.messageBox(MessageIcon::Error, sets_.results.errorText().isEmpty()
                                                    ? QStringLiteral("Databáze výsledků není otevřena.")
                                                    : sets_.results.errorText());
        return false;
    }
    listingStep_.stop();
    if (!openSource() || !source_.beginRowids(filter) || source_.readRowids(kFirstRows, &rowids) < 0) {
        source_.endRowids();
        dialogs_.messageBox(MessageIcon::Error, source_.errorText());
        return false;
    }
    filter_ = filter;
    currentRow_ = 0;
    model_.setRowids(std::move(rowids),
                     [this](const QVector<qint64> &ids, QVector<ResultRecord> *rows) {
                         return source_.fetch(ids, rows);
                     });
    if (awaitingOnly_)
        narrowToAwaiting();
    else if (source_.listing())
        listingStep_.start(0);
    return true;
}

void ResultsBrowser::narrowToAwaiting()
{
    // The review is known only from the rows themselves (a void signature is told by the
    // content hash): the whole list is read, a chunk at a time, and those waiting kept.
    if (!completeListing())
        return;
    const QVector<qint64> all = model_.rowids();
    const ResultsModel::Fetcher fetch = model_.fetcher();
    QVector<qint64> kept;
    constexpr qsizetype kAtOnce = 500;
    for (qsizetype first = 0; first < all.size(); first += kAtOnce) {
        const QVector<qint64> ids = all.mid(first, kAtOnce);
        QVector<ResultRecord> rows;
        if (!fetch || !fetch(ids, &rows) || rows.size() != ids.size()) {
            dialogs_.messageBox(MessageIcon::Error, source_.errorText());
            return;
        }
        const QVector<ResultReview> reviews = sets_.results.reviewsFor(rows);
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const bool present = rows[i].id != 0 || rows[i].datumMereni.isValid();
            if (present && (reviews[i].state == ReviewState::Measured
                            || reviews[i].state == ReviewState::Void))
                kept << ids[i];
        }
    }
    currentRow_ = 0;
    model_.setRowids(std::move(kept), fetch);
}

bool ResultsBrowser::reviewOffered() const
{
    return !stationApprovers(station_).isEmpty();
}

void ResultsBrowser::showReviews(bool on)
{
    if (on == model_.showsReviews())
        return;
    if (on)
        model_.setReviews([this](const QVector<ResultRecord> &rows) {
            return sets_.results.reviewsFor(rows);
        });
    else
        model_.setReviews({});
}

void ResultsBrowser::setAwaitingOnly(bool on)
{
    awaitingOnly_ = on;
    queryResults(filter_);
}

QString ResultsBrowser::reviewSummary(const ResultRecord &r, const ReleasedVerdict &v,
                                      const ResultReview &review) const
{
    const ResultCellFormat &f = model_.format();
    QStringList lines;
    lines << QStringLiteral("Výsledek č. %1   změřen %2").arg(r.id).arg(f.dateTime(r.datumMereni));
    lines << QStringLiteral("Kit: %1   Metoda: %2   Nuklid: %3")
                 .arg(r.nazevKitu)
                 .arg(r.metoda)
                 .arg(r.nuklid);
    lines << QStringLiteral("Změřil: ") + r.uzivatelM;
    // Every stored value under its column's name in table Result (the list hides them).
    static const char *const kNames[] = {"Spod_1", "Spod_2", "Horn_1", "Horn_2", "Cistota", "Necistota",
                                         "Pozadi", "Par_1", "Par_2", "Spod_3", "Horn_3"};
    QStringList values;
    for (int c = ColSpod1; c < kResultTableColumns; ++c) {
        const QString cell = f.cell(r, c);
        if (!cell.isEmpty() && cell != QLatin1String("?"))
            values << QLatin1String(kNames[c - ColSpod1]) + QStringLiteral(" = ") + cell;
    }
    lines << QStringLiteral("Hodnoty: ") + values.join(QStringLiteral(";  "));
    QString verdict = QStringLiteral("Verdikt (uložený s výsledkem): ") + verdictWord(v.verdict);
    if (std::isfinite(v.value))
        verdict += QStringLiteral(", hodnota %1 %").arg(f.fixed2(v.value));
    if (std::isfinite(v.expandedU))
        verdict += QStringLiteral(" ± %1").arg(uncertaintyText(v.expandedU));
    if (v.judgedLater)
        verdict += QStringLiteral(" (posouzen dodatečně)");
    lines << verdict;
    if (!v.reason.isEmpty())
        lines << v.reason;
    lines << QStringLiteral("Stav: ") + reviewStateText(review.state);
    if (review.signature)
        lines << signatureManifestation(review);
    return lines.join(u'\n');
}

bool ResultsBrowser::review()
{
    const QStringList approvers = stationApprovers(station_);
    if (approvers.isEmpty())
        return false;
    if (!chooseRow(currentRow_)) {
        dialogs_.messageBox(MessageIcon::Information, QStringLiteral("Není vybrán žádný výsledek !"));
        return false;
    }
    const ResultRecord result = *station_.currentResult;
    // What the approver sees is what is signed: its content hash is taken now and the store
    // refuses the signature when the row differs by then.
    const QString shownHash = sets_.results.contentHashOf(result);
    const ReleasedVerdict verdict = sets_.results.verdictFor(result);
    const ResultReview before = sets_.results.reviewFor(result);
    QString blocked = approvalBlockedText(station_);
    if (blocked.isEmpty()
        && (before.state == ReviewState::Approved || before.state == ReviewState::Rejected))
        blocked = QStringLiteral("Výsledek je již podepsán; znovu jej lze podepsat, jen pokud "
                                 "podpis pozbude platnosti.");
    OperatorWindows *windows = station_.operatorWindows;
    const auto tell = [&](const QString &text) {
        if (windows)
            windows->showNotice(text);
        else
            dialogs_.messageBox(MessageIcon::Warning, text);
    };
    const auto sign = [&](const QString &approver, SignatureMeaning meaning) {
        if (approver == result.uzivatelM) {
            tell(QStringLiteral("Uživatel %1 tento výsledek změřil, a proto jej nemůže sám "
                                "schválit ani zamítnout.\nPodepsat musí jiný schvalovatel.")
                     .arg(approver));
            return false;
        }
        ResultSignature signature;
        signature.signer = approver;
        signature.meaning = meaning;
        if (meaning == SignatureMeaning::Rejected) {
            signature.reason =
                windows ? windows->askReason(QStringLiteral("Zamítnutí výsledku"),
                                             QStringLiteral("Výsledek č. %1, kit %2")
                                                 .arg(result.id)
                                                 .arg(result.nazevKitu),
                                             {QStringLiteral("Nevyhovující čistota"),
                                              QStringLiteral("Chyba měření"),
                                              QStringLiteral("Nesprávný kit")})
                        : QString();
            if (signature.reason.isEmpty()) {
                tell(reasonMissingText());
                return false;
            }
        }
        // The PIN at the moment of signing; wrong ones count towards the lock-out.
        if (!windows || !pinAccepted(station_, *windows, approver, pinClockMs()))
            return false;
        if (!sets_.results.sign(result, shownHash, signature)) {
            dialogs_.messageBox(MessageIcon::Error, QStringLiteral("Podpis nebyl uložen.\n")
                                                        + sets_.results.errorText());
            return false;
        }
        return true;
    };
    ApprovalWindow window(reviewSummary(result, verdict, before), approvers, blocked, sign,
                          QApplication::activeWindow());
    centreWindow(&window);
    window.exec();
    if (!window.signedIt())
        return false;
    // The list again, the signed row still chosen where it is still listed.
    const int row = currentRow_;
    if (queryResults(filter_)) {
        setCurrentRow(row);
        chooseRow(currentRow_);
    }
    return true;
}

bool ResultsBrowser::appendRows(int max)
{
    QVector<qint64> more;
    const int read = source_.readRowids(max, &more);
    if (read < 0) {
        dialogs_.messageBox(MessageIcon::Error, source_.errorText());
        return false;
    }
    model_.appendRowids(more);
    return true;
}

void ResultsBrowser::readMoreRows()
{
    // A few milliseconds of the list at a time: the clock and the operator's touches go on.
    QElapsedTimer spent;
    spent.start();
    while (source_.listing() && spent.elapsed() < 8)
        if (!appendRows(2048))
            break;
    if (!source_.listing())
        listingStep_.stop();
}

bool ResultsBrowser::completeListing()
{
    listingStep_.stop();
    while (source_.listing())
        if (!appendRows(65536))
            return false;
    return true;
}

bool ResultsBrowser::showToday(const QDate &today)
{
    if (sets_.results.waitingCount() > 0)
        sets_.results.sendWaiting();
    return queryResults(todayFilter(today));
}

int ResultsBrowser::waitingResults()
{
    return sets_.results.waitingCount();
}

int ResultsBrowser::sendWaiting()
{
    return sets_.results.waitingCount() > 0 ? sets_.results.sendWaiting() : 0;
}

void ResultsBrowser::setCurrentRow(int row)
{
    currentRow_ = std::clamp(row, 0, model_.rowCount() - 1);
}

bool ResultsBrowser::chooseRow(int row)
{
    setCurrentRow(row);
    if (station_.currentResult)
        station_.currentResult->id = 0;
    const ResultRecord *r = model_.result(currentRow_);
    if (!r)
        return false;
    // The touched row itself is chosen (not the first result saved in the same second).
    station_.currentResult = *r;
    return true;
}

void ResultsBrowser::info()
{
    if (!chooseRow(currentRow_))
        return;
    const int row = currentRow_;
    model_.setHighlightedRow(row);
    // The verdict it was released with (or, for an older result, judged once by the window's
    // rule): Info never judges again.
    windows_.showStoredResult(*station_.currentResult,
                              sets_.results.verdictFor(*station_.currentResult));
    model_.setHighlightedRow(-1);
}

void ResultsBrowser::openSelection(const QDate &today)
{
    QStringList names;
    if (sets_.kits.isOpen())
        for (const KitRecord &k : sets_.kits.rows())
            names << k.nazevKitu;
    selection_.run(names, today,
                   [this](const PrintSelectionCommand &command) { applySelection(command); });
}

void ResultsBrowser::applySelection(const PrintSelectionCommand &command)
{
    queryResults(selectionFilter(command));
}

bool ResultsBrowser::removeCurrent()
{
    // A copy: the list's pages may be read again while the question is open.
    const ResultRecord *found = model_.result(currentRow_);
    if (!found)
        return false;
    const ResultRecord listedRow = *found;
    const ResultRecord *listed = &listedRow;
    const int id = listed->id;
    // The row may have gone since the list was made (deleted meanwhile): then nothing happens.
    // A number freed by a deletion is given to the next result stored: the row must still be
    // the one listed (same time of measurement and kit), or nothing is deleted.
    const std::optional<ResultRecord> stored = sets_.results.read(id);
    if (!stored || stored->datumMereni != listed->datumMereni || stored->nazevKitu != listed->nazevKitu)
        return false;
    const int method = listed->metoda;
    const QString methodName = method >= 0 && method < int(station_.methodNames.size())
                                   ? station_.methodNames[std::size_t(method)]
                                   : QString();
    const int answer = dialogs_.askQuestion(
        deleteQuestionTitle(),
        deleteQuestionText(model_.cellText(currentRow_, ColDatum),
                           model_.cellText(currentRow_, ColUzivatel), methodName),
        QStringLiteral("Ano"), QStringLiteral("Ne"));
    if (answer != 1)
        return false;
    // A deleted result says why; without a reason it stays.
    const QString reason =
        station_.operatorWindows
            ? station_.operatorWindows
                  ->askReason(deleteQuestionTitle(),
                              QString::fromUtf8("Výsledek č. %1: %2, %3")
                                  .arg(id)
                                  .arg(listed->nazevKitu, model_.cellText(currentRow_, ColDatum)),
                              commonResultDeleteReasons())
                  .trimmed()
            : QString();
    if (reason.isEmpty()) {
        dialogs_.showMessage(deleteQuestionTitle(), reasonMissingText(), true);
        return false;
    }
    if (!sets_.results.remove(id, reason)) {
        dialogs_.messageBox(MessageIcon::Error,
                            QString::fromUtf8("Výsledek nebyl vymazán z databáze.\n")
                                + sets_.results.errorText());
        return false;
    }
    if (station_.currentResult && station_.currentResult->id == id)
        station_.currentResult->id = 0;
    // Read the current selection again; while it still lists results, show all results by time.
    const ResultFilter current = filter_;
    if (queryResults(current) && model_.hasResults())
        queryResults(allResultsFilter());
    return true;
}

TrailCheck ResultsBrowser::checkTrail()
{
    AuditCheckFiles files;
    files.trail = databasePath(station_.programFolder, kAuditDatabaseFile);
    files.kits = station_.kitDatabasePath.isEmpty()
                     ? databasePath(station_.programFolder, kKitDatabaseFile)
                     : station_.kitDatabasePath;
    files.results = station_.resultsDatabasePath.isEmpty()
                        ? databasePath(station_.programFolder, kResultDatabaseFile)
                        : station_.resultsDatabasePath;
    // The chain row by row and the records against it, beside the window.
    const AuditCheck check = runAuditCheck(files, QApplication::activeWindow());
    if (check.cancelled) {
        dialogs_.showMessage(QString::fromUtf8("Kontrola auditního záznamu"),
                             QStringLiteral("Kontrola auditního záznamu byla přerušena."), true);
        return check.chain;
    }
    lastRecordCheck_ = check.records;
    dialogs_.showMessage(QString::fromUtf8("Kontrola auditního záznamu"),
                         trailCheckText(check.chain) + QStringLiteral("\n\n")
                             + recordCheckText(check.records),
                         true);
    return check.chain;
}

ReportRows ResultsBrowser::listedRows() const
{
    // A copy of the list's row numbers: a query made meanwhile does not change what is read.
    const QVector<qint64> rowids = model_.rowids();
    const ResultsModel::Fetcher fetch = model_.fetcher();
    return [rowids, fetch](int first, int count, QVector<ResultRecord> *out) {
        QVector<ResultRecord> read;
        if (!fetch || !fetch(rowids.mid(first, count), &read))
            return false;
        out->clear();
        for (ResultRecord &r : read)
            if (r.id != 0 || r.datumMereni.isValid())  // a result deleted meanwhile is left out
                out->append(std::move(r));
        return true;
    };
}

ReportOutcome ResultsBrowser::print(const QDateTime &now)
{
    // Each result prints the verdict it was released with.
    const ReportVerdicts verdicts = [this](const ResultRecord &r) {
        return sets_.results.verdictFor(r);
    };
    // The listed results are read a page at a time as the report is written, never all at once.
    if (!completeListing())
        return {};
    ReportHeading heading;
    heading.station = stationName(station_.programFolder);
    heading.selection = selectionText(filter_);
    heading.printed = now;
    heading.mca = mcaName(station_.link.mcaSerial(), station_.link.mcaAddress(), station_.link.mcaConnected());
    heading.trailHead = trailHeadText(trailFileHead(databasePath(station_.programFolder, kAuditDatabaseFile)));
    // Each row names the station and the MCA it was measured with (on a shared server, not
    // necessarily this station).
    heading.origins = [this](const QVector<ResultRecord> &rows) { return sets_.results.originsFor(rows); };
    if (reviewOffered())
        heading.signatures = [this](const ResultRecord &r) {
            return signatureManifestation(sets_.results.reviewFor(r));
        };
    return printReport(model_.resultCount(), listedRows(), station_.methodNames, station_.programFolder, dialogs_,
                       printerCheck_ && printerCheck_(), now, model_.format(), verdicts, heading,
                       printerChoice_);
}

QString ResultsBrowser::exportCsv(const QDateTime &now)
{
    if (!completeListing())
        return {};
    const int listed = model_.resultCount();
    const QString noData = QStringLiteral("Nejsou žádná data k exportu !");
    if (listed == 0) {
        dialogs_.messageBox(MessageIcon::Information, noData);
        return {};
    }
    const QString system = systemDecimalSeparator();
    QString separator = QStringLiteral(".");
    if (system != QLatin1String(".")) {
        const int answer = dialogs_.askQuestion(
            QStringLiteral("Export výsledků"),
            QStringLiteral("\nDesetinný oddělovač čísel v souboru:\n\n"
                           "„%1“ pro tabulkový procesor v češtině,\n„.“ pro jiné programy.")
                .arg(system),
            QStringLiteral("%1 (čárka)").arg(system), QStringLiteral(". (tečka)"));
        separator = answer == 1 ? system : QStringLiteral(".");
    }
    // A USB stick is mounted under /media; the program folder otherwise.
    QString folder = QStringLiteral("/media");
    if (!QFileInfo(folder).isDir())
        folder = station_.programFolder;
    const QString path = dialogs_.saveFileName(QStringLiteral("Export výsledků"), folder,
                                               resultsCsvName(now),
                                               QStringLiteral("Soubory CSV (*.csv)"));
    if (path.isEmpty())
        return {};
    // Written as the results are read, a chunk at a time; the file appears only when whole.
    QSaveFile file(path);
    CsvExportOutcome written;
    if (!file.open(QIODevice::WriteOnly))
        written.error = QStringLiteral("soubor nelze zapsat (%1)").arg(file.errorString());
    else
        written = writeResultsCsv(
            file, listed,
            [rows = listedRows()](int first, int count, QVector<ResultRecord> *out) {
                // Between chunks the clock, the link watch and repaints go on (a million results
                // take seconds); touches wait until the file is written.
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
                return rows(first, count, out);
            },
            separator, kCsvChunkRows,
            [this](const QVector<ResultRecord> &chunk) { return sets_.results.verdictsFor(chunk); },
            // The signatures in trailing columns, only where approvers are listed.
            reviewOffered() ? CsvReviews([this](const QVector<ResultRecord> &chunk) {
                return sets_.results.reviewsFor(chunk);
            })
                            : CsvReviews());
    if (!written.ok || written.rows == 0) {
        file.cancelWriting();
        if (written.ok)  // every listed result was deleted meanwhile
            dialogs_.messageBox(MessageIcon::Information, noData);
        else
            dialogs_.messageBox(MessageIcon::Error,
                                QStringLiteral("Chyba : soubor %1 nebyl zapsán, %2.")
                                    .arg(QDir::toNativeSeparators(path), written.error));
        return {};
    }
    if (!file.commit()) {
        dialogs_.messageBox(MessageIcon::Error,
                            QStringLiteral("Chyba : soubor %1 nelze zapsat (%2)")
                                .arg(QDir::toNativeSeparators(path), file.errorString()));
        return {};
    }
    dialogs_.messageBox(MessageIcon::Information,
                        QStringLiteral("Výsledky (%1) jsou uloženy do souboru :\r\n%2")
                            .arg(written.rows)
                            .arg(QDir::toNativeSeparators(path)));
    return path;
}

QString ResultsBrowser::backup(const QDateTime &now)
{
    // A USB stick is mounted under /media; the program folder otherwise.
    QString folder = QStringLiteral("/media");
    if (!QFileInfo(folder).isDir())
        folder = station_.programFolder;
    const QString target = dialogs_.saveFileName(
        QStringLiteral("Záloha databází"), folder,
        QStringLiteral("Zaloha_") + now.toString(QStringLiteral("yyyy-MM-dd_HH-mm")),
        QStringLiteral("Složka zálohy (*)"));
    if (target.isEmpty())
        return {};
    // The copy runs on a thread of its own under its progress window: the station's timers go
    // on, a touch reaches "Zrušit" at once, none waits for the copy's end.
    const BackupReport r = runBackupWindow(station_.programFolder, target,
                                             QApplication::activeWindow(), backupOptions_);
    if (r.cancelled) {
        dialogs_.messageBox(MessageIcon::Information,
                            QStringLiteral("Záloha databází byla přerušena; do složky %1 nebylo nic "
                                           "uloženo.")
                                .arg(QDir::toNativeSeparators(target)));
        return {};
    }
    if (!r.ok) {
        dialogs_.messageBox(MessageIcon::Error, r.error);
        return {};
    }
    dialogs_.messageBox(MessageIcon::Information,
                        QStringLiteral("Záloha databází (%1) je uložena do složky :\r\n%2")
                            .arg(r.files.join(QStringLiteral(", ")), QDir::toNativeSeparators(target)));
    if (!r.trailProblem.isEmpty()) {
        qCWarning(lcStation).noquote() << "Záloha" << target << "pořízena z auditního záznamu, který "
                                          "neprošel kontrolou:" << r.trailProblem;
        dialogs_.messageBox(MessageIcon::Warning, backupTrailProblemText(r.trailProblem));
    }
    return target;
}

QString ResultsBrowser::certificate(const QDateTime &now)
{
    if (!chooseRow(currentRow_)) {
        dialogs_.messageBox(MessageIcon::Information, QStringLiteral("Není vybrán žádný výsledek !"));
        return {};
    }
    const ResultRecord result = *station_.currentResult;
    std::optional<StoredRawData> counts;
    if (sets_.results.isOpen())
        counts = sets_.results.readRaw(result.id);
    QString error;
    QString path;
    if (makeReportsFolder(station_.programFolder, &error)) {
        path = reportsFilePath(station_.programFolder,
                               QStringLiteral("Protokol_%1_").arg(result.id) +
                                   now.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")));
        CertificateSource source;
        source.counts = counts ? &*counts : nullptr;
        source.verdict = sets_.results.verdictFor(result);
        source.station = stationName(station_.programFolder);
        source.mca = mcaName(station_.link.mcaSerial(), station_.link.mcaAddress(),
                             station_.link.mcaConnected());
        source.origin = sets_.results.readOrigin(result.id);
        source.printed = now;
        source.trailLines =
            resultTrailLines(databasePath(station_.programFolder, kAuditDatabaseFile), result);
        source.trailHead =
            trailHeadText(trailFileHead(databasePath(station_.programFolder, kAuditDatabaseFile)));
        if (reviewOffered())
            source.signature = signatureManifestation(sets_.results.reviewFor(result));
        if (!writeCertificatePdf(path, result, station_.methodNames, model_.format(), source,
                                 &error)) {
            QFile::remove(path);
            path.clear();
        }
    }
    if (path.isEmpty()) {
        dialogs_.messageBox(MessageIcon::Error, QStringLiteral("Chyba : ") + error);
        return {};
    }
    dialogs_.messageBox(MessageIcon::Information,
                        QStringLiteral("Protokol výsledku je uložen do souboru :\r\n") +
                            QDir::toNativeSeparators(path));
    return path;
}

}  // namespace tessaly
