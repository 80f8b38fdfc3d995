#pragma once
// The certificate of one result: a page with everything the station knows of it (kit, method,
// nuclide, limits, each part's net rate with its uncertainty and the counts behind it where they
// are kept, the result with its expanded uncertainty, the verdict, operator and time), the
// audit-trail lines of the result where there are any, and the lines to sign. Written as a PDF.

#include <QString>
#include <QStringList>

#include "core/station.h"
#include "store/resultquery.h"
#include "store/resultrawdata.h"

namespace tessaly {

// The page as HTML (what the PDF shows).
QString certificateHtml(const ResultRecord &result, const StoredRawData *counts,
                        const MethodTable &methods, const ResultCellFormat &format,
                        const QString &station, const QDateTime &printed,
                        const QStringList &trailLines = {});

// Writes the certificate as a one-page PDF at `path`. False with `error` set when the file
// cannot be written.
bool writeCertificatePdf(const QString &path, const ResultRecord &result,
                         const StoredRawData *counts, const MethodTable &methods,
                         const ResultCellFormat &format, const QString &station,
                         const QDateTime &printed, QString *error,
                         const QStringList &trailLines = {});

}  // namespace tessaly
