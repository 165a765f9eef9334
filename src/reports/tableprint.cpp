/*
 * Lays out a table report (shop, title, conditions, column titles, rows, a footer row, summary
 * lines and places to sign) and paints it onto a QPrinter, for a PDF file or the print preview.
 * fit picks a font size and column widths from the three width sets measure returns. Painter then
 * splits the rows into pages with rowHeight and paints each page. paint returns the page count, or
 * 0 when the printer cannot be begun. setUp fixes A4, the margins and an orientation from
 * wantsLandscape before painting.
 */
#include "reports/tableprint.h"

#include "data/dm1frm.h"
#include "widgets/messages.h"
#include "widgets/windowlook.h"

#include <QAction>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QToolBar>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace TablePrint {

namespace {

QString &previewTargetPath()
{
    // One path is shared by every call and stays empty until Seam::setPreviewTarget sets it. While
    // it is not empty, preview writes that PDF instead of opening its dialog.
    static QString path;
    return path;
}

// fit first tries every column unwrapped from kBodyPoints down to kUnwrappedPoints, then wrapped
// down to kSmallestPoints, in half-point steps.
constexpr double kBodyPoints = 9.0;
constexpr double kUnwrappedPoints = 7.5;
constexpr double kSmallestPoints = 6.0;
// Long cells break at any character, which suits text without spaces, and start at the top left.
constexpr int kWrapFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWrapAnywhere;

QFont pointFont(double points, bool bold = false)
{
    // The font takes the families of songFont; setPointSizeF then replaces the 13 px size, so the
    // type is sized in points for whatever device measures it.
    QFont f = WindowLook::songFont(13, bold);
    f.setPointSizeF(points);
    // Shaped, a run such as "P0005" took glyph variants of its digits that the
    // PDF cannot map back to characters: the page showed them, but a search or a
    // copy of the text lost them. Plain text needs no shaping.
    f.setStyleStrategy(QFont::PreferNoShaping);
    return f;
}

// Where the columns go on a page of a given width, and the font that lets them.
struct Columns {
    QFont font;
    // Holds one width per column, in the printer's device units; every set fit returns adds up to
    // the available width.
    std::vector<double> widths;
    // This space is kept at each side of a cell and is 0.4 of the font's average character width;
    // rows also get 0.6 of it above and below.
    double padding = 0;
};

double textWidth(const QFontMetricsF &fm, const QString &text)
{
    // A cell may hold several lines (a note typed with Enter): its widest line.
    if (!text.contains(QLatin1Char('\n')))
        return fm.horizontalAdvance(text);
    double w = 0;
    for (const QString &line : text.split(QLatin1Char('\n')))
        w = std::max(w, fm.horizontalAdvance(line));
    return w;
}

// Widths of the columns, from the widest to the narrowest.
struct Widths {
    std::vector<double> natural;  // the widest cell, the title on one line
    std::vector<double> compact;  // the widest cell, the title on two lines
    std::vector<double> least;    // long texts wrapped, the title on two lines: nothing cut off
};

Widths measure(const PrintTable &t, const QFontMetricsF &fm, const QFontMetricsF &bold, double padding)
{
    // Every row and the footer are measured once. A row or footer shorter than the column list
    // counts only the cells it has, and surplus cells are ignored.
    const size_t n = size_t(t.columns.size());
    Widths w;
    w.natural.assign(n, 0);
    w.compact.assign(n, 0);
    w.least.assign(n, 0);
    std::vector<double> widest(n, 0);
    for (int r = 0; r < t.rowCount; ++r) {
        const QStringList cells = t.row(r);
        for (size_t c = 0; c < n && int(c) < cells.size(); ++c)
            widest[c] = std::max(widest[c], textWidth(fm, cells.at(int(c))));
    }
    for (size_t c = 0; c < n && int(c) < t.footer.size(); ++c)
        widest[c] = std::max(widest[c], textWidth(bold, t.footer.at(int(c))));
    // A wrapped text column needs to be no wider than three CJK characters in the body font.
    const double threeChars = fm.horizontalAdvance(QStringLiteral("汉汉汉"));
    for (size_t c = 0; c < n; ++c) {
        const PrintColumn &col = t.columns.at(int(c));
        // Titles and the footer are set in bold.
        const double halfTitle = bold.horizontalAdvance(col.title.left((col.title.size() + 1) / 2));
        w.natural[c] = std::max(widest[c], bold.horizontalAdvance(col.title)) + 2 * padding;
        w.compact[c] = std::max(widest[c], halfTitle) + 2 * padding;
        // Number columns and columns that do not wrap keep their widest cell even in the least
        // set. Because of this cap and the half title, least never exceeds compact and compact
        // never exceeds natural.
        const double body = (col.number || !col.wraps) ? widest[c] : std::min(widest[c], threeChars);
        w.least[c] = std::max(body, halfTitle) + 2 * padding;
    }
    return w;
}

double sum(const std::vector<double> &v)
{
    double s = 0;
    for (double x : v)
        s += x;
    return s;
}

// Widths between two sets, as far towards the wider as the room allows.
std::vector<double> between(const std::vector<double> &narrow, const std::vector<double> &wide, double available)
{
    const double needs = sum(narrow), wants = sum(wide);
    std::vector<double> out(narrow.size());
    // Every column gets the same share of its gap. Example: narrow {40, 60}, wide {60, 100} and
    // 130 available give a share of (130-100)/(160-100) = 0.5 and widths {50, 80}. With 200
    // available the share stops at 1, giving {60, 100}, and the 40 left adds 20 to each.
    const double share = wants > needs ? std::min(1.0, (available - needs) / (wants - needs)) : 1.0;
    for (size_t c = 0; c < narrow.size(); ++c)
        out[c] = narrow[c] + (wide[c] - narrow[c]) * share;
    // Room to spare after that goes to every column alike.
    const double extra = (available - sum(out)) / std::max<size_t>(out.size(), 1);
    if (extra > 0)
        for (double &w : out)
            w += extra;
    return out;
}

Columns fit(const PrintTable &t, QPaintDevice *device, double available)
{
    // Returns the first size, largest first, at which a set fits, with widths spread to fill the
    // available width.
    Columns out;
    Widths w;
    // Sets the font and padding for one size and remeasures, so after a loop ends without a fit,
    // out and w hold the last size tried.
    auto measureAt = [&](double points) {
        out.font = pointFont(points);
        const QFontMetricsF fm(out.font, device);
        out.padding = fm.averageCharWidth() * 0.4;
        QFont bold = out.font;
        bold.setBold(true);
        w = measure(t, fm, QFontMetricsF(bold, device), out.padding);
    };
    // Every cell on one line (a title on two at most), in type a little smaller
    // if need be; else the long texts wrapped, in the largest type that lets them.
    for (double points = kBodyPoints; points >= kUnwrappedPoints - 1e-9; points -= 0.5) {
        // Tries 9, 8.5, 8 and 7.5 points; the small epsilon keeps the last size inside the loop
        // despite any rounding in the steps.
        measureAt(points);
        if (sum(w.compact) <= available) {
            out.widths = between(w.compact, w.natural, available);
            return out;
        }
    }
    // The second pass restarts at 9 points with the wrapped widths and goes down to 6 points,
    // seven sizes in all.
    for (double points = kBodyPoints; points >= kSmallestPoints - 1e-9; points -= 0.5) {
        measureAt(points);
        if (sum(w.least) <= available) {
            out.widths = between(w.least, w.compact, available);
            return out;
        }
    }
    // Even the smallest type does not fit: every column wraps, numbers too, so
    // that nothing is cut off.
    const double needs = sum(w.least);
    // Here out holds the 6-point font from the last measureAt, and the least widths are scaled to
    // the available width. For example, least widths summing to 625 on 500 available each get 0.8
    // of their width.
    out.widths.resize(w.least.size());
    for (size_t c = 0; c < w.least.size(); ++c)
        out.widths[c] = available * w.least[c] / needs;
    return out;
}

double cellHeight(const QFontMetricsF &fm, const QString &text, double width)
{
    // An empty cell, or a single line that fits, takes one line; other text takes its wrapped
    // height, at least one line.
    if (text.isEmpty())
        return fm.lineSpacing();
    if (!text.contains(QLatin1Char('\n')) && fm.horizontalAdvance(text) <= width)
        return fm.lineSpacing();
    return std::max(fm.lineSpacing(), fm.boundingRect(QRectF(0, 0, width, 1e9), kWrapFlags, text).height());
}

double rowHeight(const QFontMetricsF &fm, const Columns &cols, const QStringList &cells)
{
    // The tallest cell decides the row's height. Each cell is measured in its column's width less
    // the padding at both sides, and 0.6 of the padding is added above and below, matching the top
    // inset paintRow uses.
    double h = fm.lineSpacing();
    for (size_t c = 0; c < cols.widths.size() && int(c) < cells.size(); ++c)
        h = std::max(h, cellHeight(fm, cells.at(int(c)), cols.widths[c] - 2 * cols.padding));
    return h + 2 * cols.padding * 0.6;
}

class Painter {
public:
    Painter(QPrinter *printer, const PrintTable &t) : m_printer(printer), m_t(t)
    {
        // This is the printable area in device units, and fit spreads the columns over its whole
        // width.
        m_width = printer->width();
        m_height = printer->height();
        m_cols = fit(t, printer, m_width);
        // QFontMetricsF has no default constructor, so these optional members are filled here once
        // the font is known.
        m_fm.emplace(m_cols.font, printer);
        QFont bold = m_cols.font;
        bold.setBold(true);
        m_boldFm.emplace(bold, printer);
        m_titleFont = pointFont(16, true);
        m_shopFont = pointFont(12, true);
        m_smallFont = pointFont(9);
        const QFontMetricsF title(m_titleFont, printer), shop(m_shopFont, printer), small(m_smallFont, printer);
        m_titleHeight = title.lineSpacing();
        m_shopHeight = shop.lineSpacing();
        m_smallLine = small.lineSpacing();
        m_gap = m_smallLine * 0.5;

        QStringList titles;
        for (const PrintColumn &c : t.columns)
            titles << c.title;
        m_headerRow = rowHeight(*m_boldFm, m_cols, titles);
        // This is 0 when there is no footer; paint then skips the footer row, and the column
        // titles on a page that only closes.
        m_footerRow = t.footer.isEmpty() ? 0 : rowHeight(*m_boldFm, m_cols, t.footer);
        // The bottom 1.6 small lines are kept free; paintPageNumber draws in the last of them.
        m_pageFooter = m_smallLine * 1.6;
    }

