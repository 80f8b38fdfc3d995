#include "report.h"

#include "verdict/evaluation.h"

#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTextLayout>
#include <QPrintDialog>
#include <QApplication>
#include <algorithm>
#include <array>
#include <optional>
#include <QFile>
#include <QSysInfo>

#include "core/dialogs.h"
#include "core/resultwindows.h"
#include "core/numbers.h"
#include "results/reportjob.h"

namespace tessaly {

namespace {

// Page geometry in millimetres.
constexpr double kFrameLeft = 0, kFrameTop = 5, kFrameRight = 284, kFrameBottom = 189;
// The last line (268) splits the operator's column: the verdict in words has a column of its
// own, so that a grey printer shows it as well as the red marks.
constexpr std::array<double, 10> kColumnLines = {54, 87, 104, 117, 134, 151, 168, 223, 246, 268};
constexpr double kColumnLineTop = 9;
constexpr double kFramePenMm = 0.42;  // ten dots of a 600 dpi printer
constexpr double kThinPenMm = 0.1;
constexpr double kSmallestPoints = 6.0;
constexpr double kSmallestSmallPoints = 4.5;  // the small lines of a row (its station and MCA)
constexpr double kTiniestPoints = 3.5;         // ... wrapped, where even two lines of 4.5 pt are short
constexpr double kVerdictX = 269;        // the verdict column's text
constexpr double kHeadingLeft = 100;     // the heading line stays right of the title
constexpr double kFootWidth = 250;       // lines below the frame stay left of the page number
const QColor kRed(255, 0, 0);

// Right edge of the cell a text starting at `x` belongs to: the next column line or the frame.
double cellRight(double x)
{
    for (double line : kColumnLines)
        if (x < line)
            return line;
    return kFrameRight;
}

QString methodNameOf(const MethodTable &methods, int method)
{
    if (method < 0 || method >= int(methods.size()))
        return QString();
    return methods[std::size_t(method)];
}

}  // namespace

QVector<ReportText> reportPageTexts()
{
    QVector<ReportText> t;
    t.append({0, 0, reportTitle(), ReportFont::Title});
    const std::pair<double, const char *> headers[] = {
        {1, "Název Kitu / Metoda"}, {55, "Měřeno"},   {88, "Nuklid"},
        {105, "P [1/s]"},           {118, "N1 [1/s]"}, {135, "N2 [1/s]"},
        {152, "N3 [1/s]"},          {169, "Výsledek  testu"}, {224, "Požadavek"},
        {247, "Měřil"},           {kVerdictX, "Verdikt"},
    };
    for (const auto &[x, text] : headers)
        t.append({x, 5, QString::fromUtf8(text), ReportFont::Header});
    return t;
}

QVector<ReportText> reportResultTexts(const ResultRecord &r, int line, const MethodTable &methods,
                                      const ResultCellFormat &f)
{
    return reportResultTexts(r, line, methods, f, judgeStoredResult(r, nullptr));
}

QVector<ReportText> reportResultTexts(const ResultRecord &r, int line, const MethodTable &methods,
                                      const ResultCellFormat &f, const ReleasedVerdict &v)
{
    const double y = 10.0 * line;
    QVector<ReportText> t;
    auto put = [&](double x, double dy, const QString &text, bool red = false) {
        t.append({x, y + dy, text, ReportFont::Body, red});
    };
    // A value without a number (a zero sum of rates) prints as "?", never as a number.
    auto number = [&](float value) { return std::isfinite(value) ? f.fixed2(value) : QStringLiteral("?"); };
    auto percent = [&](float value) {
        return std::isfinite(value) ? f.fixed2(value) + u'%' : QStringLiteral("?");
    };
    // The operator's cell is the whole row high: a long name wraps into up to three lines.
    auto operatorName = [&] {
        ReportText op{247, y + 2, f.cell(r, ColUzivatel), ReportFont::Body, false};
        op.wrapFrom = -2.4;
        op.wrapSpan = 9.2;
        t.append(op);
    };
    // The verdict in words, bold black: the most readable word of the row, on any printer. A
    // verdict judged afterwards (a result stored before verdicts were kept) carries a mark that
    // the page explains.
    auto verdict = [&] {
        if (r.metoda < 1 || r.metoda > 13)
            return;
        ReportText word{kVerdictX, y + 2, verdictWord(v.verdict), ReportFont::Body, false};
        word.bold = true;
        t.append(word);
        if (v.judgedLater)
            t.append({kVerdictX, y + 6.2, QStringLiteral("* dodatečně"), ReportFont::Small, false});
    };
    const PartRates p = ratesOf(r);
    put(1, 0, f.cell(r, ColKit));
    put(2, 4, methodNameOf(methods, r.metoda));
    put(55, 2.5, f.cell(r, ColDatum));
    // The result's number, small under its date: the row names the record it prints.
    if (r.id > 0)
        t.append({55, y + 6.2, QStringLiteral("č. %1").arg(r.id), ReportFont::Small, false});
    put(88, 2.5, f.cell(r, ColNuklid));
    put(105, 2.5, f.fixed2(r.pozadi));
    put(118, 0, f.fixed2(p.Spod_1));
    put(135, 0, f.fixed2(p.Spod_2));
    put(152, 0, f.fixed2(p.Spod_3));
    put(118, 4.5, f.fixed2(p.Horn_1));
    put(135, 4.5, f.fixed2(p.Horn_2));
    put(152, 4.5, f.fixed2(p.Horn_3));

    // The values and marks of the verdict as released: red only where it failed, on the value
    // that missed its limit.
    const bool failed = v.verdict == Verdict::Fail;
    const bool valueRed = failed && v.valueMissed;
    const bool techRed = failed && v.technecistanMissed;
    const double cistota = r.cistota, necistota = r.necistota;
    const QString minText = QStringLiteral("min ") + f.fixed1(cistota) + u'%';
    const QString maxText = QStringLiteral("max ") + f.fixed1(necistota) + u'%';
    const QString rcpText = QStringLiteral("RCP = ") + number(v.value) + QStringLiteral(" [%]");
    if (r.metoda >= 1 && r.metoda <= 13
        && (v.rule == VerdictRule::PartBelowBackground
            || v.rule == VerdictRule::SampleNotAboveBackground)) {
        // No percentage to judge: the reason in short.
        put(180, 2, v.rule == VerdictRule::PartBelowBackground
                        ? QStringLiteral("Nelze vyhodnotit (pozadí)")
                        : QStringLiteral("Nelze vyhodnotit (aktivita)"));
        put(225, 2, r.metoda == 2 ? maxText : minText);
        operatorName();
        verdict();
        return t;
    }
    switch (r.metoda) {
    case 1: case 4: case 6: case 8: case 9:
        put(180, 2, QStringLiteral("Rad. čistota : "));
        put(205, 2, percent(v.value), valueRed);
        put(225, 2, minText);
        break;
    case 2:
        put(180, 2, QStringLiteral("Rad. nečistota : "));
        put(205, 2, percent(v.value), valueRed);
        put(225, 2, maxText);
        break;
    case 3: case 5:
        put(180, 0, QStringLiteral("Rad. čistota : "));
        put(205, 0, percent(v.value), valueRed);
        put(180, 4.5, QStringLiteral("Technecistan : "));
        put(205, 4.5, percent(v.technecistan), techRed);
        put(225, 0, minText);
        put(225, 4.5, maxText);
        break;
    case 7:
        put(180, 2, QStringLiteral("Účin. značení :"));
        put(205, 2, percent(v.value), valueRed);
        put(225, 2, minText);
        break;
    case 10:
        put(170, 0, QStringLiteral("a = ") + number(v.shares[0]));
        put(187, 0, QStringLiteral("b = ") + number(v.shares[1]));
        put(205, 0, QStringLiteral("c = ") + number(v.shares[2]));
        put(185, 4.5, rcpText, valueRed);
        put(225, 2, minText);
        break;
    case 11:
        put(185, 2, rcpText, valueRed);
        put(225, 2, minText);
        break;
    case 12: case 13:
        put(170, 0, QStringLiteral("a = ") + number(v.shares[0]));
        put(205, 0, QStringLiteral("c = ") + number(v.shares[2]));
        put(185, 4.5, rcpText, valueRed);
        put(225, 2, minText);
        break;
    default:
        break;
    }
    operatorName();
    verdict();
    return t;
}

ReportText reportOriginText(const std::optional<RecordOrigin> &origin, int line)
{
    // Above the date (at +2.5), below the row's line: a long name is set smaller, then wrapped
    // in two lines within the same height, never cut.
    ReportText t{55, 10.0 * line - 0.6, originLine(origin), ReportFont::Small, false};
    t.wrapFrom = 0;
    t.wrapSpan = 3.1;
    return t;
}

QString reportVerdict(const QVector<ReportText> &resultTexts)
{
    for (const ReportText &t : resultTexts)
        if (t.x == kVerdictX)
            return t.text;
    return {};
}

int reportPageCount(int results)
{
    return results <= 0 ? 0 : (results + kReportLinesPerPage - 1) / kReportLinesPerPage;
}

namespace {

class PagePainter {
public:
    PagePainter(QPainter &painter, const QPaintDevice &device) : p_(painter)
    {
        dotsPerMm_ = device.logicalDpiY() / 25.4;
        // The columns are laid out for Arial metrics: Liberation Sans has them; elsewhere the
        // system's sans font is taken and long texts are fitted to their cells.
        QFont base = QFontDatabase::hasFamily(QStringLiteral("Liberation Sans"))
                         ? QFont(QStringLiteral("Liberation Sans"))
                         : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        fonts_[0] = base;
        fonts_[0].setPointSizeF(12);
        fonts_[0].setBold(true);
        fonts_[1] = base;
        fonts_[1].setPointSizeF(10);
        fonts_[1].setBold(true);
        fonts_[2] = base;
        fonts_[2].setPointSizeF(9);
        fonts_[2].setBold(false);
        fonts_[3] = base;
        fonts_[3].setPointSizeF(7);
        fonts_[3].setBold(false);
        for (QFont &f : fonts_)
            f.setStyleStrategy(QFont::PreferAntialias);
        for (int i = 0; i < 4; ++i)
            metrics_[std::size_t(i)].emplace(fonts_[std::size_t(i)], &device);
    }

