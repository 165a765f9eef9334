#include "gui/reports/tableprint.h"

#include "gui/widgets/errorreport.h"
#include "gui/widgets/messages.h"
#include "gui/widgets/windowlook.h"

#include <QAction>
#include <QFontMetricsF>
#include <QHash>
#include <QPageLayout>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QToolBar>

#include <algorithm>
#include <cmath>
#include <optional>

#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <vector>

namespace TablePrint {

namespace {

QString &previewTargetPath()
{
    static QString path;
    return path;
}

constexpr double kBodyPoints = 9.0;
constexpr double kUnwrappedPoints = 7.5;
constexpr double kSmallestPoints = 6.0;
constexpr int kWrapFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWrapAnywhere;

QFont pointFont(double points, bool bold = false)
{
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
    std::vector<double> widths;
    double padding = 0;
};

// The rows of a table, each read once: a list long enough to fill a thousand
// pages is read again when wanted rather than held.
class RowSource {
public:
    explicit RowSource(const PrintTable &t) : m_t(t)
    {
        if (t.rowCount <= kHeldRows) {
            m_rows.reserve(size_t(t.rowCount));
            for (int r = 0; r < t.rowCount; ++r)
                m_rows.push_back(t.row(r));
        }
    }
    QStringList row(int r) const { return m_rows.empty() && m_t.rowCount > 0 ? m_t.row(r) : m_rows[size_t(r)]; }

private:
    static constexpr int kHeldRows = 100000;
    const PrintTable &m_t;
    std::vector<QStringList> m_rows;
};

// The width of texts in one font; a list repeats its texts (carriers, dates,
// clerks), and measuring is what takes the time.
class TextWidths {
public:
    TextWidths(const QFont &font, QPaintDevice *device) : m_fm(font, device) {}
    const QFontMetricsF &metrics() const { return m_fm; }
    double operator()(const QString &text)
    {
        auto it = m_known.constFind(text);
        if (it != m_known.constEnd())
            return *it;
        double w = 0;
        // A cell may hold several lines (a note typed with Enter): its widest line.
        if (!text.contains(QLatin1Char('\n')))
            w = m_fm.horizontalAdvance(text);
        else
            for (const QString &line : text.split(QLatin1Char('\n')))
                w = std::max(w, m_fm.horizontalAdvance(line));
        if (m_known.size() < 200000)
            m_known.insert(text, w);
        return w;
    }

private:
    QFontMetricsF m_fm;
    QHash<QString, double> m_known;
};

// Widths of the columns, from the widest to the narrowest.
struct Widths {
    std::vector<double> natural;  // the widest cell, the title on one line
    std::vector<double> compact;  // the widest cell, the title on two lines
    std::vector<double> least;    // long texts wrapped, the title on two lines: nothing cut off
    Widths scaled(double factor) const
    {
        Widths w = *this;
        for (auto *v : {&w.natural, &w.compact, &w.least})
            for (double &x : *v)
                x *= factor;
        return w;
    }
};

// The widths in the body type, padding included.
Widths measure(const PrintTable &t, const RowSource &rows, QPaintDevice *device, double padding)
{
    TextWidths width(pointFont(kBodyPoints), device);
    TextWidths bold(pointFont(kBodyPoints, true), device);
    const size_t n = size_t(t.columns.size());
    Widths w;
    w.natural.assign(n, 0);
    w.compact.assign(n, 0);
    w.least.assign(n, 0);
    std::vector<double> widest(n, 0);
    for (int r = 0; r < t.rowCount; ++r) {
        const QStringList cells = rows.row(r);
        for (size_t c = 0; c < n && int(c) < cells.size(); ++c)
            widest[c] = std::max(widest[c], width(cells.at(int(c))));
    }
    for (size_t c = 0; c < n && int(c) < t.footer.size(); ++c)
        widest[c] = std::max(widest[c], bold(t.footer.at(int(c))));
    const double threeChars = width(QStringLiteral("汉汉汉"));
    for (size_t c = 0; c < n; ++c) {
        const PrintColumn &col = t.columns.at(int(c));
        // Titles and the footer are set in bold.
        const double halfTitle = bold(col.title.left((col.title.size() + 1) / 2));
        w.natural[c] = std::max(widest[c], bold(col.title)) + 2 * padding;
        w.compact[c] = std::max(widest[c], halfTitle) + 2 * padding;
        const double body = (col.number || !col.wraps) ? widest[c] : std::min(widest[c], threeChars);
        w.least[c] = std::max(body, halfTitle) + 2 * padding;
    }
    return w;
}

double bodyPadding(QPaintDevice *device, double points = kBodyPoints)
{
    return QFontMetricsF(pointFont(points), device).averageCharWidth() * 0.4;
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
    const double share = wants > needs ? std::min(1.0, (available - needs) / (wants - needs)) : 1.0;
    for (size_t c = 0; c < narrow.size(); ++c)
        out[c] = narrow[c] + (wide[c] - narrow[c]) * share;
    // Room to spare after that goes to every column alike.
    const double extra = (available - sum(out)) / double(std::max<size_t>(out.size(), 1));
    if (extra > 0)
        for (double &w : out)
            w += extra;
    return out;
}

Columns fit(const PrintTable &t, const RowSource &rows, QPaintDevice *device, double available)
{
    // Measured once in the body type; a smaller type takes its widths in proportion.
    const Widths body = measure(t, rows, device, bodyPadding(device));
    Columns out;
    Widths w;
    auto at = [&](double points) {
        out.font = pointFont(points);
        out.padding = bodyPadding(device, points);
        w = body.scaled(points / kBodyPoints);
    };
    // Every cell on one line (a title on two at most), in type a little smaller
    // if need be; else the long texts wrapped, in the largest type that lets them.
    for (double points = kBodyPoints; points >= kUnwrappedPoints - 1e-9; points -= 0.5) {
        at(points);
        if (sum(w.compact) <= available) {
            out.widths = between(w.compact, w.natural, available);
            return out;
        }
    }
    for (double points = kBodyPoints; points >= kSmallestPoints - 1e-9; points -= 0.5) {
        at(points);
        if (sum(w.least) <= available) {
            out.widths = between(w.least, w.compact, available);
            return out;
        }
    }
    // Even the smallest type does not fit: every column wraps, numbers too, so
    // that nothing is cut off.
    const double needs = sum(w.least);
    out.widths.resize(w.least.size());
    for (size_t c = 0; c < w.least.size(); ++c)
        out.widths[c] = available * w.least[c] / needs;
    return out;
}

double cellHeight(TextWidths &width, const QString &text, double room)
{
    const QFontMetricsF &fm = width.metrics();
    if (text.isEmpty())
        return fm.lineSpacing();
    if (!text.contains(QLatin1Char('\n')) && width(text) <= room)
        return fm.lineSpacing();
    return std::max(fm.lineSpacing(), fm.boundingRect(QRectF(0, 0, room, 1e9), kWrapFlags, text).height());
}

double rowHeight(TextWidths &width, const Columns &cols, const QStringList &cells)
{
    double h = width.metrics().lineSpacing();
    for (size_t c = 0; c < cols.widths.size() && int(c) < cells.size(); ++c)
        h = std::max(h, cellHeight(width, cells.at(int(c)), cols.widths[c] - 2 * cols.padding));
    return h + 2 * cols.padding * 0.6;
}

class Painter {
public:
    Painter(QPrinter *printer, const PrintTable &t) : m_printer(printer), m_t(t), m_rows(t)
    {
        m_width = printer->width();
        m_height = printer->height();
        m_cols = fit(t, m_rows, printer, m_width);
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
        m_footerRow = t.footer.isEmpty() ? 0 : rowHeight(*m_boldFm, m_cols, t.footer);
        m_ascent = m_fm->metrics().ascent();
        m_rule = QPen(Qt::black);
        m_rule.setWidthF(printer->resolution() / 144.0);  // half a point
        m_pageFooter = m_smallLine * 1.6;
    }