    int paint()
    {
        std::vector<double> heights(size_t(m_t.rowCount));
        // Each row's height is computed once and used both to split pages and to paint.
        for (int r = 0; r < m_t.rowCount; ++r)
            heights[size_t(r)] = rowHeight(*m_fm, m_cols, m_t.row(r));

        // Pages: the rows each holds; the footer row, the totals and the places
        // to sign follow the last row, on a page of their own when they must.
        struct Page {
            int first, end;
            bool closing;
        };
        std::vector<Page> pages;
        const double closingHeight = m_footerRow + closingBlockHeight();
        int r = 0;
        bool first = true;
        while (true) {
            // Each pass builds one page: the heading (full on the first page, one line after
            // that), the column titles, then rows while they fit above the reserved page footer.
            double y = headingHeight(first) + m_headerRow;
            const double bottom = m_height - m_pageFooter;
            const int start = r;
            // A page takes at least one row, however tall.
            while (r < m_t.rowCount && (r == start || y + heights[size_t(r)] <= bottom)) {
                y += heights[size_t(r)];
                ++r;
            }
            const bool last = r == m_t.rowCount;
            // The closing block (footer row, summary and signatures) goes on the page with the
            // last row only when it fits there too. Otherwise one more page with no rows carries
            // it.
            const bool closes = last && y + closingHeight <= bottom;
            pages.push_back({start, r, closes});
            first = false;
            if (closes)
                break;
            if (last) {
                pages.push_back({r, r, true});
                break;
            }
        }

        QPainter p;
        if (!p.begin(m_printer))  // a PDF file that cannot be written
            return 0;
        for (size_t i = 0; i < pages.size(); ++i) {
            if (i > 0)
                m_printer->newPage();
            double y = paintHeading(p, i == 0);
            // Column titles head every page that has rows, and the first page even with none; a
            // page that only closes gets them only when there is a footer row for them to head.
            const bool rows = pages[i].end > pages[i].first || i == 0;
            if (rows || m_footerRow > 0)
                y = paintRow(p, y, titleCells(), m_headerRow, QColor(215, 215, 215), true);
            for (int row = pages[i].first; row < pages[i].end; ++row)
                y = paintRow(p, y, m_t.row(row), heights[size_t(row)], QColor(), false);
            if (pages[i].closing) {
                if (m_footerRow > 0)
                    y = paintRow(p, y, m_t.footer, m_footerRow, QColor(235, 235, 235), true);
                paintClosing(p, y);
            }
            paintPageNumber(p, int(i) + 1, int(pages.size()));
        }
        // At least one page is always planned, so 0 comes back only when the printer could not be
        // begun.
        return int(pages.size());
    }

private:
    QStringList titleCells() const
    {
        QStringList titles;
        for (const PrintColumn &c : m_t.columns)
            titles << c.title;
        return titles;
    }