    double dots(double mm) const { return mm * dotsPerMm_; }

    void frame()
    {
        p_.setPen(QPen(Qt::black, dots(kFramePenMm)));
        p_.setBrush(Qt::NoBrush);
        p_.drawRect(QRectF(QPointF(dots(kFrameLeft), dots(kFrameTop)),
                           QPointF(dots(kFrameRight), dots(kFrameBottom))));
        p_.setPen(QPen(Qt::black, dots(kThinPenMm)));
        for (int i = 1; i <= kReportLinesPerPage; ++i)
            p_.drawLine(QPointF(dots(0), dots(10.0 * i - 1)),
                        QPointF(dots(kFrameRight), dots(10.0 * i - 0.5)));
        for (double x : kColumnLines)
            p_.drawLine(QPointF(dots(x), dots(kColumnLineTop)), QPointF(dots(x), dots(kFrameBottom)));
    }

    void text(const ReportText &t)
    {
        const std::size_t k = t.font == ReportFont::Title    ? 0
                              : t.font == ReportFont::Header ? 1
                              : t.font == ReportFont::Small  ? 3
                                                             : 2;
        if (t.bold && t.font == ReportFont::Body) {
            // The verdict in words: bold at the body's size, never cut (set smaller to fit).
            QFont bold = fonts_[k];
            bold.setBold(true);
            const QFontMetricsF bm(bold, p_.device());
            const double right = cellRight(t.x);
            const double width = dots(right - t.x) - dots(0.3);
            const double advance = bm.horizontalAdvance(t.text);
            if (advance > width)
                bold.setPointSizeF(std::max(kSmallestPoints, bold.pointSizeF() * width / advance));
            p_.setFont(bold);
            current_ = -1;
            p_.setPen(t.red ? kRed : QColor(Qt::black));
            p_.drawText(QPointF(dots(t.x), dots(t.y) + bm.ascent()), t.text);
            return;
        }
        // The title runs across the page; every other text stays inside its cell.
        const double right = t.font == ReportFont::Title ? kFrameRight : cellRight(t.x);
        const double width = dots(right - t.x) - dots(0.3);
        const QFontMetricsF &fm = *metrics_[k];
        const double advance = fm.horizontalAdvance(t.text);
        p_.setPen(t.red ? kRed : QColor(Qt::black));
        if (advance > width && t.font == ReportFont::Header) {
            // A column header too wide for its cell is set a little smaller, never cut.
            QFont smaller = fonts_[k];
            smaller.setPointSizeF(std::max(6.0, smaller.pointSizeF() * width / advance));
            p_.setFont(smaller);
            current_ = -1;
            p_.drawText(QPointF(dots(t.x), dots(t.y) + fm.ascent()), t.text);
            return;
        }
        if (advance > width && t.font == ReportFont::Small) {
            // A small line too long for its cell (a result's station and MCA): set smaller, and
            // where even that is too wide, in two lines within its height.
            QFont smaller = fonts_[k];
            const double fitted = smaller.pointSizeF() * width / advance;
            current_ = -1;
            if (fitted >= kSmallestSmallPoints) {
                smaller.setPointSizeF(fitted);
                p_.setFont(smaller);
                p_.drawText(QPointF(dots(t.x), dots(t.y) + fm.ascent()), t.text);
                return;
            }
            // Wrapped: the largest size whose lines fit the cell's height; the smallest one
            // otherwise, drawn whole even where it runs over (a name of 80 characters with a
            // serial number of 32), never cut.
            const QRectF cell(dots(t.x), dots(t.y + t.wrapFrom), width, dots(t.wrapSpan));
            const int flags = Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop;
            for (double points = kSmallestSmallPoints; points >= kTiniestPoints; points -= 0.5) {
                smaller.setPointSizeF(points);
                const QFontMetricsF sm(smaller, p_.device());
                if (sm.boundingRect(cell, flags, t.text).height() <= cell.height() || points - 0.5 < kTiniestPoints)
                    break;
            }
            p_.setFont(smaller);
            p_.drawText(cell, flags | Qt::TextDontClip, t.text);
            return;
        }
        if (advance > width && t.font == ReportFont::Body) {
            // A name longer than its cell (kit and operator names hold up to 50 characters) is
            // never cut: set smaller, and where even that is too wide, in two lines.
            QFont smaller = fonts_[k];
            const double fitted = smaller.pointSizeF() * width / advance;
            current_ = -1;
            if (fitted >= kSmallestPoints) {
                smaller.setPointSizeF(fitted);
                p_.setFont(smaller);
                p_.drawText(QPointF(dots(t.x), dots(t.y) + fm.ascent()), t.text);
                return;
            }
            smaller.setPointSizeF(kSmallestPoints);
            p_.setFont(smaller);
            const QRectF cell(dots(t.x), dots(t.y + t.wrapFrom), width, dots(t.wrapSpan));
            p_.drawText(cell, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, t.text);
            return;
        }
        if (current_ != int(k)) {
            p_.setFont(fonts_[k]);
            current_ = int(k);
        }
        p_.drawText(QPointF(dots(t.x), dots(t.y) + fm.ascent()), t.text);
    }

