// The Excel workbook export (.xlsx). The package is written here, part by part:
// the small parts (content types, relationships, workbook, styles) whole, each
// worksheet as its rows come. A worksheet's XML goes out in blocks of about a
// megabyte, each deflated on its own by a pair of worker threads (zlib at its
// fastest level; the blocks end byte-aligned, so one after another they make one
// deflate stream) and written in order as it is done: a million rows take a few
// megabytes of memory and no temporary file. What a sheet's start holds that is
// known only at its end (the columns' widths, the used range) is written into
// room kept for it (a stored deflate block, padded with blanks) when the sheet is
// done; so the device must be one that can seek. A sequential device gets the
// workbook through a temporary file.
#include "formats/exportsink.h"
#include "formats/exportwriters.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QTemporaryFile>
#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <zlib.h>

namespace Export {

using Detail::RowKind;

namespace {

constexpr uint32_t kRowsPerSheet = 1048576;  // the title row and up to 1,048,575 rows
constexpr int kMaxColumns = 16384;
constexpr qsizetype kMaxStringLength = 32767;
// A sheet's XML stays under 4 GB (a zip entry without the 64-bit extension,
// which older readers warn about): a sheet that reaches this goes on on the next.
constexpr uint64_t kMaxSheetBytes = 0xFFFFFFFFull - (uint64_t(64) << 20);
constexpr size_t kBlock = size_t(1) << 20;  // XML deflated at a time
constexpr int kSlots = 6;                   // blocks being deflated or waiting to be written
constexpr int kWorkers = 2;

// ---- the zip package ------------------------------------------------------------

void le16(std::string &out, uint32_t v)
{
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}
void le32(std::string &out, uint32_t v)
{
    le16(out, v & 0xFFFF);
    le16(out, v >> 16);
}
void le64(std::string &out, uint64_t v)
{
    le32(out, uint32_t(v));
    le32(out, uint32_t(v >> 32));
}

// Raw deflate of a whole small part.
std::string deflated(const std::string &in)
{
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, uLong(in.size())) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
    z.avail_in = uInt(in.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
}

// Writes the package's members one after another to a device that can seek, then
// its central directory (with the 64-bit extension only past 4 GB of file).
class ZipWriter {
public:
    explicit ZipWriter(QIODevice *device) : m_device(device), m_base(device->pos()) {}

    const QString &error() const { return m_error; }
    bool ok() const { return m_error.isEmpty(); }

    void addPart(const char *name, const std::string &content)
    {
        const std::string packed = deflated(content);
        begin(name);
        write(packed.data(), packed.size());
        end(uint32_t(crc32(0, reinterpret_cast<const Bytef *>(content.data()), uInt(content.size()))),
            packed.size(), content.size());
    }

    // A member written in pieces: begin, write the deflated bytes, end.
    void begin(const char *name)
    {
        Entry e;
        e.name = name;
        e.offset = m_at;
        m_entries.push_back(e);
        m_header.clear();
        localHeader(m_entries.back());
        write(m_header.data(), m_header.size());
    }
    void end(uint32_t crc, uint64_t packed, uint64_t size)
    {
        Entry &e = m_entries.back();
        e.crc = crc;
        e.packed = packed;
        e.size = size;
        m_header.clear();
        localHeader(e);
        writeAt(e.offset, m_header.data(), m_header.size());
    }
    // Bytes written so far, from the package's start.
    uint64_t at() const { return m_at; }

    void write(const char *p, size_t n)
    {
        if (!ok())
            return;
        while (n > 0) {
            const qint64 done = m_device->write(p, qint64(n));
            if (done <= 0) {
                m_error = m_device->errorString();
                if (m_error.isEmpty())
                    m_error = QStringLiteral("写入失败");
                return;
            }
            p += done;
            n -= size_t(done);
            m_at += uint64_t(done);
        }
    }
    // Writes over bytes already written, then carries on at the end.
    void writeAt(uint64_t offset, const char *p, size_t n)
    {
        if (!ok())
            return;
        const uint64_t end = m_at;
        if (!m_device->seek(m_base + qint64(offset))) {
            seekFailed();
            return;
        }
        m_at = offset;
        write(p, n);
        if (ok() && !m_device->seek(m_base + qint64(end)))
            seekFailed();
        m_at = end;
    }

