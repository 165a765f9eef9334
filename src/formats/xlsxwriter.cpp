// The Excel workbook export (.xlsx), written by libxlsxwriter in its
// constant-memory mode: each row goes to the sheet's temporary file as it is
// written, so a million rows take no more memory than one.
#include "formats/exportsink.h"
#include "formats/exportwriters.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QTemporaryFile>
#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

#include <sys/statvfs.h>
#include <xlsxwriter.h>

namespace Export {

using Detail::RowKind;

namespace {

constexpr lxw_row_t kRowsPerSheet = LXW_ROW_MAX;  // the title row and up to 1,048,575 rows
constexpr lxw_col_t kMaxColumns = LXW_COL_MAX;
constexpr qsizetype kMaxStringLength = 32767;

// A cell's text as libxlsxwriter takes it: UTF-8 ending in a NUL. The workbook's
// own escape for characters XML cannot hold is "_xHHHH_", which Excel and
// LibreOffice turn back into the character; a text that holds such a pattern
// itself keeps it by writing its "_" as "_x005F_". A NUL becomes "_x0000_", a lone
// surrogate U+FFFD.
void toUtf8(QStringView s, std::string &out)
{
    out.clear();
    if (s.size() > kMaxStringLength)
        s = s.left(s.at(kMaxStringLength - 1).isHighSurrogate() ? kMaxStringLength - 1 : kMaxStringLength);
    const char16_t *u = s.utf16();
    const char16_t *const e = u + s.size();
    auto hex = [](char16_t c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    };
    while (u < e) {
        const char16_t c = *u++;
        if (c == 0) {
            out += "_x0000_";
        } else if (c == u'_' && e - u >= 6 && u[0] == u'x' && hex(u[1]) && hex(u[2]) && hex(u[3]) && hex(u[4])
                   && u[5] == u'_') {
            out += "_x005F_";
        } else if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c >= 0xD800 && c <= 0xDBFF && u < e && *u >= 0xDC00 && *u <= 0xDFFF) {
            const char32_t cp = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(*u++) - 0xDC00);
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            out += "\xEF\xBF\xBD";
        } else {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
}

// A yyyy-MM-dd text as a date; false for anything else, and for a date before
// 1900-03-01, which Excel's calendar (with its 29 February 1900) and other
// readers would show differently: those stay text.
bool parseDate(const QString &text, lxw_datetime &d)
{
    if (text.size() != 10 || text.at(4) != QLatin1Char('-') || text.at(7) != QLatin1Char('-'))
        return false;
    int v[3] = {0, 0, 0};
    const int from[3] = {0, 5, 8}, to[3] = {4, 7, 10};
    for (int k = 0; k < 3; ++k) {
        for (int i = from[k]; i < to[k]; ++i) {
            const char16_t c = text.at(i).unicode();
            if (c < u'0' || c > u'9')
                return false;
            v[k] = v[k] * 10 + (c - u'0');
        }
    }
    if (!QDate::isValid(v[0], v[1], v[2]) || QDate(v[0], v[1], v[2]) < QDate(1900, 3, 1))
        return false;
    d = lxw_datetime{v[0], v[1], v[2], 0, 0, 0};
    return true;
}

// The width of a number shown with two decimals.
int numberWidth(double v)
{
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
    return r.ec == std::errc() ? int(r.ptr - buf) : 20;
}

struct Sheet {
    lxw_worksheet *worksheet = nullptr;
    lxw_row_t rows = 0;
    std::vector<int> widths;  // widest text per column, in half-width characters
};

class Workbook {
public:
    Workbook(const QString &path, const QByteArray &tmpdir)
        : m_tmpdir(tmpdir), m_path(QFile::encodeName(path))
    {
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;
        options.tmpdir = m_tmpdir.data();
        m_book = workbook_new_opt(m_path.constData(), &options);
        if (!m_book)
            return;
        m_title = workbook_add_format(m_book);
        format_set_bold(m_title);
        m_number = workbook_add_format(m_book);
        format_set_num_format(m_number, "0.00");
        m_date = workbook_add_format(m_book);
        format_set_num_format(m_date, "yyyy-mm-dd");
        m_footerText = workbook_add_format(m_book);
        format_set_bold(m_footerText);
        m_footerNumber = workbook_add_format(m_book);
        format_set_bold(m_footerNumber);
        format_set_num_format(m_footerNumber, "0.00");
        m_footerDate = workbook_add_format(m_book);
        format_set_bold(m_footerDate);
        format_set_num_format(m_footerDate, "yyyy-mm-dd");
    }
    ~Workbook()
    {
        // A failed or cancelled export: the workbook is let go unwritten.
        if (!m_book)
            return;
        for (Sheet &sheet : m_sheets) {
            if (sheet.worksheet->optimize_tmpfile) {
                std::fclose(sheet.worksheet->optimize_tmpfile);
                sheet.worksheet->optimize_tmpfile = nullptr;
            }
        }
        lxw_workbook_free(m_book);
    }
    Workbook(const Workbook &) = delete;
    Workbook &operator=(const Workbook &) = delete;

