// The export writers: every file is read back by a reader that is not ours
// (python's xlrd and FreeXL for .xls, python's openpyxl for .xlsx, an XML reader
// and Qt's HTML reader for .htm, small parsers written here for the delimited texts
// and RTF, and LibreOffice where its installed parts can read the kind of file) and
// must give back exactly the cells written.
#include "fullmedium.h"
#include "openpyxl.h"
#include "testsupport.h"

#include "formats/exporttable.h"
#include "formats/exportwriters.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibrary>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QXmlStreamReader>
#include <charconv>
#include <freexl.h>

namespace {

using Grid = QList<QStringList>;

// The helpers num and date turn their char literals into text as Latin-1, so only plain ASCII
// amounts and dates belong in them; text keeps any QString, Chinese and emoji included.
ExportCell text(const QString &t) { return ExportCell{t, false}; }
ExportCell num(const char *t) { return ExportCell{QString::fromLatin1(t), true}; }
ExportCell date(const char *t) { return ExportCell{QString::fromLatin1(t), false, true}; }

// A few rows holding what breaks writers: quotes, separators, tabs, line breaks,
// markup characters, a long text, Chinese, an emoji, empty cells, negative and
// fractional amounts, texts that look like numbers or like a workbook's escapes,
// dates (and date cells that are no date a workbook can show).
ExportTable fixture()
{
    // Seven titles, and every row and the footer below hold seven cells too, so each reader's grid
    // must come back seven columns wide.
    ExportTable t;
    t.titles = QStringList{"客户名称", "邮编", "货单号码", "代收金额", "运费", "备注", "发货日期"};
    // The loop adds whole 14-character pieces until there are at least 300 characters (22 pieces,
    // 308 characters), and the truncation then cuts the text to exactly 300.
    QString longText;
    while (longText.size() < 300)
        longText += QStringLiteral("长文本 long text ");
    longText.truncate(300);
    // The date column mixes cells that showsAsDate accepts (2024-02-29, 1900-03-01) with ones it
    // rejects: an empty text, 1900-02-28 before the cut-off, and 2024-02-30, which is no valid
    // date; the rejected ones are compared as plain text or as empty cells.
    t.rows = {
        {text("张三 \"老客户\""), text("007"), text("A-001;B"), num("-12.5"), num("0.1"), text("tab\there"),
         date("2024-02-29")},
        {text("line1\nline2"), text(""), text("\"starts with a quote"), num("1234567.891"), num("1e+21"), text(longText),
         date("")},
        {text("emoji 😀 end"), text("<b>&amp;</b>"), text("{\\rtf1} back\\slash"), num("0"), num("-3"), text(""),
         date("1900-02-28")},
        {text("CR\r\nLF, lone\rCR"), text("  spaced  "), text("Ünïcödé © ÿ"), num("1234567890123"), num("3.14159"),
         text("中文；全角 'apostrophe'"), date("2024-02-30")},
        {text("_x0041_ 不是 A"), text("010020"), text("13800138000"), num("12.345"), num("-0.005"), text("1e5"),
         date("1900-03-01")},
    };
    // The footer amounts are not sums of the rows above; they are a 16-digit fraction and a 1e+21
    // that a writer must carry through without rounding.
    t.footer = {text(""), text(""), text("合计"), num("1234569112526.736"), num("1e+21"), text(""), text("")};
    t.caption = QStringLiteral("应收款帐单查询");
    return t;
}

// The texts that the plain-text readers should return: the title row, every data row, then the
// footer only when it has cells, each cell as its bare text with no number or date flag.
Grid textsOf(const ExportTable &t)
{
    Grid g{t.titles};
    auto texts = [](const ExportRow &r) {
        QStringList l;
        for (const ExportCell &c : r)
            l << c.text;
        return l;
    };
    for (const ExportRow &r : t.rows)
        g << texts(r);
    if (!t.footer.isEmpty())
        g << texts(t.footer);
    return g;
}

// A file that cannot be opened reads as an empty array, so a comparison against expected content
// fails rather than throws.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// RFC 4180 records with a given separator: a field in double quotes may hold the
// separator, CR, LF and doubled quotes; records end with CR LF. allQuoted tells
// whether every field was quoted.
Grid parseDelimited(const QString &s, QChar sep, bool *allQuoted, QString *error)
{
    Grid rows;
    QStringList row;
    *allQuoted = true;
    qsizetype i = 0;
    const qsizetype n = s.size();
    while (i < n) {
        QString field;
        // Inside quotes, separators, CR and LF are ordinary characters; only a quote ends the
        // field.
        if (s.at(i) == QLatin1Char('"')) {
            ++i;
            for (;;) {
                if (i >= n) {
                    *error = "unterminated quoted field";
                    return {};
                }
                if (s.at(i) == QLatin1Char('"')) {
                    // A doubled quote stands for one quote character, e.g. "a""b" gives a"b.
                    if (i + 1 < n && s.at(i + 1) == QLatin1Char('"')) {
                        field += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    // The closing quote is consumed here; whatever follows must be a separator or
                    // CR LF, or the record check below reports it.
                    ++i;
                    break;
                }
                field += s.at(i++);
            }
        } else {
            *allQuoted = false;
            // An unquoted field runs up to the separator or a CR; a CR not followed by LF then
            // fails the CR LF check below.
            while (i < n && s.at(i) != sep && s.at(i) != QLatin1Char('\r')) {
                // A line feed may appear only inside quotes or as the second half of CR LF.
                if (s.at(i) == QLatin1Char('\n')) {
                    *error = QString("bare LF in record %1").arg(rows.size());
                    return {};
                }
                field += s.at(i++);
            }
        }
        row << field;
        // A separator means another field follows in the same record, so a separator as the file's
        // last character leaves a field that never starts.
        if (i < n && s.at(i) == sep) {
            ++i;
            if (i == n) {
                *error = "separator at the end of the file";
                return {};
            }
        } else if (s.mid(i, 2) == QLatin1String("\r\n")) {
            rows << row;
            row.clear();
            i += 2;
        } else {
            *error = QString("record %1 not ended by CR LF (at %2)").arg(rows.size()).arg(i);
            return {};
        }
    }
    // With the input fully used, cells still in row mean the last record had no CR LF; the rows
    // read so far are still returned alongside the error. An empty input gives no rows and no
    // error.
    if (!row.isEmpty())
        *error = "last record not ended by CR LF";
    return rows;
}

// The rows of the one table, by section: thead, tbody and tfoot rows in order.
Grid parseXhtmlTable(const QByteArray &html, QStringList *sections, QString *error)
{
    // The page is read as XML, so it must be well-formed XHTML; unclosed tags or bare ampersands
    // stop the reader and set its error.
    QXmlStreamReader x(html);
    Grid rows;
    QString section;
    while (!x.atEnd()) {
        x.readNext();
        if (x.isStartElement()) {
            const QString name = x.name().toString();
            // The section label is the element name, a dot and its class, e.g. "tbody.total", or
            // "thead." when there is no class; it applies to every tr until the next thead, tbody
            // or tfoot.
            if (name == QLatin1String("thead") || name == QLatin1String("tbody") || name == QLatin1String("tfoot"))
                section = name + QLatin1Char('.') + x.attributes().value(QLatin1String("class")).toString();
            else if (name == QLatin1String("tr"))
                rows << QStringList(), *sections << section;
            else if (name == QLatin1String("th") || name == QLatin1String("td"))
                rows.last() << x.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        }
    }
    // The error string gets the reader's line number to point at the bad spot.
    if (x.hasError())
        *error = x.errorString() + QString(" at line %1").arg(x.lineNumber());
    return rows;
}

// Enough of RTF to get a table's cells back: groups, control words and symbols,
// \uN with its fallback character skipped, \tab and \line, \cell and \row; the
// font table, colour table and other destinations are skipped.
Grid parseRtf(const QByteArray &rtf, QString *error)
{
    // Anything not opening with an RTF group and the rtf1 control word is refused before parsing.
    if (!rtf.startsWith("{\\rtf1")) {
        *error = "no RTF header";
        return {};
    }
    Grid rows;
    QStringList row;
    QString cell;
    int depth = 0, skipFrom = -1, fallback = 0, uc = 1;
    const qsizetype n = rtf.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = rtf.at(i);
        if (c == '{') {
            ++depth;
            continue;
        }
        // skipFrom is compared before depth drops, so the brace that closes the skipped group
        // itself ends the skipping.
        if (c == '}') {
            if (skipFrom == depth)
                skipFrom = -1;
            --depth;
            if (depth < 0) {
                *error = "unbalanced braces";
                return {};
            }
            continue;
        }
        // Raw line breaks in RTF source are only formatting, so cell text can gain a line break
        // only from \line.
        if (c == '\r' || c == '\n')
            continue;
        const bool skipping = skipFrom >= 0;
        if (c == '\\') {
            const char d = i + 1 < n ? rtf.at(i + 1) : '\0';
            if (d == '\\' || d == '{' || d == '}') {
                ++i;
                if (!skipping && fallback > 0)
                    --fallback;
                else if (!skipping)
                    cell += QLatin1Char(d);
                continue;
            }
            // \* marks an ignorable destination: everything up to the end of the current group is
            // skipped.
            if (d == '*') {
                ++i;
                if (!skipping)
                    skipFrom = depth;
                continue;
            }
            if (d == '\'') {
                i += 3;
                if (!skipping && fallback > 0)
                    --fallback;
                else if (!skipping) {
                    *error = "an 8-bit character escape where \\u was expected";
                    return {};
                }
                continue;
            }
            qsizetype j = i + 1;
            while (j < n && std::isalpha(uchar(rtf.at(j))))
                ++j;
            const QByteArray word = rtf.mid(i + 1, j - i - 1);
            qsizetype k = j;
            if (k < n && (rtf.at(k) == '-' || std::isdigit(uchar(rtf.at(k))))) {
                ++k;
                while (k < n && std::isdigit(uchar(rtf.at(k))))
                    ++k;
            }
            int param = 0;
            const bool hasParam = k > j;
            if (hasParam)
                std::from_chars(rtf.constData() + j, rtf.constData() + k, param);
            if (k < n && rtf.at(k) == ' ')
                ++k;
            // k is one past the word and its delimiter; the for loop adds one, so i is set one
            // short.
            i = k - 1;
            if (word.isEmpty()) {
                *error = "empty control word";
                return {};
            }
            if (skipping)
                continue;
            if (word == "fonttbl" || word == "colortbl" || word == "stylesheet" || word == "info")
                skipFrom = depth;
            else if (word == "u" && hasParam)
                cell += QChar(char16_t(int16_t(param))), fallback = uc;
            else if (word == "uc")
                uc = param;
            else if (word == "tab")
                cell += QLatin1Char('\t');
            else if (word == "line")
                cell += QLatin1Char('\n');
            else if (word == "cell")
                row << cell, cell.clear();
            else if (word == "row")
                rows << row, row.clear();
            continue;
        }
        if (skipping)
            continue;
        if (fallback > 0) {
            --fallback;
            continue;
        }
        if (uchar(c) >= 0x80) {
            *error = "a raw 8-bit byte in the text";
            return {};
        }
        cell += QLatin1Char(c);
    }
    // Unclosed groups, or text and cells left after the last \row, are reported while the rows
    // read so far are still returned.
    if (depth != 0)
        *error = "unbalanced braces";
    else if (!cell.isEmpty() || !row.isEmpty())
        *error = "text outside the table: " + cell;
    return rows;
}

// One cell as a workbook reader gives it back: 'n' number, 's' text, 'e' empty.
struct BookCell {
    // Besides 'n', 's' and 'e', the readers below put '?' for any other kind of cell (dates,
    // booleans, errors), which no comparison accepts.
    char type = 'e';
    QString text;
    // Set only for 'n' cells; for xlrd numbers text also holds the repr the number was parsed
    // from.
    double number = 0;
};
struct BookSheet {
    QString name;
    QList<QList<BookCell>> rows;
};

QList<BookSheet> readWithXlrd(const QString &path, QString *error)
{
    static const char script[] = R"PY(
import json, sys, xlrd
book = xlrd.open_workbook(sys.argv[1], logfile=sys.stderr)
out = []
for sh in book.sheets():
    rows = []
    for r in range(sh.nrows):
        row = []
        for c in range(sh.ncols):
            cell = sh.cell(r, c)
            if cell.ctype == xlrd.XL_CELL_NUMBER:
                row.append(['n', repr(cell.value)])
            elif cell.ctype == xlrd.XL_CELL_TEXT:
                row.append(['s', cell.value])
            elif cell.ctype in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK):
                row.append(['e', ''])
            else:
                row.append(['?', repr(cell.value)])
        rows.append(row)
    out.append({'name': sh.name, 'rows': rows})
sys.stdout.write(json.dumps(out))
)PY";
    QProcess p;
    // The interpreter is taken from a fixed path, and the file path goes in as the script's first
    // argument.
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(script), path});
    // A run that takes more than 300 seconds or exits non-zero fails, with xlrd's stderr as the
    // message.
    if (!p.waitForFinished(300000) || p.exitCode() != 0) {
        *error = "xlrd failed: " + QString::fromUtf8(p.readAllStandardError());
        return {};
    }
    // xlrd logs to stderr, so any warning it gives about the file is treated as a failure even
    // when the read succeeded.
    const QByteArray warnings = p.readAllStandardError();
    if (!warnings.isEmpty()) {
        *error = "xlrd warned: " + QString::fromUtf8(warnings);
        return {};
    }
    QList<BookSheet> sheets;
    // Output that is not a JSON array parses to an empty array here, so the call gives no sheets
    // and leaves error empty.
    const QJsonArray doc = QJsonDocument::fromJson(p.readAllStandardOutput()).array();
    for (const QJsonValue &s : doc) {
        BookSheet sheet;
        sheet.name = s[QStringLiteral("name")].toString();
        for (const QJsonValue &r : s[QStringLiteral("rows")].toArray()) {
            QList<BookCell> row;
            for (const QJsonValue &c : r.toArray()) {
                const QJsonArray a = c.toArray();
                BookCell cell;
                cell.type = a.at(0).toString().at(0).toLatin1();
                cell.text = a.at(1).toString();
                if (cell.type == 'n')
                    cell.number = cell.text.toDouble();
                row << cell;
            }
            sheet.rows << row;
        }
        sheets << sheet;
    }
    return sheets;
}