    // A small line of its own (the heading beside the title, the page number, the signatures).
    void note(double x, double y, const QString &text, Qt::Alignment align = Qt::AlignLeft)
    {
        QFont f = fonts_[2];
        f.setPointSizeF(7.5);
        p_.setFont(f);
        current_ = -1;
        p_.setPen(Qt::black);
        const QFontMetricsF fm(f, p_.device());
        const double w = fm.horizontalAdvance(text);
        const double left = align == Qt::AlignRight ? dots(x) - w : dots(x);
        p_.drawText(QPointF(left, dots(y) + fm.ascent()), text);
    }

    // A block below the frame from `top` on, left of the page number, word-wrapped and set
    // smaller (down to 4.5 pt) until it fits in two lines of 7.5 pt; never cut.
    void footBlock(double top, const QString &text)
    {
        p_.setPen(Qt::black);
        current_ = -1;
        QFont f = fonts_[2];
        const QRectF area(0, dots(top), dots(kFootWidth), dots(5.6));
        for (double points = 7.5; points >= 4.5; points -= 0.5) {
            f.setPointSizeF(points);
            p_.setFont(f);
            const QRectF need = p_.boundingRect(QRectF(area.left(), area.top(), area.width(), 1e6),
                                                Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text);
            if (need.height() <= area.height() || points <= 4.5) {
                p_.drawText(QRectF(area.left(), area.top(), area.width(), need.height()),
                            Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text);
                return;
            }
        }
    }