    void finish()
    {
        std::string dir;
        for (const Entry &e : m_entries) {
            const bool far = e.offset >= 0xFFFFFFFFull;
            le32(dir, 0x02014b50);
            le16(dir, far ? 45 : 20);  // made by
            le16(dir, far ? 45 : 20);  // needed
            le16(dir, 0);              // flags
            le16(dir, 8);              // deflated
            le16(dir, 0);              // time
            le16(dir, 0x21);           // 1980-01-01
            le32(dir, e.crc);
            le32(dir, uint32_t(e.packed));
            le32(dir, uint32_t(e.size));
            le16(dir, uint32_t(e.name.size()));
            le16(dir, far ? 12 : 0);  // extra
            le16(dir, 0);             // comment
            le16(dir, 0);             // disk
            le16(dir, 0);             // internal attributes
            le32(dir, 0);             // external attributes
            le32(dir, far ? 0xFFFFFFFF : uint32_t(e.offset));
            dir += e.name;
            if (far) {
                le16(dir, 0x0001);
                le16(dir, 8);
                le64(dir, e.offset);
            }
        }
        const uint64_t dirAt = m_at, count = m_entries.size();
        std::string tail;
        if (dirAt + dir.size() >= 0xFFFFFFFFull || count >= 0xFFFF) {
            const uint64_t record = dirAt + dir.size();
            le32(tail, 0x06064b50);
            le64(tail, 44);
            le16(tail, 45);
            le16(tail, 45);
            le32(tail, 0);
            le32(tail, 0);
            le64(tail, count);
            le64(tail, count);
            le64(tail, dir.size());
            le64(tail, dirAt);
            le32(tail, 0x07064b50);
            le32(tail, 0);
            le64(tail, record);
            le32(tail, 1);
        }
        le32(tail, 0x06054b50);
        le16(tail, 0);
        le16(tail, 0);
        le16(tail, uint32_t(std::min<uint64_t>(count, 0xFFFF)));
        le16(tail, uint32_t(std::min<uint64_t>(count, 0xFFFF)));
        le32(tail, uint32_t(std::min<uint64_t>(dir.size(), 0xFFFFFFFF)));
        le32(tail, uint32_t(std::min<uint64_t>(dirAt, 0xFFFFFFFF)));
        le16(tail, 0);
        write(dir.data(), dir.size());
        write(tail.data(), tail.size());
    }

private:
    void seekFailed()
    {
        m_error = m_device->errorString();
        if (m_error.isEmpty())
            m_error = QStringLiteral("无法在文件中定位");
    }
    struct Entry {
        std::string name;
        uint64_t offset = 0;
        uint32_t crc = 0;
        uint64_t packed = 0, size = 0;
    };
    void localHeader(const Entry &e)
    {
        le32(m_header, 0x04034b50);
        le16(m_header, 20);
        le16(m_header, 0);
        le16(m_header, 8);
        le16(m_header, 0);
        le16(m_header, 0x21);
        le32(m_header, e.crc);
        le32(m_header, uint32_t(e.packed));
        le32(m_header, uint32_t(e.size));
        le16(m_header, uint32_t(e.name.size()));
        le16(m_header, 0);
        m_header += e.name;
    }

    QIODevice *m_device;
    qint64 m_base;
    uint64_t m_at = 0;
    std::vector<Entry> m_entries;
    std::string m_header;
    QString m_error;
};

// ---- deflating the blocks -------------------------------------------------------

// Blocks of XML deflated by worker threads, handed back in the order given.
class BlockDeflater {
public:
    struct Block {
        std::string in;
        std::string out;
        uint32_t crc = 0;
        bool busy = false;  // given to the workers and not yet taken back
        bool done = false;
    };

    ~BlockDeflater()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_work.notify_all();
        for (std::thread &t : m_threads)
            t.join();
    }

