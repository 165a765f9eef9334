// GLib's headers use "signals" as a name, which Qt defines as a macro: they go first.
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-input.h>
#include <gsf/gsf-utils.h>

#include "formats/xlsreader.h"

#include "formats/biff8.h"
#include "formats/sheetdata.h"
#include "formats/xlsbuffer.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

namespace Xls {

// Keeps the reason so callers can branch on it, while what() carries the message converted from
// the QString.
Error::Error(Reason reason, const QString &text) : std::runtime_error(text.toStdString()), m_reason(reason) {}

namespace Internal {

// Wraps a name in the curly quotes that every error message here uses around file and sheet names.
QString quoted(const QString &fileName) { return QStringLiteral("“") + fileName + QStringLiteral("”"); }

// Always throws, so code after a call runs only when the check before it passed; Records, Pieces
// and the readers all rely on this to stop at the first inconsistency.
void damaged(const QString &fileName, const QString &detail)
{
    throw Error(Error::Reason::Damaged,
                QStringLiteral("工作簿%1已损坏或不完整，无法读取：%2。").arg(quoted(fileName), detail));
}

// Throws with Reason::Encrypted; it is reached from a FILEPASS record in the globals and from a
// compound file that holds encryption streams but no Workbook stream.
void encrypted(const QString &fileName)
{
    throw Error(Error::Reason::Encrypted,
                QStringLiteral("工作簿%1已设置密码保护（加密），无法读取。请在Excel中取消密码后另存，再导入。")
                    .arg(quoted(fileName)));
}

// Always throws Reason::TooLarge, naming both the file and the sheet and giving MaxCells as the
// limit.
void tooManyCells(const QString &fileName, const QString &sheetName)
{
    throw Error(Error::Reason::TooLarge,
                QStringLiteral("工作簿%1的工作表%2的单元格超过 %3 个，太大，无法读取。")
                    .arg(quoted(fileName), quoted(sheetName))
                    .arg(qulonglong(MaxCells)));
}

// Turns zero-based row and column into an A1-style reference in bijective base 26: col 27 gives c
// = 28, whose last letter is 'A' + 27 % 26 = 'B', then c = 1 gives 'A', so with row 0 the result
// is "AB1".
QString cellName(unsigned row, unsigned col)
{
    QString letters;
    unsigned c = col + 1;
    while (c > 0) {
        letters.prepend(QChar(u'A' + (c - 1) % 26));
        c = (c - 1) / 26;
    }
    return letters + QString::number(row + 1);
}

}  // namespace Internal

using namespace Internal;

namespace {

using Biff8::u16;
using Biff8::u32;
using uchar = unsigned char;

// Advice appended to every refusal of a file this reader cannot handle; it is converted with
// fromUtf8 where it is used.
const char SaveAsXls[] = "请在Excel中另存为 Excel 工作簿(.xlsx) 或 Excel 97-2003 工作簿(.xls) 后再导入。";
// Files beyond this are refused rather than read into memory: an Excel 97-2003
// sheet holds at most 65,536 rows of 256 columns, far below it.
constexpr qint64 MaxFileSize = qint64(1) << 30;
// Bounds the depth counter in SheetReader::read, so a stream of nested BOF records is refused
// rather than followed without end.
constexpr int MaxNesting = 16;  // BOF inside BOF (charts embedded in a sheet)


// Formats a record id for messages: 0x3c becomes "0x003C", with the digits padded to four and
// upper-cased but the prefix left as it is.
QString hex4(unsigned v) { return QStringLiteral("0x") + QStringLiteral("%1").arg(v, 4, 16, QLatin1Char('0')).toUpper(); }

// ---- records -------------------------------------------------------------

struct Record {
    uint16_t id = 0;
    // Points into the stream itself, so it stays valid only as long as whatever owns the stream's
    // bytes.
    const uchar *data = nullptr;
    // Body length as given by the 16-bit field of the header; next() has already checked that it
    // fits in the stream.
    uint32_t size = 0;
    size_t offset = 0;  // of the record header in the stream
};

// Walks the records of a workbook stream. A header or body that runs past the
// end of the stream is an error, never a read beyond it.
class Records {
public:
    // Keeps a reference to fileName, so the string must outlive the walker; from is 0 for the
    // globals and a sheet's BOF offset for a sheet.
    Records(const uchar *stream, size_t size, size_t from, const QString &fileName)
        : m_p(stream), m_size(size), m_pos(from), m_file(fileName)
    {
    }
    bool atEnd() const { return m_pos >= m_size; }
    // A header is four bytes, the id and then the body length, and the body follows it; on success
    // the position moves past both.
    bool next(Record &r)
    {
        if (m_pos >= m_size)
            return false;
        // Fewer than four bytes left cannot be a header, so the stream counts as cut off there.
        if (m_size - m_pos < 4)
            damaged(m_file, QStringLiteral("数据在第 %1 字节处中断").arg(m_pos));
        r.offset = m_pos;
        r.id = u16(m_p + m_pos);
        r.size = u16(m_p + m_pos + 2);
        // Compares against what is left instead of adding to m_pos, so no sum can overflow; the
        // subtraction is safe because at least four bytes remain. With 100 bytes and m_pos 90, a
        // body of at most 6 bytes fits.
        if (m_size - m_pos - 4 < r.size)
            damaged(m_file, QStringLiteral("第 %1 字节处的记录（%2）超出文件末尾").arg(m_pos).arg(hex4(r.id)));
        r.data = m_p + m_pos + 4;
        m_pos += 4 + r.size;
        return true;
    }
    // Answers 0xFFFF when no full header is left instead of reading beyond the end; withContinues
    // uses it to look ahead without consuming a record.
    uint16_t peekId() const { return m_size - m_pos >= 4 ? u16(m_p + m_pos) : 0xFFFF; }

private:
    const uchar *m_p;
    size_t m_size;
    size_t m_pos;
    const QString &m_file;
};

// Always throws, reporting the record's offset, id and length.
[[noreturn]] void badLength(const QString &fileName, const Record &r)
{
    damaged(fileName,
            QStringLiteral("第 %1 字节处的记录（%2）长度 %3 不正确").arg(r.offset).arg(hex4(r.id)).arg(r.size));
}

// Guards each fixed-offset read: a NUMBER record, for instance, needs 14 bytes for row, column, XF
// and an eight-byte value before any field is read.
void needSize(const QString &fileName, const Record &r, uint32_t min)
{
    if (r.size < min)
        badLength(fileName, r);
}

// ---- strings that may go on in CONTINUE records ---------------------------

struct Span {
    // Start of one piece (a record body or part of one); the bytes are not owned.
    const uchar *p;
    size_t n;
};

// Reads across a record and the CONTINUE records after it. Where a string's
// characters go on in the next piece, that piece starts with a fresh flags byte
// (the characters may switch between one and two bytes); formatting runs and
// phonetic blocks simply go on.
class Pieces {
public:
    // The span list must not be empty, since every reader indexes m_spans[m_i] at once; each
    // caller passes at least the first record's body. offset only appears in error messages.
    Pieces(std::vector<Span> spans, const QString &fileName, size_t offset)
        : m_spans(std::move(spans)), m_file(fileName), m_offset(offset)
    {
    }
    // True when every byte has been read (empty pieces at the end included).
    bool atEnd()
    {
        // Moves past exhausted pieces, including empty ones, but stops on the last piece, so once
        // everything is read every later call still answers true. Unlike chars(), it consumes no
        // flags byte at a piece boundary.
        while (m_pos == m_spans[m_i].n) {
            if (m_i + 1 == m_spans.size())
                return true;
            ++m_i;
            m_pos = 0;
        }
        return false;
    }
    // Reads one byte, crossing into the next piece when needed, and throws when every piece is
    // used up.
    uint8_t byte()
    {
        if (atEnd())
            truncated();
        return m_spans[m_i].p[m_pos++];
    }
    // Fast path when both bytes lie in the current piece; otherwise the low byte and then the high
    // byte go through byte(), so a value split across a CONTINUE boundary is joined correctly.
    uint16_t u16v()
    {
        const Span &s = m_spans[m_i];
        if (s.n - m_pos >= 2) {
            const uint16_t v = u16(s.p + m_pos);
            m_pos += 2;
            return v;
        }
        const uint8_t lo = byte();
        return uint16_t(lo | (byte() << 8));
    }
    uint32_t u32v()
    {
        // The low half comes first, and each half may itself straddle a piece boundary.
        const uint32_t lo = u16v();
        return lo | (uint32_t(u16v()) << 16);
    }
    // Takes a 64-bit count because a run count times four plus a phonetic size can exceed 32 bits;
    // it consumes piece by piece and throws if the bytes run out first.
    void skip(uint64_t n)
    {
        while (n > 0) {
            if (atEnd())
                truncated();
            const size_t take = size_t(std::min<uint64_t>(n, m_spans[m_i].n - m_pos));
            m_pos += take;
            n -= take;
        }
    }
    // Reads count characters into out (room for count).
    void chars(uint32_t count, bool twoBytes, char16_t *out)
    {
        // done counts characters written; every slot up to count is filled unless the loop throws.
        uint32_t done = 0;
        while (done < count) {
            // At a piece boundary inside the characters, the next non-empty piece begins with a
            // flags byte whose bit 0 picks one- or two-byte characters for the rest; the
            // characters start after that byte.
            if (m_pos == m_spans[m_i].n) {
                // The characters go on in the next piece, behind a fresh flags byte.
                do {
                    if (m_i + 1 == m_spans.size())
                        truncated();
                    ++m_i;
                    m_pos = 0;
                } while (m_spans[m_i].n == 0);
                twoBytes = m_spans[m_i].p[0] & 1;
                m_pos = 1;
                continue;
            }
            const Span &sp = m_spans[m_i];
            const size_t left = sp.n - m_pos;
            // The number of whole characters left in this piece. A two-byte string with one odd
            // byte left gives 0 and is refused: with 3 bytes left, one character is taken and the
            // next pass finds 1 byte, so take is 0.
            size_t take = twoBytes ? left / 2 : left;
            if (take == 0)
                damaged(m_file, QStringLiteral("第 %1 字节处的字符串被错误地截断").arg(m_offset));
            take = std::min<size_t>(take, count - done);
            const uchar *p = sp.p + m_pos;
            if (twoBytes) {
                // Two-byte characters are copied as stored units straight into the output.
                std::memcpy(out + done, p, 2 * take);
                m_pos += 2 * take;
            } else {
                // One-byte characters are widened one by one, each with a zero high byte.
                for (size_t k = 0; k < take; ++k)
                    out[done + k] = p[k];
                m_pos += take;
            }
            done += uint32_t(take);
        }
    }
    QString chars(uint32_t count, bool twoBytes)
    {
        // Fast path for one-byte text lying wholly in the current piece: it is built directly with
        // fromLatin1, and a count of 0 gives an empty string.
        if (!twoBytes && m_spans[m_i].n - m_pos >= count) {
            QString s = QString::fromLatin1(reinterpret_cast<const char *>(m_spans[m_i].p + m_pos), qsizetype(count));
            m_pos += count;
            return s;
        }
        // Allocated uninitialised because the overload below writes every one of the count slots
        // or throws.
        QString s(qsizetype(count), Qt::Uninitialized);
        chars(count, twoBytes, reinterpret_cast<char16_t *>(s.data()));
        return s;
    }
    struct Header {
        uint16_t count;
        bool twoBytes;
        // The bytes to skip once the characters are read, so the next string starts in the right
        // place.
        uint64_t after;  // formatting runs and phonetic block, after the characters
    };
    // The header of a BIFF8 unicode string: character count (16 bits), flags,
    // maybe a count of formatting runs and a phonetic block size.
    Header header()
    {
        // Bit 0x08 of the flags adds a 16-bit run count and bit 0x04 a 32-bit phonetic size; runs
        // take four bytes each. Three runs and a phonetic block of 10 bytes give after = 22.
        const uint16_t count = u16v();
        const uint8_t flags = byte();
        const uint16_t runs = (flags & 0x08) ? u16v() : 0;
        const uint32_t phonetic = (flags & 0x04) ? u32v() : 0;
        return {count, bool(flags & 0x01), uint64_t(runs) * 4 + phonetic};
    }
    // A BIFF8 unicode string: header, characters, formatting runs, phonetic block.
    QString unicodeString()
    {
        // Header, characters and trailing bytes are read in this order because each depends on the
        // position the one before it leaves.
        const Header h = header();
        QString s = chars(h.count, h.twoBytes);
        skip(h.after);
        return s;
    }

private:
    // Always throws; used wherever a string wants more bytes than its pieces hold.
    [[noreturn]] void truncated()
    {
        damaged(m_file, QStringLiteral("第 %1 字节处的记录中的字符串超出记录末尾").arg(m_offset));
    }
    std::vector<Span> m_spans;
    const QString &m_file;
    size_t m_offset;
    // Index of the current piece; m_pos below is the position inside it.
    size_t m_i = 0;
    size_t m_pos = 0;
};

// The record r and the CONTINUE records right after it.
std::vector<Span> withContinues(const Record &r, uint32_t skipBytes, Records &recs)
{
    // The first span starts skipBytes into r, past fields the caller reads itself, so skipBytes
    // must not exceed r.size (SST checks for 8 and STRING passes 0).
    std::vector<Span> spans{{r.data + skipBytes, r.size - skipBytes}};
    Record c;
    // Peeks first so the record after the last CONTINUE stays unread for the caller; each CONTINUE
    // consumed here is length-checked by next() and never reaches the caller's loop.
    while (recs.peekId() == Biff8::CONTINUE && recs.next(c))
        spans.push_back({c.data, c.size});
    return spans;
}

// ---- cell texts ------------------------------------------------------------

QString dateText(const QDate &d)
{
    // Builds "YYYY-MM-DD" digit by digit: 2008-03-01 gives
    // '2','0','0','8','-','0','3','-','0','1'. Years must be 0 to 9999 to fit the four digits,
    // which dateFromSerial ensures for serial dates.
    int y, m, day;
    d.getDate(&y, &m, &day);
    QString s(10, Qt::Uninitialized);
    QChar *o = s.data();
    o[0] = QChar(u'0' + y / 1000);
    o[1] = QChar(u'0' + y / 100 % 10);
    o[2] = QChar(u'0' + y / 10 % 10);
    o[3] = QChar(u'0' + y % 10);
    o[4] = QChar(u'-');
    o[5] = QChar(u'0' + m / 10);
    o[6] = QChar(u'0' + m % 10);
    o[7] = QChar(u'-');
    o[8] = QChar(u'0' + day / 10);
    o[9] = QChar(u'0' + day % 10);
    return s;
}

// Maps a stored error code to the text shown for the cell; any code not listed shows as "#N/A".
QString errorText(int code)
{
    switch (code) {
    case 0x00: return QStringLiteral("#NULL!");
    case 0x07: return QStringLiteral("#DIV/0!");
    case 0x0F: return QStringLiteral("#VALUE!");
    case 0x17: return QStringLiteral("#REF!");
    case 0x1D: return QStringLiteral("#NAME?");
    case 0x24: return QStringLiteral("#NUM!");
    default: return QStringLiteral("#N/A");
    }
}

// The code errorText shows as "#NUM!"; addNumber stores it for infinite and NaN values.
constexpr int NumError = 0x24;

// The Chinese built-in formats of that range that show dates (the others
// show times of day): 27-31 and 36, 50-54, 57 and 58.
bool builtInDate(int index)
{
    // Consulted only when the workbook has no FORMAT record for the index; 14 to 17 and 22 also
    // count as dates.
    switch (index) {
    case 14: case 15: case 16: case 17: case 22:
    case 27: case 28: case 29: case 30: case 31: case 36:
    case 50: case 51: case 52: case 53: case 54: case 57: case 58:
        return true;
    default:
        return false;
    }
}

}  // namespace

// ---- numbers and dates ---------------------------------------------------------

QString numberText(double v)
{
    // Zero and negative zero compare equal to 0, so both print "0" without a sign.
    if (v == 0)
        return QStringLiteral("0");
    // Far more room than any fixed or general form of a double needs.
    char buf[400];
    std::to_chars_result r;
    // Whole numbers below 1e15 go through int64_t, so 12345678 prints with no fraction or
    // exponent; the bound keeps them inside int64_t and within 15 digits.
    if (v == std::trunc(v) && std::fabs(v) < 1e15) {  // whole numbers: postcodes, phones, amounts
        r = std::to_chars(buf, buf + sizeof buf, int64_t(v));
        return QString::fromLatin1(buf, int(r.ptr - buf));
    }
    const double a = std::fabs(v);
    // Fixed notation for magnitudes from 1e-6 up to 1e21, general notation (which may use an
    // exponent) outside that; with no precision, to_chars writes the shortest form that reads back
    // to the same double.
    const auto fmt = (a >= 1e-6 && a < 1e21) ? std::chars_format::fixed : std::chars_format::general;
    r = std::to_chars(buf, buf + sizeof buf, v, fmt);
    // Counts significant digits, skipping leading zeros and stopping at an exponent:
    // "0.30000000000000004" has 17.
    int digits = 0;
    bool leading = true;
    for (const char *c = buf; c < r.ptr && *c != 'e'; ++c) {
        if (*c >= '1' && *c <= '9')
            leading = false;
        if (*c >= '0' && *c <= '9' && !leading)
            ++digits;
    }
    if (digits > 15) {
        // Excel shows 15 significant digits: 0.1 + 0.2 reads 0.3 there, and so here.
        r = std::to_chars(buf, buf + 32, v, std::chars_format::general, 15);
        std::from_chars(buf, r.ptr, v);
        r = std::to_chars(buf, buf + sizeof buf, v, fmt);
    }
    return QString::fromLatin1(buf, int(r.ptr - buf));
}

std::optional<QDate> dateFromSerial(double serial, bool dates1904)
{
    // !(serial >= 0) also rejects NaN; the upper bound keeps the day count small before it becomes
    // a Julian day.
    if (!(serial >= 0) || serial >= 3e6)
        return std::nullopt;
    // The fraction is a time of day and is dropped.
    const qint64 day = qint64(std::floor(serial));
    // Day 0 of the 1900 mode is 1899-12-31 up to serial 60, then 1899-12-30.
    constexpr qint64 Jd19040101 = 2416481, Jd18991230 = 2415019;
    // In 1900 mode serial 1 gives 2415019 + 1 + 1 = 2415021, 1900-01-01; serial 61 gives 2415080,
    // 1900-03-01, and serial 60 maps to that same day. In 1904 mode serial 0 is 2416481,
    // 1904-01-01.
    const qint64 jd = dates1904 ? Jd19040101 + day : Jd18991230 + day + (day <= 60 ? 1 : 0);
    const QDate d = QDate::fromJulianDay(jd);
    // Years beyond 9999 are refused so dateText always has four digits to write.
    if (!d.isValid() || d.year() > 9999)
        return std::nullopt;
    return d;
}

bool isDateFormat(int formatIndex, const QString &formatCode)
{
    // A null code means the workbook gave no FORMAT for this index, so the built-in table decides;
    // an empty but non-null code goes through the scan and gives false.
    if (formatCode.isNull())
        return builtInDate(formatIndex);
    bool year = false, month = false, day = false, hour = false, second = false;
    const qsizetype n = formatCode.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = formatCode.at(i).unicode();
        switch (c) {
        case u'"': {
            // Quoted literal text is skipped; a quote with no closing quote ends the scan.
            const qsizetype close = formatCode.indexOf(QLatin1Char('"'), i + 1);
            i = close < 0 ? n : close;
            break;
        }
        case u'[': {
            const qsizetype close = formatCode.indexOf(QLatin1Char(']'), i + 1);
            // [h], [mm], [ss]: elapsed time, no day; anything else in brackets
            // (a colour, a condition, a locale) shows nothing of a date.
            const QStringView inside = QStringView(formatCode).mid(i + 1, close < 0 ? 0 : close - i - 1);
            // True only for a non-empty bracket holding nothing but h, m and s: "[h]:mm" sets
            // hour, so its m counts as minutes and the format is not a date, while "[Red]yyyy" is
            // one through its y.
            bool elapsed = !inside.isEmpty();
            for (const QChar ch : inside)
                elapsed = elapsed && QStringLiteral("hHmMsS").contains(ch);
            hour = hour || elapsed;
            i = close < 0 ? n : close;
            break;
        }
        case u'\\': case u'_': case u'*':  // the next character is shown, padded or repeated
            // Skips the character after the escape so, for instance, "\d" does not count as a day.
            ++i;
            break;
        case u'y': case u'Y': year = true; break;
        case u'm': case u'M': month = true; break;
        case u'd': case u'D': day = true; break;
        case u'h': case u'H': hour = true; break;
        case u's': case u'S': second = true; break;
        default: break;
        }
    }
    // "m" next to hours or seconds is minutes.
    return year || day || (month && !hour && !second);
}