    // The heading beside the title, right-aligned between `left` and `right` above the frame,
    // never cut: in one line at 7.5 pt where it fits, set smaller down to 6 pt, then in two lines
    // down to 4.5 pt; what even that does not hold goes on below the frame.
    void heading(double left, double right, const QString &text)
    {
        p_.setPen(Qt::black);
        current_ = -1;
        const double width = dots(right - left);
        QFont f = fonts_[2];
        for (double points = 7.5; points >= 6.0; points -= 0.5) {
            f.setPointSizeF(points);
            const QFontMetricsF fm(f, p_.device());
            if (fm.horizontalAdvance(text) <= width) {
                p_.setFont(f);
                p_.drawText(QPointF(dots(right) - fm.horizontalAdvance(text), dots(0.8) + fm.ascent()), text);
                return;
            }
        }
        for (double points = 6.0; points >= 4.5; points -= 0.5) {
            f.setPointSizeF(points);
            QTextLayout layout(text, f, p_.device());
            QTextOption option(Qt::AlignRight);
            option.setWrapMode(QTextOption::WordWrap);
            layout.setTextOption(option);
            layout.beginLayout();
            int lines = 0;
            double y = dots(-0.2);
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                if (lines < 2) {
                    line.setLineWidth(width);
                    line.setPosition(QPointF(dots(left), y));
                    y += line.height();
                } else {
                    // Below the frame, left of the page number.
                    line.setLineWidth(dots(kFootWidth));
                    line.setPosition(QPointF(0, dots(kFrameBottom + 4.3) + (lines - 2) * line.height()));
                }
                ++lines;
            }
            layout.endLayout();
            if (lines <= 2 || points <= 4.5) {
                layout.draw(&p_, QPointF(0, 0));
                return;
            }
        }
    }

private:
    QPainter &p_;
    double dotsPerMm_ = 1;
    std::array<QFont, 4> fonts_;
    std::array<std::optional<QFontMetricsF>, 4> metrics_;
    int current_ = -1;
};

}  // namespace