// FreeXL, loaded at run time (libfreexl is one of the build's packages).
QList<BookSheet> readWithFreexl(const QString &path, QString *error)
{
    // The library is loaded by its base name and major version 1, so the linker's usual search for
    // the shared object applies.
    QLibrary lib(QStringLiteral("freexl"), 1);
    using Open = int (*)(const char *, const void **);
    using Info = int (*)(const void *, unsigned short, unsigned int *);
    using Name = int (*)(const void *, unsigned short, const char **);
    using Select = int (*)(const void *, unsigned short);
    using Dims = int (*)(const void *, unsigned int *, unsigned short *);
    using Value = int (*)(const void *, unsigned int, unsigned short, FreeXL_CellValue *);
    using Close = int (*)(const void *);
    // Each entry point is looked up by name and cast to the signature declared above; the workbook
    // handle is passed around as const void*.
    auto open = reinterpret_cast<Open>(lib.resolve("freexl_open"));
    auto info = reinterpret_cast<Info>(lib.resolve("freexl_get_info"));
    auto name = reinterpret_cast<Name>(lib.resolve("freexl_get_worksheet_name"));
    auto select = reinterpret_cast<Select>(lib.resolve("freexl_select_active_worksheet"));
    auto dims = reinterpret_cast<Dims>(lib.resolve("freexl_worksheet_dimensions"));
    auto value = reinterpret_cast<Value>(lib.resolve("freexl_get_cell_value"));
    auto close = reinterpret_cast<Close>(lib.resolve("freexl_close"));
    // One unresolved symbol is enough to give up, with QLibrary's message kept.
    if (!open || !info || !name || !select || !dims || !value || !close) {
        *error = "FreeXL could not be loaded: " + lib.errorString();
        return {};
    }
    const void *h = nullptr;
    if (open(QFile::encodeName(path).constData(), &h) != FREEXL_OK) {
        *error = "FreeXL could not open the file";
        return {};
    }
    QList<BookSheet> sheets;
    unsigned int count = 0;
    // count stays 0 if the info call fails, which gives an empty sheet list and no error.
    info(h, FREEXL_BIFF_SHEET_COUNT, &count);
    for (unsigned short s = 0; s < count; ++s) {
        BookSheet sheet;
        const char *sheetName = nullptr;
        name(h, s, &sheetName);
        sheet.name = QString::fromUtf8(sheetName);
        // The sheet is made active before asking its size and cells, since dimensions and cell
        // reads go to the active sheet.
        select(h, s);
        unsigned int rows = 0;
        unsigned short cols = 0;
        dims(h, &rows, &cols);
        for (unsigned int r = 0; r < rows; ++r) {
            QList<BookCell> row;
            for (unsigned short c = 0; c < cols; ++c) {
                FreeXL_CellValue v;
                BookCell cell;
                // The workbook is closed on this early return as well as at the end.
                if (value(h, r, c, &v) != FREEXL_OK) {
                    *error = QString("FreeXL could not read cell %1,%2").arg(r).arg(c);
                    close(h);
                    return {};
                }
                // Integer and double cells both become 'n', inline and shared-string texts become
                // 's', null cells keep the default 'e', and any other type gives '?'.
                if (v.type == FREEXL_CELL_INT)
                    cell.type = 'n', cell.number = v.value.int_value;
                else if (v.type == FREEXL_CELL_DOUBLE)
                    cell.type = 'n', cell.number = v.value.double_value;
                else if (v.type == FREEXL_CELL_TEXT || v.type == FREEXL_CELL_SST_TEXT)
                    cell.type = 's', cell.text = QString::fromUtf8(v.value.text_value);
                else if (v.type != FREEXL_CELL_NULL)
                    cell.type = '?';
                row << cell;
            }
            sheet.rows << row;
        }
        sheets << sheet;
    }
    close(h);
    return sheets;
}