    bool opened() const { return m_book != nullptr; }
    // The first thing that went wrong, empty while all is well.
    const QString &error() const { return m_error; }

    void addRow(const ExportRow &row, RowKind kind)
    {
        if (!m_error.isEmpty())
            return;
        if (kind == RowKind::Title) {
            m_titles = row;
            newSheet();
            return;
        }
        if (m_sheets.back().rows >= kRowsPerSheet)
            newSheet();
        put(row, kind);
    }

    // Sizes the columns and writes the file. False (with error()) when it failed.
    bool close()
    {
        for (Sheet &sheet : m_sheets) {
            for (size_t c = 0; c < sheet.widths.size(); ++c)
                worksheet_set_column(sheet.worksheet, lxw_col_t(c), lxw_col_t(c),
                                     std::clamp(sheet.widths[c] + 2, 8, 100), nullptr);
        }
        if (m_error.isEmpty())
            checkTemporaryFiles();
        if (!m_error.isEmpty())
            return false;
        const lxw_error e = workbook_close(m_book);
        m_book = nullptr;
        if (e != LXW_NO_ERROR)
            fail(e);
        return m_error.isEmpty();
    }

private:
    void fail(lxw_error e)
    {
        if (m_error.isEmpty())
            m_error = QString::fromUtf8(lxw_strerror(e));
    }

    void newSheet()
    {
        const QByteArray name = "Sheet" + QByteArray::number(qulonglong(m_sheets.size() + 1));
        Sheet sheet;
        sheet.worksheet = workbook_add_worksheet(m_book, name.constData());
        if (!sheet.worksheet) {
            m_error = QStringLiteral("不能再添加工作表");
            return;
        }
        worksheet_freeze_panes(sheet.worksheet, 1, 0);
        m_sheets.push_back(std::move(sheet));
        put(m_titles, RowKind::Title);
    }

    void put(const ExportRow &row, RowKind kind)
    {
        if (!m_error.isEmpty())
            return;
        Sheet &sheet = m_sheets.back();
        const lxw_row_t r = sheet.rows++;
        const size_t n = std::min<size_t>(size_t(row.size()), kMaxColumns);
        if (n > sheet.widths.size())
            sheet.widths.resize(n, 0);
        lxw_format *text = kind == RowKind::Title ? m_title : kind == RowKind::Footer ? m_footerText : nullptr;
        lxw_format *number = kind == RowKind::Footer ? m_footerNumber : m_number;
        lxw_format *date = kind == RowKind::Footer ? m_footerDate : m_date;
        for (size_t c = 0; c < n; ++c) {
            const ExportCell &cell = row.at(qsizetype(c));
            if (cell.text.isEmpty())
                continue;
            int &width = sheet.widths[c];
            const lxw_col_t col = lxw_col_t(c);
            lxw_error e;
            double v;
            lxw_datetime d;
            if (cell.number && Detail::parseNumber(cell.text, v)) {
                width = std::max(width, numberWidth(v));
                e = worksheet_write_number(sheet.worksheet, r, col, v, number);
            } else if (cell.date && parseDate(cell.text, d)) {
                width = std::max(width, 10);
                e = worksheet_write_datetime(sheet.worksheet, r, col, &d, date);
            } else {
                if (width < 100)
                    width = std::max(width, Detail::displayWidth(cell.text));
                toUtf8(cell.text, m_utf8);
                e = worksheet_write_string(sheet.worksheet, r, col, m_utf8.c_str(), text);
            }
            if (e != LXW_NO_ERROR) {
                fail(e);
                return;
            }
        }
    }

