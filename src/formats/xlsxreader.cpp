// GLib's headers use "signals" as a name, which Qt defines as a macro: they go first.
#include <gsf/gsf-infile-zip.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-input.h>
#include <gsf/gsf-utils.h>

#include "formats/sheetdata.h"

#include <QByteArray>
#include <QHash>
#include <QStringDecoder>
#include <QStringList>
#include <QXmlStreamReader>
#include <charconv>
#include <cmath>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// Excel workbooks (.xlsx): a zip package of XML parts. The parts are read as
// they inflate, a chunk at a time: a sheet's XML is never held whole, so a sheet
// of a million rows costs its cells and no more. The small parts (workbook,
// relationships, styles) go through QXmlStreamReader; the worksheets and the
// shared strings, which hold nearly all of a workbook's bytes, through a scanner
// of our own over the UTF-8 bytes (XmlScanner), some ten times faster.
namespace Xls::Internal {

namespace {

// No part of a workbook may inflate past this: a sheet of 1,048,576 rows of a
// dozen columns, as Excel and LibreOffice write it, takes about 600 MB.
constexpr qint64 MaxPartSize = qint64(1) << 30;
const int MaxPartMegabytes = int(MaxPartSize >> 20);
// The shared strings' characters, all together (512 MB in memory).
constexpr size_t MaxSharedChars = size_t(1) << 28;
// Elements nested deeper than this are no workbook's (a sheet needs five).
constexpr int MaxDepth = 256;
constexpr size_t Chunk = size_t(1) << 18;

struct GsfUnref {
    void operator()(void *p) const
    {
        if (p)
            g_object_unref(p);
    }
};
template <typename T>
using GsfPtr = std::unique_ptr<T, GsfUnref>;

// A member of the package by its path ("xl/workbook.xml"), the case of A-Z in
// its names ignored (part names are case-insensitive); null when there is none.
GsfPtr<GsfInput> member(GsfInfile *root, const QString &path)
{
    const QStringList names = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (names.isEmpty())
        return nullptr;
    GsfPtr<GsfInput> at;
    GsfInfile *dir = root;
    for (qsizetype k = 0; k < names.size(); ++k) {
        if (!dir)
            return nullptr;
        const QByteArray want = names[k].toUtf8();
        GsfInput *found = nullptr;
        const int n = gsf_infile_num_children(dir);
        for (int i = 0; i < n && !found; ++i) {
            const char *name = gsf_infile_name_by_index(dir, i);
            if (name && g_ascii_strcasecmp(name, want.constData()) == 0)
                found = gsf_infile_child_by_index(dir, i);
        }
        if (!found)
            return nullptr;
        at.reset(found);
        dir = GSF_IS_INFILE(found) ? GSF_INFILE(found) : nullptr;
    }
    if (GSF_IS_INFILE(at.get()) && gsf_infile_num_children(GSF_INFILE(at.get())) >= 0)
        return nullptr;  // a folder, not a part
    return at;
}

QStringView localName(QStringView name)
{
    const qsizetype colon = name.lastIndexOf(QLatin1Char(':'));
    return colon < 0 ? name : name.mid(colon + 1);
}

QStringView attribute(const QXmlStreamAttributes &attrs, QStringView local)
{
    for (const QXmlStreamAttribute &a : attrs)
        if (localName(a.qualifiedName()) == local)
            return a.value();
    return {};
}

// OOXML writes characters XML cannot carry as "_x000D_".
void unescapeOoxml(QString &s)
{
    if (!s.contains(QLatin1String("_x")))
        return;
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] == QLatin1Char('_') && i + 6 < s.size() && s[i + 1] == QLatin1Char('x') && s[i + 6] == QLatin1Char('_')) {
            bool ok = false;
            const uint code = QStringView(s).mid(i + 2, 4).toUInt(&ok, 16);
            if (ok) {
                out += QChar(char16_t(code));
                i += 6;
                continue;
            }
        }
        out += s[i];
    }
    s = out;
}

// One XML part, read as it inflates. Every way it can be broken ends in an
// Error naming the file and the part.
class PartReader {
public:
    PartReader(const QString &fileName, GsfPtr<GsfInput> input, const QString &part)
        : m_file(fileName), m_part(part), m_input(std::move(input))
    {
        m_xml.setNamespaceProcessing(false);
        const gsf_off_t size = gsf_input_size(m_input.get());
        if (size < 0)
            damaged(m_file, QStringLiteral("压缩包中的部件%1长度不正确").arg(quoted(m_part)));
        if (size > MaxPartSize)
            tooLarge();
        m_left = qint64(size);
    }
    QXmlStreamReader &xml() { return m_xml; }
    int depth() const { return m_depth; }

    // The next token; EndDocument at the end of the part.
    QXmlStreamReader::TokenType next()
    {
        for (;;) {
            const QXmlStreamReader::TokenType t = m_xml.readNext();
            if (t == QXmlStreamReader::StartElement) {
                if (++m_depth > MaxDepth)
                    damaged(m_file, QStringLiteral("部件%1的XML元素嵌套超过 %2 层").arg(quoted(m_part)).arg(MaxDepth));
                return t;
            }
            if (t == QXmlStreamReader::EndElement)
                --m_depth;
            if (t != QXmlStreamReader::Invalid)
                return t;
            if (m_xml.error() == QXmlStreamReader::PrematureEndOfDocumentError && feed())
                continue;
            if (m_xml.error() == QXmlStreamReader::PrematureEndOfDocumentError)
                damaged(m_file, QStringLiteral("部件%1的XML不完整").arg(quoted(m_part)));
            damaged(m_file, QStringLiteral("部件%1的XML有误（第 %2 行第 %3 列：%4）")
                                .arg(quoted(m_part))
                                .arg(m_xml.lineNumber())
                                .arg(m_xml.columnNumber())
                                .arg(m_xml.errorString()));
        }
    }
private:
    bool feed()
    {
        if (m_left <= 0)
            return false;
        const size_t n = size_t(std::min<qint64>(m_left, qint64(Chunk)));
        QByteArray chunk(qsizetype(n), Qt::Uninitialized);
        if (!gsf_input_read(m_input.get(), n, reinterpret_cast<guint8 *>(chunk.data())))
            damaged(m_file, QStringLiteral("压缩包中的部件%1的数据已损坏或不完整").arg(quoted(m_part)));
        m_left -= qint64(n);
        m_xml.addData(chunk);
        return true;
    }
    [[noreturn]] void tooLarge()
    {
        throw Error(Error::Reason::TooLarge,
                    QStringLiteral("工作簿%1中的部件%2解压后超过 %3 MB，太大，无法读取。")
                        .arg(quoted(m_file), quoted(m_part))
                        .arg(MaxPartMegabytes));
    }