    double conditionsHeight() const
    {
        // Each condition line is wrapped to the page width in the small font; headingHeight needs
        // this height before anything is painted.
        const QFontMetricsF fm(m_smallFont, m_printer);
        double h = 0;
        for (const QString &line : m_t.conditions)
            h += fm.boundingRect(QRectF(0, 0, m_width, 1e9), kWrapFlags, line).height();
        return h;
    }

    double headingHeight(bool first) const
    {
        // This must match what paintHeading advances, or the page split and the painted pages
        // disagree.
        if (!first)
            return m_smallLine + m_gap;
        return m_shopHeight + m_titleHeight + conditionsHeight() + m_smallLine + m_gap;
    }

    double paintHeading(QPainter &p, bool first)
    {
        double y = 0;
        // Later pages repeat only the shop and title on one small left-aligned line, or the title
        // alone when there is no shop name.
        if (!first) {
            p.setFont(m_smallFont);
            p.drawText(QRectF(0, 0, m_width, m_smallLine), Qt::AlignLeft | Qt::AlignVCenter,
                       m_t.shop.isEmpty() ? m_t.title : m_t.shop + QStringLiteral("  ") + m_t.title);
            return m_smallLine + m_gap;
        }
        p.setPen(Qt::black);
        p.setFont(m_shopFont);
        p.drawText(QRectF(0, y, m_width, m_shopHeight), Qt::AlignHCenter | Qt::AlignVCenter, m_t.shop);
        y += m_shopHeight;
        p.setFont(m_titleFont);
        p.drawText(QRectF(0, y, m_width, m_titleHeight), Qt::AlignHCenter | Qt::AlignVCenter, m_t.title);
        y += m_titleHeight;
        p.setFont(m_smallFont);
        for (const QString &line : m_t.conditions) {
            const QRectF box = p.boundingRect(QRectF(0, y, m_width, 1e9), kWrapFlags, line);
            p.drawText(QRectF(0, y, m_width, box.height()), kWrapFlags, line);
            y += box.height();
        }
        // The print date sits right-aligned on its own line below the conditions.
        p.drawText(QRectF(0, y, m_width, m_smallLine), Qt::AlignRight | Qt::AlignVCenter,
                   QStringLiteral("打印日期：") + m_t.printed.toString(QStringLiteral("yyyy-MM-dd")));
        return y + m_smallLine + m_gap;
    }