    // The block to fill next. When it still holds an earlier block's output,
    // that is handed to take() first (after waiting for it).
    template <class Take>
    Block &next(Take take)
    {
        Block &b = m_slots[m_next];
        if (b.busy)
            collect(b, take);
        b.in.clear();
        return b;
    }
    void submit()
    {
        Block &b = m_slots[m_next];
        if (m_threads.empty())
            for (int i = 0; i < kWorkers; ++i)
                m_threads.emplace_back([this] { work(); });
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            b.busy = true;
            b.done = false;
            m_queue.push_back(&b);
        }
        m_work.notify_one();
        m_next = (m_next + 1) % kSlots;
    }
    // Every block given and not yet taken, in order.
    template <class Take>
    void drain(Take take)
    {
        for (int k = 0; k < kSlots; ++k) {
            Block &b = m_slots[(m_next + k) % kSlots];
            if (b.busy)
                collect(b, take);
        }
    }

private:
    template <class Take>
    void collect(Block &b, Take take)
    {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_doneSignal.wait(lock, [&] { return b.done; });
        }
        b.busy = false;
        take(b);
    }

    void work()
    {
        z_stream z{};
        deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        for (;;) {
            Block *b;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_work.wait(lock, [&] { return m_stop || !m_queue.empty(); });
                if (m_queue.empty())
                    break;
                b = m_queue.front();
                m_queue.erase(m_queue.begin());
            }
            deflateReset(&z);
            b->out.resize(deflateBound(&z, uLong(b->in.size())) + 64);
            z.next_in = reinterpret_cast<Bytef *>(b->in.data());
            z.avail_in = uInt(b->in.size());
            z.next_out = reinterpret_cast<Bytef *>(b->out.data());
            z.avail_out = uInt(b->out.size());
            deflate(&z, Z_SYNC_FLUSH);  // ends on a byte, the stream left open
            b->out.resize(b->out.size() - z.avail_out);
            b->crc = uint32_t(crc32(0, reinterpret_cast<const Bytef *>(b->in.data()), uInt(b->in.size())));
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                b->done = true;
            }
            m_doneSignal.notify_all();
        }
        deflateEnd(&z);
    }

    Block m_slots[kSlots];
    int m_next = 0;
    std::vector<Block *> m_queue;
    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_work, m_doneSignal;
    bool m_stop = false;
};

// ---- the cells ------------------------------------------------------------------

// A cell's text as the sheet holds it: UTF-8 with &, < and > escaped. The
// workbook's own escape for characters XML cannot hold is "_xHHHH_", which Excel
// and LibreOffice turn back into the character; a text that holds such a pattern
// itself keeps it by writing its "_" as "_x005F_". Control characters other than
// tab and line feed (a carriage return too, which XML would turn into a line feed)
// become such escapes, a lone surrogate U+FFFD. Returns the text's width in
// half-width character cells (CJK characters count two).
int appendText(std::string &out, QStringView s)
{
    if (s.size() > kMaxStringLength)
        s = s.left(s.at(kMaxStringLength - 1).isHighSurrogate() ? kMaxStringLength - 1 : kMaxStringLength);
    const size_t at = out.size();
    out.resize(at + size_t(s.size()) * 7 + 4);
    char *p = out.data() + at;
    const char16_t *u = s.utf16();
    const char16_t *const e = u + s.size();
    int width = 0;
    auto hex = [](char16_t c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    };
    auto escape = [&p](char16_t c) {
        static const char digits[] = "0123456789ABCDEF";
        *p++ = '_';
        *p++ = 'x';
        *p++ = digits[(c >> 12) & 0xF];
        *p++ = digits[(c >> 8) & 0xF];
        *p++ = digits[(c >> 4) & 0xF];
        *p++ = digits[c & 0xF];
        *p++ = '_';
    };
    while (u < e) {
        const char16_t c = *u++;
        if (c < 0x80) {
            ++width;
            if ((c >= 0x20 && c != '&' && c != '<' && c != '>' && c != '_') || c == '\t' || c == '\n') {
                *p++ = char(c);
            } else if (c == '&') {
                std::memcpy(p, "&amp;", 5);
                p += 5;
            } else if (c == '<') {
                std::memcpy(p, "&lt;", 4);
                p += 4;
            } else if (c == '>') {
                std::memcpy(p, "&gt;", 4);
                p += 4;
            } else if (c == '_') {
                if (e - u >= 6 && u[0] == u'x' && hex(u[1]) && hex(u[2]) && hex(u[3]) && hex(u[4]) && u[5] == u'_')
                    escape(u'_');
                else
                    *p++ = '_';
            } else {
                escape(c);
            }
            continue;
        }
        width += c >= 0x1100 ? 2 : 1;
        if (c < 0x800) {
            *p++ = char(0xC0 | (c >> 6));
            *p++ = char(0x80 | (c & 0x3F));
        } else if (c >= 0xD800 && c <= 0xDBFF && u < e && *u >= 0xDC00 && *u <= 0xDFFF) {
            const char32_t cp = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(*u++) - 0xDC00);
            width += 2;  // the pair counts as two characters of the text
            *p++ = char(0xF0 | (cp >> 18));
            *p++ = char(0x80 | ((cp >> 12) & 0x3F));
            *p++ = char(0x80 | ((cp >> 6) & 0x3F));
            *p++ = char(0x80 | (cp & 0x3F));
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            std::memcpy(p, "\xEF\xBF\xBD", 3);
            p += 3;
        } else if (c >= 0xFFFE) {
            escape(c);  // no XML character
        } else {
            *p++ = char(0xE0 | (c >> 12));
            *p++ = char(0x80 | ((c >> 6) & 0x3F));
            *p++ = char(0x80 | (c & 0x3F));
        }
    }
    out.resize(size_t(p - out.data()));
    return width;
}