    const QString &m_file;
    QString m_part;
    GsfPtr<GsfInput> m_input;
    QXmlStreamReader m_xml;
    qint64 m_left = 0;
    int m_depth = 0;
};

// A worksheet or the shared strings: the parts that are large. They are read by
// this scanner over the inflated UTF-8 bytes, a chunk at a time, with no
// per-token objects: a cell costs a few byte comparisons and no allocation.
// It reads the XML that spreadsheets write: elements, attributes, text with the
// five named entities and character references, CDATA sections, comments and
// processing instructions. A document type declaration (which could declare
// entities of its own) is refused, as is anything that is not well-formed.
// Parts in UTF-16 (with a byte order mark) are turned into UTF-8 as they are read.
class XmlScanner {
public:
    enum Token { StartTag, EndTag, Text, EndOfPart };
    struct Attribute {
        std::string_view name;   // as written, prefix included
        std::string_view value;  // raw: entity references not yet decoded
    };

    XmlScanner(const QString &fileName, GsfPtr<GsfInput> input, const QString &part)
        : m_file(fileName), m_part(part), m_input(std::move(input))
    {
        const gsf_off_t size = gsf_input_size(m_input.get());
        if (size < 0)
            damaged(m_file, QStringLiteral("压缩包中的部件%1长度不正确").arg(quoted(m_part)));
        if (size > MaxPartSize)
            throw Error(Error::Reason::TooLarge,
                        QStringLiteral("工作簿%1中的部件%2解压后超过 %3 MB，太大，无法读取。")
                            .arg(quoted(m_file), quoted(m_part))
                            .arg(MaxPartMegabytes));
        m_left = qint64(size);
        m_buf.reset(new char[m_cap]);
    }

    // The next token. A tag written <a/> gives StartTag (selfClosing()) and then EndTag.
    Token next()
    {
        if (m_pendingEnd) {
            m_pendingEnd = false;
            --m_depth;
            return EndTag;
        }
        for (;;) {
            if (m_pos == m_end && !feed()) {
                if (m_depth > 0 || !m_seenRoot)
                    incomplete();
                return EndOfPart;
            }
            if (m_buf[m_pos] != '<') {
                if (scanText())
                    return Text;
                continue;
            }
            if (!have(2))
                incomplete();
            const char c = m_buf[m_pos + 1];
            if (c == '/')
                return endTag();
            if (c == '?') {
                skipPast("?>", 2);
                continue;
            }
            if (c == '!') {
                if (special())
                    return Text;
                continue;
            }
            return startTag();
        }
    }

    // The element's local name (after any prefix): StartTag and EndTag.
    std::string_view name() const { return m_name; }
    bool isNamed(const char *local) const { return m_name == local; }
    bool selfClosing() const { return m_pendingEnd; }
    // Depth of the element just started, or of the elements the text lies in;
    // an EndTag leaves it at the depth of the parent.
    int depth() const { return m_depth; }
    const std::vector<Attribute> &attributes() const { return m_attrs; }
    std::string_view attribute(std::string_view qualified) const
    {
        for (const Attribute &a : m_attrs)
            if (a.name == qualified)
                return a.value;
        return {};
    }
    // Text (and an attribute's value) as written: entity references not yet decoded.
    std::string_view rawText() const { return m_text; }
    bool textIsCdata() const { return m_cdata; }

