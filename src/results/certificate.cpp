/*
 * Builds the HTML of a result's test protocol from the stored result record, its kept counts, the
 * released verdict and the audit lines, then prints that HTML into an A4 PDF with a page-number
 * footer. certificateHtml only reads its inputs. writeCertificatePdf lays the HTML out at the
 * PDF's resolution and slices it into pages. It then checks that a non-empty file exists before
 * adding the document information. When no counts are kept, the parts table falls back to the
 * stored rates and says that no uncertainty can be given.
 */
#include "certificate.h"

#include <QDir>
#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextDocument>
#include <algorithm>
#include <cmath>

#include "core/numbers.h"
#include "verdict/evaluation.h"
#include "verdict/uncertainty.h"
#include "results/report.h"

namespace tessaly {

namespace {

// One label per part slot, in slot order, indexed by the same i as the raw parts and the stored
// rates.
const char *const kPartNames[kPartSlots] = {"spodní / první část I", "horní / druhá část I",
                                            "spodní část II", "horní část II",
                                            "spodní část III", "horní část III"};

// Every value put into the HTML goes through this, so texts containing < or & print as written.
QString esc(const QString &s)
{
    return s.toHtmlEscaped();
}

QString row(const QString &label, const QString &value)
{
    return QStringLiteral("<tr><td class='l'>%1</td><td>%2</td></tr>").arg(esc(label), esc(value));
}

// What the judged value of a method is called.
QString valueName(int method)
{
    // Method 2 reports an impurity, 7 a labelling efficiency, 9 a radiopharmaceutical purity, and
    // 10 to 13 an RCP; every other method reports a radiochemical purity.
    switch (method) {
    case 2: return QStringLiteral("Radiochemická nečistota");
    case 7: return QStringLiteral("Účinnost značení");
    case 9: return QStringLiteral("Čistota radiofarmak");
    case 10: case 11: case 12: case 13: return QStringLiteral("Radiochemická čistota (RCP)");
    default: return QStringLiteral("Radiochemická čistota");
    }
}

// Methods 3 and 5 are also held against the Technecistan maximum.
bool judgedByTechnecistan(int method)
{
    return method == 3 || method == 5;
}

}  // namespace

QString certificateHtml(const ResultRecord &r, const MethodTable &methods,
                        const ResultCellFormat &f, const CertificateSource &src)
{
    // raw is null when the source carries no counts; each use below checks raw, or u, which is set
    // only from raw.
    const PassRawData *raw = src.counts ? &src.counts->raw : nullptr;
    const ReleasedVerdict &v = src.verdict;
    // A method number outside the table gives an empty name, but the number itself is still
    // printed beside it.
    const QString method = r.metoda >= 0 && r.metoda < int(methods.size())
                               ? methods[std::size_t(r.metoda)] : QString();
    // Only methods 1 to 13 are judged; for any other method no requirement, value or reason is
    // printed, and the verdict shows as a dash.
    const bool judged = r.metoda >= 1 && r.metoda <= 13;
    // The minimum comes from the record's cistota and the maximum from its necistota, each with
    // one decimal.
    const QString minText = QStringLiteral("min %1 %").arg(f.fixed1(r.cistota));
    const QString maxText = QStringLiteral("max %1 %").arg(f.fixed1(r.necistota));

    QString html = QStringLiteral(
        "<html><head><style>body{font-family:'Liberation Sans';font-size:10pt}"
        "h1{font-size:15pt} h2{font-size:11pt;margin-top:14px}"
        "table{border-collapse:collapse} td,th{border:1px solid #444;padding:3px 6px}"
        "td.l{font-weight:bold;background:#eee} .v{font-size:13pt;font-weight:bold}"
        "</style></head><body>");
    html += QStringLiteral("<h1>Protokol o zkoušce radiochemické čistoty</h1>");
    html += QStringLiteral("<p>Stanice: %1 &nbsp;&nbsp; Přístroj (MCA): %2 &nbsp;&nbsp; Vytištěno: %3</p>")
                .arg(esc(src.station), esc(src.mca.isEmpty() ? QStringLiteral("neznámý") : src.mca),
                     esc(src.printed.toString(QStringLiteral("dd.MM.yyyy HH:mm"))));
    html += QStringLiteral("<table width='100%'>");
    html += row(QStringLiteral("Výsledek č."), QString::number(r.id));
    html += row(QStringLiteral("Měřeno"), r.datumMereni.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")));
    html += row(QStringLiteral("Měřil"), r.uzivatelM);
    // The station and the MCA it was measured with, as stored with it (the station printing
    // this page may be another one sharing the records).
    html += row(QStringLiteral("Měřeno na stanici"),
                src.origin ? src.origin->station : originUnknownText());
    html += row(QStringLiteral("MCA při měření"),
                src.origin ? originMcaText(*src.origin) : originUnknownText());
    html += row(QStringLiteral("Kit"), r.nazevKitu.trimmed());
    html += row(QStringLiteral("Metoda"), QStringLiteral("%1 (%2)").arg(method).arg(r.metoda));
    html += row(QStringLiteral("Nuklid"), r.nuklid.trimmed());
    // The window row appears only when kept counts carry an upper channel above 0.
    if (raw && raw->windowHigh > 0)
        html += row(QStringLiteral("Okno nuklidu"),
                    QStringLiteral("kanály %1 až %2, %3 až %4 keV")
                        .arg(raw->windowLow).arg(raw->windowHigh)
                        .arg(f.fixed1(raw->energyLow), f.fixed1(raw->energyHigh)));
    // Only the limits the method judges by.
    if (judged) {
        // Method 2 is held to the maximum and every other judged method to the minimum. Methods 3
        // and 5 add the Technecistan maximum, so method 5 reads "… min x %, Technecistan max y %".
        QString requirement = valueName(r.metoda) + u' ' + (r.metoda == 2 ? maxText : minText);
        if (judgedByTechnecistan(r.metoda))
            requirement += QStringLiteral(", Technecistan ") + maxText;
        html += row(QStringLiteral("Požadavek"), requirement);
    }
    html += QStringLiteral("</table>");

    // Parts: the stored net rates, with their counts and uncertainties where kept.
    const std::optional<RateUncertainty> u = raw ? rateUncertainty(*raw, r.pozadi) : std::nullopt;
    // The stored rates are always printed; the uncertainty u is computed only from kept counts and
    // the record's background.
    const SlotValues stored = slotValues(ratesOf(r));
    html += QStringLiteral("<h2>Měřené části</h2><table width='100%'><tr><th>Část</th>"
                           "<th>Čistá četnost [1/s]</th><th>Nejistota u [1/s]</th>"
                           "<th>Impulzy N</th><th>Živý čas [s]</th><th>Reálný čas [s]</th></tr>");
    for (int i = 0; i < kPartSlots; ++i) {
        // With kept counts, a part is listed when its reading exists; without them, when its
        // stored rate is not zero, so a part whose stored rate is exactly 0 is then left out.
        const bool measured = raw ? bool(raw->parts[std::size_t(i)]) : stored[std::size_t(i)] != 0.0;
        if (!measured)
            continue;
        // Columns that need kept counts show a dash unless the part's reading is there, and the
        // uncertainty shows only where u marks the part as measured.
        QString uText = QStringLiteral("–"), n = QStringLiteral("–"), live = n, real = n;
        if (raw && raw->parts[std::size_t(i)]) {
            const CountReading &c = *raw->parts[std::size_t(i)];
            n = QString::number(c.windowCounts);
            live = f.fixed2(c.liveTime);
            real = f.fixed2(c.realTime);
            if (u && u->measured[std::size_t(i)])
                uText = f.fixed2(u->u[std::size_t(i)]);
        }
        html += QStringLiteral("<tr><td>%1</td><td align='right'>%2</td><td align='right'>%3</td>"
                               "<td align='right'>%4</td><td align='right'>%5</td><td align='right'>%6</td></tr>")
                    .arg(esc(QString::fromUtf8(kPartNames[i])), f.fixed2(stored[std::size_t(i)]),
                         uText, n, live, real);
    }
    html += QStringLiteral("</table>");

    html += QStringLiteral("<h2>Pozadí</h2><p>Průměr: %1 1/s").arg(f.fixed2(r.pozadi));
    // u is set only when raw is, so raw is not null here.
    if (u && !raw->background.empty())
        html += QStringLiteral(", nejistota u(B) = %1 1/s").arg(f.fixed2(std::sqrt(u->backgroundVariance)));
    if (raw && !raw->background.empty()) {
        QStringList reps;
        for (const CountReading &b : raw->background)
            reps << QStringLiteral("%1 imp. / %2 s").arg(b.windowCounts).arg(f.fixed2(b.liveTime));
        html += QStringLiteral("<br>Opakování: ") + esc(reps.join(QStringLiteral("; ")));
    }
    html += QStringLiteral("</p>");

    // The values the verdict rests on, each beside its limit, and the verdict as released.
    html += QStringLiteral("<h2>Výsledek</h2><table width='100%'>");
    if (judged) {
        // A non-finite value prints "?", and the ± part is added only when both the value and the
        // expanded uncertainty are finite.
        QString value = std::isfinite(v.value) ? f.fixed2(v.value) + QStringLiteral(" %") : QStringLiteral("?");
        if (std::isfinite(v.value) && std::isfinite(v.expandedU))
            value += QStringLiteral(" ± ") + uncertaintyText(v.expandedU) + QStringLiteral(" % (k = 2)");
        html += QStringLiteral("<tr><td class='l'>%1</td><td class='v'>%2</td><td>požadavek %3</td></tr>")
                    .arg(esc(valueName(r.metoda)), esc(value), esc(r.metoda == 2 ? maxText : minText));
        if (judgedByTechnecistan(r.metoda))
            html += QStringLiteral("<tr><td class='l'>Technecistan</td><td class='v'>%1</td><td>požadavek %2</td></tr>")
                        .arg(esc(std::isfinite(v.technecistan) ? f.fixed2(v.technecistan) + QStringLiteral(" %")
                                                               : QStringLiteral("?")),
                             esc(maxText));
    }
    html += QStringLiteral("</table><p class='v'>Verdikt: %1</p>")
                .arg(esc(judged ? verdictText(v.verdict) : QStringLiteral("–")));
    if (judged) {
        QStringList lines;
        if (!v.reason.isEmpty())
            lines << esc(v.reason);
        // For a judged result the deciding rule is always named, after the reason when one is
        // given.
        lines << esc(QStringLiteral("Rozhodlo: ") + verdictRuleText(v.rule) + u'.');
        if (v.judgedLater)
            lines << esc(QStringLiteral("Verdikt nebyl uložen s výsledkem (uložen starší verzí "
                                        "programu): posouzen dodatečně pravidlem výsledkového okna."));
        html += QStringLiteral("<p>") + lines.join(QStringLiteral("<br>")) + QStringLiteral("</p>");
    }
    // Without kept counts the page says so, since no uncertainty could be given above.
    if (!raw)
        html += QStringLiteral("<p>Impulzy tohoto výsledku nejsou uloženy (uložen starší verzí "
                               "programu); nejistotu nelze určit.</p>");
    if (!src.trailLines.isEmpty()) {
        html += QStringLiteral("<h2>Auditní záznam</h2><p>");
        QStringList lines;
        for (const QString &line : src.trailLines)
            lines << esc(line);
        html += lines.join(QStringLiteral("<br>")) + QStringLiteral("</p>");
    }
    // A stored signature replaces the blank signing line; both branches close the body and the
    // html.
    if (!src.signature.isEmpty())
        html += QStringLiteral("<p style='margin-top:40px'><b>") + esc(src.signature)
                + QStringLiteral("</b></p></body></html>");
    else
        html += QStringLiteral("<p style='margin-top:40px'>Zkontroloval / Schválil: &nbsp; jméno "
                               "________________ &nbsp; datum __________ &nbsp; podpis "
                               "________________</p></body></html>");
    return html;
}

bool writeCertificatePdf(const QString &path, const ResultRecord &result,
                         const MethodTable &methods, const ResultCellFormat &format,
                         const CertificateSource &source, QString *error)
{
    const QString title = QStringLiteral("Protokol o zkoušce radiochemické čistoty č. %1").arg(result.id);
    bool painted = false;
    {
        // The writer lives in this block, so it is destroyed before the file is checked below.
        QPdfWriter pdf(path);
        pdf.setPageSize(QPageSize(QPageSize::A4));
        pdf.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
        pdf.setResolution(300);
        pdf.setTitle(title);
        pdf.setCreator(source.station);
        QTextDocument doc;
        // Laying the document out on the PDF device gives its sizes in the writer's 300 dpi
        // pixels, the same unit as the page rectangle.
        doc.documentLayout()->setPaintDevice(&pdf);
        doc.setHtml(certificateHtml(result, methods, format, source));
        // The page's text area less a line at the foot for "strana x / y".
        const QRectF area = pdf.pageLayout().paintRectPixels(pdf.resolution()).translated(
            -pdf.pageLayout().paintRectPixels(pdf.resolution()).topLeft());
        // At 300 dpi the footer band is 105 pixels. On A4 with 15 mm margins the text area is
        // about 2126 by 3154 pixels, which leaves a body about 3049 pixels high per page.
        const double footer = pdf.resolution() * 0.35;  // about 9 mm
        const QSizeF body(area.width(), area.height() - footer);
        doc.setPageSize(body);
        // At least one page is painted even if the layout reports none.
        const int pages = std::max(1, doc.pageCount());
        QPainter painter;
        if (painter.begin(&pdf)) {
            QFont small(QStringLiteral("Liberation Sans"));
            small.setPointSizeF(8);
            for (int p = 0; p < pages; ++p) {
                if (p > 0)
                    pdf.newPage();
                painter.save();
                // Page p shows the slice of the laid-out document starting p body heights down.
                // Shifting the painter up by that amount and clipping to the slice puts it at the
                // top of the page, so page 2 draws about 3049 to 6097.
                painter.translate(0, -p * body.height());
                doc.drawContents(&painter, QRectF(QPointF(0, p * body.height()), body));
                painter.restore();
                painter.setFont(small);
                painter.setPen(Qt::black);
                // Footer text sits in the band under the body: the page number on the right, and
                // the trail head on the left when one is given.
                painter.drawText(QRectF(0, body.height(), body.width(), footer),
                                 Qt::AlignRight | Qt::AlignBottom,
                                 QStringLiteral("strana %1 / %2").arg(p + 1).arg(pages));
                if (!source.trailHead.isEmpty())
                    painter.drawText(QRectF(0, body.height(), body.width(), footer),
                                     Qt::AlignLeft | Qt::AlignBottom, source.trailHead);
            }
            // painted is true only when the painter both started and ended without failure.
            painted = painter.end();
        }
    }
    // A failed painter, a missing file or an empty file all count as failure, and the error gives
    // the path in the platform's separators.
    if (!painted || !QFileInfo::exists(path) || QFileInfo(path).size() == 0) {
        if (error)
            *error = QStringLiteral("soubor %1 nelze zapsat").arg(QDir::toNativeSeparators(path));
        return false;
    }
    // The station as the document's author, with its title and date.
    setPdfDocumentInfo(path, title, source.station, source.printed);
    return true;
}

}  // namespace tessaly