std::optional<QDate> parseTextDate(const QString &text)
{
    // Works on the raw UTF-16 units, with p and end trimmed inward past blanks, the ideographic
    // space among them.
    const char16_t *p = reinterpret_cast<const char16_t *>(text.constData());
    const char16_t *end = p + text.size();
    auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == 0x3000; };
    while (p < end && blank(*p))
        ++p;
    while (end > p && blank(end[-1]))
        --end;
    // Reads at most maxDigits digits and fails when fewer than minDigits were read or another
    // digit follows, so "20081-1-1" fails on its year.
    auto number = [&](int minDigits, int maxDigits, int &out) {
        int digits = 0;
        out = 0;
        while (p < end && *p >= u'0' && *p <= u'9' && digits < maxDigits) {
            out = out * 10 + (*p - u'0');
            ++p;
            ++digits;
        }
        return digits >= minDigits && !(p < end && *p >= u'0' && *p <= u'9');
    };
    int y, m, d;
    // The year takes exactly four digits and a separator must follow it.
    if (!number(4, 4, y) || p == end)
        return std::nullopt;
    const char16_t sep = *p++;
    // A '年' switches to the 年/月/日 form; otherwise the first separator must repeat, so "2008-3/1"
    // fails while "2008/3/1" and "2008年3月1日" pass.
    const bool chinese = sep == u'年';
    if (!chinese && sep != u'-' && sep != u'/' && sep != u'.')
        return std::nullopt;
    if (!number(1, 2, m) || p == end || *p++ != (chinese ? u'月' : sep))
        return std::nullopt;
    if (!number(1, 2, d))
        return std::nullopt;
    if (chinese && (p == end || *p++ != u'日'))
        return std::nullopt;
    if (p < end) {
        // A time of day after blanks ("2008-3-1 10:20", "… 10:20:30") is read
        // past: the ledger keeps the day.
        if (!blank(*p))
            return std::nullopt;
        while (p < end && blank(*p))
            ++p;
        int h, min, sec = 0;
        // Hours of one or two digits up to 23, then ':' and exactly two minute digits up to 59,
        // then optional ':' and two second digits; anything left over rejects the whole text, and
        // the time itself is thrown away.
        if (!number(1, 2, h) || h > 23 || p == end || *p++ != u':' || !number(2, 2, min) || min > 59)
            return std::nullopt;
        if (p < end && (*p++ != u':' || !number(2, 2, sec) || sec > 59))
            return std::nullopt;
        if (p != end)
            return std::nullopt;
    }
    // QDate checks the calendar, so "2009-02-29" gives nullopt.
    const QDate date(y, m, d);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