// A yyyy-MM-dd text as the day's serial in the workbook (days since 1899-12-30);
// false for anything else, and for a date before 1900-03-01, which Excel's
// calendar (with its 29 February 1900) and other readers would show differently:
// those stay text.
bool dateSerial(const QString &text, qint64 &serial)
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
    if (!QDate::isValid(v[0], v[1], v[2]))
        return false;
    const QDate d(v[0], v[1], v[2]);
    if (d < QDate(1900, 3, 1))
        return false;
    constexpr qint64 Jd18991230 = 2415019;
    serial = d.toJulianDay() - Jd18991230;
    return true;
}

// The width of a number shown with two decimals.
int numberWidth(double v)
{
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
    return r.ec == std::errc() ? int(r.ptr - buf) : 20;
}

void appendNumber(std::string &out, uint64_t n)
{
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, n);
    out.append(buf, size_t(r.ptr - buf));
}

// "A", "B", ... "XFD".
std::string columnName(int c)
{
    std::string s;
    for (++c; c > 0; c = (c - 1) / 26)
        s.insert(s.begin(), char('A' + (c - 1) % 26));
    return s;
}

// The cell formats (cellXfs in styles.xml).
enum Style { Plain = 0, Bold = 1, Amount = 2, Day = 3, BoldAmount = 4, BoldDay = 5 };

const char kStyles[] =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
    R"(<numFmts count="2"><numFmt numFmtId="164" formatCode="0.00"/><numFmt numFmtId="165" formatCode="yyyy-mm-dd"/></numFmts>)"
    R"(<fonts count="2"><font><sz val="11"/><name val="Calibri"/><family val="2"/></font>)"
    R"(<font><b/><sz val="11"/><name val="Calibri"/><family val="2"/></font></fonts>)"
    R"(<fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills>)"
    R"(<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>)"
    R"(<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>)"
    R"(<cellXfs count="6"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>)"
    R"(<xf numFmtId="0" fontId="1" fillId="0" borderId="0" xfId="0" applyFont="1"/>)"
    R"(<xf numFmtId="164" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>)"
    R"(<xf numFmtId="165" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>)"
    R"(<xf numFmtId="164" fontId="1" fillId="0" borderId="0" xfId="0" applyNumberFormat="1" applyFont="1"/>)"
    R"(<xf numFmtId="165" fontId="1" fillId="0" borderId="0" xfId="0" applyNumberFormat="1" applyFont="1"/></cellXfs>)"
    R"(<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>)"
    R"(<dxfs count="0"/><tableStyles count="0" defaultTableStyle="TableStyleMedium9" defaultPivotStyle="PivotStyleLight16"/>)"
    "</styleSheet>";

