// The Excel 97-2003 export: a BIFF8 workbook stream ("Workbook") in an OLE2
// compound file made by libgsf.
//
// The rows stream by once. Each sheet's cell records go into a buffer while the
// shared string table grows; then the workbook globals (fonts, formats, sheet
// list, string table) are written, followed by the sheets, whose stream offsets
// are then known.
#include "formats/biff8.h"
#include "formats/exportsink.h"
#include "formats/exportwriters.h"

#include <QHash>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-output.h>
#include <gsf/gsf-utils.h>

namespace Export {

using Detail::RowKind;
using Detail::displayWidth;
using Detail::parseNumber;

namespace {

using namespace Biff8;

// Little-endian record building.
class Bytes {
public:
    std::string d;
    void u8(unsigned v) { d.push_back(char(v)); }
    void u16(unsigned v)
    {
        const char b[2] = {char(v), char(v >> 8)};
        d.append(b, 2);
    }
    void u32(uint32_t v)
    {
        const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
        d.append(b, 4);
    }
    size_t size() const { return d.size(); }
    // Starts a record; returns where its length goes (see end()).
    size_t begin(uint16_t id)
    {
        u16(id);
        u16(0);
        return d.size() - 2;
    }
    void end(size_t lengthAt)
    {
        const size_t len = d.size() - lengthAt - 2;
        d[lengthAt] = char(len);
        d[lengthAt + 1] = char(len >> 8);
    }
    void patch32(size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            d[at + size_t(i)] = char(v >> (8 * i));
    }
};

// The cell formats (XF indexes). 0-14 and 16-20 are the style formats and 15 the
// default cell format that Excel expects in every workbook; ours follow.
enum Xf : uint16_t {
    XfText = 21,        // centred, as the list shows its cells
    XfNumber = 22,
    XfTitle = 23,       // bold
    XfFooterText = 24,  // bold on yellow, as the list's footer
    XfFooterNumber = 25,
};
constexpr int kBoldFont = 5;  // font index 4 does not exist in BIFF
constexpr int kMaxStringLength = 32767;

void bof(Bytes &b, uint16_t type)
{
    const size_t at = b.begin(BOF);
    b.u16(0x0600);  // BIFF8
    b.u16(type);
    b.u16(0x0DBB);  // build
    b.u16(0x07CC);  // year
    b.u32(0);       // file history
    b.u32(0x0006);  // lowest BIFF version that can read it
    b.end(at);
}

void simple(Bytes &b, uint16_t id, std::initializer_list<uint16_t> values)
{
    const size_t at = b.begin(id);
    for (uint16_t v : values)
        b.u16(v);
    b.end(at);
}

void font(Bytes &b, bool bold)
{
    const size_t at = b.begin(FONT);
    b.u16(200);     // 10 pt
    b.u16(0);       // not italic, not struck out
    b.u16(0x7FFF);  // automatic colour
    b.u16(bold ? 700 : 400);
    b.u16(0);  // no super- or subscript
    b.u8(0);   // not underlined
    b.u8(0);   // family
    b.u8(134);  // GB2312 character set
    b.u8(0);
    const char16_t name[] = u"宋体";
    b.u8(2);  // characters
    b.u8(1);  // UTF-16
    for (int i = 0; i < 2; ++i)
        b.u16(name[i]);
    b.end(at);
}

// horizontal: 0 general, 2 centred. used: the attribute groups that a cell
// format sets itself (for a style format: that it leaves out).
void xf(Bytes &b, uint16_t fontIndex, uint16_t format, bool style, unsigned horizontal, unsigned used,
        unsigned fillColour = 0)
{
    const size_t at = b.begin(XF);
    b.u16(fontIndex);
    b.u16(format);
    b.u16(style ? 0xFFF5 : 0x0001);  // locked; a style has no parent, a cell format has style 0
    b.u8(horizontal | (2 << 4));     // vertically at the bottom
    b.u8(0);                         // no rotation
    b.u8(0);                         // no indent
    b.u8(used);
    b.u32(0);  // no borders
    b.u32(fillColour ? (1u << 26) : 0u);                          // solid fill
    b.u16((fillColour ? fillColour : 0x40) | (0x41 << 7));  // pattern colours
    b.end(at);
}

void styleXfs(Bytes &b)
{
    xf(b, 0, 0, true, 0, 0x00);
    static constexpr uint16_t kStyleFonts[] = {1, 1, 2, 2};
    for (uint16_t f : kStyleFonts)
        xf(b, f, 0, true, 0, 0xF4);
    for (int i = 5; i < 15; ++i)
        xf(b, 0, 0, true, 0, 0xF4);
    xf(b, 0, 0, false, 0, 0x00);  // 15: the default cell format
    static constexpr uint16_t kStyleFormats[] = {43, 41, 44, 42, 9};
    for (uint16_t format : kStyleFormats)  // 16-20: comma, currency, percent styles
        xf(b, 1, format, true, 0, 0xF8);
    xf(b, 0, 0, false, 2, 0x10);                  // XfText
    xf(b, 0, 0, false, 2, 0x10);                  // XfNumber
    xf(b, kBoldFont, 0, false, 2, 0x18);          // XfTitle
    xf(b, kBoldFont, 0, false, 2, 0x58, 13);      // XfFooterText (palette 13: yellow)
    xf(b, kBoldFont, 0, false, 2, 0x58, 13);      // XfFooterNumber
    // The built-in styles: Normal, Comma, Comma [0], Currency, Currency [0], Percent.
    const uint16_t styles[][2] = {{0x8000, 0x00}, {0x8010, 0x03}, {0x8011, 0x06},
                                  {0x8012, 0x04}, {0x8013, 0x07}, {0x8014, 0x05}};
    for (const auto &s : styles) {
        const size_t at = b.begin(STYLE);
        b.u16(s[0]);
        b.u8(s[1]);
        b.u8(0xFF);
        b.end(at);
    }
}

// The RK form of v, when it keeps v exactly.
bool toRk(double v, uint32_t &rk)
{
    if (v == 0 && std::signbit(v))
        return false;
    if (v >= -536870912.0 && v <= 536870911.0 && v == std::floor(v)) {
        rk = (uint32_t(int32_t(v)) << 2) | 2;
        return true;
    }
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    if ((bits & 0x3FFFFFFFFull) == 0) {
        rk = uint32_t(bits >> 32);
        return true;
    }
    const double h = v * 100;
    if (h >= -536870912.0 && h <= 536870911.0 && h == std::floor(h)) {
        const int32_t i = int32_t(h);
        if (double(i) / 100.0 == v) {
            rk = (uint32_t(i) << 2) | 3;
            return true;
        }
    }
    return false;
}

struct Sheet {
    std::string cells;  // the cell records
    int rows = 0;
    int columns = 0;
    std::vector<int> widths;  // widest text per column, in half-width characters
};

class Workbook {
public:
    void addRow(const ExportRow &row, RowKind kind)
    {
        if (kind == RowKind::Title) {
            m_titles = row;
            newSheet();
            return;
        }
        if (m_sheets.back().rows >= MaxRowsPerSheet)
            newSheet();
        put(row, kind);
        if (kind == RowKind::Data)
            ++m_rowsDone;
        Sheet &sheet = m_sheets.back();
        if (sheet.rows == 257) {
            // Room for the rest of this sheet, judged by its first rows.
            const qint64 rest = std::min<qint64>(MaxRowsPerSheet - sheet.rows, m_rowsExpected - m_rowsDone + 1);
            if (rest > 0)
                sheet.cells.reserve(sheet.cells.size() + size_t(double(sheet.cells.size()) / 257 * double(rest) * 1.1));
        }
    }
    void expectRows(int n) { m_rowsExpected = n; }