// Compares what a workbook reader gave back with the expected rows: number cells as
// numbers of exactly the value, other texts as text, empty texts as empty cells.
QString compareSheet(const BookSheet &sheet, const QList<ExportRow> &expected)
{
    // The row count must match exactly; within a row, cells are compared up to the longer of the
    // two, so a missing cell on either side counts as empty.
    if (sheet.rows.size() != expected.size())
        return QString("%1: %2 rows, expected %3").arg(sheet.name).arg(sheet.rows.size()).arg(expected.size());
    for (qsizetype r = 0; r < expected.size(); ++r) {
        const ExportRow &want = expected.at(r);
        const QList<BookCell> &got = sheet.rows.at(r);
        for (qsizetype c = 0; c < std::max(want.size(), got.size()); ++c) {
            const BookCell cell = c < got.size() ? got.at(c) : BookCell{};
            const ExportCell w = c < want.size() ? want.at(c) : ExportCell{};
            const QString where = QString("%1 row %2 column %3: ").arg(sheet.name).arg(r).arg(c);
            // Amounts must come back as number cells equal to the double parsed from the expected
            // text, with no tolerance: 0.1 must read back as exactly the double nearest 0.1.
            if (w.number) {
                if (cell.type != 'n' || cell.number != w.text.toDouble())
                    return where + QString("number %1 read as %2 '%3' %4")
                                       .arg(w.text, QChar(cell.type), cell.text)
                                       .arg(cell.number, 0, 'g', 17);
            } else if (w.text.isEmpty()) {
                // An empty expected text needs an empty cell, so a text cell holding "" fails
                // here.
                if (cell.type != 'e')
                    return where + "empty cell read as " + QChar(cell.type) + " " + cell.text;
            } else if (cell.type != 's' || cell.text != w.text) {
                return where + QString("text '%1' read as %2 '%3'").arg(w.text, QChar(cell.type), cell.text);
            }
        }
    }
    return {};
}

// A date cell that every workbook reader shows as the same date: yyyy-MM-dd, from
// 1900-03-01 on (before, Excel's calendar has a 29 February 1900 that others lack).
bool showsAsDate(const ExportCell &cell)
{
    // E.g. "2024-02-29" is a date; "2024-02-30" parses to an invalid QDate and "1900-02-28" is
    // before the cut-off, so both stay texts, as does an empty cell.
    const QDate d = QDate::fromString(cell.text, QStringLiteral("yyyy-MM-dd"));
    return cell.date && d.isValid() && d >= QDate(1900, 3, 1);
}