    // libxlsxwriter does not look at whether its writes to the sheets' temporary
    // files went; a full temporary folder would give a workbook with its rows cut
    // short. So those writes are checked here, and the room that closing needs (a
    // second copy of the largest sheet, made while it is packed) is looked for.
    void checkTemporaryFiles()
    {
        qint64 largest = 0;
        for (const Sheet &sheet : m_sheets) {
            FILE *f = sheet.worksheet->optimize_tmpfile;
            if (!f)
                continue;
            if (std::fflush(f) != 0 || std::ferror(f)) {
                m_error = QStringLiteral("临时文件写入失败（临时文件夹“%1”的磁盘可能已满）")
                              .arg(QDir::toNativeSeparators(QFile::decodeName(m_tmpdir)));
                return;
            }
            largest = std::max<qint64>(largest, ftello(f));
        }
        struct statvfs fs;
        if (statvfs(m_tmpdir.constData(), &fs) == 0
            && qint64(fs.f_bavail) * qint64(fs.f_frsize) < largest + (qint64(1) << 20)) {
            m_error = QStringLiteral("临时文件夹“%1”的磁盘空间不够（还需要约 %2 MB）")
                          .arg(QDir::toNativeSeparators(QFile::decodeName(m_tmpdir)))
                          .arg((largest >> 20) + 1);
            return;
        }
        // A sheet's XML past 4 GB needs the zip's 64-bit extension, which older
        // readers warn about; it is used only then.
        if (largest > qint64(0xF0000000))
            m_book->options.use_zip64 = LXW_TRUE;
    }

    QByteArray m_tmpdir;
    QByteArray m_path;
    lxw_workbook *m_book = nullptr;
    lxw_format *m_title = nullptr;
    lxw_format *m_number = nullptr;
    lxw_format *m_date = nullptr;
    lxw_format *m_footerText = nullptr;
    lxw_format *m_footerNumber = nullptr;
    lxw_format *m_footerDate = nullptr;
    ExportRow m_titles;
    std::vector<Sheet> m_sheets;
    std::string m_utf8;
    QString m_error;
};

}

ExportResult writeXlsx(const QString &path, ExportRowSource &source, const ExportProgress &progress)
{
    Workbook book(path, QFile::encodeName(QDir::tempPath()));
    if (!book.opened())
        return ExportResult{ExportResult::Failed, QStringLiteral("无法生成 Excel 工作簿")};
    Detail::Sink sink(nullptr);  // holds nothing: the rows go into the workbook
    ExportResult r = Detail::forEachRow(sink, source, progress, [&](const ExportRow &row, RowKind kind) {
        book.addRow(row, kind);
        if (!book.error().isEmpty())
            sink.fail(book.error());
    });
    if (!r.ok())
        return r;
    if (!book.close())
        return ExportResult{ExportResult::Failed, QStringLiteral("无法生成 Excel 工作簿：") + book.error()};
    return r;
}

ExportResult writeXlsx(QIODevice *device, ExportRowSource &source, const ExportProgress &progress)
{
    if (auto bad = Detail::checkDevice(device))
        return *bad;
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/export-XXXXXX.xlsx"));
    if (!file.open())
        return ExportResult{ExportResult::Failed, QStringLiteral("无法创建临时文件：") + file.errorString()};
    ExportResult r = writeXlsx(file.fileName(), source, progress);
    if (!r.ok())
        return r;
    // libxlsxwriter wrote the file under its name; this handle still reads it from the start.
    Detail::Sink sink(device);
    char buf[1 << 16];
    for (;;) {
        const qint64 n = file.read(buf, sizeof buf);
        if (n < 0)
            return ExportResult{ExportResult::Failed, QStringLiteral("无法读取临时文件：") + file.errorString()};
        if (n == 0)
            break;
        sink.bytes(buf, size_t(n));
        if (!sink.ok())
            return sink.failure();
    }
    if (!sink.flush())
        return sink.failure();
    return r;
}

}