    // The whole workbook stream, in pieces, in order.
    std::vector<std::string> finish()
    {
        Bytes g;
        bof(g, WorkbookGlobals);
        simple(g, CODEPAGE, {1200});
        simple(g, WINDOW1, {0x01E0, 0x005A, 0x3FCF, 0x2A4E, 0x0038, 0, 0, 1, 0x0258});
        simple(g, BACKUP, {0});
        simple(g, HIDEOBJ, {0});
        simple(g, DATEMODE, {0});
        simple(g, PRECISION, {1});
        simple(g, BOOKBOOL, {0});
        for (int i = 0; i < 5; ++i)
            font(g, i == 4);
        styleXfs(g);
        std::vector<size_t> offsetAt;
        for (size_t s = 0; s < m_sheets.size(); ++s) {
            const size_t at = g.begin(BOUNDSHEET);
            offsetAt.push_back(g.size());
            g.u32(0);  // the sheet's BOF offset, set below
            g.u8(0);   // visible
            g.u8(0);   // worksheet
            const QByteArray name = "Sheet" + QByteArray::number(qulonglong(s) + 1);
            g.u8(unsigned(name.size()));
            g.u8(0);
            g.d.append(name.constData(), size_t(name.size()));
            g.end(at);
        }
        writeStrings(g);
        simple(g, EOF_, {});

        std::vector<std::string> heads, tails;
        size_t offset = g.size();
        for (size_t s = 0; s < m_sheets.size(); ++s) {
            const Sheet &sheet = m_sheets[s];
            Bytes head;
            bof(head, Worksheet);
            simple(head, DEFCOLWIDTH, {8});
            for (int c = 0; c < sheet.columns; ++c) {
                const int chars = std::clamp(sheet.widths[size_t(c)] + 2, 8, 100);
                simple(head, COLINFO, {uint16_t(c), uint16_t(c), uint16_t(chars * 256), 15, 0, 0});
            }
            const size_t at = head.begin(DIMENSIONS);
            head.u32(0);
            head.u32(uint32_t(sheet.rows));
            head.u16(0);
            head.u16(uint16_t(sheet.columns));
            head.u16(0);
            head.end(at);
            Bytes tail;
            const size_t w = tail.begin(WINDOW2);
            tail.u16(s == 0 ? 0x06B6 : 0x00B6);  // grid, headings, zeros; the first sheet selected
            tail.u16(0);                          // top row
            tail.u16(0);                          // left column
            tail.u16(0x40);                       // grid colour: automatic
            tail.u16(0);
            tail.u16(0);                          // zoom: default
            tail.u16(0);
            tail.u32(0);
            tail.end(w);
            simple(tail, EOF_, {});
            g.patch32(offsetAt[s], uint32_t(offset));
            offset += head.size() + sheet.cells.size() + tail.size();
            heads.push_back(std::move(head.d));
            tails.push_back(std::move(tail.d));
        }
        std::vector<std::string> out;
        out.push_back(std::move(g.d));
        for (size_t s = 0; s < m_sheets.size(); ++s) {
            out.push_back(std::move(heads[s]));
            out.push_back(std::move(m_sheets[s].cells));
            out.push_back(std::move(tails[s]));
        }
        // A stream under 4,096 bytes would go into the compound file's small-block
        // store, which some versions of Excel read badly; zeros after the last EOF
        // are ignored by every reader.
        if (offset < 4096)
            out.emplace_back(4096 - offset, '\0');
        return out;
    }

private:
    void newSheet()
    {
        m_sheets.emplace_back();
        m_sheets.back().cells.reserve(1 << 16);
        put(m_titles, RowKind::Title);
    }