// ---- sheets -----------------------------------------------------------------

namespace {

}  // namespace

// When the reader saw cells out of order or repeated, the stable sort keeps equal keys in the
// order they were given, and the compaction keeps only the last of each run: (0,1)=5 then (0,1)=7
// leaves 7.
void Sheet::Data::finish(bool ordered)
{
    if (!ordered) {
        // Keep the last cell given for a position.
        std::stable_sort(cells.begin(), cells.end(), [](const Entry &a, const Entry &b) { return a.key() < b.key(); });
        size_t kept = 0;
        for (size_t i = 0; i < cells.size(); ++i)
            if (i + 1 == cells.size() || cells[i + 1].key() != cells[i].key())
                cells[kept++] = cells[i];
        cells.shrink(kept);
    }
    // Takes the row count from the last entry, relying on entries now being in row order.
    const uint32_t rows = cells.empty() ? 0 : cells.back().row + 1;
    // Builds row offsets: rowStart[r] to rowStart[r + 1] is row r's range in cells. Row 0 with two
    // cells and row 2 with one give counts [0,2,0,1] and offsets [0,2,2,3].
    rowStart.assign(size_t(rows) + 1, 0);
    int widest = 0;
    for (const Entry &e : cells) {
        ++rowStart[e.row + 1];
        // columns ends up one past the largest column used in any row.
        widest = std::max(widest, int(e.col) + 1);
    }
    for (size_t i = 1; i < rowStart.size(); ++i)
        rowStart[i] += rowStart[i - 1];
    columns = widest;
}