    int paint()
    {
        std::vector<double> heights(size_t(m_t.rowCount));
        for (int r = 0; r < m_t.rowCount; ++r)
            heights[size_t(r)] = rowHeight(*m_fm, m_cols, m_rows.row(r));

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
            double y = headingHeight(first) + m_headerRow;
            const double bottom = m_height - m_pageFooter;
            const int start = r;
            // A page takes at least one row, however tall.
            while (r < m_t.rowCount && (r == start || y + heights[size_t(r)] <= bottom)) {
                y += heights[size_t(r)];
                ++r;
            }
            const bool last = r == m_t.rowCount;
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
            const double top = y;
            y = paintRow(p, y, titleCells(), m_headerRow, QColor(215, 215, 215), true);
            for (int row = pages[i].first; row < pages[i].end; ++row)
                y = paintRow(p, y, m_rows.row(row), heights[size_t(row)], QColor(), false);
            if (pages[i].closing && m_footerRow > 0)
                y = paintRow(p, y, m_t.footer, m_footerRow, QColor(235, 235, 235), true);
            closeTable(p, top, y);
            if (pages[i].closing)
                paintClosing(p, y);
            paintPageNumber(p, int(i) + 1, int(pages.size()));
        }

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
        const QFontMetricsF fm(m_smallFont, m_printer);
        double h = 0;
        for (const QString &line : m_t.conditions)
            h += fm.boundingRect(QRectF(0, 0, m_width, 1e9), kWrapFlags, line).height();
        return h;
    }