    void put(const ExportRow &row, RowKind kind)
    {
        Sheet &sheet = m_sheets.back();
        const uint16_t r = uint16_t(sheet.rows++);
        const int n = int(std::min<qsizetype>(row.size(), 256));  // a BIFF8 sheet has 256 columns
        if (n > sheet.columns) {
            sheet.columns = n;
            sheet.widths.resize(size_t(n), 0);
        }
        const uint16_t textXf = kind == RowKind::Title ? XfTitle : kind == RowKind::Footer ? XfFooterText : XfText;
        const uint16_t numberXf = kind == RowKind::Footer ? XfFooterNumber : XfNumber;
        for (int c = 0; c < n; ++c) {
            const ExportCell &cell = row.at(c);
            int &width = sheet.widths[size_t(c)];
            double v;
            if (cell.number && parseNumber(cell.text, v)) {
                width = std::max(width, int(cell.text.size()));
                uint32_t rk;
                if (toRk(v, rk)) {
                    char b[14];
                    cellHead(b, RK, 10, r, uint16_t(c), numberXf);
                    put32(b + 10, rk);
                    sheet.cells.append(b, 14);
                } else {
                    char b[18];
                    cellHead(b, NUMBER, 14, r, uint16_t(c), numberXf);
                    std::memcpy(b + 10, &v, 8);
                    sheet.cells.append(b, 18);
                }
            } else if (cell.text.isEmpty()) {
                char b[10];
                cellHead(b, BLANK, 6, r, uint16_t(c), textXf);
                sheet.cells.append(b, 10);
            } else {
                if (width < 100)
                    width = std::max(width, displayWidth(cell.text));
                uint32_t &slot = m_index[cell.text];
                if (slot == 0) {
                    m_strings.push_back(cell.text);
                    slot = uint32_t(m_strings.size());
                }
                ++m_references;
                char b[14];
                cellHead(b, LABELSST, 10, r, uint16_t(c), textXf);
                put32(b + 10, slot - 1);
                sheet.cells.append(b, 14);
            }
        }
    }

    static void cellHead(char *b, uint16_t id, uint16_t length, uint16_t row, uint16_t col, uint16_t xfIndex)
    {
        const uint16_t v[5] = {id, length, row, col, xfIndex};
        for (size_t i = 0; i < 5; ++i) {
            b[2 * i] = char(v[i]);
            b[2 * i + 1] = char(v[i] >> 8);
        }
    }
    static void put32(char *b, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b[i] = char(v >> (8 * i));
    }