// Compares what openpyxl read from an .xlsx with the expected rows: amounts as
// numbers of exactly the value, shown with two decimals; dates as dates shown as
// yyyy-mm-dd; other texts as texts, however much they look like numbers; empty
// texts as empty cells; the title row and the footer (the last row) in bold.
QString compareXlsxSheet(const TestSupport::XlsxSheet &sheet, const QList<ExportRow> &expected, bool footerLast)
{
    if (sheet.rows.size() != expected.size())
        return QString("%1: %2 rows, expected %3").arg(sheet.name).arg(sheet.rows.size()).arg(expected.size());
    for (qsizetype r = 0; r < expected.size(); ++r) {
        const ExportRow &want = expected.at(r);
        const QList<TestSupport::XlsxCell> &got = sheet.rows.at(r);
        // Bold is expected on row 0 and, when footerLast, on the last row; for the fixture that is
        // rows 0 and 6 of seven.
        const bool bold = r == 0 || (footerLast && r + 1 == expected.size());
        for (qsizetype c = 0; c < std::max(want.size(), got.size()); ++c) {
            const TestSupport::XlsxCell cell = c < got.size() ? got.at(c) : TestSupport::XlsxCell{};
            const ExportCell w = c < want.size() ? want.at(c) : ExportCell{};
            const QString where = QString("%1 row %2 column %3: ").arg(sheet.name).arg(r).arg(c);
            if (w.number) {
                // Amounts must be numbers of exactly the written value and carry the number format
                // 0.00.
                if (cell.type != 'n' || cell.number != w.text.toDouble() || cell.format != "0.00")
                    return where + QString("number %1 read as %2 '%3' in format %4")
                                       .arg(w.text, QChar(cell.type), cell.text, cell.format);
            } else if (showsAsDate(w)) {
                // Dates that showsAsDate accepts must come back as date cells whose text equals
                // the written yyyy-MM-dd, in the format yyyy-mm-dd.
                if (cell.type != 'd' || cell.text != w.text || cell.format != "yyyy-mm-dd")
                    return where + QString("date %1 read as %2 '%3' in format %4")
                                       .arg(w.text, QChar(cell.type), cell.text, cell.format);
            } else if (w.text.isEmpty()) {
                if (cell.type != 'e')
                    return where + "empty cell read as " + QChar(cell.type) + " " + cell.text;
            } else if (cell.type != 's' || cell.text != w.text) {
                return where + QString("text '%1' read as %2 '%3'").arg(w.text, QChar(cell.type), cell.text);
            }
            // Boldness is checked only on cells that hold something; empty cells may be styled
            // either way.
            if (cell.type != 'e' && cell.bold != bold)
                return where + (bold ? "not bold" : "bold");
        }
    }
    return {};
}

// The ExportRow counterpart of textsOf: titles as text cells, the data rows with their number and
// date flags, then the footer if it has cells.
QList<ExportRow> allRows(const ExportTable &t)
{
    QList<ExportRow> rows;
    ExportRow titles;
    for (const QString &s : t.titles)
        titles << text(s);
    rows << titles << t.rows;
    if (!t.footer.isEmpty())
        rows << t.footer;
    return rows;
}

// LibreOffice, when installed, converts the file; returns the converted file's path.
// inFilter names the filter that reads the file, where the file's kind does not say.
QString convertWithLibreOffice(const QString &path, const QString &to, const QString &outDir,
                               const QString &inFilter = {})
{
    // LibreOffice runs headless with a user profile of its own under outDir, so each conversion
    // starts from a fresh profile in its temporary directory.
    QStringList args{QStringLiteral("-env:UserInstallation=file://") + outDir + QStringLiteral("/profile"),
                     QStringLiteral("--headless")};
    if (!inFilter.isEmpty())
        args << QStringLiteral("--infilter=") + inFilter;
    args << QStringLiteral("--convert-to") << to << QStringLiteral("--outdir") << outDir << path;
    QProcess p;
    p.start(QStringLiteral("/usr/bin/soffice"), args);
    if (!p.waitForFinished(180000) || p.exitCode() != 0)
        return {};
    // The output extension is the part of the target before its first colon, and the result is
    // named after the input's complete base name: file1.xls with a csv:... target becomes
    // outDir/file1.csv.
    const QString ext = to.section(QLatin1Char(':'), 0, 0);
    const QString converted = outDir + QLatin1Char('/') + QFileInfo(path).completeBaseName() + QLatin1Char('.') + ext;
    return QFile::exists(converted) ? converted : QString();  // soffice says nothing when it cannot read a file
}

// Whether LibreOffice is here and can do the job: it may be missing, or installed
// in part (Calc alone opens no RTF, Writer alone no workbook). Found out once per
// job by converting a tiny file whose text is known; a check that cannot run says so.
bool libreOfficeCan(const QString &job, const QString &probeName, const QByteArray &probe, const QString &to)
{
    // Answers are cached by job name for the whole run, negative ones too, so each probe
    // conversion runs at most once.
    static QHash<QString, bool> known;
    const auto it = known.constFind(job);
    if (it != known.constEnd())
        return *it;
    bool can = false;
    if (QFile::exists(QStringLiteral("/usr/bin/soffice"))) {
        QTemporaryDir dir;
        QFile f(dir.path() + QLatin1Char('/') + probeName);
        if (f.open(QIODevice::WriteOnly) && f.write(probe) == probe.size()) {
            f.close();
            const QString out = convertWithLibreOffice(f.fileName(), to, dir.path() + QStringLiteral("/out"));
            // The conversion counts only if it produced a file and the probe's marker text is
            // found in it.
            can = !out.isEmpty() && readAll(out).contains("probe7d3");
        }
    }
    if (!can)
        qInfo("LibreOffice cannot %s here (not installed, or without the part that does it): "
              "that check is skipped.", qPrintable(job));
    known.insert(job, can);
    return can;
}

bool libreOfficeReadsRtf()
{
    // Turning this one-paragraph RTF into UTF-8 text needs LibreOffice's word processor.
    return libreOfficeCan(QStringLiteral("read RTF"), QStringLiteral("probe.rtf"), "{\\rtf1\\ansi probe7d3\\par}",
                          QStringLiteral("txt:Text (encoded):UTF8"));
}

// Semicolon-separated, every text quoted, UTF-8.
const QString SheetAsCsv = QStringLiteral("csv:Text - txt - csv (StarCalc):59,34,76,1,,0,true,true,false,false");

bool libreOfficeReadsSheets()
{
    // Converting this one-line semicolon file to CSV needs LibreOffice's spreadsheet part.
    return libreOfficeCan(QStringLiteral("read spreadsheets"), QStringLiteral("probe.csv"), "probe7d3;1\r\n",
                          SheetAsCsv);
}

// A device that takes limit bytes and then refuses, as a full disk does.
class FullDevice : public QIODevice {
public:
    // The device opens itself write-only, so writers see an open, writable device from the start.
    explicit FullDevice(qint64 limit) : m_limit(limit) { open(QIODevice::WriteOnly); }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    // Writes are accepted in part up to the limit, then refused: with limit 100, a 150-byte write
    // returns 100 and the next one returns -1 with the disk-full message; with limit 0 the first
    // write fails.
    qint64 writeData(const char *, qint64 n) override
    {
        if (m_written >= m_limit) {
            setErrorString(QStringLiteral("No space left on device"));
            return -1;
        }
        const qint64 k = std::min(n, m_limit - m_written);
        m_written += k;
        return k;
    }

private:
    qint64 m_limit;
    qint64 m_written = 0;
};