    double headingHeight(bool first) const
    {
        if (!first)
            return m_smallLine + m_gap;
        return m_shopHeight + m_titleHeight + conditionsHeight() + m_smallLine + m_gap;
    }

    double paintHeading(QPainter &p, bool first)
    {
        double y = 0;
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
        p.drawText(QRectF(0, y, m_width, m_smallLine), Qt::AlignRight | Qt::AlignVCenter,
                   QStringLiteral("打印日期：") + m_t.printed.toString(QStringLiteral("yyyy-MM-dd")));
        return y + m_smallLine + m_gap;
    }

    // A row of the table: its fill, the rule above it and its texts. The rules
    // between the columns are drawn once for the page (closeTable), not per cell:
    // a PDF of thousands of rows is then a fraction of the work.
    double paintRow(QPainter &p, double y, const QStringList &cells, double height, const QColor &fill, bool bold)
    {
        QFont f = m_cols.font;
        f.setBold(bold);
        p.setFont(f);
        const double total = sum(m_cols.widths);
        if (fill.isValid())
            p.fillRect(QRectF(0, y, total, height), fill);
        p.setPen(m_rule);
        p.drawLine(QPointF(0, y), QPointF(total, y));
        double x = 0;
        for (size_t c = 0; c < m_cols.widths.size(); ++c) {
            const double w = m_cols.widths[c];
            const QString &text = int(c) < cells.size() ? cells.at(int(c)) : QString();
            if (!text.isEmpty()) {
                const QRectF inner(x + m_cols.padding, y + m_cols.padding * 0.6, w - 2 * m_cols.padding,
                                   height - m_cols.padding * 0.6);
                const bool right = int(c) < m_t.columns.size() && m_t.columns.at(int(c)).number;
                TextWidths &width = bold ? *m_boldFm : *m_fm;
                const double advance = text.contains(QLatin1Char('\n')) ? inner.width() + 1 : width(text);
                if (advance <= inner.width())  // one line, placed by hand: much quicker than laid out
                    p.drawText(QPointF(right ? inner.right() - advance : inner.left(), inner.top() + m_ascent), text);
                else
                    p.drawText(inner, kWrapFlags, text);
            }
            x += w;
        }
        return y + height;
    }

    // The rules between the columns and under the last row, from top to bottom.
    void closeTable(QPainter &p, double top, double bottom)
    {
        const double total = sum(m_cols.widths);
        QVector<QLineF> rules;
        double x = 0;
        rules << QLineF(0, top, 0, bottom);
        for (double w : m_cols.widths) {
            x += w;
            rules << QLineF(x, top, x, bottom);
        }
        rules << QLineF(0, bottom, total, bottom);
        p.setPen(m_rule);
        p.drawLines(rules);
    }