    // SST (with CONTINUE records past 8,224 bytes) and EXTSST. A string's length
    // and flags never split; its characters may, the next record then starting
    // with the flags byte again. 8-bit when every character is below 0x100.
    void writeStrings(Bytes &g)
    {
        const uint32_t unique = uint32_t(m_strings.size());
        const uint32_t perBucket = std::max<uint32_t>(8, unique / 128 + 1);
        std::vector<std::pair<uint32_t, uint16_t>> buckets;

        size_t recordStart = g.size();
        size_t lengthAt = g.begin(SST);
        g.u32(m_references);
        g.u32(unique);
        auto room = [&] { return size_t(MaxRecordData) - (g.size() - recordStart - 4); };
        auto nextRecord = [&] {
            g.end(lengthAt);
            recordStart = g.size();
            lengthAt = g.begin(CONTINUE);
        };
        for (uint32_t k = 0; k < unique; ++k) {
            QString &s = m_strings[k];
            if (s.size() > kMaxStringLength) {
                qsizetype keep = kMaxStringLength;
                if (s.at(keep - 1).isHighSurrogate())
                    --keep;
                s.truncate(keep);
            }
            bool compressed = true;
            for (const QChar c : s) {
                if (c.unicode() > 0xFF) {
                    compressed = false;
                    break;
                }
            }
            const size_t unit = compressed ? 1 : 2;
            if (room() < 3 + unit)
                nextRecord();
            if (k % perBucket == 0)
                buckets.emplace_back(uint32_t(g.size()), uint16_t(g.size() - recordStart));
            g.u16(unsigned(s.size()));
            g.u8(compressed ? 0 : 1);
            const char16_t *u = QStringView(s).utf16();
            size_t left = size_t(s.size());
            for (;;) {
                const size_t n = std::min(left, room() / unit);
                if (compressed) {
                    for (size_t i = 0; i < n; ++i)
                        g.d.push_back(char(u[i]));
                } else {
                    for (size_t i = 0; i < n; ++i)
                        g.u16(u[i]);
                }
                u += n;
                left -= n;
                if (left == 0)
                    break;
                nextRecord();
                g.u8(compressed ? 0 : 1);
            }
        }
        g.end(lengthAt);

        const size_t at = g.begin(EXTSST);
        g.u16(uint16_t(perBucket));
        for (const auto &b : buckets) {
            g.u32(b.first);
            g.u16(b.second);
            g.u16(0);
        }
        g.end(at);
    }

    ExportRow m_titles;
    std::vector<Sheet> m_sheets;
    QHash<QString, uint32_t> m_index;  // string -> its SST index + 1
    std::vector<QString> m_strings;
    uint32_t m_references = 0;
    qint64 m_rowsExpected = 0;
    qint64 m_rowsDone = 0;
};

// Puts the workbook stream into a compound file made in memory, then copies that
// to the device. Returns the failure, if any.
std::optional<ExportResult> writeCompoundFile(const std::vector<std::string> &stream, QIODevice *device)
{
    static const bool initialised = [] {
        gsf_init();
        return true;
    }();
    (void)initialised;
    GsfOutput *memory = gsf_output_memory_new();
    GsfOutfile *ole = gsf_outfile_msole_new(memory);
    GsfOutput *workbook = gsf_outfile_new_child(ole, "Workbook", FALSE);
    bool ok = workbook != nullptr;
    for (const std::string &piece : stream) {
        if (!ok)
            break;
        ok = piece.empty() || gsf_output_write(workbook, piece.size(), reinterpret_cast<const guint8 *>(piece.data()));
    }
    if (workbook) {
        ok = gsf_output_close(workbook) && ok;
        g_object_unref(workbook);
    }
    ok = gsf_output_close(GSF_OUTPUT(ole)) && ok;  // closes the memory output too
    g_object_unref(ole);
    std::optional<ExportResult> failure;
    if (!ok) {
        failure = ExportResult{ExportResult::Failed, QStringLiteral("无法生成 Excel 文件")};
    } else {
        const char *p = reinterpret_cast<const char *>(gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(memory)));
        qint64 left = qint64(gsf_output_size(memory));
        while (left > 0) {
            const qint64 done = device->write(p, std::min<qint64>(left, 1 << 20));
            if (done <= 0) {
                failure = ExportResult{ExportResult::Failed,
                                       QStringLiteral("导出数据写入失败：") + device->errorString()};
                break;
            }
            p += done;
            left -= done;
        }
    }
    g_object_unref(memory);
    return failure;
}

}

ExportResult writeXls(QIODevice *device, ExportRowSource &source, const ExportProgress &progress)
{
    if (auto bad = Detail::checkDevice(device))
        return *bad;
    Detail::Sink sink(device);  // holds nothing: the rows go into the workbook
    Workbook book;
    book.expectRows(source.rowCount());
    ExportResult r = Detail::forEachRow(sink, source, progress,
                                        [&](const ExportRow &row, RowKind kind) { book.addRow(row, kind); });
    if (!r.ok())
        return r;
    if (auto failure = writeCompoundFile(book.finish(), device))
        return *failure;
    return r;
}

}