namespace {

const Entry *findEntry(const Sheet::Data &d, int row, int col)
{
    // Rejects negative indexes, rows past the last, and columns that cannot be compared as 16-bit
    // values.
    if (row < 0 || col < 0 || col > 0xFFFF || size_t(row) + 1 >= d.rowStart.size())
        return nullptr;
    const Entry *b = d.cells.data() + d.rowStart[size_t(row)];
    const Entry *e = d.cells.data() + d.rowStart[size_t(row) + 1];
    // Binary search by column within the row, which relies on finish() having left each row's
    // columns ascending.
    const Entry *it = std::lower_bound(b, e, uint16_t(col), [](const Entry &x, uint16_t c) { return x.col < c; });
    return (it != e && it->col == col) ? it : nullptr;
}

QString stringOf(const Sheet::Data &d, double index)
{
    // Indexes below the shared table's size name shared strings; higher ones name the sheet's own
    // strings, numbered after them by addString: with 100 shared strings, own[0] is index 100.
    const size_t i = size_t(index);
    return i < d.shared->size() ? d.shared->at(i) : d.own[i - d.shared->size()];
}

QString textOf(const Sheet::Data &d, const Entry *e)
{
    if (!e)
        return {};
    // Text is looked up by its stored index, dates print as YYYY-MM-DD, booleans as TRUE or FALSE,
    // and errors by their code.
    switch (e->kind) {
    case CellKind::Text: return stringOf(d, e->value);
    case CellKind::Number: return numberText(e->value);
    case CellKind::Date: return dateText(*dateFromSerial(e->value, d.dates1904));
    case CellKind::Boolean: return e->value != 0 ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case CellKind::Error: return errorText(int(e->value));
    case CellKind::Empty: break;
    }
    return {};
}

}  // namespace

Sheet::Sheet()
{
    // An empty sheet: rowStart {0} makes rowCount() 0, and an empty shared table gives string
    // lookups something to consult.
    auto data = std::make_shared<Data>();
    data->shared = std::make_shared<SharedStrings>();
    data->rowStart = {0};
    d = std::move(data);
}
// The data is shared and const, so copies of a Sheet all read the same cells.
Sheet::Sheet(std::shared_ptr<const Data> data) : d(std::move(data)) {}
QString Sheet::name() const { return d->name; }
// rowStart holds one more entry than there are rows.
int Sheet::rowCount() const { return int(d->rowStart.size()) - 1; }
int Sheet::columnCount() const { return d->columns; }

// One past the last used column of the row, not the number of cells: cells in A and D give 4; an
// empty or out-of-range row gives 0.
int Sheet::rowLength(int row) const
{
    if (row < 0 || row >= rowCount() || d->rowStart[size_t(row)] == d->rowStart[size_t(row) + 1])
        return 0;
    return int(d->cells[d->rowStart[size_t(row) + 1] - 1].col) + 1;
}

CellKind Sheet::kind(int row, int col) const
{
    const Entry *e = findEntry(*d, row, col);
    return e ? e->kind : CellKind::Empty;
}

QString Sheet::text(int row, int col) const { return textOf(*d, findEntry(*d, row, col)); }

double Sheet::number(int row, int col) const
{
    const Entry *e = findEntry(*d, row, col);
    // Booleans give 1 or 0, errors their code and dates their serial; text and missing cells give
    // 0.
    return (e && e->kind != CellKind::Text) ? e->value : 0;
}