    double paintRow(QPainter &p, double y, const QStringList &cells, double height, const QColor &fill, bool bold)
    {
        // Every column gets a framed cell, filled first when fill is valid, and the y below the
        // row comes back. Columns beyond the cell list print empty.
        QFont f = m_cols.font;
        f.setBold(bold);
        p.setFont(f);
        double x = 0;
        const double total = sum(m_cols.widths);
        if (fill.isValid())
            p.fillRect(QRectF(0, y, total, height), fill);
        QPen pen(Qt::black);
        // resolution() is in dots per inch and a point is 1/72 inch, so dpi/144 is half a point;
        // at 1200 dpi that is about 8.3 dots.
        pen.setWidthF(m_printer->resolution() / 144.0);  // half a point
        p.setPen(pen);
        for (size_t c = 0; c < m_cols.widths.size(); ++c) {
            const double w = m_cols.widths[c];
            const QRectF cell(x, y, w, height);
            p.drawRect(cell);
            const QString text = int(c) < cells.size() ? cells.at(int(c)) : QString();
            if (!text.isEmpty()) {
                const QRectF inner = cell.adjusted(m_cols.padding, m_cols.padding * 0.6, -m_cols.padding, 0);
                const bool right = int(c) < m_t.columns.size() && m_t.columns.at(int(c)).number;
                const QFontMetricsF &fm = bold ? *m_boldFm : *m_fm;
                // A one-line text that fits follows its column's alignment, right for number
                // columns. Anything else wraps from the left, numbers included.
                const bool fits = !text.contains(QLatin1Char('\n')) && fm.horizontalAdvance(text) <= inner.width();
                if (fits)
                    p.drawText(inner, (right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop, text);
                else
                    p.drawText(inner, kWrapFlags, text);
            }
            x += w;
        }
        return y + height;
    }

    double closingBlockHeight() const
    {
        // This must match paintClosing: a gap plus one line per summary line, and three small
        // lines per pair of signatures. For example, three signatures make (3+1)/2 = 2 pairs, six
        // lines.
        double h = 0;
        if (!m_t.summary.isEmpty())
            h += m_gap + m_smallLine * m_t.summary.size();
        if (!m_t.signatures.isEmpty())
            h += m_smallLine * 3 * ((m_t.signatures.size() + 1) / 2);
        return h;
    }

    void paintClosing(QPainter &p, double y)
    {
        p.setFont(m_smallFont);
        p.setPen(Qt::black);
        if (!m_t.summary.isEmpty()) {
            y += m_gap;
            for (const QString &line : m_t.summary) {
                p.drawText(QRectF(0, y, m_width, m_smallLine), Qt::AlignLeft | Qt::AlignVCenter, line);
                y += m_smallLine;
            }
        }
        // Two places to sign a line: a label, a rule to sign on, and the date.
        const double half = m_width / 2;
        // Signatures go two to a line, even ones in the left half and odd ones in the right. Each
        // such line starts two small lines lower, and one more line follows the right one or a
        // lone last one.
        for (int i = 0; i < m_t.signatures.size(); ++i) {
            const double x = (i % 2) * half;
            if (i % 2 == 0)
                y += m_smallLine * 2;
            const QString label = m_t.signatures.at(i) + QStringLiteral("：");
            const double labelWidth = QFontMetricsF(m_smallFont, m_printer).horizontalAdvance(label);
            p.drawText(QRectF(x, y, half, m_smallLine), Qt::AlignLeft | Qt::AlignBottom, label);
            const double ruleEnd = x + half * 0.9;
            // The rule runs from the end of the label to 90% of the half, along the bottom of the
            // label's line.
            p.drawLine(QPointF(x + labelWidth, y + m_smallLine), QPointF(ruleEnd, y + m_smallLine));
            if (i % 2 == 1 || i == m_t.signatures.size() - 1)
                y += m_smallLine;
        }
    }

    void paintPageNumber(QPainter &p, int page, int pages)
    {
        p.setFont(m_smallFont);
        p.setPen(Qt::black);
        // The page number sits in the last small line of the space reserved at the bottom.
        p.drawText(QRectF(0, m_height - m_smallLine, m_width, m_smallLine), Qt::AlignHCenter | Qt::AlignVCenter,
                   QStringLiteral("第 %1 页 / 共 %2 页").arg(page).arg(pages));
    }

    QPrinter *m_printer;
    const PrintTable &m_t;
    double m_width = 0, m_height = 0;
    Columns m_cols;
    std::optional<QFontMetricsF> m_fm, m_boldFm;
    QFont m_titleFont, m_shopFont, m_smallFont;
    double m_titleHeight = 0, m_shopHeight = 0, m_smallLine = 0, m_gap = 0;
    double m_headerRow = 0, m_footerRow = 0, m_pageFooter = 0;
};

void setUp(QPrinter &printer, const PrintTable &table)
{
    // These are the same page and margins wantsLandscape measures on, so a table it sends to
    // landscape is fitted to that wider page.
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(wantsLandscape(table) ? QPageLayout::Landscape : QPageLayout::Portrait);
    printer.setPageMargins(QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter);
    printer.setDocName(table.title);
    printer.setCreator(QStringLiteral("QuorvelPelorin"));
}

}

QString shopName()
{
    // Reads the 店铺 field of 系统设置 through the shared DM1->ADOall query, closing the query again
    // before returning.
    AdoQuery &q = DM1->ADOall;
    q.open(QStringLiteral("select 店铺 from 系统设置"));
    const QString shop = q.fieldText(QStringLiteral("店铺"));
    q.close();
    return shop;
}

bool wantsLandscape(const PrintTable &table)
{
    // Measures at body size on an A4 portrait PDF printer with setUp's margins. It chooses
    // landscape when the compact widths (every cell on one line, titles on two) exceed the
    // portrait width; smaller type and wrapping are not weighed here.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setPageMargins(QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter);
    const QFontMetricsF fm(pointFont(kBodyPoints), &printer);
    const QFontMetricsF bold(pointFont(kBodyPoints, true), &printer);
    return sum(measure(table, fm, bold, fm.averageCharWidth() * 0.4).compact) > printer.width();
}

int paint(QPrinter *printer, const PrintTable &table)
{
    // Each call builds a fresh Painter, so every pass is measured for the printer it gets; the
    // preview dialog's paintRequested comes through here as well.
    Painter painter(printer, table);
    return painter.paint();
}

bool printToPdf(const PrintTable &table, const QString &path, QString *error)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    setUp(printer, table);
    // Painting can fail only at its start, on a file that cannot be opened; error may be null.
    if (paint(&printer, table) == 0) {
        if (error)
            *error = QStringLiteral("无法写入PDF文件“%1”，请检查文件夹是否存在、是否可写。").arg(path);
        return false;
    }
    return true;
}