    // Appends the raw text (entities and character references decoded, line
    // ends as LF) as UTF-16 to out.
    void decode(std::string_view raw, QString &out, bool cdata = false) const
    {
        const qsizetype at = out.size();
        out.resize(at + qsizetype(raw.size()));  // never more UTF-16 units than UTF-8 bytes
        char16_t *const begin = reinterpret_cast<char16_t *>(out.data());
        char16_t *o = begin + at;
        const unsigned char *p = reinterpret_cast<const unsigned char *>(raw.data());
        const unsigned char *const e = p + raw.size();
        while (p < e) {
            const unsigned char b = *p;
            if (b < 0x80) {
                if (b == '&' && !cdata) {
                    char32_t cp = entity(p, e);
                    if (cp >= 0x10000) {
                        *o++ = char16_t(0xD800 + ((cp - 0x10000) >> 10));
                        *o++ = char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
                    } else {
                        *o++ = char16_t(cp);
                    }
                    continue;
                }
                if (b == '\r') {
                    *o++ = u'\n';
                    p += p + 1 < e && p[1] == '\n' ? 2 : 1;
                    continue;
                }
                *o++ = char16_t(b);
                ++p;
                continue;
            }
            char32_t cp;
            int n;
            if (b >= 0xC2 && b <= 0xDF) {
                cp = b & 0x1F;
                n = 1;
            } else if (b >= 0xE0 && b <= 0xEF) {
                cp = b & 0x0F;
                n = 2;
            } else if (b >= 0xF0 && b <= 0xF4) {
                cp = b & 0x07;
                n = 3;
            } else {
                badEncoding();
            }
            if (e - p <= n)
                badEncoding();
            for (int k = 1; k <= n; ++k) {
                if ((p[k] & 0xC0) != 0x80)
                    badEncoding();
                cp = (cp << 6) | (p[k] & 0x3F);
            }
            if ((n == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
                badEncoding();
            p += n + 1;
            if (cp >= 0x10000) {
                *o++ = char16_t(0xD800 + ((cp - 0x10000) >> 10));
                *o++ = char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
            } else {
                *o++ = char16_t(cp);
            }
        }
        out.resize(qsizetype(o - begin));
    }
    void appendText(QString &out) const { decode(m_text, out, m_cdata); }
    // Appends the text in its raw form to out: a CDATA section's "&" becomes "&amp;",
    // so that decode() reads the whole of out.
    void appendRaw(std::string &out) const
    {
        if (!m_cdata) {
            out.append(m_text);
            return;
        }
        for (const char c : m_text)
            if (c == '&')
                out += "&amp;";
            else
                out += c;
    }

    // Reads past the rest of the element just started.
    void skip()
    {
        const int depth = m_depth;
        while (m_depth >= depth)
            next();
    }

    [[noreturn]] void error(const QString &what) const
    {
        // Where it went wrong, as a reader of the part's text counts it.
        qint64 line = m_line;
        qint64 lineStart = m_lineStart;
        for (size_t i = 0; i < m_pos; ++i)
            if (m_buf[i] == '\n') {
                ++line;
                lineStart = m_consumed + qint64(i) + 1;
            }
        damaged(m_file, QStringLiteral("部件%1的XML有误（第 %2 行第 %3 列：%4）")
                            .arg(quoted(m_part))
                            .arg(line)
                            .arg(m_consumed + qint64(m_pos) - lineStart + 1)
                            .arg(what));
    }

private:
    static constexpr size_t MaxToken = size_t(1) << 20;  // a tag, comment or piece of text held at once

    [[noreturn]] void incomplete() const
    {
        damaged(m_file, QStringLiteral("部件%1的XML不完整").arg(quoted(m_part)));
    }
    [[noreturn]] void badEncoding() const { error(QStringLiteral("不是有效的UTF-8字符")); }

    // One entity or character reference at p ("&amp;", "&#20013;", "&#x4E2D;"); p moves past it.
    char32_t entity(const unsigned char *&p, const unsigned char *e) const
    {
        const unsigned char *semi = p + 1;
        while (semi < e && *semi != ';' && semi - p < 12)
            ++semi;
        if (semi >= e || *semi != ';')
            error(QStringLiteral("“&”后面不是实体引用"));
        const std::string_view ref(reinterpret_cast<const char *>(p + 1), size_t(semi - p - 1));
        p = semi + 1;
        if (ref == "amp")
            return U'&';
        if (ref == "lt")
            return U'<';
        if (ref == "gt")
            return U'>';
        if (ref == "quot")
            return U'"';
        if (ref == "apos")
            return U'\'';
        if (ref.size() >= 2 && ref[0] == '#') {
            const bool hex = ref[1] == 'x';
            const std::string_view digits = ref.substr(hex ? 2 : 1);
            uint32_t cp = 0;
            const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
            if (!digits.empty() && r.ec == std::errc() && r.ptr == digits.data() + digits.size() && cp > 0
                && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF) && cp != 0xFFFE && cp != 0xFFFF)
                return cp;
            error(QStringLiteral("字符引用“&%1;”无效").arg(QString::fromLatin1(ref.data(), qsizetype(ref.size()))));
        }
        error(QStringLiteral("未定义的实体“&%1;”").arg(QString::fromUtf8(ref.data(), qsizetype(ref.size()))));
    }

    // More bytes at the end of the buffer (what was read is moved to its start).
    // False at the end of the part.
    bool feed()
    {
        if (m_left <= 0)
            return false;
        if (m_pos > 0) {
            for (size_t i = 0; i < m_pos; ++i)
                if (m_buf[i] == '\n') {
                    ++m_line;
                    m_lineStart = m_consumed + qint64(i) + 1;
                }
            m_consumed += qint64(m_pos);
            std::memmove(m_buf.get(), m_buf.get() + m_pos, m_end - m_pos);
            m_end -= m_pos;
            m_pos = 0;
        }
        if (m_end + Chunk * 2 > m_cap) {
            // A token longer than a chunk: the buffer grows (up to MaxToken and a chunk).
            const size_t cap = m_cap * 2;
            std::unique_ptr<char[]> bigger(new char[cap]);
            std::memcpy(bigger.get(), m_buf.get(), m_end);
            m_buf = std::move(bigger);
            m_cap = cap;
        }
        const size_t read = size_t(std::min<qint64>(m_left, qint64(Chunk)));
        size_t n = read;
        if (!gsf_input_read(m_input.get(), n, reinterpret_cast<guint8 *>(m_buf.get() + m_end)))
            corrupt();
        const unsigned char *head = reinterpret_cast<const unsigned char *>(m_buf.get() + m_end);
        if (m_first && n >= 2 && ((head[0] == 0xFF && head[1] == 0xFE) || (head[0] == 0xFE && head[1] == 0xFF))) {
            m_utf16 = true;
            m_decoder = QStringDecoder(head[0] == 0xFF ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
            n -= 2;
            std::memmove(m_buf.get() + m_end, m_buf.get() + m_end + 2, n);
        }
        if (m_utf16)
            toUtf8(n);
        else
            m_end += n;
        m_left -= qint64(read);
        if (m_first) {
            m_first = false;
            if (m_end - m_pos >= 3 && std::memcmp(m_buf.get() + m_pos, "\xEF\xBB\xBF", 3) == 0)
                m_pos += 3;  // UTF-8's byte order mark
        }
        return true;
    }
    [[noreturn]] void corrupt() const
    {
        damaged(m_file, QStringLiteral("压缩包中的部件%1的数据已损坏或不完整").arg(quoted(m_part)));
    }
    // A part that starts with UTF-16's byte order mark is turned into UTF-8 as
    // it is read: the n bytes just read at the end of the buffer, and every chunk after.
    void toUtf8(size_t n)
    {
        const QByteArray raw(m_buf.get() + m_end, qsizetype(n));
        const QByteArray utf8 = QString(m_decoder.decode(raw)).toUtf8();
        if (m_end + size_t(utf8.size()) > m_cap) {
            const size_t cap = m_end + size_t(utf8.size()) + Chunk;
            std::unique_ptr<char[]> bigger(new char[cap]);
            std::memcpy(bigger.get(), m_buf.get(), m_end);
            m_buf = std::move(bigger);
            m_cap = cap;
        }
        std::memcpy(m_buf.get() + m_end, utf8.constData(), size_t(utf8.size()));
        m_end += size_t(utf8.size());
    }

    // Makes sure the buffer holds n bytes from m_pos on; false at the end of the part.
    bool have(size_t n)
    {
        while (m_end - m_pos < n)
            if (!feed())
                return false;
        return true;
    }
    // Finds needle from m_pos + from on, reading on as needed; its offset from m_pos.
    size_t find(const char *needle, size_t len, size_t from)
    {
        for (;;) {
            const std::string_view hay(m_buf.get() + m_pos, m_end - m_pos);
            const size_t at = hay.find(std::string_view(needle, len), from);
            if (at != std::string_view::npos)
                return at;
            if (m_end - m_pos > MaxToken)
                error(QStringLiteral("内容太长"));
            from = m_end - m_pos >= len ? m_end - m_pos - len + 1 : 0;
            if (!feed())
                incomplete();
        }
    }
    void skipPast(const char *end, size_t len)
    {
        m_pos += find(end, len, 2) + len;
    }

    // Text up to the next "<". False when it was only part of the text that then
    // ran out (not possible) or nothing to report (whitespace outside the root).
    bool scanText()
    {
        for (;;) {
            const char *start = m_buf.get() + m_pos;
            const char *lt = static_cast<const char *>(std::memchr(start, '<', m_end - m_pos));
            size_t len;
            if (lt) {
                len = size_t(lt - start);
            } else if (m_end - m_pos < MaxToken && m_left > 0) {
                feed();
                continue;
            } else if (m_left > 0) {
                // A long text is given in pieces, each ending on a whole character
                // and a whole entity reference.
                len = m_end - m_pos;
                size_t cut = len;
                for (size_t k = 1; k <= 12 && k <= len; ++k)
                    if (start[len - k] == '&') {
                        cut = len - k;
                        break;
                    }
                while (cut > 0 && (static_cast<unsigned char>(start[cut - 1]) & 0xC0) == 0x80)
                    --cut;
                if (cut > 0 && static_cast<unsigned char>(start[cut - 1]) >= 0xC0)
                    --cut;
                if (cut > 0 && start[cut - 1] == '\r')
                    --cut;
                len = cut;
            } else {
                len = m_end - m_pos;
            }
            m_text = std::string_view(start, len);
            m_cdata = false;
            m_pos += len;
            if (m_depth > 0)
                return true;
            for (const char c : m_text)
                if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
                    error(m_seenRoot ? QStringLiteral("根元素之后还有内容") : QStringLiteral("根元素之前有文字"));
            return false;
        }
    }

    // "<!--", "<![CDATA[" or "<!DOCTYPE". True for a CDATA section (its text in m_text).
    bool special()
    {
        if (!have(9) && m_end - m_pos < 4)
            incomplete();
        const std::string_view head(m_buf.get() + m_pos, std::min<size_t>(9, m_end - m_pos));
        if (head.substr(0, 4) == "<!--") {
            m_pos += find("-->", 3, 4) + 3;
            return false;
        }
        if (head == "<![CDATA[") {
            const size_t end = find("]]>", 3, 9);
            if (m_depth == 0)
                error(QStringLiteral("CDATA段不在元素之内"));
            m_text = std::string_view(m_buf.get() + m_pos + 9, end - 9);
            m_cdata = true;
            m_pos += end + 3;
            return true;
        }
        if (head.substr(0, 9) == "<!DOCTYPE")
            error(QStringLiteral("含有文档类型定义（DTD），不是电子表格程序写的XML"));
        error(QStringLiteral("无法识别的标记"));
    }

    static bool nameChar(unsigned char c)
    {
        return c > 0x7F || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':'
               || c == '_' || c == '-' || c == '.';
    }
    static bool space(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

    // The tag from m_pos: its length up to and with its ">", reading on as needed.
    size_t tagLength()
    {
        size_t i = 1;
        char quote = 0;
        for (;;) {
            const char *b = m_buf.get() + m_pos;
            const size_t n = m_end - m_pos;
            for (; i < n; ++i) {
                const char c = b[i];
                if (quote) {
                    if (c == quote)
                        quote = 0;
                } else if (c == '>') {
                    return i + 1;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '<') {
                    m_pos += i;
                    error(QStringLiteral("标记中出现“<”"));
                }
            }
            if (n > MaxToken)
                error(QStringLiteral("标记太长"));
            if (!feed())
                incomplete();
        }
    }

    // The qualified name at p (up to e); its local part goes to m_name.
    const char *tagName(const char *p, const char *e)
    {
        const char *start = p;
        while (p < e && nameChar(static_cast<unsigned char>(*p)))
            ++p;
        if (p == start)
            error(QStringLiteral("缺少元素名"));
        const std::string_view q(start, size_t(p - start));
        const size_t colon = q.rfind(':');
        m_name = colon == std::string_view::npos ? q : q.substr(colon + 1);
        m_qualified = q;
        return p;
    }

    Token startTag()
    {
        const size_t len = tagLength();
        const char *p = m_buf.get() + m_pos + 1;
        const char *e = m_buf.get() + m_pos + len - 1;  // at the ">"
        bool empty = false;
        if (e > p && e[-1] == '/') {
            --e;
            empty = true;
        }
        p = tagName(p, e);
        m_attrs.clear();
        while (p < e) {
            if (!space(*p))
                error(QStringLiteral("元素“%1”的属性之间缺少空白").arg(qualifiedName()));
            while (p < e && space(*p))
                ++p;
            if (p == e)
                break;
            const char *n = p;
            while (p < e && nameChar(static_cast<unsigned char>(*p)))
                ++p;
            if (p == n)
                error(QStringLiteral("元素“%1”的属性名无效").arg(qualifiedName()));
            const std::string_view attrName(n, size_t(p - n));
            while (p < e && space(*p))
                ++p;
            if (p == e || *p != '=')
                error(QStringLiteral("属性“%1”缺少“=”").arg(QString::fromUtf8(n, qsizetype(attrName.size()))));
            ++p;
            while (p < e && space(*p))
                ++p;
            if (p == e || (*p != '"' && *p != '\''))
                error(QStringLiteral("属性“%1”的值缺少引号").arg(QString::fromUtf8(n, qsizetype(attrName.size()))));
            const char q = *p++;
            const char *v = p;
            while (p < e && *p != q)
                ++p;
            if (p == e)
                error(QStringLiteral("属性“%1”的值缺少引号").arg(QString::fromUtf8(n, qsizetype(attrName.size()))));
            m_attrs.push_back({attrName, std::string_view(v, size_t(p - v))});
            ++p;
        }
        if (m_depth == 0 && m_seenRoot)
            error(QStringLiteral("根元素之后还有元素"));
        m_seenRoot = true;
        if (++m_depth > MaxDepth)
            damaged(m_file, QStringLiteral("部件%1的XML元素嵌套超过 %2 层").arg(quoted(m_part)).arg(MaxDepth));
        if (size_t(m_depth) > m_open.size())
            m_open.emplace_back();
        m_open[size_t(m_depth) - 1].assign(m_qualified);
        m_pos += len;
        m_pendingEnd = empty;
        return StartTag;
    }

    Token endTag()
    {
        const size_t len = tagLength();
        const char *p = m_buf.get() + m_pos + 2;
        const char *e = m_buf.get() + m_pos + len - 1;
        p = tagName(p, e);
        while (p < e && space(*p))
            ++p;
        if (p != e)
            error(QStringLiteral("结束标记“%1”有误").arg(qualifiedName()));
        if (m_depth == 0 || m_open[size_t(m_depth) - 1] != m_qualified)
            error(QStringLiteral("结束标记“%1”与开始标记不符").arg(qualifiedName()));
        --m_depth;
        m_pos += len;
        return EndTag;
    }
    QString qualifiedName() const { return QString::fromUtf8(m_qualified.data(), qsizetype(m_qualified.size())); }

    const QString &m_file;
    QString m_part;
    GsfPtr<GsfInput> m_input;
    qint64 m_left = 0;
    std::unique_ptr<char[]> m_buf;
    size_t m_cap = Chunk * 4;
    size_t m_pos = 0, m_end = 0;
    qint64 m_consumed = 0;  // bytes moved out of the buffer before m_buf[0]
    qint64 m_line = 1, m_lineStart = 0;
    bool m_first = true;
    bool m_utf16 = false;
    QStringDecoder m_decoder;

    int m_depth = 0;
    bool m_seenRoot = false;
    bool m_pendingEnd = false;
    std::string_view m_name, m_qualified, m_text;
    bool m_cdata = false;
    std::vector<Attribute> m_attrs;
    std::vector<std::string> m_open;  // the qualified names of the open elements
};

GsfInfile *packageOf(const Workbook::Data &wb) { return static_cast<GsfInfile *>(wb.package.get()); }

// A part to read; throws when the package has no such part and it is required.
GsfPtr<GsfInput> part(const Workbook::Data &wb, const QString &path, bool required)
{
    GsfPtr<GsfInput> in = member(packageOf(wb), path);
    if (!in && required)
        damaged(wb.fileName, QStringLiteral("工作簿中缺少部件%1").arg(quoted(path)));
    return in;
}

// "worksheets/sheet1.xml" in xl/_rels/workbook.xml.rels is xl/worksheets/sheet1.xml;
// "/xl/worksheets/sheet1.xml" is taken from the package's root.
QString resolve(const QString &base, QStringView target)
{
    QStringList parts;
    if (!target.startsWith(QLatin1Char('/')))
        parts = base.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QStringView p : target.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (p == QLatin1String(".."))
            if (!parts.isEmpty())
                parts.removeLast();
            else
                continue;
        else if (p != QLatin1String("."))
            parts << p.toString();
    }
    return parts.join(QLatin1Char('/'));
}

bool parseUInt(QStringView s, uint64_t &out)
{
    if (s.isEmpty() || s.size() > 18)
        return false;
    out = 0;
    for (const QChar c : s) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        out = out * 10 + (c.unicode() - u'0');
    }
    return true;
}

bool xmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && xmlSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && xmlSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

bool parseUInt(std::string_view s, uint64_t &out)
{
    if (s.empty() || s.size() > 18)
        return false;
    out = 0;
    for (const char c : s) {
        if (c < '0' || c > '9')
            return false;
        out = out * 10 + uint64_t(c - '0');
    }
    return true;
}

bool parseNumber(std::string_view s, double &out)
{
    s = trimmed(s);
    if (s.empty() || s.size() >= 64)
        return false;
    const char *from = s.front() == '+' ? s.data() + 1 : s.data();
    const char *end = s.data() + s.size();
    const auto r = std::from_chars(from, end, out);
    return r.ec == std::errc() && r.ptr == end;
}

QString latin(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

void readRelationships(const Workbook::Data &wb, QHash<QString, QString> &targets, QString &styles,
                       QString &sharedStrings)
{
    const QString path = QStringLiteral("xl/_rels/workbook.xml.rels");
    PartReader in(wb.fileName, part(wb, path, true), path);
    for (QXmlStreamReader::TokenType t; (t = in.next()) != QXmlStreamReader::EndDocument;) {
        if (t != QXmlStreamReader::StartElement || localName(in.xml().name()) != QLatin1String("Relationship"))
            continue;
        const QXmlStreamAttributes a = in.xml().attributes();
        const QString target = resolve(QStringLiteral("xl"), attribute(a, u"Target"));
        const QStringView type = attribute(a, u"Type");
        if (type.endsWith(QLatin1String("/styles")))
            styles = target;
        else if (type.endsWith(QLatin1String("/sharedStrings")))
            sharedStrings = target;
        else if (type.endsWith(QLatin1String("/worksheet")))
            targets.insert(attribute(a, u"Id").toString(), target);
    }
}

void readWorkbookPart(Workbook::Data &wb, std::vector<QString> &ids)
{
    const QString path = QStringLiteral("xl/workbook.xml");
    PartReader in(wb.fileName, part(wb, path, true), path);
    for (QXmlStreamReader::TokenType t; (t = in.next()) != QXmlStreamReader::EndDocument;) {
        if (t != QXmlStreamReader::StartElement)
            continue;
        const QStringView name = localName(in.xml().name());
        const QXmlStreamAttributes a = in.xml().attributes();
        if (name == QLatin1String("workbookPr")) {
            const QStringView v = attribute(a, u"date1904");
            wb.dates1904 = v == QLatin1String("1") || v == QLatin1String("true");
        } else if (name == QLatin1String("sheet")) {
            wb.sheets.push_back({attribute(a, u"name").toString(), 0, QString()});
            ids.push_back(attribute(a, u"id").toString());
        }
    }
}

void readStyles(Workbook::Data &wb, const QString &path)
{
    GsfPtr<GsfInput> input = part(wb, path, false);
    if (!input)
        return;  // no styles: no dates
    PartReader in(wb.fileName, std::move(input), path);
    std::map<int, QString> formats;
    std::vector<int> xfFormats;
    int cellXfs = -1;  // depth of <cellXfs> while inside it
    for (QXmlStreamReader::TokenType t; (t = in.next()) != QXmlStreamReader::EndDocument;) {
        if (t == QXmlStreamReader::EndElement) {
            if (in.depth() < cellXfs)
                cellXfs = -1;
            continue;
        }
        if (t != QXmlStreamReader::StartElement)
            continue;
        const QStringView name = localName(in.xml().name());
        if (name == QLatin1String("numFmt")) {
            const QXmlStreamAttributes a = in.xml().attributes();
            uint64_t id;
            if (parseUInt(attribute(a, u"numFmtId"), id) && id < 0x10000)
                formats[int(id)] = attribute(a, u"formatCode").toString();
        } else if (name == QLatin1String("cellXfs")) {
            cellXfs = in.depth();
        } else if (name == QLatin1String("xf") && cellXfs >= 0 && in.depth() == cellXfs + 1) {
            uint64_t id = 0;
            if (!parseUInt(attribute(in.xml().attributes(), u"numFmtId"), id) || id >= 0x10000)
                id = 0;
            xfFormats.push_back(int(id));
            if (xfFormats.size() > 0x100000)
                damaged(wb.fileName, QStringLiteral("部件%1中的单元格格式太多").arg(quoted(path)));
        }
    }
    std::map<int, bool> known;
    wb.xfIsDate.resize(xfFormats.size());
    for (size_t i = 0; i < xfFormats.size(); ++i) {
        const int f = xfFormats[i];
        auto k = known.find(f);
        if (k == known.end()) {
            const auto code = formats.find(f);
            k = known.emplace(f, isDateFormat(f, code == formats.end() ? QString() : code->second)).first;
        }
        wb.xfIsDate[i] = k->second;
    }
}

// The text of a string item (<si>, <is>): its <t> elements, rich-text runs
// joined, phonetic runs (<rPh>) left out. The item's start has just been read.
void stringItem(XmlScanner &in, QString &out)
{
    out.resize(0);  // keeps its room
    const int depth = in.depth();
    int inText = 0, phonetic = 0;
    for (;;) {
        const XmlScanner::Token t = in.next();
        if (t == XmlScanner::Text) {
            if (inText > 0 && phonetic == 0)
                in.appendText(out);
        } else if (t == XmlScanner::StartTag) {
            if (in.isNamed("t"))
                ++inText;
            else if (in.isNamed("rPh"))
                ++phonetic;
        } else if (t == XmlScanner::EndTag) {
            if (in.depth() < depth)
                break;
            if (in.isNamed("t") && inText > 0)
                --inText;
            else if (in.isNamed("rPh") && phonetic > 0)
                --phonetic;
        } else {
            break;
        }
    }
    unescapeOoxml(out);
}

void readSharedStrings(Workbook::Data &wb, const QString &path)
{
    auto strings = std::make_shared<SharedStrings>();
    GsfPtr<GsfInput> input = part(wb, path, false);
    if (input) {
        XmlScanner in(wb.fileName, std::move(input), path);
        QString s;
        for (XmlScanner::Token t; (t = in.next()) != XmlScanner::EndOfPart;) {
            if (t != XmlScanner::StartTag || !in.isNamed("si"))
                continue;
            stringItem(in, s);
            if (strings->chars.size() + size_t(s.size()) > MaxSharedChars || strings->refs.size() >= MaxCells)
                throw Error(Error::Reason::TooLarge,
                            QStringLiteral("工作簿%1的共享字符串超过 %2 个字符或 %3 个，太大，无法读取。")
                                .arg(quoted(wb.fileName))
                                .arg(qulonglong(MaxSharedChars))
                                .arg(qulonglong(MaxCells)));
            strings->chars.ensureRoom(size_t(s.size()));
            std::memcpy(strings->chars.reserveTail(size_t(s.size())), s.utf16(), size_t(s.size()) * 2);
            strings->refs.push_grow({uint32_t(strings->chars.size()), uint32_t(s.size())});
            strings->chars.grow(size_t(s.size()));
        }
    }
    wb.shared = std::move(strings);
}

uint8_t errorCode(std::string_view text)
{
    static const struct {
        const char *text;
        uint8_t code;
    } codes[] = {{"#NULL!", 0x00}, {"#DIV/0!", 0x07}, {"#VALUE!", 0x0F}, {"#REF!", 0x17},
                 {"#NAME?", 0x1D}, {"#NUM!", 0x24},   {"#N/A", 0x2A}};
    for (const auto &c : codes)
        if (text == c.text)
            return c.code;
    return 0x2A;
}

// The serial of a day in the workbook's date mode (the inverse of dateFromSerial).
std::optional<double> serialOf(const QDate &d, bool dates1904)
{
    if (!d.isValid())
        return std::nullopt;
    constexpr qint64 Jd19040101 = 2416481, Jd18991230 = 2415019;
    qint64 serial = d.toJulianDay() - (dates1904 ? Jd19040101 : Jd18991230);
    if (!dates1904 && serial <= 61)
        --serial;  // Excel's 29 February 1900
    if (serial < 0)
        return std::nullopt;
    return double(serial);
}

// "B12" as (row 11, column 1). False when it is no cell reference.
bool parseReference(std::string_view ref, uint32_t &row, uint32_t &col)
{
    size_t i = 0;
    uint32_t c = 0;
    while (i < ref.size() && i < 4) {
        char ch = ref[i];
        if (ch >= 'a' && ch <= 'z')
            ch = char(ch - 32);
        if (ch < 'A' || ch > 'Z')
            break;
        c = c * 26 + uint32_t(ch - 'A' + 1);
        ++i;
    }
    uint64_t r;
    if (i == 0 || !parseUInt(ref.substr(i), r) || r == 0)
        return false;
    row = r > MaxRows ? MaxRows : uint32_t(r - 1);
    col = c - 1;
    return true;
}

class SheetXml {
public:
    SheetXml(const Workbook::Data &workbook, Sheet::Data &sheet) : wb(workbook), out(sheet) {}

    void read(const SheetRef &ref)
    {
        if (ref.part.isEmpty())
            damaged(wb.fileName, QStringLiteral("找不到工作表%1的部件").arg(quoted(ref.name)));
        XmlScanner in(wb.fileName, part(wb, ref.part, true), ref.part);
        int64_t row = -1, col = -1;
        for (XmlScanner::Token t; (t = in.next()) != XmlScanner::EndOfPart;) {
            if (t == XmlScanner::EndTag && in.isNamed("sheetData"))
                break;  // what follows (merged cells, print settings) holds no values
            if (t != XmlScanner::StartTag)
                continue;
            if (in.isNamed("c")) {
                if (row < 0)
                    row = 0;
                cell(in, row, col);
            } else if (in.isNamed("row")) {
                std::string_view r;
                for (const XmlScanner::Attribute &a : in.attributes())
                    if (a.name == "r" || (a.name.size() > 2 && a.name.substr(a.name.size() - 2) == ":r"))
                        r = plain(in, a.value, m_attr);
                uint64_t n;
                if (r.empty())
                    ++row;
                else if (parseUInt(r, n) && n >= 1 && n <= MaxRows)
                    row = int64_t(n) - 1;
                else
                    outOfRange(latin(r));
                if (row >= int64_t(MaxRows))
                    outOfRange(QString::number(row + 1));
                col = -1;
            }
        }
        out.finish(ordered);
    }

private:
    [[noreturn]] void outOfRange(const QString &where)
    {
        damaged(wb.fileName, QStringLiteral("单元格位置“%1”超出工作表的范围（最大为 XFD1048576）").arg(where));
    }

    // A raw value with its entity references decoded (into buffer when it has any).
    static std::string_view plain(const XmlScanner &in, std::string_view raw, std::string &buffer)
    {
        if (raw.find('&') == std::string_view::npos && raw.find('\r') == std::string_view::npos)
            return raw;
        QString s;
        in.decode(raw, s);
        buffer = s.toStdString();
        return buffer;
    }

    void add(uint32_t row, uint32_t col, CellKind kind, double value)
    {
        XlsBuffer<Entry> &cells = out.cells;
        if (cells.size() >= MaxCells)
            tooManyCells(wb.fileName, out.name);
        if (!cells.empty() && (cells.back().row > row || (cells.back().row == row && cells.back().col >= col)))
            ordered = false;
        cells.push_grow({row, uint16_t(col), kind, value});
    }
    double ownString(const QString &s)
    {
        out.own.push_back(s);
        return double(out.shared->size() + out.own.size() - 1);
    }
    // The value's text as a string of its own.
    double ownValue(const XmlScanner &in)
    {
        m_value.resize(0);
        in.decode(m_v, m_value);
        return ownString(m_value);
    }

    // A <c> element: where it is, its type and style, then its value.
    void cell(XmlScanner &in, int64_t &row, int64_t &col)
    {
        // The type is taken now: the attributes live in the scanner's buffer only
        // until it reads on.
        enum { Number, Shared, String, Boolean, ErrorCode, IsoDate } type = Number;
        uint64_t style = 0;
        bool placed = false;
        for (const XmlScanner::Attribute &a : in.attributes()) {
            if (a.name.size() != 1)
                continue;
            if (a.name[0] == 'r') {
                const std::string_view v = plain(in, a.value, m_attr);
                uint32_t r, c;
                if (!parseReference(v, r, c) || r >= MaxRows || c >= MaxColumns)
                    outOfRange(latin(v));
                row = r;
                col = c;
                placed = true;
            } else if (a.name[0] == 't') {
                const std::string_view t = plain(in, a.value, m_attr);
                type = t == "s"           ? Shared
                       : t == "str"       ? String
                       : t == "inlineStr" ? String
                       : t == "b"         ? Boolean
                       : t == "e"         ? ErrorCode
                       : t == "d"         ? IsoDate
                                          : Number;
            } else if (a.name[0] == 's') {
                if (!parseUInt(a.value, style))
                    style = 0;
            }
        }
        if (!placed && ++col >= int64_t(MaxColumns))
            outOfRange(cellName(uint32_t(row), uint32_t(col)));
        const uint32_t r = uint32_t(row), c = uint32_t(col);

        // The value: <v> (the cached result of a formula <f> too), or <is> for an inline string.
        bool hasValue = false, inlineText = false;
        const int depth = in.depth();
        for (;;) {
            const XmlScanner::Token t = in.next();
            if (t == XmlScanner::EndTag && in.depth() < depth)
                break;
            if (t != XmlScanner::StartTag)
                continue;
            if (in.isNamed("v")) {
                // Its text, child elements' text included.
                m_v.clear();
                const int v = in.depth();
                for (XmlScanner::Token u; (u = in.next()) != XmlScanner::EndTag || in.depth() >= v;)
                    if (u == XmlScanner::Text)
                        in.appendRaw(m_v);
                hasValue = true;
                inlineText = false;
            } else if (in.isNamed("is")) {
                stringItem(in, m_value);
                hasValue = inlineText = true;
            } else {
                in.skip();  // <f>, <extLst>
            }
        }
        if (!hasValue)
            return;  // formatting only, or a formula without its result
        if (inlineText) {
            add(r, c, CellKind::Text, ownString(m_value));
        } else if (type == String) {
            m_value.resize(0);
            in.decode(m_v, m_value);
            unescapeOoxml(m_value);
            add(r, c, CellKind::Text, ownString(m_value));
        } else if (type == Shared) {
            const std::string_view v = trimmed(plain(in, m_v, m_attr));
            uint64_t index;
            if (!parseUInt(v, index) || index >= out.shared->size())
                damaged(wb.fileName, QStringLiteral("单元格 %1 引用的第 %2 个共享字符串不存在（共 %3 个）")
                                         .arg(cellName(r, c), latin(v).left(20))
                                         .arg(out.shared->size()));
            add(r, c, CellKind::Text, double(index));
        } else if (type == Boolean) {
            const std::string_view v = trimmed(plain(in, m_v, m_attr));
            add(r, c, CellKind::Boolean, v == "1" || v == "true" ? 1 : 0);
        } else if (type == ErrorCode) {
            add(r, c, CellKind::Error, errorCode(trimmed(plain(in, m_v, m_attr))));
        } else if (type == IsoDate) {
            // An ISO 8601 date ("2008-03-01", "2008-03-01T10:20:00").
            m_value.resize(0);
            in.decode(m_v, m_value);
            const std::optional<double> serial =
                serialOf(QDate::fromString(m_value.trimmed().left(10), Qt::ISODate), wb.dates1904);
            if (serial)
                add(r, c, CellKind::Date, *serial);
            else
                add(r, c, CellKind::Text, ownString(m_value));
        } else {
            double v;
            if (!parseNumber(plain(in, m_v, m_attr), v))
                add(r, c, CellKind::Text, ownValue(in));
            else if (!std::isfinite(v))
                add(r, c, CellKind::Error, 0x24);  // #NUM!
            else if (style < wb.xfIsDate.size() && wb.xfIsDate[size_t(style)] && dateFromSerial(v, wb.dates1904))
                add(r, c, CellKind::Date, v);
            else
                add(r, c, CellKind::Number, v);
        }
    }

    const Workbook::Data &wb;
    Sheet::Data &out;
    bool ordered = true;
    QString m_value;
    std::string m_v;     // the raw text of <v>
    std::string m_attr;  // a value with entity references, decoded
};

}  // namespace

void openXlsx(Workbook::Data &wb)
{
    static std::once_flag once;
    std::call_once(once, [] { gsf_init(); });
    const QString &file = wb.fileName;
    GsfPtr<GsfInput> input(gsf_input_memory_new(wb.stream, gsf_off_t(wb.streamSize), FALSE));
    GError *err = nullptr;
    GsfInfile *zip = gsf_infile_zip_new(input.get(), &err);
    if (err)
        g_error_free(err);
    if (!zip)
        damaged(file, QStringLiteral("zip压缩包的结构已损坏"));
    wb.package = std::shared_ptr<void>(zip, GsfUnref());

    if (GsfPtr<GsfInput> mime = member(zip, QStringLiteral("mimetype"))) {
        char head[64] = {};
        const gsf_off_t size = std::min<gsf_off_t>(gsf_input_size(mime.get()), gsf_off_t(sizeof head));
        const QByteArray type = size > 0 && gsf_input_read(mime.get(), size_t(size), reinterpret_cast<guint8 *>(head))
                                    ? QByteArray(head, int(size))
                                    : QByteArray();
        if (type.startsWith("application/vnd.oasis.opendocument.spreadsheet"))
            throw Error(Error::Reason::OtherFormat,
                        QStringLiteral("文件%1是 OpenDocument 电子表格(.ods)，无法读取。"
                                       "请在 LibreOffice Calc 或 Excel 中另存为 Excel 工作簿(.xlsx)后再导入。")
                            .arg(quoted(file)));
    }
    if (!member(zip, QStringLiteral("xl/workbook.xml"))) {
        if (member(zip, QStringLiteral("xl/workbook.bin")))
            throw Error(Error::Reason::OtherFormat,
                        QStringLiteral("文件%1是 Excel 二进制工作簿(.xlsb)，无法读取。"
                                       "请在Excel中另存为 Excel 工作簿(.xlsx)后再导入。")
                            .arg(quoted(file)));
        throw Error(Error::Reason::NotAWorkbook,
                    QStringLiteral("文件%1是zip压缩文件，其中没有Excel工作簿，无法读取。").arg(quoted(file)));
    }

    std::vector<QString> ids;
    readWorkbookPart(wb, ids);
    QHash<QString, QString> targets;
    QString styles = QStringLiteral("xl/styles.xml"), sharedStrings = QStringLiteral("xl/sharedStrings.xml");
    readRelationships(wb, targets, styles, sharedStrings);
    // Chart sheets and dialog sheets have no cells: only worksheets are listed.
    std::vector<SheetRef> worksheets;
    for (size_t i = 0; i < wb.sheets.size(); ++i) {
        const auto t = targets.constFind(ids[i]);
        if (t != targets.cend())
            worksheets.push_back({wb.sheets[i].name, 0, *t});
    }
    wb.sheets = std::move(worksheets);
    readStyles(wb, styles);
    readSharedStrings(wb, sharedStrings);
}

void readXlsxSheet(const Workbook::Data &wb, const SheetRef &ref, Sheet::Data &out)
{
    SheetXml(wb, out).read(ref);
}

}  // namespace Xls::Internal
