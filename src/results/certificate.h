#pragma once
// The certificate of one result: a page with everything the station knows of it (kit, method,
// nuclide, the limits its method uses, each part's net rate with its uncertainty and the counts
// behind it where they are kept, the judged values with their limits, the verdict it was
// released with and the rule and reason behind it, operator, time, station and MCA), the
// audit-trail lines of the result where there are any, and the lines to sign. Written as a PDF.

#include <QString>
#include <optional>
#include <QStringList>

#include "core/recordorigin.h"
#include "core/station.h"
#include "store/resultquery.h"
#include "store/resultrawdata.h"
#include "core/releasedverdict.h"

#include <QDateTime>

namespace tessaly {

// What the certificate states beside the stored row.
struct CertificateSource {
    const StoredRawData *counts = nullptr;  // the counts kept with the result, where kept
    ReleasedVerdict verdict;                // the verdict it was released with
    QString station;                        // the printing station's name (STANICE.CFG)
    QString mca;                            // its MCA: "v. č. ..." or its address
    // Where the result was measured (its station and MCA as stored with it); nothing for a
    // result stored before origins were kept.
    std::optional<RecordOrigin> origin;
    QDateTime printed;
    QStringList trailLines;                 // its audit-trail lines
    QString trailHead;                      // the trail's last row (trailHeadText()), on every page's foot
    // The signature's manifestation (store/resultsignature.h), printed in place of the lines to
    // sign; empty: the lines to sign as always.
    QString signature;
};

// The page as HTML (what the PDF shows).
QString certificateHtml(const ResultRecord &result, const MethodTable &methods,
                        const ResultCellFormat &format, const CertificateSource &source);

// Writes the certificate as a PDF at `path`, "strana x / y" on every page. False with `error`
// set when the file cannot be written.
bool writeCertificatePdf(const QString &path, const ResultRecord &result,
                         const MethodTable &methods, const ResultCellFormat &format,
                         const CertificateSource &source, QString *error);

}  // namespace tessaly