ExportTable manyRows(int n)
{
    ExportTable t;
    t.titles = QStringList{"序号", "客户名称", "客户地址", "代收金额"};
    t.rows.reserve(n);
    for (int i = 0; i < n; ++i) {
        // Each row holds its sequence number as an amount, a customer name repeating every 50,000
        // rows, an address, and an amount of i % 1000 plus .5, e.g. row i = 1234 gives 234.5.
        t.rows.append({num(QByteArray::number(i + 1).constData()), text(QStringLiteral("客户%1号").arg(i % 50000)),
                       text(QStringLiteral("Road %1, building %2").arg(i).arg(i % 97)),
                       ExportCell{QString::number(i % 1000) + QStringLiteral(".5"), true}});
    }
    // The footer's total is a fixed figure, not the sum of the rows.
    t.footer = {text("合计"), text(""), text(""), num("12345.5")};
    return t;
}

// LibreOffice, when installed, converts the workbook to semicolon-separated text,
// every text quoted, UTF-8; it must give back every cell. LibreOffice ends lines
// with LF, turns CR LF inside a cell into LF and writes numbers to 15 digits, or
// as the cells show them (amounts with two decimals, dates as yyyy-mm-dd).
void checkWithLibreOffice(const QString &path, const QString &outDir, const QList<ExportRow> &rows, bool asShown)
{
    // Without a LibreOffice that can read spreadsheets the check is skipped, as libreOfficeCan has
    // logged.
    if (!libreOfficeReadsSheets())
        return;
    const QString csv = convertWithLibreOffice(
        path, QString("csv:Text - txt - csv (StarCalc):59,34,76,1,,0,true,true,%1,false").arg(asShown ? "true" : "false"),
        outDir);
    QVERIFY2(!csv.isEmpty(), "LibreOffice could not read the workbook");
    QString error;
    bool allQuoted;
    // LibreOffice ends records with bare LF; turning every LF into CR LF satisfies
    // parseDelimited's record rule, and lines() below brings line breaks inside cells back to LF
    // on both sides before comparing.
    const Grid got = parseDelimited(QString::fromUtf8(readAll(csv)).replace("\n", "\r\n"), ';', &allQuoted, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(got.size(), rows.size());
    auto lines = [](QString s) { return s.replace("\r\n", "\n").replace('\r', '\n'); };
    for (qsizetype row = 0; row < rows.size(); ++row) {
        for (qsizetype col = 0; col < rows.at(row).size(); ++col) {
            const ExportCell &cell = rows.at(row).at(col);
            // value() gives an empty string where LibreOffice wrote fewer columns, so a dropped
            // cell compares as empty.
            const QString value = got.at(row).value(col);
            const double want = cell.text.toDouble();
            // Amounts may differ by a relative 1e-14, for LibreOffice's 15 significant digits,
            // plus 0.005 when written as shown with two decimals: 3.14159 shown as 3.14 is 0.00159
            // away and passes.
            if (cell.number)
                QVERIFY2(qAbs(value.toDouble() - want) <= 1e-14 * qAbs(want) + (asShown ? 0.005 : 0),
                         qPrintable(value + " for " + cell.text));
            else
                QCOMPARE(lines(value), lines(cell.text));
        }
    }
}

}

// Each test slot has a matching _data slot that QtTest runs first to supply its rows.
class TestExport : public QObject {
    Q_OBJECT
private slots:
    void readersGetBackEveryCell_data();
    void readersGetBackEveryCell();
    void formulaLikeTextsStayText_data();
    void formulaLikeTextsStayText();
    void longListsContinueOnFurtherSheets_data();
    void longListsContinueOnFurtherSheets();
    void longListsContinueOnFurtherXlsxSheets_data();
    void longListsContinueOnFurtherXlsxSheets();
    void failedWritesAreReported_data();
    void failedWritesAreReported();
    void cancelledExportLeavesTheOldFile_data();
    void cancelledExportLeavesTheOldFile();
    void fullDiskKeepsTheOldFile_data();
    void fullDiskKeepsTheOldFile();
    void fileNames_data();
    void fileNames();
};

void TestExport::readersGetBackEveryCell_data()
{
    QTest::addColumn<QString>("name");
    // One row per kind of file; the extension alone chooses the writer through formatForPath.
    QTest::newRow("txt") << "file1.txt";
    QTest::newRow("csv") << "file1.csv";
    QTest::newRow("htm") << "file1.htm";
    QTest::newRow("rtf") << "file1.rtf";
    QTest::newRow("xls") << "file1.xls";
    QTest::newRow("xlsx") << "file1.xlsx";
}