struct ReportPages::Impl {
    Impl(QPrinter &printer, const MethodTable &methods, const ResultCellFormat &format,
         const ReportVerdicts &verdicts, const ReportHeading &heading, int results)
        : printer(printer), methods(methods), format(format), verdicts(verdicts), heading(heading),
          pages(std::max(1, reportPageCount(results))), results(results)
    {
    }

    QPrinter &printer;
    MethodTable methods;
    ResultCellFormat format;
    ReportVerdicts verdicts;
    ReportHeading heading;
    int pages;
    int results;
    int done = 0;
    QPainter painter;
    std::optional<PagePainter> page;
    QVector<ReportText> pageTexts;
    QString head;
    bool anyJudgedLater = false;  // a verdict on this page judged afterwards

    // Frame, column headers, the heading beside the title and the page number; on the last
    // page the lines to sign.
    void startPage()
    {
        ++done;
        page->frame();
        for (const ReportText &t : pageTexts)
            page->text(t);
        page->heading(kHeadingLeft, kFrameRight, head);
        page->note(kFrameRight, kFrameBottom + 1.5,
                   QStringLiteral("strana %1 / %2").arg(done).arg(pages), Qt::AlignRight);
        if (!heading.trailHead.isEmpty())
            page->note(kFrameRight, kFrameBottom + 7.2, heading.trailHead, Qt::AlignRight);
        if (done == pages && !heading.signatures)
            page->note(0, kFrameBottom + 1.5,
                       QStringLiteral("Zkontroloval / Schválil:   jméno ______________________   "
                                      "datum ______________   podpis ______________________"));
    }
};

ReportPages::ReportPages(QPrinter &printer, const MethodTable &methods,
                         const ResultCellFormat &format, const ReportVerdicts &verdicts,
                         const ReportHeading &heading, int results)
    : d_(std::make_unique<Impl>(printer, methods, format, verdicts, heading, results))
{
}

ReportPages::~ReportPages()
{
    if (d_->painter.isActive())
        d_->painter.end();
}

int ReportPages::pageCount() const
{
    return d_->pages;
}

int ReportPages::pagesDone() const
{
    return d_->done;
}

bool ReportPages::begin(QString *error)
{
    QPrinter &printer = d_->printer;
    printer.setPageOrientation(QPageLayout::Landscape);
    printer.setFullPage(false);
    if (!d_->painter.begin(&printer)) {
        if (error)
            *error = printer.outputFormat() == QPrinter::PdfFormat
                         ? QStringLiteral("soubor %1 nelze zapsat")
                               .arg(QDir::toNativeSeparators(printer.outputFileName()))
                         : QStringLiteral("tiskárnu %1 nelze otevřít").arg(printer.printerName());
        return false;
    }
    d_->page.emplace(d_->painter, printer);
    d_->pageTexts = reportPageTexts();
    // Beside the title: the station, the selection and the print time.
    const ReportHeading &heading = d_->heading;
    const QDateTime printed = heading.printed.isValid() ? heading.printed : QDateTime::currentDateTime();
    // Nothing of it is cut: a heading too long for one line beside the title is set smaller,
    // and where that is not enough, in two lines.
    d_->head = QStringLiteral("Stanice: ") + heading.station +
               (heading.mca.isEmpty() ? QString() : QStringLiteral("   MCA: ") + heading.mca) +
               QStringLiteral("   Výběr: ") + heading.selection + QStringLiteral("   Vytištěno: ") +
               printed.toString(QStringLiteral("dd.MM.yyyy HH:mm"));
    return true;
}