std::optional<QDate> Sheet::date(int row, int col) const
{
    const Entry *e = findEntry(*d, row, col);
    // Only cells stored as Date yield a date, so a number under a plain format gives nullopt.
    if (!e || e->kind != CellKind::Date)
        return std::nullopt;
    return dateFromSerial(e->value, d->dates1904);
}

Cell Sheet::cell(int row, int col) const
{
    const Entry *e = findEntry(*d, row, col);
    if (!e)
        return {};
    // A text cell's value field holds a string index, so 0 is handed out instead.
    return {e->kind, textOf(*d, e), e->kind == CellKind::Text ? 0 : e->value};
}

// Pads every row to the sheet's full width, with empty strings where there are no cells.
QStringList Sheet::rowTexts(int row) const
{
    QStringList out;
    out.reserve(d->columns);
    for (int c = 0; c < d->columns; ++c)
        out << text(row, c);
    return out;
}

// Searches only the header row, comparing trimmed text case-sensitively; the first match wins.
int Sheet::findColumn(const QString &title) const
{
    for (int c = 0; c < rowLength(0); ++c)
        if (text(0, c).trimmed() == title)
            return c;
    return -1;
}

// ---- the workbook ------------------------------------------------------------

namespace {

// The shared-string table: the SST record and its CONTINUE records.
std::shared_ptr<SharedStrings> readSharedStrings(const Record &r, Records &recs, const QString &fileName)
{
    // The SST body needs at least its 8 leading bytes; the declared number of strings is read from
    // byte 4.
    needSize(fileName, r, 8);
    const uint32_t declared = u32(r.data + 4);
    std::vector<Span> spans = withContinues(r, 8, recs);
    // Total bytes of the table across all its pieces.
    size_t bytes = 0;
    for (const Span &s : spans)
        bytes += s.n;
    Pieces in(std::move(spans), fileName, r.offset);
    // Every character takes at least one byte and every string three: the
    // table's size bounds both, whatever count it declares.
    auto out = std::make_shared<SharedStrings>();
    // Sized so the loop below never exceeds the buffers: a declared count of four billion over 30
    // bytes still makes room for only 11 refs.
    out->chars = XlsBuffer<char16_t>(bytes);
    out->refs = XlsBuffer<SharedStrings::Ref>(std::min<size_t>(declared, bytes / 3 + 1));
    // Stops at the declared count or when the bytes run out; a table shorter than declared is
    // accepted, and LABELSST indexes are checked against what was actually read. Each pass reads
    // at least three header bytes, so refs never passes its capacity.
    while (out->refs.size() < declared && !in.atEnd()) {
        const Pieces::Header h = in.header();
        // Checked here so that a bad count becomes a damaged-file error instead of the
        // length_error reserveTail would throw.
        if (h.count > out->chars.room())  // more characters than bytes left
            damaged(fileName, QStringLiteral("第 %1 字节处的记录中的字符串超出记录末尾").arg(r.offset));
        char16_t *to = out->chars.reserveTail(h.count);
        in.chars(h.count, h.twoBytes, to);
        // The ref records where the string starts in chars, so it is pushed before grow() moves
        // the size past it.
        out->refs.push_back({uint32_t(out->chars.size()), h.count});
        out->chars.grow(h.count);
        in.skip(h.after);
    }
    return out;
}

// The record of the first BOF in a substream: BIFF8 (0x0600) or refused.
void checkBof(const Record &r, const QString &fileName)
{
    // The first record must be a BOF long enough to hold its version; any other start means the
    // data is not a workbook of this kind.
    if (r.id != Biff8::BOF || r.size < 4)
        throw Error(Error::Reason::NotAWorkbook,
                    QStringLiteral("文件%1不是Excel工作簿，无法读取。%2").arg(quoted(fileName), QString::fromUtf8(SaveAsXls)));
    const uint16_t version = u16(r.data);
    if (version != 0x0600)
        throw Error(Error::Reason::OtherFormat,
                    QStringLiteral("文件%1是 Excel 5.0/95 或更早版本的工作簿，无法读取。%2")
                        .arg(quoted(fileName), QString::fromUtf8(SaveAsXls)));
}

void readGlobals(Workbook::Data &wb)
{
    const QString &file = wb.fileName;
    // The globals substream starts at the very beginning of the stream and runs to its EOF record.
    Records recs(wb.stream, wb.streamSize, 0, file);
    Record r;
    if (!recs.next(r))
        throw Error(Error::Reason::NotAWorkbook,
                    QStringLiteral("文件%1不是Excel工作簿（工作簿数据为空），无法读取。%2")
                        .arg(quoted(file), QString::fromUtf8(SaveAsXls)));
    checkBof(r, file);
    // The format index of each XF record in order; an XF's position is the index that cell records
    // refer to.
    std::vector<uint16_t> xfFormats;
    std::map<int, QString> formats;
    bool ended = false;
    while (!ended && recs.next(r)) {
        switch (r.id) {
        case Biff8::EOF_:
            ended = true;
            break;
        // A FILEPASS record means the workbook is encrypted; encrypted() throws.
        case Biff8::FILEPASS:
            encrypted(file);
        case Biff8::DATEMODE:
            needSize(file, r, 2);
            // A value of 1 selects the 1904 date system, and anything else the 1900 one.
            wb.dates1904 = u16(r.data) == 1;
            break;
        case Biff8::FORMAT: {
            needSize(file, r, 5);
            // A FORMAT body is a 16-bit format index followed by a unicode string; it is read from
            // this one record only.
            Pieces in({{r.data + 2, r.size - 2u}}, file, r.offset);
            formats[u16(r.data)] = in.unicodeString();
            break;
        }
        case Biff8::XF:
            needSize(file, r, 4);
            xfFormats.push_back(u16(r.data + 2));
            break;
        case Biff8::BOUNDSHEET: {
            needSize(file, r, 8);
            // Byte 5 is the sheet type, byte 6 the name's character count and bit 0 of byte 7 its
            // width; the check below makes sure the name fits in the record.
            const uint8_t type = r.data[5];
            const uint8_t count = r.data[6];
            const bool twoBytes = r.data[7] & 1;
            if (r.size < 8u + (twoBytes ? 2u : 1u) * count)
                badLength(file, r);
            if (type != 0)  // charts, macro sheets, VBA modules
                break;
            Pieces in({{r.data + 8, r.size - 8u}}, file, r.offset);
            // The first four bytes give the offset of the sheet's BOF record in the stream.
            wb.sheets.push_back({in.chars(count, twoBytes), u32(r.data), QString()});
            break;
        }
        case Biff8::SST:
            // Also consumes the CONTINUE records after the SST.
            wb.shared = readSharedStrings(r, recs, file);
            break;
        default:
            break;
        }
    }
    // A globals part without its EOF record is taken to be cut off.
    if (!ended)
        damaged(file, QStringLiteral("工作簿的全局部分没有结束记录"));
    // With no SST the table is empty, so any LABELSST index in a sheet is refused.
    if (!wb.shared)
        wb.shared = std::make_shared<SharedStrings>();
    // Precomputes whether each XF shows a date, caching the answer per format index so a format
    // code used by many XFs is scanned once.
    wb.xfIsDate.resize(xfFormats.size());
    std::map<int, bool> known;
    for (size_t i = 0; i < xfFormats.size(); ++i) {
        const int f = xfFormats[i];
        auto k = known.find(f);
        if (k == known.end()) {
            auto code = formats.find(f);
            k = known.emplace(f, isDateFormat(f, code == formats.end() ? QString() : code->second)).first;
        }
        wb.xfIsDate[i] = k->second;
    }
}

class SheetReader {
public:
    // Holds references to the workbook and to the sheet it fills; read() is called once per sheet.
    SheetReader(const Workbook::Data &workbook, Sheet::Data &sheet) : wb(workbook), out(sheet) {}