void TestExport::readersGetBackEveryCell()
{
    QFETCH(QString, name);
    QTemporaryDir dir;
    const QString path = dir.path() + QLatin1Char('/') + name;
    const ExportTable table = fixture();
    // formatForPath is dereferenced without a check, so every name above must carry an extension
    // it knows.
    const ExportResult r = Export::exportToFile(path, *Export::formatForPath(path), table);
    QVERIFY2(r.ok(), qPrintable(r.errorText));
    const QByteArray bytes = readAll(path);
    const Grid expected = textsOf(table);
    QString error;

    if (name.endsWith(".txt") || name.endsWith(".csv")) {
        // Both delimited texts start with a UTF-8 byte-order mark, which is cut off before
        // parsing.
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        bool allQuoted = false;
        const Grid got = parseDelimited(QString::fromUtf8(bytes.mid(3)), name.endsWith(".csv") ? ';' : '\t',
                                        &allQuoted, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(got, expected);
        // Only the .csv must quote every field; the tab-separated .txt may leave fields bare.
        if (name.endsWith(".csv"))
            QVERIFY(allQuoted);
    } else if (name.endsWith(".htm")) {
        QVERIFY(bytes.contains("<meta charset=\"utf-8\"/>"));
        // Spreadsheets draw grid lines only from the table's attributes, not from CSS.
        QVERIFY(bytes.contains("<table border=\"1\" cellspacing=\"0\""));
        QVERIFY(bytes.contains("@page { size: landscape; mso-page-orientation: landscape; }"));
        QStringList sections;
        const Grid got = parseXhtmlTable(bytes, &sections, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(got, expected);
        // Sections run one per row: "thead." for the titles, one "tbody." per data row, and the
        // footer last as a tbody with class total, seven labels in all for the fixture.
        QCOMPARE(sections.first(), QString("thead."));
        QCOMPARE(sections.last(), QString("tbody.total"));
        QCOMPARE(sections.count("tbody."), table.rows.size());
        // Qt's HTML reader sees the same table; cells without line breaks or tabs read the same.
        QTextDocument doc;
        doc.setHtml(QString::fromUtf8(bytes));
        QTextTable *t = nullptr;
        for (QTextFrame *f : doc.rootFrame()->childFrames())
            if ((t = qobject_cast<QTextTable *>(f)))
                break;
        QVERIFY(t);
        QCOMPARE(t->rows(), expected.size());
        QCOMPARE(t->columns(), expected.first().size());
        for (int row = 0; row < t->rows(); ++row) {
            for (int col = 0; col < t->columns(); ++col) {
                const QString want = expected.at(row).at(col);
                // Cells with tabs, line breaks, doubled blanks or blanks at either end are
                // skipped, because HTML folds white space and Qt's reader cannot give them back as
                // written.
                if (want.contains(QRegularExpression("[\\t\\r\\n]|  |^ | $")))
                    continue;
                // The cursor is spread from the cell's first position to its last, so selectedText
                // is the whole cell's text.
                QTextCursor c = t->cellAt(row, col).firstCursorPosition();
                c.setPosition(t->cellAt(row, col).lastCursorPosition().position(), QTextCursor::KeepAnchor);
                QCOMPARE(c.selectedText(), want);
            }
        }
        // LibreOffice Calc, opening the page, keeps every row (the totals too) and
        // keeps texts that look like numbers ("007") as written.
        if (libreOfficeReadsSheets()) {
            // The input filter makes LibreOffice open the page as a spreadsheet web query instead
            // of as a text document.
            const QString csv = convertWithLibreOffice(path, SheetAsCsv, dir.path(), "calc_HTML_WebQuery");
            QVERIFY2(!csv.isEmpty(), "LibreOffice could not read the page");
            bool allQuoted;
            const Grid calc = parseDelimited(QString::fromUtf8(readAll(csv)).replace("\n", "\r\n"), ';', &allQuoted,
                                            &error);
            QVERIFY2(error.isEmpty(), qPrintable(error));
            QCOMPARE(calc.size(), expected.size());
            const QList<ExportRow> rows = allRows(table);
            for (qsizetype row = 0; row < rows.size(); ++row) {
                for (qsizetype col = 0; col < rows.at(row).size(); ++col) {
                    const ExportCell &cell = rows.at(row).at(col);
                    const QString value = calc.at(row).value(col);
                    // Amounts are compared within a relative 1e-14 only: the page holds full
                    // values, not values shown with two decimals.
                    if (cell.number)
                        QVERIFY2(qAbs(value.toDouble() - cell.text.toDouble()) <= 1e-14 * qAbs(cell.text.toDouble()),
                                 qPrintable(value + " for " + cell.text));
                    else if (!cell.text.contains(QRegularExpression("[\\t\\r\\n]|  |^ | $")))  // HTML folds blanks
                        QCOMPARE(value, cell.text);
                }
            }
        }
    } else if (name.endsWith(".rtf")) {
        // The RTF parser gives cells back with \tab and \line turned into tab and LF.
        const Grid got = parseRtf(bytes, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // RTF has one kind of line break: CR LF and a lone CR come back as LF.
        Grid want = expected;
        for (QStringList &row : want)
            for (QString &cell : row)
                cell.replace("\r\n", "\n").replace('\r', '\n');
        QCOMPARE(got, want);
        if (libreOfficeReadsRtf()) {
            const QString txt = convertWithLibreOffice(path, "txt:Text (encoded):UTF8", dir.path());
            QVERIFY2(!txt.isEmpty(), "LibreOffice could not read the RTF file");
            const QString plain = QString::fromUtf8(readAll(txt));
            // LibreOffice's plain text is checked only for chosen cells being present: a quoted
            // name, the emoji, RTF-like braces and backslashes, the 300-character text from the
            // second data row, and the total's label.
            for (const QString &cell : {QString("张三 \"老客户\""), QString("emoji 😀 end"),
                                        QString("{\\rtf1} back\\slash"), expected.at(2).at(5), QString("合计")})
                QVERIFY2(plain.contains(cell), qPrintable(cell));
        }
    } else if (name.endsWith(".xls")) {
        const QList<ExportRow> rows = allRows(table);
        QList<BookSheet> sheets = readWithXlrd(path, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // The fixture fits on one sheet, which must be named Sheet1.
        QCOMPARE(sheets.size(), 1);
        QCOMPARE(sheets.first().name, QString("Sheet1"));
        error = compareSheet(sheets.first(), rows);
        QVERIFY2(error.isEmpty(), qPrintable("xlrd: " + error));

        // FreeXL reads the same file independently; its sheet name is not checked.
        sheets = readWithFreexl(path, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(sheets.size(), 1);
        error = compareSheet(sheets.first(), rows);
        QVERIFY2(error.isEmpty(), qPrintable("FreeXL: " + error));

        // false: LibreOffice writes the numbers' values, not their shown form, so no 0.005
        // allowance.
        checkWithLibreOffice(path, dir.path(), rows, false);
    } else {
        const QList<ExportRow> rows = allRows(table);
        const QList<TestSupport::XlsxSheet> sheets = TestSupport::readXlsxWithOpenpyxl(path, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(sheets.size(), 1);
        const TestSupport::XlsxSheet &sheet = sheets.first();
        QCOMPARE(sheet.name, QString("Sheet1"));
        // The freeze pane starts at A2, keeping the title row in view while scrolling.
        QCOMPARE(sheet.frozen, QString("A2"));  // the title row stays in view
        error = compareXlsxSheet(sheet, rows, true);
        QVERIFY2(error.isEmpty(), qPrintable("openpyxl: " + error));
        // Each column as wide as its longest text, a CJK character counting two, up to 100.
        for (qsizetype c = 0; c < table.titles.size(); ++c) {
            int widest = 0;
            for (const ExportRow &row : rows) {
                int w = 0;
                // The width counts UTF-16 units, those from 0x1100 up as two, so 😀's two surrogate
                // units count four and Ünïcödé's letters one each; the 300-character text hits the
                // cap, so its column must be 100 to 110 wide.
                for (const QChar ch : row.at(c).text)
                    w += ch.unicode() >= 0x1100 ? 2 : 1;
                widest = std::max(widest, w);
            }
            const double width = sheet.widths.value(c);
            QVERIFY2(width >= std::min(widest, 100) && width <= 110,
                     qPrintable(QString("column %1: width %2 for a text %3 wide").arg(c).arg(width).arg(widest)));
        }
        // true: LibreOffice writes amounts and dates as the cells show them, hence the 0.005
        // allowance there.
        checkWithLibreOffice(path, dir.path(), rows, true);
    }
}

void TestExport::formulaLikeTextsStayText_data()
{
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("written");  // what the txt and csv files hold for it
    // Each row pairs a note with what the delimited files must hold for it.
    QTest::newRow("formula") << "=1+1" << "'=1+1";
    QTest::newRow("function after @") << "@SUM(A1)" << "'@SUM(A1)";
    QTest::newRow("plus and a cell") << "+A1" << "'+A1";
    QTest::newRow("minus and Chinese") << "-王" << "'-王";
    QTest::newRow("plus, number, blank, number") << "+86 138" << "'+86 138";
    QTest::newRow("minus and a point alone") << "-." << "'-.";
    // These keep their form because a number follows the sign; "+86 138" above is prefixed since a
    // blank breaks the number.
    QTest::newRow("telephone with country code") << "+8613800000000" << "+8613800000000";
    QTest::newRow("negative decimal") << "-12.5" << "-12.5";
    QTest::newRow("exponent") << "+1e5" << "+1e5";
    QTest::newRow("minus alone") << "-" << "-";
    QTest::newRow("plus alone") << "+" << "+";
    QTest::newRow("= inside") << "a=b" << "a=b";
    QTest::newRow("leading zeros") << "010010" << "010010";
    QTest::newRow("empty") << "" << "";
}

// A spreadsheet runs a text that starts with = or @, or with + or - and then no
// number, as a formula: such a text goes out after a ', every other text (and
// every amount, even a negative one) as it is.
void TestExport::formulaLikeTextsStayText()
{
    QFETCH(QString, note);
    QFETCH(QString, written);
    ExportTable t;
    t.titles = QStringList{"结款说明", "代收金额"};
    // The amount -5 starts with a minus yet must stay unprefixed, as amounts never take the quote.
    t.rows.append({text(note), num("-5")});
    for (const char *name : {"list.txt", "list.csv"}) {
        QTemporaryDir dir;
        const QString path = dir.path() + QLatin1Char('/') + name;
        const ExportResult r = Export::exportToFile(path, *Export::formatForPath(path), t);
        QVERIFY2(r.ok(), qPrintable(r.errorText));
        QString error;
        bool allQuoted = false;
        // The first three bytes, the byte-order mark, are dropped; got.value(1) is the data row
        // below the titles.
        const Grid got = parseDelimited(QString::fromUtf8(readAll(path).mid(3)),
                                        QByteArray(name).endsWith(".csv") ? ';' : '\t', &allQuoted, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(got.value(1), QStringList({written, "-5"}));
    }
}

void TestExport::longListsContinueOnFurtherSheets_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<QList<int>>("sheetRows");  // rows on each sheet, titles and footer included
    // An .xls sheet holds 65,536 rows, titles included: 70,000 rows fill the first sheet with
    // 65,535 and put the other 4,465 on a second sheet, under titles and above the footer.
    QTest::newRow("70,000") << 70000 << QList<int>{65536, 1 + 4465 + 1};
    // 65,535 rows fill the first sheet exactly, so the second holds only the titles and the
    // footer.
    QTest::newRow("65,535: the footer on a sheet of its own") << 65535 << QList<int>{65536, 2};
}

void TestExport::longListsContinueOnFurtherSheets()
{
    QFETCH(int, rows);
    QFETCH(QList<int>, sheetRows);
    QTemporaryDir dir;
    const QString path = dir.path() + "/big.xls";
    const ExportTable table = manyRows(rows);
    const ExportResult r = Export::exportToFile(path, ExportFormat::Xls, table);
    QVERIFY2(r.ok(), qPrintable(r.errorText));
    QString error;
    const QList<BookSheet> sheets = readWithXlrd(path, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(sheets.size(), sheetRows.size());
    ExportRow titles;
    for (const QString &t : table.titles)
        titles << text(t);
    qsizetype next = 0;
    for (qsizetype s = 0; s < sheets.size(); ++s) {
        QCOMPARE(sheets.at(s).name, QString("Sheet%1").arg(s + 1));
        const bool last = s + 1 == sheets.size();
        // The data rows on sheet s are its total less the title row, and less the footer on the
        // last sheet; next tracks where in table.rows that sheet starts.
        const qsizetype data = sheetRows.at(s) - 1 - (last ? 1 : 0);
        QList<ExportRow> want{titles};
        want << table.rows.mid(next, data);
        if (last)
            want << table.footer;
        next += data;
        error = compareSheet(sheets.at(s), want);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
    // Across all sheets every data row must have been taken exactly once.
    QCOMPARE(next, qsizetype(rows));
}

void TestExport::longListsContinueOnFurtherXlsxSheets_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<QList<int>>("sheetRows");  // rows on each sheet, titles and footer included
    // An .xlsx sheet holds 1,048,576 rows: with one title row, the last of 1,048,576 numbers
    // spills onto a second sheet with its title and the footer, three rows there.
    QTest::newRow("1,048,576") << 1048576 << QList<int>{1048576, 1 + 1 + 1};
    QTest::newRow("1,048,575: the footer on a sheet of its own") << 1048575 << QList<int>{1048576, 2};
}

// The rows are numbered 1, 2, ...; openpyxl (in its streaming mode) reads each
// sheet: its title row, the numbers following on from the sheet before, the footer.
void TestExport::longListsContinueOnFurtherXlsxSheets()
{
    QFETCH(int, rows);
    QFETCH(QList<int>, sheetRows);
    QTemporaryDir dir;
    const QString path = dir.path() + "/big.xlsx";
    // The rows come from a callback given each row's index, number i+1 as an amount, rather than
    // from a stored table; the titles and footer are given alongside.
    ExportFunctionSource source(
        {"序号"}, rows, [](int i, ExportRow &out) { out = {ExportCell{QString::number(i + 1), true}}; },
        {text("合计")});
    const ExportResult r = Export::exportToFile(path, ExportFormat::Xlsx, source);
    QVERIFY2(r.ok(), qPrintable(r.errorText));

    // The script reads each one-column sheet: the first row is the title, every following number
    // must be the next in the running count, a text is taken as the footer, and anything else
    // exits with a message; it prints each sheet's name, row count, title and footer, then the
    // last number read.
    static const char script[] = R"PY(
import sys, openpyxl
book = openpyxl.load_workbook(sys.argv[1], read_only=True)
expected = 1
for sh in book.worksheets:
    count, title, footer = 0, None, ''
    for (v,) in sh.iter_rows(values_only=True):
        count += 1
        if count == 1:
            title = v
        elif v == expected:
            expected += 1
        elif isinstance(v, str):
            footer = v
        else:
            sys.exit('%s row %d: %r where %d was due' % (sh.title, count, v, expected))
    print(sh.title, count, title, footer)
print(expected - 1)
)PY";
    QProcess p;
    p.start("/usr/bin/python3", {"-c", QString::fromLatin1(script), path});
    // Up to ten minutes for openpyxl to stream over a million rows.
    QVERIFY(p.waitForFinished(600000));
    QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
    QStringList want;
    for (qsizetype s = 0; s < sheetRows.size(); ++s) {
        // Sheets before the last have no footer, which leaves a trailing blank that trimmed
        // removes, matching the trimmed lines read back.
        want << QString("Sheet%1 %2 序号 %3").arg(s + 1).arg(sheetRows.at(s)).arg(s + 1 == sheetRows.size() ? "合计" : "");
        want.last() = want.last().trimmed();
    }
    want << QString::number(rows);
    QStringList got = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    for (QString &line : got)
        line = line.trimmed();
    QCOMPARE(got, want);
}

void TestExport::failedWritesAreReported_data()
{
    QTest::addColumn<ExportFormat>("format");
    // The device is either a buffer opened read-only or a FullDevice taking this many bytes.
    QTest::addColumn<qint64>("limit");  // bytes the device takes; -1: opened read-only
    QTest::addColumn<int>("rows");
    const std::pair<const char *, ExportFormat> formats[] = {{"txt", ExportFormat::Text},
                                                             {"csv", ExportFormat::Csv},
                                                             {"htm", ExportFormat::Html},
                                                             {"rtf", ExportFormat::Rtf},
                                                             {"xls", ExportFormat::Xls},
                                                             {"xlsx", ExportFormat::Xlsx}};
    for (const auto &[name, format] : formats) {
        QTest::addRow("%s, read-only", name) << format << qint64(-1) << 3;
        QTest::addRow("%s, full at once", name) << format << qint64(0) << 3;
        QTest::addRow("%s, full after 100 bytes", name) << format << qint64(100) << 3;
        // 20,000 rows run well past 400,000 bytes, so the device fills while rows are still being
        // written.
        QTest::addRow("%s, full halfway", name) << format << qint64(400000) << 20000;
    }
}

void TestExport::failedWritesAreReported()
{
    QFETCH(ExportFormat, format);
    QFETCH(qint64, limit);
    QFETCH(int, rows);
    // The table is wrapped as the writers' row source; its rows come from manyRows.
    ExportTableSource source(manyRows(rows));
    ExportResult r;
    if (limit < 0) {
        QByteArray data;
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        // A device opened only for reading must make the write fail.
        r = Export::write(&buffer, format, source);
    } else {
        FullDevice device(limit);
        r = Export::write(&device, format, source);
        // When some bytes were accepted first, the device's own error string must reach the
        // result's text; with a limit of 0 only a non-empty text is required.
        if (limit > 0)
            QVERIFY2(r.errorText.contains("No space left on device"), qPrintable(r.errorText));
    }
    QCOMPARE(r.status, ExportResult::Failed);
    QVERIFY(!r.errorText.isEmpty());
}

void TestExport::cancelledExportLeavesTheOldFile_data()
{
    QTest::addColumn<QString>("name");
    for (const char *name : {"old.txt", "old.csv", "old.htm", "old.rtf", "old.xls", "old.xlsx"})
        QTest::newRow(name) << name;
}

void TestExport::cancelledExportLeavesTheOldFile()
{
    QFETCH(QString, name);
    QTemporaryDir dir;
    const QString path = dir.path() + QLatin1Char('/') + name;
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("the previous export");
    }
    // Two full progress intervals and ten rows more, so a callback that cancels has to be reached
    // before the last row.
    const ExportTable table = manyRows(ExportProgressInterval * 2 + 10);
    QList<int> calls;
    ExportTableSource source(table);
    // The callback returning false at its first call stops the export: it must have been called
    // once, at the interval.
    ExportResult r = Export::exportToFile(path, source, [&](int done) {
        calls << done;
        return false;
    });
    QCOMPARE(r.status, ExportResult::Cancelled);
    QCOMPARE(calls, QList<int>{ExportProgressInterval});
    QCOMPARE(readAll(path), QByteArray("the previous export"));
    // Hidden files are listed too, so a temporary file left behind in the folder fails the
    // comparison.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{name});

    // Not cancelled: the progress is told every interval and the file is replaced.
    calls.clear();
    ExportTableSource again(table);
    r = Export::exportToFile(path, again, [&](int done) {
        calls << done;
        return true;
    });
    QVERIFY2(r.ok(), qPrintable(r.errorText));
    // The callback is told at each full interval only: the ten rows after the second interval
    // bring no third call.
    QCOMPARE(calls, (QList<int>{ExportProgressInterval, 2 * ExportProgressInterval}));
    QVERIFY(readAll(path) != QByteArray("the previous export"));

    // A folder that does not exist: a failure naming the file, and no file.
    const QString missing = dir.path() + "/no such folder/" + name;
    // The format comes from the bare name, as formatForPath sees only the extension.
    r = Export::exportToFile(missing, *Export::formatForPath(name), table);
    QCOMPARE(r.status, ExportResult::Failed);
    QVERIFY2(r.errorText.contains(missing), qPrintable(r.errorText));
    QVERIFY(!QFile::exists(missing));
}

void TestExport::fullDiskKeepsTheOldFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("rows");
    for (const char *name : {"old.txt", "old.csv", "old.htm", "old.rtf", "old.xls", "old.xlsx"}) {
        // A few rows stay in the file's buffer until the end; many go out on the way.
        QTest::addRow("%s, 3 rows", name) << name << 3;
        QTest::addRow("%s, 20000 rows", name) << name << 20000;
    }
}

// Exported over an older file on a disk that is full: a failure that says so,
// the older file byte for byte as it was, and no temporary file left.
void TestExport::fullDiskKeepsTheOldFile()
{
    QFETCH(QString, name);
    QFETCH(int, rows);
    TestSupport::FullMedium disk;
    // The test needs a small file system it can fill; where none can be mounted it is skipped with
    // the reason.
    if (!disk.isMounted())
        QSKIP(qPrintable("no small file system to fill: " + disk.error()));
    const QString path = disk.path() + QLatin1Char('/') + name;
    const QByteArray old = "the previous export, which must survive\r\n";
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(old), qint64(old.size()));
    }
    // The old file is written before the disk is filled, so only the new export meets a full disk.
    QVERIFY(disk.fill());

    const ExportResult r = Export::exportToFile(path, *Export::formatForPath(path), manyRows(rows));
    QCOMPARE(r.status, ExportResult::Failed);
    // The message must name the file and say, in Chinese, that the export failed and that the
    // existing file of the same name stays unchanged.
    QVERIFY2(r.errorText.contains(path) && r.errorText.contains("导出失败")
                 && r.errorText.contains("原有的同名文件保持不变"),
             qPrintable(r.errorText));
    QCOMPARE(readAll(path), old);
    // The listing, sorted by name, must hold just the filler and the old file, so no temporary
    // export file may remain.
    QCOMPARE(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
             (QStringList{"filler", name}));
}

void TestExport::fileNames_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<ExportFormat>("format");
    QTest::addColumn<QString>("written");
    // A name without an extension gets the format's extension; an extension of the format in any
    // case is kept; another format's extension gets this one appended after it, and a name ending
    // in the letters without a dot stays as it is.
    QTest::newRow("proposed name") << "file1" << ExportFormat::Xls << "file1.xls";
    QTest::newRow("upper case extension") << "/tmp/a.XLS" << ExportFormat::Xls << "/tmp/a.XLS";
    QTest::newRow("xls without a dot") << "axls" << ExportFormat::Xls << "axls";
    QTest::newRow("xlsx") << "a.xlsx" << ExportFormat::Xls << "a.xlsx.xls";
    QTest::newRow("other format's extension") << "b.txt" << ExportFormat::Csv << "b.txt.csv";
    QTest::newRow("htm") << "page" << ExportFormat::Html << "page.htm";
    QTest::newRow("rtf") << "doc.Rtf" << ExportFormat::Rtf << "doc.Rtf";
    QTest::newRow("xlsx, proposed name") << "file1" << ExportFormat::Xlsx << "file1.xlsx";
    QTest::newRow("xlsx typed") << "/tmp/a.XLSX" << ExportFormat::Xlsx << "/tmp/a.XLSX";
    QTest::newRow("xlsx without a dot") << "axlsx" << ExportFormat::Xlsx << "axlsx";
    QTest::newRow("xls for xlsx") << "a.xls" << ExportFormat::Xlsx << "a.xls.xlsx";
}

void TestExport::fileNames()
{
    QFETCH(QString, chosen);
    QFETCH(ExportFormat, format);
    QFETCH(QString, written);
    QCOMPARE(Export::fileNameFor(chosen, format), written);
    // Each written name that has a dot must map back to the format it was written for; axls and
    // axlsx have none.
    if (written.contains('.'))
        QCOMPARE(Export::formatForPath(written), std::optional<ExportFormat>(format));
    // An extension no writer handles maps to no format.
    QCOMPARE(Export::formatForPath("x.xlsb"), std::nullopt);
}

LEDGER_TEST_MAIN(TestExport)
#include "tst_export.moc"
