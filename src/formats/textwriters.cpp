// The text-based export formats: tab-separated text, semicolon-separated CSV,
// an HTML page and an RTF document, all written in one pass over the rows.
#include "formats/exportsink.h"
#include "formats/exportwriters.h"

#include <algorithm>
#include <charconv>

namespace Export {

using Detail::RowKind;
using Detail::Sink;
using Detail::displayWidth;

namespace {

const char kBom[] = "\xEF\xBB\xBF";

const char *keepAscii(char16_t) { return nullptr; }
const char *doubleQuote(char16_t c) { return c == u'"' ? "\"\"" : nullptr; }

bool needsQuotesInText(const QString &s)
{
    if (s.startsWith(QLatin1Char('"')))
        return true;
    for (const QChar c : s) {
        const char16_t u = c.unicode();
        if (u == u'\t' || u == u'\n' || u == u'\r')
            return true;
    }
    return false;
}

// Characters that neither HTML nor XML allows raw: the C0 controls but tab, LF and
// CR, and DEL. They become U+FFFD.
const char *htmlEscape(char16_t c)
{
    switch (c) {
    case u'&': return "&amp;";
    case u'<': return "&lt;";
    case u'>': return "&gt;";
    case u'"': return "&quot;";
    case u'\'': return "&#39;";
    case u'\r': return "&#13;";  // a raw CR would be read as a line feed
    case u'\t':
    case u'\n': return nullptr;
    default:
        return (c < 0x20 || c == 0x7F) ? "\xEF\xBF\xBD" : nullptr;
    }
}

// A spreadsheet opening a txt or csv file runs a cell as a formula when it starts
// with = or @, or with + or - followed by something that is not a number: a note
// "=HYPERLINK(…)" would run, "-已付" would show #NAME?. Such a text goes out after
// a ', which keeps it text there. A telephone "+8613800000000", a "-12.5" or a
// lone "-" is no formula and goes out as written, as do the amounts.
// Digits with at most one decimal point, and an exponent: "12", "12.5", ".5", "1e5".
bool isPlainNumber(QStringView s)
{
    auto digit = [&](qsizetype i) { return i < s.size() && s.at(i) >= u'0' && s.at(i) <= u'9'; };
    qsizetype i = 0;
    int digits = 0;
    for (; digit(i); ++i)
        ++digits;
    if (i < s.size() && s.at(i) == u'.')
        for (++i; digit(i); ++i)
            ++digits;
    if (digits == 0)
        return false;
    if (i < s.size() && (s.at(i) == u'e' || s.at(i) == u'E')) {
        ++i;
        if (i < s.size() && (s.at(i) == u'+' || s.at(i) == u'-'))
            ++i;
        if (!digit(i))
            return false;
        while (digit(i))
            ++i;
    }
    return i == s.size();
}

bool formulaLike(const ExportCell &cell)
{
    if (cell.number || cell.text.isEmpty())
        return false;
    const char16_t c = cell.text.front().unicode();
    if (c == u'=' || c == u'@')
        return true;
    if (c == u'+' || c == u'-') {
        const QStringView rest = QStringView(cell.text).mid(1);
        return !rest.isEmpty() && !isPlainNumber(rest);
    }
    return false;
}

}

ExportResult writeText(QIODevice *device, ExportRowSource &source, const ExportProgress &progress)
{
    if (auto bad = Detail::checkDevice(device))
        return *bad;
    Sink sink(device);
    sink.put(kBom);
    return Detail::forEachRow(sink, source, progress, [&](const ExportRow &row, RowKind) {
        for (qsizetype c = 0; c < row.size(); ++c) {
            if (c)
                sink.put('\t');
            const QString &t = row.at(c).text;
            if (formulaLike(row.at(c)))
                sink.put('\'');
            if (needsQuotesInText(t)) {
                sink.put('"');
                sink.utf8(t, doubleQuote);
                sink.put('"');
            } else {
                sink.utf8(t, keepAscii);
            }
        }
        sink.bytes("\r\n", 2);
    });
}

ExportResult writeCsv(QIODevice *device, ExportRowSource &source, const ExportProgress &progress)
{
    if (auto bad = Detail::checkDevice(device))
        return *bad;
    Sink sink(device);
    sink.put(kBom);
    return Detail::forEachRow(sink, source, progress, [&](const ExportRow &row, RowKind) {
        for (qsizetype c = 0; c < row.size(); ++c) {
            if (c)
                sink.bytes(";\"", 2);
            else
                sink.put('"');
            if (formulaLike(row.at(c)))
                sink.put('\'');
            sink.utf8(row.at(c).text, doubleQuote);
            sink.put('"');
        }
        sink.bytes("\r\n", 2);
    });
}

namespace {
// LibreOffice, opening the page, reads a text that starts like a number as one:
// "+8613800000000" became 8.6138E+12, "010010" 10010, a date its own date. The
// number format "@" (text) that it reads from sdnum keeps such a text as written.
const char TextCell[] = "<td sdnum=\"2052;0;@\">";

bool startsLikeNumber(const QString &s)
{
    if (s.isEmpty())
        return false;
    const char16_t c = s.front().unicode();
    return (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.';
}
}

ExportResult writeHtml(QIODevice *device, ExportRowSource &source, const ExportProgress &progress)
{
    if (auto bad = Detail::checkDevice(device))
        return *bad;
    Sink sink(device);
    sink.put("<!DOCTYPE html>\n"
             "<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"zh-CN\">\n"
             "<head>\n"
             "<meta charset=\"utf-8\"/>\n"
             "<title>");
    sink.utf8(source.caption(), htmlEscape);
    sink.put("</title>\n"
             "<style>\n"
             // A list is wider than it is long: printed across the page, by a
             // browser (size) and by Excel (mso-page-orientation).
             "@page { size: landscape; mso-page-orientation: landscape; }\n"
             "table { border-collapse: collapse; }\n"
             "th, td { border: 1px solid #808080; padding: 2px 6px; text-align: center; white-space: pre-wrap; }\n"
             // Excel, opening the page, keeps a text as written ("010010", "=1+1")
             // and reads only the amounts as numbers.
             "td { mso-number-format: \"\\@\"; }\n"
             "td.n { mso-number-format: General; }\n"
             "th { background: #f0f0f0; }\n"
             "tbody.total td { background: #ffff00; }\n"
             "</style>\n"
             "</head>\n"
             "<body>\n"
             // LibreOffice and Excel draw no cell borders from the style sheet; the
             // table's own attributes give them the grid lines.
             "<table border=\"1\" cellspacing=\"0\" cellpadding=\"2\">\n");
    bool bodyOpen = false;
    auto cells = [&](const ExportRow &row, bool titles) {
        sink.put("<tr>");
        for (const ExportCell &cell : row) {
            sink.put(titles ? "<th>" : cell.number ? "<td class=\"n\">" : startsLikeNumber(cell.text) ? TextCell : "<td>");
            sink.utf8(cell.text, htmlEscape);
            sink.put(titles ? "</th>" : "</td>");
        }
        sink.put("</tr>\n");
    };
    ExportResult r = Detail::forEachRow(sink, source, progress, [&](const ExportRow &row, RowKind kind) {
        switch (kind) {
        case RowKind::Title:
            sink.put("<thead>\n");
            cells(row, true);
            sink.put("</thead>\n<tbody>\n");
            bodyOpen = true;
            break;
        case RowKind::Data:
            cells(row, false);
            break;
        case RowKind::Footer:
            // A body of its own, not <tfoot>: LibreOffice leaves a <tfoot> out.
            sink.put("</tbody>\n<tbody class=\"total\">\n");
            cells(row, false);
            break;
        }
    });
    if (!r.ok())
        return r;
    if (bodyOpen)
        sink.put("</tbody>\n");
    sink.put("</table>\n</body>\n</html>\n");
    if (!sink.flush())
        return sink.failure();
    return r;
}

namespace {

// RTF text: ASCII as it is (with \, { and } escaped), tab and line breaks as
// control words, everything else as \uN? (N the signed 16-bit code unit, so a
// character beyond the BMP gives its two surrogates).
void rtfText(Sink &sink, QStringView s)
{
    char *p = sink.reserve(size_t(s.size()) * 9 + 8);
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s.at(i).unicode();
        if (c == u'\\' || c == u'{' || c == u'}') {
            *p++ = '\\';
            *p++ = char(c);
        } else if (c == u'\t') {
            std::memcpy(p, "\\tab ", 5);
            p += 5;
        } else if (c == u'\n' || c == u'\r') {
            if (c == u'\r' && i + 1 < s.size() && s.at(i + 1) == QLatin1Char('\n'))
                ++i;
            std::memcpy(p, "\\line ", 6);
            p += 6;
        } else if (c >= 0x20 && c < 0x7F) {
            *p++ = char(c);
        } else {
            const char16_t unit = (c < 0x20 || c == 0x7F) ? char16_t(0xFFFD) : c;
            *p++ = '\\';
            *p++ = 'u';
            p = std::to_chars(p, p + 8, int(int16_t(unit))).ptr;
            *p++ = '?';
        }
    }
    sink.commit(p);
    sink.settle();
}

void appendInt(QByteArray &out, int v)
{
    char buf[16];
    out.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr - buf);
}

}