void preview(const PrintTable &table, QWidget *parent)
{
    if (!previewTargetPath().isEmpty()) {
        printToPdf(table, previewTargetPath());
        return;
    }
    QPrinter printer(QPrinter::HighResolution);
    setUp(printer, table);
    QPrintPreviewDialog dialog(&printer, parent);
    dialog.setWindowTitle(QStringLiteral("打印预览 - ") + table.title);
    dialog.resize(1000, 760);
    // The lambda holds table by reference, which stays valid because dialog.exec() returns before
    // preview does.
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                     [&table](QPrinter *p) { paint(p, table); });
    // The save action goes on the first toolbar found in the dialog, and only when there is one.
    if (QToolBar *bar = dialog.findChild<QToolBar *>()) {
        bar->addSeparator();
        QAction *pdf = bar->addAction(QStringLiteral("保存为PDF"));
        pdf->setObjectName(QStringLiteral("savePdfAction"));
        QObject::connect(pdf, &QAction::triggered, &dialog, [&table, &printer] {
            const QString proposed = table.title + QLatin1Char('-')
                                     + table.printed.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".pdf");
            QString path = Messages::saveFile(QStringLiteral("保存为PDF"), QStringLiteral("PDF文件|*.PDF"), proposed);
            if (path.isEmpty())
                return;
            // A name without a .pdf ending, in any letter case, gets one added.
            if (!path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
                path += QStringLiteral(".pdf");
            // As the preview shows it: the orientation chosen there.
            QPrinter pdfPrinter(QPrinter::HighResolution);
            pdfPrinter.setOutputFormat(QPrinter::PdfFormat);
            pdfPrinter.setOutputFileName(path);
            pdfPrinter.setPageLayout(printer.pageLayout());
            if (paint(&pdfPrinter, table) == 0)
                Messages::error(QStringLiteral("无法写入PDF文件“%1”，请检查文件夹是否存在、是否可写。").arg(path));
            else
                Messages::information(QStringLiteral("已保存为PDF文件：%1").arg(path));
        });
    }
    dialog.exec();
}

namespace Seam {
// Setting an empty path brings the preview dialog back.
void setPreviewTarget(const QString &pdfPath) { previewTargetPath() = pdfPath; }
QString previewTarget() { return previewTargetPath(); }
}

}