    double closingBlockHeight() const
    {
        double h = 0;
        if (!m_t.summary.isEmpty())
            h += m_gap + m_smallLine * double(m_t.summary.size());
        if (!m_t.signatures.isEmpty()) {
            const qsizetype rows = (m_t.signatures.size() + 1) / 2;  // two signatures a row
            h += m_smallLine * 3 * double(rows);
        }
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
        for (int i = 0; i < m_t.signatures.size(); ++i) {
            const double x = (i % 2) * half;
            if (i % 2 == 0)
                y += m_smallLine * 2;
            const QString label = m_t.signatures.at(i) + QStringLiteral("：");
            const double labelWidth = QFontMetricsF(m_smallFont, m_printer).horizontalAdvance(label);
            p.drawText(QRectF(x, y, half, m_smallLine), Qt::AlignLeft | Qt::AlignBottom, label);
            const double ruleEnd = x + half * 0.9;
            p.drawLine(QPointF(x + labelWidth, y + m_smallLine), QPointF(ruleEnd, y + m_smallLine));
            if (i % 2 == 1 || i == m_t.signatures.size() - 1)
                y += m_smallLine;
        }
    }

    void paintPageNumber(QPainter &p, int page, int pages)
    {
        p.setFont(m_smallFont);
        p.setPen(Qt::black);
        p.drawText(QRectF(0, m_height - m_smallLine, m_width, m_smallLine), Qt::AlignHCenter | Qt::AlignVCenter,
                   QStringLiteral("第 %1 页 / 共 %2 页").arg(page).arg(pages));
    }

    QPrinter *m_printer;
    const PrintTable &m_t;
    double m_width = 0, m_height = 0;
    Columns m_cols;
    RowSource m_rows;
    std::optional<TextWidths> m_fm, m_boldFm;
    double m_ascent = 0;
    QPen m_rule;
    QFont m_titleFont, m_shopFont, m_smallFont;
    double m_titleHeight = 0, m_shopHeight = 0, m_smallLine = 0, m_gap = 0;
    double m_headerRow = 0, m_footerRow = 0, m_pageFooter = 0;
};

void setUp(QPrinter &printer, const PrintTable &table)
{
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(wantsLandscape(table) ? QPageLayout::Landscape : QPageLayout::Portrait);
    printer.setPageMargins(QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter);
    printer.setDocName(table.title);
    printer.setCreator(QStringLiteral("QuorvelPelorin"));
}

}

bool wantsLandscape(const PrintTable &table)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setPageMargins(QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter);
    return sum(measure(table, RowSource(table), &printer, bodyPadding(&printer)).compact) > printer.width();
}

int paint(QPrinter *printer, const PrintTable &table)
{
#ifdef __GLIBC__
    // The PDF engine compresses each page through buffers that it allocates and
    // frees again; the C library gave each back to the system at once and had to
    // ask for it again for the next page, which took more time than the drawing.
    // Keeping some room at the top of the heap ends that (a third of the time).
    static const bool padded = mallopt(M_TOP_PAD, 64 << 20) == 1;
    Q_UNUSED(padded);
#endif
    Painter painter(printer, table);
    return painter.paint();
}

bool printToPdf(const PrintTable &table, const QString &path, QString *error)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    setUp(printer, table);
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
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                     [&table](QPrinter *p) { guarded([&] { paint(p, table); }); });
    if (QToolBar *bar = dialog.findChild<QToolBar *>()) {
        bar->addSeparator();
        QAction *pdf = bar->addAction(QStringLiteral("保存为PDF"));
        pdf->setObjectName(QStringLiteral("savePdfAction"));
        QObject::connect(pdf, &QAction::triggered, &dialog, [&table, &printer] { guarded([&] {
            const QString proposed = table.title + QLatin1Char('-')
                                     + table.printed.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".pdf");
            QString path = Messages::saveFile(QStringLiteral("保存为PDF"), QStringLiteral("PDF文件|*.PDF"), proposed);
            if (path.isEmpty())
                return;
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
        }); });
    }
    dialog.exec();
}

namespace Seam {
void setPreviewTarget(const QString &pdfPath) { previewTargetPath() = pdfPath; }
QString previewTarget() { return previewTargetPath(); }
}

}