    void read(const SheetRef &ref)
    {
        const QString &file = wb.fileName;
        // The offset came from a BOUNDSHEET record and may point anywhere.
        if (ref.offset >= wb.streamSize)
            damaged(file, QStringLiteral("工作表“%1”的位置超出文件末尾").arg(ref.name));
        Records recs(wb.stream, wb.streamSize, ref.offset, file);
        Record r;
        // Cannot return false, as the offset lies inside the stream; a header cut short throws
        // inside next().
        recs.next(r);
        // The sheet must start with a BOF whose second field marks a worksheet.
        if (r.id != Biff8::BOF || r.size < 4 || u16(r.data + 2) != Biff8::Worksheet)
            damaged(file, QStringLiteral("工作表“%1”的位置不正确").arg(ref.name));
        // The densest cell records (MULRK) take six bytes a cell: what is left
        // of the stream bounds the number of cells.
        out.cells = XlsBuffer<Entry>((wb.streamSize - ref.offset) / 6 + 1);
        // Starts at 1 for the sheet's own BOF; BOF and EOF pairs of embedded substreams raise and
        // lower it, and the sheet ends when it reaches 0.
        int depth = 1;
        while (depth > 0) {
            if (!recs.next(r))
                damaged(file, QStringLiteral("工作表“%1”没有结束记录").arg(ref.name));
            if (r.id == Biff8::BOF) {
                if (++depth > MaxNesting)
                    damaged(file, QStringLiteral("第 %1 字节处的记录嵌套过深").arg(r.offset));
                continue;
            }
            if (r.id == Biff8::EOF_) {
                --depth;
                continue;
            }
            // Records inside embedded substreams, such as charts, are skipped; only depth 1
            // belongs to the sheet.
            if (depth == 1)
                cellRecord(r, recs);
        }
        // Sorting and removing duplicates happen only when some cell arrived out of order.
        out.finish(ordered);
    }

private:
    void add(uint16_t row, uint16_t col, CellKind kind, double value)
    {
        XlsBuffer<Entry> &cells = out.cells;
        // A cell not strictly after the previous one in row-then-column order, a repeated position
        // included, marks the sheet for sorting and deduplication in finish().
        if (!cells.empty() && (cells.back().row > row || (cells.back().row == row && cells.back().col >= col)))
            ordered = false;
        cells.push_back({row, col, kind, value});
    }
    void addNumber(uint16_t row, uint16_t col, uint16_t xf, double v)
    {
        // Infinite or NaN values are stored as a #NUM! error.
        if (!std::isfinite(v)) {
            add(row, col, CellKind::Error, NumError);
            return;
        }
        // A number becomes a date only when its XF index is known, that XF's format shows dates,
        // and the serial converts to a date.
        const bool date = xf < wb.xfIsDate.size() && wb.xfIsDate[xf] && dateFromSerial(v, wb.dates1904);
        add(row, col, date ? CellKind::Date : CellKind::Number, v);
    }
    uint32_t addString(QString s)
    {
        out.own.push_back(std::move(s));
        // The index that stringOf maps back to this string, numbered after all the shared strings.
        return uint32_t(wb.shared->size() + out.own.size() - 1);
    }

    void cellRecord(const Record &r, Records &recs)
    {
        const QString &file = wb.fileName;
        const uchar *p = r.data;
        switch (r.id) {
        case Biff8::LABELSST: {
            // Row, column and XF take six bytes, and the 32-bit shared-string index follows.
            needSize(file, r, 10);
            const uint32_t index = u32(p + 6);
            if (index >= wb.shared->size())
                damaged(file, QStringLiteral("单元格 %1 引用的第 %2 个共享字符串不存在（共 %3 个）")
                                  .arg(cellName(u16(p), u16(p + 2)))
                                  .arg(qulonglong(index) + 1)
                                  .arg(wb.shared->size()));
            // The index is stored as the cell's double value, which holds it exactly.
            add(u16(p), u16(p + 2), CellKind::Text, index);
            break;
        }
        case Biff8::NUMBER:
            needSize(file, r, 14);
            // An eight-byte double follows the row, column and XF.
            addNumber(u16(p), u16(p + 2), u16(p + 4), Biff8::f64(p + 6));
            break;
        case Biff8::RK:
            needSize(file, r, 10);
            // The compact RK encoding is decoded by rkValue.
            addNumber(u16(p), u16(p + 2), u16(p + 4), Biff8::rkValue(u32(p + 6)));
            break;
        case Biff8::MULRK: {
            // The body is row and first column, then n pairs of XF and RK value of six bytes each,
            // then two more bytes: a size of 24 gives n = 3.
            if (r.size < 12 || (r.size - 6) % 6 != 0)
                badLength(file, r);
            const uint16_t row = u16(p);
            const uint32_t first = u16(p + 2);
            const uint32_t n = (r.size - 6) / 6;
            // The last column must still fit in 16 bits.
            if (first + n > 0x10000)
                badLength(file, r);
            for (size_t i = 0; i < n; ++i)
                addNumber(row, uint16_t(first + i), u16(p + 4 + 6 * i), Biff8::rkValue(u32(p + 6 + 6 * i)));
            break;
        }
        case Biff8::LABEL:
        case Biff8::RSTRING: {  // RSTRING's formatting runs come after the string and are not needed
            needSize(file, r, 9);
            // The unicode string starts after the row, column and XF.
            Pieces in({{p + 6, r.size - 6u}}, file, r.offset);
            add(u16(p), u16(p + 2), CellKind::Text, addString(in.unicodeString()));
            break;
        }
        case Biff8::BOOLERR:
            needSize(file, r, 8);
            // Byte 6 is the value and byte 7 says whether it is an error code or a boolean.
            add(u16(p), u16(p + 2), p[7] ? CellKind::Error : CellKind::Boolean, p[7] ? p[6] : (p[6] ? 1 : 0));
            break;
        case Biff8::FORMULA: {
            needSize(file, r, 14);
            // A new formula cancels any STRING record still awaited for an earlier one.
            pendingString = -1;
            const uint16_t row = u16(p), col = u16(p + 2);
            const uchar *v = p + 6;
            // Unless the last two bytes of the result field are 0xFFFF, the field is a plain
            // double; otherwise byte 0 chooses text, boolean, error or empty text.
            if (u16(v + 6) != 0xFFFF) {
                addNumber(row, col, u16(p + 4), Biff8::f64(v));
                break;
            }
            switch (v[0]) {
            case 0:  // text, in the STRING record that follows
                // Stores an empty placeholder and remembers its slot; returning skips the reset at
                // the end so the STRING record can fill it in.
                add(row, col, CellKind::Text, addString(QString()));
                pendingString = long(out.own.size()) - 1;
                return;
            case 1:
                add(row, col, CellKind::Boolean, v[2] ? 1 : 0);
                break;
            case 2:
                add(row, col, CellKind::Error, v[2]);
                break;
            case 3:  // an empty text
                add(row, col, CellKind::Text, addString(QString()));
                break;
            default:
                break;
            }
            break;
        }
        case Biff8::STRING:
            // A STRING record fills the awaited slot only; one that follows no text formula is
            // ignored.
            if (pendingString >= 0) {
                needSize(file, r, 3);
                // The string may go on in CONTINUE records; its count and flags come first, then
                // its characters.
                Pieces in(withContinues(r, 0, recs), file, r.offset);
                const uint16_t count = in.u16v();
                const uint8_t flags = in.byte();
                out.own[size_t(pendingString)] = in.chars(count, flags & 1);
            }
            break;
        case Biff8::SHRFMLA:
        case 0x0221:  // ARRAY
        case 0x0236:  // TABLE
        case Biff8::CONTINUE:
            return;  // may stand between a formula and its STRING record
        default:
            break;
        }
        // Any other record ends the wait for a STRING.
        pendingString = -1;
    }