const char kXmlHead[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
const char kMainNs[] = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const char kRelNs[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// ---- the workbook ---------------------------------------------------------------

class Workbook {
public:
    explicit Workbook(QIODevice *device) : m_zip(device) {}

    // The first thing that went wrong, empty while all is well.
    QString error() const { return m_zip.error(); }

    void addRow(const ExportRow &row, RowKind kind)
    {
        if (!m_zip.ok())
            return;
        if (kind == RowKind::Title) {
            m_titles = row;
            m_reserved = std::min(kMaxColumns, int(row.size()) + 64);
            newSheet();
            return;
        }
        if (m_rows >= kRowsPerSheet || m_sheetBytes >= kMaxSheetBytes)
            newSheet();
        put(row, kind);
    }

    // Ends the last sheet and writes the package's other parts. False (with error()) when it failed.
    bool close()
    {
        if (m_sheets == 0)
            newSheet();
        endSheet();
        if (!m_zip.ok())
            return false;
        std::string types = kXmlHead;
        types += R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
                 R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
                 R"(<Default Extension="xml" ContentType="application/xml"/>)"
                 R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
                 R"(<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>)";
        std::string book = kXmlHead, rels = kXmlHead;
        book += std::string("<workbook xmlns=\"") + kMainNs + "\" xmlns:r=\"" + kRelNs
                + "\"><bookViews><workbookView/></bookViews><sheets>";
        rels += R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
        for (int i = 1; i <= m_sheets; ++i) {
            const std::string n = std::to_string(i);
            types.append("<Override PartName=\"/xl/worksheets/sheet")
                .append(n)
                .append(".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>");
            book.append("<sheet name=\"Sheet").append(n).append("\" sheetId=\"").append(n).append("\" r:id=\"rId").append(n).append("\"/>");
            rels.append("<Relationship Id=\"rId")
                .append(n)
                .append("\" Type=\"")
                .append(kRelNs)
                .append("/worksheet\" Target=\"worksheets/sheet")
                .append(n)
                .append(".xml\"/>");
        }
        types += "</Types>";
        book += "</sheets></workbook>";
        rels += "<Relationship Id=\"rId" + std::to_string(m_sheets + 1) + "\" Type=\"" + kRelNs
                + "/styles\" Target=\"styles.xml\"/></Relationships>";
        std::string root = kXmlHead;
        root += R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                "<Relationship Id=\"rId1\" Type=\"";
        root += kRelNs;
        root += "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
        m_zip.addPart("xl/workbook.xml", book);
        m_zip.addPart("xl/_rels/workbook.xml.rels", rels);
        m_zip.addPart("xl/styles.xml", kStyles);
        m_zip.addPart("_rels/.rels", root);
        m_zip.addPart("[Content_Types].xml", types);
        m_zip.finish();
        return m_zip.ok();
    }

private:
    // The start of a sheet's XML up to <sheetData>, with the columns' widths and
    // the used range; padded with blanks to `room` bytes when room is given.
    std::string sheetHead(size_t room) const
    {
        std::string s = kXmlHead;
        s += std::string("<worksheet xmlns=\"") + kMainNs + "\" xmlns:r=\"" + kRelNs + "\"><dimension ref=\"";
        if (m_rows > 0 && !m_widths.empty())
            s += "A1:" + columnName(int(m_widths.size()) - 1) + std::to_string(m_rows);
        else
            s += "A1";
        s += "\"/><sheetViews><sheetView ";
        if (m_sheets == 1)
            s += "tabSelected=\"1\" ";
        s += "workbookViewId=\"0\"><pane ySplit=\"1\" topLeftCell=\"A2\" activePane=\"bottomLeft\" state=\"frozen\"/>"
             "<selection pane=\"bottomLeft\"/></sheetView></sheetViews><sheetFormatPr defaultRowHeight=\"15\"/>";
        const size_t columns = std::min(m_widths.size(), size_t(m_reserved));
        if (columns > 0) {
            s += "<cols>";
            for (size_t c = 0; c < columns; ++c) {
                // As wide as the widest text and two, in characters, with the
                // cell's padding (5 pixels of a 7-pixel digit) as Excel counts it.
                const int w = std::clamp(m_widths[c] + 2, 8, 100);
                char width[32];
                const auto r = std::to_chars(width, width + sizeof width, double(w) + 182.0 / 256.0);
                s += "<col min=\"" + std::to_string(c + 1) + "\" max=\"" + std::to_string(c + 1) + "\" width=\""
                     + std::string(width, r.ptr) + "\" customWidth=\"1\"/>";
            }
            s += "</cols>";
        }
        if (room > 0)
            s.append(room - s.size() - 11, ' ');
        s += "<sheetData>";
        return s;
    }
    // The most the head can take: every reserved column at its widest.
    size_t headRoom() const
    {
        return 1024 + size_t(m_reserved) * 80;
    }

    void newSheet()
    {
        if (m_sheets > 0)
            endSheet();
        ++m_sheets;
        m_rows = 0;
        m_sheetBytes = 0;
        m_widths.clear();
        m_crc = uint32_t(crc32(0, nullptr, 0));
        m_zip.begin(("xl/worksheets/sheet" + std::to_string(m_sheets) + ".xml").c_str());
        // Room for the head: stored deflate blocks of blanks, written over at the end.
        m_room = headRoom();
        m_roomAt = m_zip.at();
        const std::string blanks = storedBlocks(std::string(m_room, ' '));
        m_zip.write(blanks.data(), blanks.size());
        m_packed = blanks.size();
        m_block = &m_deflater.next([this](BlockDeflater::Block &b) { take(b); });
        put(m_titles, RowKind::Title);
    }

    // The text in deflate's stored blocks (not the last block of the stream).
    static std::string storedBlocks(const std::string &text)
    {
        std::string out;
        for (size_t at = 0; at < text.size(); at += 65535) {
            const size_t n = std::min<size_t>(65535, text.size() - at);
            out += char(0);
            le16(out, uint32_t(n));
            le16(out, uint32_t(~n & 0xFFFF));
            out.append(text, at, n);
        }
        return out;
    }

    void take(BlockDeflater::Block &b)
    {
        m_zip.write(b.out.data(), b.out.size());
        m_packed += b.out.size();
        m_crc = uint32_t(crc32_combine(m_crc, b.crc, z_off_t(b.in.size())));
    }

    void endSheet()
    {
        // The rest of the XML, the stream's last block.
        static const char tail[] = "</sheetData><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" "
                                   "bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/></worksheet>";
        m_block->in += tail;
        m_sheetBytes += sizeof tail - 1;
        m_deflater.submit();
        m_deflater.drain([this](BlockDeflater::Block &b) { take(b); });
        static const char last[] = {3, 0};  // a final, empty fixed-Huffman block
        m_zip.write(last, 2);
        m_packed += 2;
        const std::string head = sheetHead(m_room);
        const uint32_t headCrc = uint32_t(crc32(0, reinterpret_cast<const Bytef *>(head.data()), uInt(head.size())));
        const std::string stored = storedBlocks(head);
        m_zip.writeAt(m_roomAt, stored.data(), stored.size());
        m_zip.end(uint32_t(crc32_combine(headCrc, m_crc, z_off_t(m_sheetBytes))), m_packed,
                  uint64_t(head.size()) + m_sheetBytes);
    }

    void put(const ExportRow &row, RowKind kind)
    {
        std::string &x = m_block->in;
        const size_t start = x.size();
        const uint64_t r = ++m_rows;
        char rowName[16];
        const auto rEnd = std::to_chars(rowName, rowName + sizeof rowName, r).ptr;
        x += "<row r=\"";
        x.append(rowName, rEnd);
        x += "\">";
        const size_t n = std::min<size_t>(size_t(row.size()), size_t(kMaxColumns));
        if (n > m_widths.size())
            m_widths.resize(n, 0);
        while (m_columnNames.size() < n)
            m_columnNames.push_back(columnName(int(m_columnNames.size())));
        const Style text = kind == RowKind::Data ? Plain : Bold;
        const Style number = kind == RowKind::Footer ? BoldAmount : Amount;
        const Style day = kind == RowKind::Footer ? BoldDay : Day;
        for (size_t c = 0; c < n; ++c) {
            const ExportCell &cell = row.at(qsizetype(c));
            if (cell.text.isEmpty())
                continue;
            int &width = m_widths[c];
            x += "<c r=\"";
            x += m_columnNames[c];
            x.append(rowName, rEnd);
            double v;
            qint64 serial;
            if (cell.number && Detail::parseNumber(cell.text, v)) {
                width = std::max(width, numberWidth(v));
                x += number == Amount ? "\" s=\"2\"><v>" : "\" s=\"4\"><v>";
                char buf[32];
                const auto e = std::to_chars(buf, buf + sizeof buf, v);
                x.append(buf, e.ptr);
                x += "</v></c>";
            } else if (cell.date && dateSerial(cell.text, serial)) {
                width = std::max(width, 10);
                x += day == Day ? "\" s=\"3\"><v>" : "\" s=\"5\"><v>";
                appendNumber(x, uint64_t(serial));
                x += "</v></c>";
            } else {
                x += text == Plain ? "\" t=\"inlineStr\"><is><t" : "\" s=\"1\" t=\"inlineStr\"><is><t";
                // Blanks at either end are kept only when the text says so.
                const QChar first = cell.text.front(), last = cell.text.back();
                const bool blanks = first == QLatin1Char(' ') || first == QLatin1Char('\t') || first == QLatin1Char('\n')
                                    || first == QLatin1Char('\r') || last == QLatin1Char(' ') || last == QLatin1Char('\t')
                                    || last == QLatin1Char('\n') || last == QLatin1Char('\r');
                x += blanks ? " xml:space=\"preserve\">" : ">";
                const int w = appendText(x, cell.text);
                width = std::max(width, w);
                x += "</t></is></c>";
            }
        }
        x += "</row>";
        m_sheetBytes += x.size() - start;
        if (x.size() >= kBlock) {
            m_deflater.submit();
            m_block = &m_deflater.next([this](BlockDeflater::Block &b) { take(b); });
        }
    }

    ZipWriter m_zip;
    BlockDeflater m_deflater;
    BlockDeflater::Block *m_block = nullptr;
    ExportRow m_titles;
    int m_reserved = 64;  // columns whose widths the head has room for
    int m_sheets = 0;
    uint32_t m_rows = 0;
    uint64_t m_sheetBytes = 0;  // the sheet's XML after its head
    uint64_t m_packed = 0;      // its deflated bytes, the head's room included
    uint32_t m_crc = 0;         // of the XML after the head
    size_t m_room = 0;
    uint64_t m_roomAt = 0;
    std::vector<int> m_widths;  // widest text per column, in half-width characters
    std::vector<std::string> m_columnNames;
};

ExportResult writeSeekable(QIODevice *device, ExportRowSource &source, const ExportProgress &progress)
{
    Workbook book(device);
    Detail::Sink sink(nullptr);  // holds nothing: the rows go into the workbook
    ExportResult r = Detail::forEachRow(sink, source, progress, [&](const ExportRow &row, RowKind kind) {
        book.addRow(row, kind);
        if (!book.error().isEmpty())
            sink.fail(book.error());
    });
    if (!r.ok())
        return r;
    if (!book.close())
        return ExportResult{ExportResult::Failed, QStringLiteral("导出数据写入失败：") + book.error()};
    return r;
}

}

ExportResult writeXlsx(const QString &path, ExportRowSource &source, const ExportProgress &progress)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return ExportResult{ExportResult::Failed, QStringLiteral("无法生成 Excel 工作簿：") + file.errorString()};
    ExportResult r = writeSeekable(&file, source, progress);
    if (r.ok() && !file.flush())
        return ExportResult{ExportResult::Failed, QStringLiteral("导出数据写入失败：") + file.errorString()};
    return r;
}

ExportResult writeXlsx(QIODevice *device, ExportRowSource &source, const ExportProgress &progress)
{
    if (auto bad = Detail::checkDevice(device))
        return *bad;
    if (!device->isSequential())
        return writeSeekable(device, source, progress);
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/export-XXXXXX.xlsx"));
    if (!file.open())
        return ExportResult{ExportResult::Failed, QStringLiteral("无法创建临时文件：") + file.errorString()};
    ExportResult r = writeSeekable(&file, source, progress);
    if (!r.ok())
        return r;
    if (!file.flush() || !file.seek(0))
        return ExportResult{ExportResult::Failed, QStringLiteral("临时文件写入失败：") + file.errorString()};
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