ExportResult writeRtf(QIODevice *device, ExportRowSource &source, const ExportProgress &progress)
{
    if (auto bad = Detail::checkDevice(device))
        return *bad;
    const QStringList titles = source.titles();
    const ExportRow footer = source.footer();

    // Column widths in twips, from the titles and the footer (the rows stream by
    // once and are not looked at in advance); about 5 mm per half-width character.
    QList<int> widths;
    for (qsizetype c = 0; c < titles.size(); ++c) {
        int w = displayWidth(titles.at(c));
        if (c < footer.size())
            w = std::max(w, displayWidth(footer.at(c).text));
        widths.append(std::clamp(w * 120 + 240, 1300, 3000));
    }
    const int margin = 567;  // 1 cm
    int total = 0;
    for (int w : widths)
        total += w;
    const int paperHeight = 11906;  // A4, landscape, wider when the table needs it
    const int paperWidth = std::clamp(total + 2 * margin, 16838, 31680);
    if (total > 0 && total < paperWidth - 2 * margin) {  // a narrow table fills the page's width
        const double scale = double(paperWidth - 2 * margin) / total;
        for (int &w : widths)
            w = int(w * scale);
    }

    // A row's definition: the cells' borders and right edges, and the paragraph
    // that the cells' text goes into. Made once per row width and kind.
    auto rowDefinition = [&](int cells, RowKind kind) {
        QByteArray d = "\\trowd\\trgaph60\\trleft0";
        if (kind == RowKind::Title)
            d += "\\trhdr";
        int right = 0;
        for (int c = 0; c < cells; ++c) {
            right += c < widths.size() ? widths.at(c) : 1300;
            d += "\\clbrdrt\\brdrs\\brdrw10\\clbrdrl\\brdrs\\brdrw10"
                 "\\clbrdrb\\brdrs\\brdrw10\\clbrdrr\\brdrs\\brdrw10";
            if (kind == RowKind::Title)
                d += "\\clcbpat3";
            else if (kind == RowKind::Footer)
                d += "\\clcbpat2";
            d += "\\cellx";
            appendInt(d, right);
        }
        d += "\n\\pard\\plain\\intbl\\qc\\f0\\fs20";
        if (kind != RowKind::Data)
            d += "\\b";
        d += ' ';
        return d;
    };
    QByteArray dataRow = rowDefinition(int(titles.size()), RowKind::Data);

    Sink sink(device);
    QByteArray head = "{\\rtf1\\ansi\\ansicpg936\\deff0\\deflang2052\\uc1\n"
                      "{\\fonttbl{\\f0\\fnil\\fcharset134 SimSun;}}\n"
                      "{\\colortbl;\\red0\\green0\\blue0;\\red255\\green255\\blue0;\\red240\\green240\\blue240;}\n"
                      "\\paperw";
    appendInt(head, paperWidth);
    head += "\\paperh";
    appendInt(head, paperHeight);
    head += "\\margl567\\margr567\\margt567\\margb567\\landscape\n\\sectd\\lndscpsxn\\pgwsxn";
    appendInt(head, paperWidth);
    head += "\\pghsxn";
    appendInt(head, paperHeight);
    head += "\n\\pard\\plain\\f0\\fs20\n";
    sink.bytes(head.constData(), size_t(head.size()));

    ExportResult r = Detail::forEachRow(sink, source, progress, [&](const ExportRow &row, RowKind kind) {
        if (kind == RowKind::Data && row.size() == titles.size()) {
            sink.bytes(dataRow.constData(), size_t(dataRow.size()));
        } else {
            const QByteArray d = rowDefinition(int(row.size()), kind);
            sink.bytes(d.constData(), size_t(d.size()));
        }
        for (const ExportCell &cell : row) {
            rtfText(sink, cell.text);
            sink.bytes("\\cell ", 6);
        }
        sink.bytes("\\row\n", 5);
    });
    if (!r.ok())
        return r;
    sink.put("\\pard\\plain\\f0\\fs20\\par\n}\n");
    if (!sink.flush())
        return sink.failure();
    return r;
}

}