    const Workbook::Data &wb;
    Sheet::Data &out;
    // Cleared by add() as soon as a cell arrives out of order.
    bool ordered = true;
    // Index into out.own of the formula text awaiting its STRING record, or -1 when none is
    // awaited.
    long pendingString = -1;
};

// Byte signatures at the start of a file.
bool startsWith(const uchar *bytes, size_t size, const char *magic, size_t n)
{
    // Too short an input never matches.
    return size >= n && std::memcmp(bytes, magic, n) == 0;
}

struct GsfUnref {
    // Deleter for libgsf objects that tolerates null, so a failed creation can sit in a GsfPtr.
    void operator()(void *p) const
    {
        if (p)
            g_object_unref(p);
    }
};
template <typename T>
using GsfPtr = std::unique_ptr<T, GsfUnref>;

// Finds the Workbook stream of the file's bytes and points data at it.
void findWorkbookStream(const uchar *bytes, size_t size, Workbook::Data &data)
{
    // gsf_init runs once per process; call_once also covers callers on several threads.
    static std::once_flag once;
    std::call_once(once, [] { gsf_init(); });
    const QString &fileName = data.fileName;
    const QString saveAs = QString::fromUtf8(SaveAsXls);
    // FALSE leaves the bytes owned by the caller; they outlive the input because data's owner
    // holds them.
    GsfPtr<GsfInput> input(gsf_input_memory_new(bytes, gsf_off_t(size), FALSE));
    GError *err = nullptr;
    GsfPtr<GsfInfile> ole(gsf_infile_msole_new(input.get(), &err));
    // Any GError is freed before throwing, since damaged() does not return.
    if (!ole) {
        if (err)
            g_error_free(err);
        damaged(fileName, QStringLiteral("复合文档的结构已损坏"));
    }
    // Only the first Workbook and first Book streams are kept; names are compared
    // case-insensitively.
    int workbook = -1, book = -1, encryptedPackage = -1;  // an encrypted .xlsx: EncryptionInfo and EncryptedPackage
    const int n = gsf_infile_num_children(ole.get());
    for (int i = 0; i < n; ++i) {
        const char *name = gsf_infile_name_by_index(ole.get(), i);
        if (!name)
            continue;
        if (g_ascii_strcasecmp(name, "Workbook") == 0 && workbook < 0)
            workbook = i;
        else if (g_ascii_strcasecmp(name, "Book") == 0 && book < 0)
            book = i;
        else if (g_ascii_strcasecmp(name, "EncryptedPackage") == 0 || g_ascii_strcasecmp(name, "EncryptionInfo") == 0)
            encryptedPackage = i;
    }
    // No Workbook stream: a Book stream means an older format, encryption streams mean an
    // encrypted file, and anything else is not a workbook.
    if (workbook < 0) {
        if (book >= 0)
            throw Error(Error::Reason::OtherFormat,
                        QStringLiteral("文件%1是 Excel 5.0/95 工作簿，无法读取。%2").arg(quoted(fileName), saveAs));
        if (encryptedPackage >= 0)
            encrypted(fileName);
        throw Error(Error::Reason::NotAWorkbook,
                    QStringLiteral("文件%1不是Excel工作簿（其中没有工作簿数据），无法读取。%2").arg(quoted(fileName), saveAs));
    }
    GsfPtr<GsfInput> stream(gsf_infile_child_by_index(ole.get(), workbook));
    if (!stream)
        damaged(fileName, QStringLiteral("无法读取工作簿数据"));
    const gsf_off_t streamSize = gsf_input_size(stream.get());
    // A stream cannot be larger than the file that holds it.
    if (streamSize < 0 || uint64_t(streamSize) > size)
        damaged(fileName, QStringLiteral("工作簿数据的长度不正确"));
    data.streamSize = size_t(streamSize);
    // An empty stream is left as it is; readGlobals then finds no record and refuses the file.
    if (streamSize == 0)
        return;
    // When the stream's blocks follow each other in the file (as writers lay
    // them out), libgsf hands back a pointer into the file's bytes: no copy.
    const guint8 *p = gsf_input_read(stream.get(), size_t(streamSize), nullptr);
    if (!p)
        damaged(fileName, QStringLiteral("工作簿数据不完整"));
    const auto at = reinterpret_cast<uintptr_t>(p), base = reinterpret_cast<uintptr_t>(bytes);
    // The whole stream lies inside the file's bytes, which data's owner already keeps alive, so
    // the pointer is used as it is.
    if (at >= base && at - base <= size - size_t(streamSize)) {
        data.stream = p;
        return;
    }
    // Otherwise the data belongs to the gsf stream, which is released on return, so it is copied
    // into a buffer that data then owns.
    auto copy = std::make_shared<XlsBuffer<uchar>>(size_t(streamSize));
    std::memcpy(copy->reserveTail(size_t(streamSize)), p, size_t(streamSize));
    copy->grow(size_t(streamSize));
    data.stream = copy->data();
    // Replacing the owner lets the file's bytes go once nothing else holds them.
    data.owner = std::shared_ptr<const void>(std::move(copy));
}

// wholeFile is false when the bytes are already a bare workbook stream, so format detection and
// the compound-file lookup are both skipped.
Workbook openBytes(std::shared_ptr<const void> owner, const uchar *bytes, size_t size, const QString &fileName,
                   bool wholeFile)
{
    auto data = std::make_shared<Workbook::Data>();
    data->fileName = fileName;
    data->owner = std::move(owner);
    data->stream = bytes;
    data->streamSize = size;
    if (wholeFile) {
        // What the bytes are decides how the file is read, not its name.
        if (startsWith(bytes, size, "PK\x03\x04", 4) || startsWith(bytes, size, "PK\x05\x06", 4)) {
            data->format = Format::Xlsx;
            openXlsx(*data);
            return Workbook::fromData(std::move(data));
        }
        // Without the compound-file signature the bytes are checked for an old bare BIFF stream
        // and otherwise read as text.
        if (!startsWith(bytes, size, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)) {
            // Excel 2.1 to 4.0 wrote a bare BIFF stream, starting with its BOF record.
            if (size >= 4 && bytes[0] == 0x09 && (bytes[1] == 0 || bytes[1] == 2 || bytes[1] == 4))
                throw Error(Error::Reason::OtherFormat,
                            QStringLiteral("文件%1是 Excel 4.0 或更早版本的工作簿，无法读取。%2")
                                .arg(quoted(fileName), QString::fromUtf8(SaveAsXls)));
            data->format = Format::Csv;
            openCsv(*data);  // refuses what is not text
            return Workbook::fromData(std::move(data));
        }
        findWorkbookStream(bytes, size, *data);  // may replace owner with a copy of the stream
    }
    // Only .xls data reaches here; its globals are read now and its sheets later, one per sheet()
    // call.
    readGlobals(*data);
    return Workbook::fromData(std::move(data));
}

}  // namespace