bool ReportPages::addPage(const QVector<ResultRecord> &rows, QString *error)
{
    if (!d_->page || d_->done >= d_->pages) {
        if (error)
            *error = QStringLiteral("sestava má jen %1 stran").arg(d_->pages);
        return false;
    }
    if (d_->done > 0 && !d_->printer.newPage()) {
        if (error)
            *error = QStringLiteral("novou stránku nelze začít");
        d_->painter.end();
        return false;
    }
    d_->startPage();
    d_->anyJudgedLater = false;
    // Where each was measured, read for the page at once.
    const QVector<std::optional<RecordOrigin>> origins =
        d_->heading.origins ? d_->heading.origins(rows) : QVector<std::optional<RecordOrigin>>();
    int line = 0;
    for (const ResultRecord &r : rows) {
        if (++line > kReportLinesPerPage)
            break;
        if (d_->heading.origins)
            d_->page->text(reportOriginText(line - 1 < origins.size() ? origins[line - 1] : std::nullopt, line));
        const ReleasedVerdict verdict = d_->verdicts ? d_->verdicts(r) : judgeStoredResult(r, nullptr);
        d_->anyJudgedLater |= verdict.judgedLater;
        for (const ReportText &t : reportResultTexts(r, line, d_->methods, d_->format, verdict))
            d_->page->text(t);
    }
    if (d_->heading.signatures) {
        QStringList signedLines;
        for (int i = 0; i < rows.size() && i < kReportLinesPerPage; ++i)
            if (const QString m = d_->heading.signatures(rows[i]); !m.isEmpty())
                signedLines << QStringLiteral("č. %1 – %2").arg(rows[i].id).arg(m);
        const bool last = d_->done == d_->pages;
        if (last && d_->results == 1 && signedLines.size() == 1)
            // The one result's signature in place of the lines to sign.
            d_->page->note(0, kFrameBottom + 1.5, d_->heading.signatures(rows[0]));
        else {
            if (last)
                d_->page->note(0, kFrameBottom + 1.5,
                               QStringLiteral("Zkontroloval / Schválil:   jméno ______________________   "
                                              "datum ______________   podpis ______________________"));
            if (!signedLines.isEmpty())
                d_->page->footBlock(kFrameBottom + 4.3, QStringLiteral("Podpisy: ")
                                                            + signedLines.join(QStringLiteral(";  ")));
        }
    }
    if (d_->anyJudgedLater)
        d_->page->note(0, kFrameBottom + 7.2,
                       QStringLiteral("* Výsledek uložen starší verzí programu bez verdiktu: "
                                      "posouzen dodatečně pravidlem výsledkového okna."));
    return true;
}

void ReportPages::markUnfinished()
{
    if (!d_->page || d_->done == 0)
        return;
    // Across the last page printed: the pages of a cancelled job are no report.
    QFont f = d_->painter.font();
    f.setPointSizeF(28);
    f.setBold(true);
    d_->painter.setFont(f);
    d_->painter.setPen(Qt::black);
    const double mm = d_->page->dots(1);
    d_->painter.drawText(QRectF(0, 60 * mm, kFrameRight * mm, 60 * mm), Qt::AlignCenter,
                         QStringLiteral("TISK ZRUŠEN – SESTAVA NENÍ ÚPLNÁ"));
}

bool ReportPages::finish(QString *error)
{
    if (!d_->page)
        return false;
    // An empty list still makes one page with the headers.
    if (d_->done == 0)
        d_->startPage();
    if (!d_->painter.end()) {
        if (error)
            *error = QStringLiteral("tiskovou úlohu nelze dokončit");
        return false;
    }
    return true;
}

bool renderReport(QPrinter &printer, const QVector<ResultRecord> &results,
                  const MethodTable &methods, const ResultCellFormat &format, QString *error,
                  const ReportVerdicts &verdicts, const ReportHeading &heading)
{
    ReportPages pages(printer, methods, format, verdicts, heading, int(results.size()));
    if (!pages.begin(error))
        return false;
    for (int first = 0; first < results.size(); first += kReportLinesPerPage)
        if (!pages.addPage(results.mid(first, kReportLinesPerPage), error))
            return false;
    return pages.finish(error);
}

void setUpReportPdf(QPrinter &printer, const QString &path, const ReportHeading &heading)
{
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Landscape);
    printer.setPageMargins(QMarginsF(6, 6, 6, 6), QPageLayout::Millimeter);
    printer.setCreator(versionLine());
    printer.setDocName(reportTitle() + QStringLiteral(" – ") + heading.station);
}

bool writeReportPdf(const QString &path, const QVector<ResultRecord> &results,
                    const MethodTable &methods, const ResultCellFormat &format, QString *error,
                    const ReportVerdicts &verdicts, const ReportHeading &heading)
{
    {
        QPrinter printer(QPrinter::HighResolution);
        setUpReportPdf(printer, path, heading);
        if (!renderReport(printer, results, methods, format, error, verdicts, heading))
            return false;
    }
    setPdfDocumentInfo(path, reportTitle(), heading.station,
                       heading.printed.isValid() ? heading.printed : QDateTime::currentDateTime());
    return true;
}

