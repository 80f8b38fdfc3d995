#include "certificate.h"

#include <QDir>
#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>
#include <cmath>

#include "core/numbers.h"
#include "core/uncertainty.h"
#include "results/report.h"

namespace tessaly {

namespace {

const char *const kPartNames[kPartSlots] = {"spodní / první část I", "horní / druhá část I",
                                            "spodní část II", "horní část II",
                                            "spodní část III", "horní část III"};

QString esc(const QString &s)
{
    return s.toHtmlEscaped();
}

QString row(const QString &label, const QString &value)
{
    return QStringLiteral("<tr><td class='l'>%1</td><td>%2</td></tr>").arg(esc(label), esc(value));
}

}  // namespace

QString certificateHtml(const ResultRecord &r, const StoredRawData *counts,
                        const MethodTable &methods, const ResultCellFormat &f,
                        const QString &station, const QDateTime &printed,
                        const QStringList &trailLines)
{
    const PassRawData *raw = counts ? &counts->raw : nullptr;
    // The verdict as the report judges it (the same formulas and counting rules).
    const QString verdict = reportVerdict(reportResultTexts(r, 1, methods, f, raw));
    const QString method = r.metoda >= 0 && r.metoda < int(methods.size())
                               ? methods[std::size_t(r.metoda)] : QString();

    QString html = QStringLiteral(
        "<html><head><style>body{font-family:'Liberation Sans';font-size:10pt}"
        "h1{font-size:15pt} h2{font-size:11pt;margin-top:14px}"
        "table{border-collapse:collapse} td,th{border:1px solid #444;padding:3px 6px}"
        "td.l{font-weight:bold;background:#eee} .v{font-size:13pt;font-weight:bold}"
        "</style></head><body>");
    html += QStringLiteral("<h1>Protokol o zkoušce radiochemické čistoty</h1>");
    html += QStringLiteral("<p>Stanice: %1 &nbsp;&nbsp; Vytištěno: %2</p>")
                .arg(esc(station), esc(printed.toString(QStringLiteral("dd.MM.yyyy HH:mm"))));
    html += QStringLiteral("<table width='100%'>");
    html += row(QStringLiteral("Výsledek č."), QString::number(r.id));
    html += row(QStringLiteral("Měřeno"), f.cell(r, ColDatum));
    html += row(QStringLiteral("Měřil"), r.uzivatelM);
    html += row(QStringLiteral("Kit"), r.nazevKitu.trimmed());
    html += row(QStringLiteral("Metoda"), QStringLiteral("%1 (%2)").arg(method).arg(r.metoda));
    html += row(QStringLiteral("Nuklid"), r.nuklid.trimmed());
    if (raw && raw->windowHigh > 0)
        html += row(QStringLiteral("Okno nuklidu"),
                    QStringLiteral("kanály %1 až %2, %3 až %4 keV")
                        .arg(raw->windowLow).arg(raw->windowHigh)
                        .arg(f.fixed1(raw->energyLow), f.fixed1(raw->energyHigh)));
    html += row(QStringLiteral("Požadavek"), QStringLiteral("čistota min %1 %, nečistota max %2 %")
                                                 .arg(f.fixed1(r.cistota), f.fixed1(r.necistota)));
    html += QStringLiteral("</table>");

    // Parts: the stored net rates, with their counts and uncertainties where kept.
    const std::optional<RateUncertainty> u = raw ? rateUncertainty(*raw) : std::nullopt;
    const SlotValues stored = slotValues(reportRates(r));
    html += QStringLiteral("<h2>Měřené části</h2><table width='100%'><tr><th>Část</th>"
                           "<th>Čistá četnost [1/s]</th><th>Nejistota u [1/s]</th>"
                           "<th>Impulzy N</th><th>Živý čas [s]</th><th>Reálný čas [s]</th></tr>");
    for (int i = 0; i < kPartSlots; ++i) {
        const bool measured = raw ? bool(raw->parts[std::size_t(i)]) : stored[std::size_t(i)] != 0.0;
        if (!measured)
            continue;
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
    if (u)
        html += QStringLiteral(", nejistota u(B) = %1 1/s").arg(f.fixed2(std::sqrt(u->backgroundVariance)));
    if (raw && !raw->background.empty()) {
        QStringList reps;
        for (const CountReading &b : raw->background)
            reps << QStringLiteral("%1 imp. / %2 s").arg(b.windowCounts).arg(f.fixed2(b.liveTime));
        html += QStringLiteral("<br>Opakování: ") + esc(reps.join(QStringLiteral("; ")));
    }
    html += QStringLiteral("</p>");

    // The result with its expanded uncertainty, judged with the counting rules where kept.
    html += QStringLiteral("<h2>Výsledek</h2><p class='v'>");
    SlotValues judged = stored;
    if (u)
        judged = slotValues(judgeNegativeRates(reportRates(r), *u).judged);
    const double value = resultValue(r.metoda, judged);
    if (std::isfinite(value) && verdict != QLatin1String("NELZE")) {
        html += f.fixed2(value) + QStringLiteral(" %");
        const double U = u ? expandedUncertainty(r.metoda, judged, *u) : std::nan("");
        if (std::isfinite(U))
            html += QStringLiteral(" ± ") + f.fixed2(U) + QStringLiteral(" % (k = 2)");
    } else {
        html += QStringLiteral("?");
    }
    html += QStringLiteral("<br>Verdikt: ") +
            esc(verdict == QLatin1String("VYHOVUJE") ? QStringLiteral("Vzorek VYHOVUJE !")
                : verdict == QLatin1String("NEVYHOVUJE") ? QStringLiteral("Vzorek NEVYHOVUJE !")
                : verdict.isEmpty() ? QStringLiteral("–")
                                    : QStringLiteral("Vzorek NELZE VYHODNOTIT !"));
    html += QStringLiteral("</p>");
    if (!raw)
        html += QStringLiteral("<p>Impulzy tohoto výsledku nejsou uloženy (uložen starší verzí "
                               "programu); nejistotu nelze určit.</p>");
    if (!trailLines.isEmpty()) {
        html += QStringLiteral("<h2>Auditní záznam</h2><p>");
        QStringList lines;
        for (const QString &line : trailLines)
            lines << esc(line);
        html += lines.join(QStringLiteral("<br>")) + QStringLiteral("</p>");
    }
    html += QStringLiteral("<p style='margin-top:40px'>Zkontroloval / Schválil: &nbsp; jméno "
                           "____________________ &nbsp; datum ____________ &nbsp; podpis "
                           "____________________</p></body></html>");
    return html;
}

bool writeCertificatePdf(const QString &path, const ResultRecord &result,
                         const StoredRawData *counts, const MethodTable &methods,
                         const ResultCellFormat &format, const QString &station,
                         const QDateTime &printed, QString *error,
                         const QStringList &trailLines)
{
    const QString title = QStringLiteral("Protokol o zkoušce radiochemické čistoty č. %1").arg(result.id);
    {
        QPdfWriter pdf(path);
        pdf.setPageSize(QPageSize(QPageSize::A4));
        pdf.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
        pdf.setResolution(300);
        pdf.setTitle(title);
        pdf.setCreator(station);
        QTextDocument doc;
        doc.setHtml(certificateHtml(result, counts, methods, format, station, printed, trailLines));
        doc.print(&pdf);
    }
    if (!QFileInfo::exists(path) || QFileInfo(path).size() == 0) {
        if (error)
            *error = QStringLiteral("soubor %1 nelze zapsat").arg(QDir::toNativeSeparators(path));
        return false;
    }
    // The station as the document's author, with its title and date.
    setPdfDocumentInfo(path, title, station, printed);
    return true;
}

}  // namespace tessaly