Workbook::Workbook(std::shared_ptr<const Data> data) : d(std::move(data)) {}
Workbook Workbook::fromData(std::shared_ptr<const Data> data) { return Workbook(std::move(data)); }

Workbook Workbook::open(const QString &path)
{
    // Only a regular file is opened, and that is asked of the file system without
    // opening it: opening a named pipe waits for a writer, for ever if none comes,
    // and a device may never end.
    const QFileInfo info(path);
    // Existence, folder and regular-file checks all come from QFileInfo before any open.
    if (!info.exists())
        throw Error(Error::Reason::CannotOpen, QStringLiteral("找不到文件%1。").arg(quoted(path)));
    if (info.isDir())
        throw Error(Error::Reason::CannotOpen, QStringLiteral("%1是文件夹，不是Excel文件。").arg(quoted(path)));
    if (!info.isFile())
        throw Error(Error::Reason::CannotOpen,
                    QStringLiteral("%1不是普通文件（是管道、设备或其他特殊文件），不是Excel文件，无法读取。")
                        .arg(quoted(path)));
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw Error(Error::Reason::CannotOpen,
                    QStringLiteral("无法打开文件%1：%2。").arg(quoted(path), f.errorString()));
    const qint64 size = f.size();
    // Refused before anything is allocated.
    if (size > MaxFileSize)
        throw Error(Error::Reason::NotAWorkbook,
                    QStringLiteral("文件%1太大（超过 1 GB），不是可以导入的Excel工作簿。").arg(quoted(path)));
    // Capacity equals the file size exactly, so the buffer never grows.
    auto bytes = std::make_shared<XlsBuffer<uchar>>(size_t(size));
    // Reads straight into the buffer; an empty file skips the read.
    const qint64 got = size > 0 ? f.read(reinterpret_cast<char *>(bytes->reserveTail(size_t(size))), size) : 0;
    // A short read counts as a failure to read the file, not as damage.
    if (got != size)
        throw Error(Error::Reason::CannotOpen,
                    QStringLiteral("无法读取文件%1：%2。").arg(quoted(path), f.errorString()));
    // Commits the bytes read so size() matches the file.
    bytes->grow(size_t(size));
    const uchar *p = bytes->data();
    // p stays valid after the move because moving the shared_ptr does not move the buffer it
    // points to.
    return openBytes(std::move(bytes), p, size_t(size), path, true);
}

Workbook Workbook::fromFileBytes(const QByteArray &bytes, const QString &fileName)
{
    // The workbook holds its own QByteArray handle, so the bytes live as long as it does.
    auto owner = std::make_shared<const QByteArray>(bytes);
    const auto *p = reinterpret_cast<const uchar *>(owner->constData());
    return openBytes(std::move(owner), p, size_t(bytes.size()), fileName, true);
}

Workbook Workbook::fromWorkbookStream(const QByteArray &stream, const QString &fileName)
{
    auto owner = std::make_shared<const QByteArray>(stream);
    const auto *p = reinterpret_cast<const uchar *>(owner->constData());
    // Goes straight to readGlobals, with no signature check and no compound-file lookup.
    return openBytes(std::move(owner), p, size_t(stream.size()), fileName, false);
}

QString Workbook::fileName() const { return d->fileName; }
bool Workbook::dates1904() const { return d->dates1904; }

QStringList Workbook::sheetNames() const
{
    QStringList names;
    for (const SheetRef &s : d->sheets)
        names << s.name;
    return names;
}

int Workbook::findSheet(const QString &name) const
{
    // A text file has one sheet, whatever it is called.
    if (d->format == Format::Csv)
        return 0;
    // An exact match is preferred; otherwise the loop below folds only A to Z, so "SHEET1" finds
    // "Sheet1" while other characters must match as they are.
    for (size_t i = 0; i < d->sheets.size(); ++i)
        if (d->sheets[i].name == name)
            return int(i);
    for (size_t i = 0; i < d->sheets.size(); ++i) {
        const QString &s = d->sheets[i].name;
        if (s.size() != name.size())
            continue;
        bool same = true;
        for (qsizetype k = 0; k < s.size() && same; ++k) {
            char16_t a = s.at(k).unicode(), b = name.at(k).unicode();
            if (a >= u'A' && a <= u'Z')
                a += 32;
            if (b >= u'A' && b <= u'Z')
                b += 32;
            same = a == b;
        }
        if (same)
            return int(i);
    }
    return -1;
}

Sheet Workbook::sheet(int index) const
{
    // The message counts sheets from 1.
    if (index < 0 || size_t(index) >= d->sheets.size())
        throw Error(Error::Reason::NoSuchSheet,
                    QStringLiteral("工作簿%1中没有第 %2 个工作表。").arg(quoted(d->fileName)).arg(index + 1));
    // A text file's single sheet is built when the file is opened and shared by every call.
    if (d->format == Format::Csv)
        return Sheet(d->csvSheet);
    // Each call builds a new Sheet::Data and reads the sheet again from the stream.
    auto data = std::make_shared<Sheet::Data>();
    data->name = d->sheets[size_t(index)].name;
    data->shared = d->shared;
    data->dates1904 = d->dates1904;
    // .xlsx sheets go to their own reader and .xls sheets to SheetReader, both filling the same
    // structure.
    if (d->format == Format::Xlsx)
        readXlsxSheet(*d, d->sheets[size_t(index)], *data);
    else
        SheetReader(*d, *data).read(d->sheets[size_t(index)]);
    return Sheet(std::move(data));
}

Sheet Workbook::sheet(const QString &name) const
{
    const int index = findSheet(name);
    if (index < 0) {
        // The message lists every sheet in the workbook, or says there are none.
        QStringList names;
        for (const SheetRef &s : d->sheets)
            names << QStringLiteral("“") + s.name + QStringLiteral("”");
        throw Error(Error::Reason::NoSuchSheet,
                    QStringLiteral("工作簿%1中没有名为%2的工作表。工作簿中的工作表：%3。")
                        .arg(quoted(d->fileName), quoted(name),
                             names.isEmpty() ? QStringLiteral("（没有）") : names.join(QStringLiteral("、"))));
    }
    return sheet(index);
}

}