QString mcaName(const QString &serial, const QString &address, bool connected)
{
    if (!serial.isEmpty())
        return QStringLiteral("v. č. ") + serial;
    return connected ? QStringLiteral("adresa ") + address : QStringLiteral("neznámý");
}

QString selectionText(const ResultFilter &filter)
{
    if (!filter.dateRange && filter.kitNames.isEmpty())
        return QStringLiteral("vše");
    QStringList parts;
    if (filter.dateRange)
        parts << filter.from.date().toString(QStringLiteral("dd.MM.yyyy")) + QStringLiteral(" – ") +
                     filter.to.date().toString(QStringLiteral("dd.MM.yyyy"));
    if (!filter.kitNames.isEmpty())
        parts << QStringLiteral("kity: ") + filter.kitNames.join(QStringLiteral(", "));
    return parts.join(QStringLiteral(", "));
}

bool makeReportsFolder(const QString &programFolder, QString *error)
{
    const QString folder = QDir(programFolder).filePath(QStringLiteral("REPORTS"));
    if (QFileInfo(folder).isDir() || QDir().mkpath(folder))
        return true;
    if (error)
        *error = QStringLiteral("složku %1 nelze vytvořit").arg(QDir::toNativeSeparators(folder));
    return false;
}

QString reportsFilePath(const QString &programFolder, const QString &stem)
{
    const QDir folder(QDir(programFolder).filePath(QStringLiteral("REPORTS")));
    QString path = folder.filePath(stem + QStringLiteral(".pdf"));
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = folder.filePath(stem + QStringLiteral("_%1.pdf").arg(n));
    return path;
}

QString reportPdfPath(const QString &programFolder, const QDateTime &when)
{
    return reportsFilePath(programFolder,
                           QStringLiteral("Report_") + when.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")));
}

bool choosePrinterInDialog(QPrinter &printer)
{
    QPrintDialog dialog(&printer, QApplication::activeWindow());
    dialog.setWindowTitle(QStringLiteral("Tisk výsledků"));
    dialog.setWindowFlag(Qt::WindowStaysOnTopHint);
    return dialog.exec() == QDialog::Accepted;
}

bool defaultPrinterInstalled()
{
    return !QPrinterInfo::defaultPrinter().isNull();
}

ReportOutcome printReport(const QVector<ResultRecord> &results, const MethodTable &methods,
                          const QString &programFolder, Dialogs &dialogs, bool printerInstalled,
                          const QDateTime &now, const ResultCellFormat &format,
                          const ReportVerdicts &verdicts, const ReportHeading &heading,
                          const PrinterChoice &choose)
{
    const ReportRows rows = [&results](int first, int count, QVector<ResultRecord> *out) {
        *out = results.mid(first, count);
        return true;
    };
    return printReport(int(results.size()), rows, methods, programFolder, dialogs,
                       printerInstalled, now, format, verdicts, heading, choose);
}

ReportOutcome printReport(int results, const ReportRows &rows, const MethodTable &methods,
                          const QString &programFolder, Dialogs &dialogs, bool printerInstalled,
                          const QDateTime &now, const ResultCellFormat &format,
                          const ReportVerdicts &verdicts, const ReportHeading &heading,
                          const PrinterChoice &choose)
{
    ReportOutcome out;
    if (results <= 0) {
        dialogs.messageBox(MessageIcon::Information, QStringLiteral("Nejsou žádná data k tisku !"));
        return out;
    }
    QString error;
    auto run = [&](QPrinter &printer) {
        ReportJob job(printer, results, rows, methods, format, verdicts, heading);
        if (job.start())
            runReportJob(job);
        out.ok = job.ok();
        out.cancelled = job.wasCancelled();
        error = job.error();
    };
    if (printerInstalled) {
        out.toPrinter = true;
        QPrinter printer(QPrinterInfo::defaultPrinter(), QPrinter::HighResolution);
        printer.setDocName(reportTitle() + QStringLiteral(" – ") + heading.station);
        printer.setCreator(versionLine());
        printer.setPageOrientation(QPageLayout::Landscape);
        if (choose && !choose(printer)) {
            out.cancelled = true;
            return out;
        }
        run(printer);
    } else {
        if (makeReportsFolder(programFolder, &error)) {
            out.pdfPath = reportPdfPath(programFolder, now);
            // Written under another name until whole: a file named as a report is a whole one.
            const QString part = out.pdfPath + QStringLiteral(".part");
            {
                QPrinter printer(QPrinter::HighResolution);
                setUpReportPdf(printer, part, heading);
                run(printer);
            }
            if (out.ok) {
                setPdfDocumentInfo(part, reportTitle(), heading.station,
                                   heading.printed.isValid() ? heading.printed : now);
                if (!QFile::rename(part, out.pdfPath)) {
                    out.ok = false;
                    error = QStringLiteral("soubor %1 nelze zapsat").arg(QDir::toNativeSeparators(out.pdfPath));
                }
            }
            if (!out.ok) {
                QFile::remove(part);  // never leave half a report behind
                out.pdfPath.clear();
            }
        }
        if (out.ok)
            dialogs.messageBox(MessageIcon::Information,
                               QStringLiteral("Tiskárna není nainstalována. Sestava je uložena do "
                                              "souboru :\r\n") +
                                   QDir::toNativeSeparators(out.pdfPath));
    }
    if (out.cancelled)
        dialogs.messageBox(MessageIcon::Information,
                           out.toPrinter ? QStringLiteral("Tisk sestavy byl zrušen.")
                                         : QStringLiteral("Tisk sestavy byl zrušen, soubor nebyl uložen."));
    else if (!out.ok)
        dialogs.messageBox(MessageIcon::Error, QStringLiteral("Chyba : ") + error);
    return out;
}

QString reportTitle()
{
    return QStringLiteral("Radiochemická čistota / účinnost značení");
}

namespace {

// A PDF text string: UTF-16BE with its byte-order mark, in hexadecimal.
QByteArray pdfText(const QString &text)
{
    QByteArray hex = "<FEFF";
    for (const QChar c : text)
        hex += QByteArray::number(c.unicode() | 0x10000, 16).mid(1).toUpper();
    return hex + '>';
}

QByteArray pdfDate(const QDateTime &when)
{
    const int offset = when.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return "(D:" + when.toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1() +
           (offset < 0 ? "-" : "+") +
           QByteArray::number(minutes / 60).rightJustified(2, '0') + '\'' +
           QByteArray::number(minutes % 60).rightJustified(2, '0') + "')";
}

}  // namespace

bool setPdfDocumentInfo(const QString &path, const QString &title, const QString &author,
                        const QDateTime &created)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    const qint64 size = file.size();
    // The last trailer names the catalogue, the number of objects and the last cross-reference.
    const qint64 tailFrom = std::max<qint64>(0, size - 4096);
    file.seek(tailFrom);
    const QByteArray tail = file.readAll();
    const qsizetype trailerAt = tail.lastIndexOf("trailer");
    const qsizetype startxrefAt = tail.lastIndexOf("startxref");
    if (trailerAt < 0 || startxrefAt < trailerAt)
        return false;
    const QByteArray trailer = tail.mid(trailerAt, startxrefAt - trailerAt);
    auto number = [&](const QByteArray &key) -> qint64 {
        const qsizetype at = trailer.indexOf(key);
        if (at < 0)
            return -1;
        qsizetype i = at + key.size();
        while (i < trailer.size() && (trailer[i] == ' ' || trailer[i] == '\n' || trailer[i] == '\r'))
            ++i;
        qsizetype j = i;
        while (j < trailer.size() && trailer[j] >= '0' && trailer[j] <= '9')
            ++j;
        return j > i ? trailer.mid(i, j - i).toLongLong() : -1;
    };
    const qint64 objects = number("/Size");
    const qint64 root = number("/Root");
    bool okXref = false;
    const qint64 lastXref = tail.mid(startxrefAt + 9).trimmed().split('\n').value(0).trimmed().toLongLong(&okXref);
    if (objects <= 0 || root <= 0 || !okXref)
        return false;
    QByteArray update = "\n";
    const qint64 infoAt = size + update.size();
    update += QByteArray::number(objects) + " 0 obj\n<<\n/Title " + pdfText(title) + "\n/Author " +
              pdfText(author) + "\n/Creator " + pdfText(versionLine()) + "\n/CreationDate " +
              pdfDate(created) + "\n/ModDate " + pdfDate(created) + "\n>>\nendobj\n";
    const qint64 xrefAt = size + update.size();
    update += "xref\n" + QByteArray::number(objects) + " 1\n" +
              QByteArray::number(infoAt).rightJustified(10, '0') + " 00000 n \n";
    update += "trailer\n<<\n/Size " + QByteArray::number(objects + 1) + "\n/Root " +
              QByteArray::number(root) + " 0 R\n/Info " + QByteArray::number(objects) +
              " 0 R\n/Prev " + QByteArray::number(lastXref) + "\n>>\nstartxref\n" +
              QByteArray::number(xrefAt) + "\n%%EOF\n";
    file.seek(size);
    return file.write(update) == update.size() && file.flush();
}

}  // namespace tessaly
