// GLib's headers use "signals" as a name, which Qt defines as a macro: they go first.
#include <gsf/gsf-infile-zip.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-input.h>
#include <gsf/gsf-utils.h>

#include "formats/sheetdata.h"

#include <QByteArray>
#include <QHash>
#include <QStringList>
#include <QXmlStreamReader>
#include <charconv>
#include <cmath>
#include <map>
#include <mutex>

// Excel workbooks (.xlsx): a zip package of XML parts. The parts are read as
// they inflate, a chunk at a time, through QXmlStreamReader: a sheet's XML is
// never held whole, so a sheet of a million rows costs its cells and no more.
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
    // The text of the element just started, up to its end (child elements' text included).
    void text(QString &out)
    {
        out.resize(0);  // keeps its room
        const int depth = m_depth;
        for (;;) {
            const QXmlStreamReader::TokenType t = next();
            if (t == QXmlStreamReader::Characters)
                out += m_xml.text();
            else if ((t == QXmlStreamReader::EndElement && m_depth < depth) || t == QXmlStreamReader::EndDocument)
                return;
        }
    }
    // Reads past the rest of the element just started.
    void skip()
    {
        const int depth = m_depth;
        while (m_depth >= depth && next() != QXmlStreamReader::EndDocument) {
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

bool parseNumber(QStringView s, double &out)
{
    char buf[64];
    s = s.trimmed();
    if (s.isEmpty() || s.size() >= qsizetype(sizeof buf))
        return false;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (c > 0x7F)
            return false;
        buf[i] = char(c);
    }
    const char *end = buf + s.size();
    const char *from = buf[0] == '+' ? buf + 1 : buf;
    const auto r = std::from_chars(from, end, out);
    return r.ec == std::errc() && r.ptr == end;
}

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
void stringItem(PartReader &in, QString &out)
{
    out.resize(0);  // keeps its room
    const int depth = in.depth();
    int inText = 0, phonetic = 0;
    for (;;) {
        const QXmlStreamReader::TokenType t = in.next();
        if (t == QXmlStreamReader::StartElement) {
            const QStringView name = localName(in.xml().name());
            if (name == QLatin1String("t"))
                ++inText;
            else if (name == QLatin1String("rPh"))
                ++phonetic;
        } else if (t == QXmlStreamReader::EndElement) {
            if (in.depth() < depth)
                break;
            const QStringView name = localName(in.xml().name());
            if (name == QLatin1String("t") && inText > 0)
                --inText;
            else if (name == QLatin1String("rPh") && phonetic > 0)
                --phonetic;
        } else if (t == QXmlStreamReader::Characters) {
            if (inText > 0 && phonetic == 0)
                out += in.xml().text();
        } else if (t == QXmlStreamReader::EndDocument) {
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
        PartReader in(wb.fileName, std::move(input), path);
        QString s;
        for (QXmlStreamReader::TokenType t; (t = in.next()) != QXmlStreamReader::EndDocument;) {
            if (t != QXmlStreamReader::StartElement || localName(in.xml().name()) != QLatin1String("si"))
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

uint8_t errorCode(QStringView text)
{
    static const struct {
        const char *text;
        uint8_t code;
    } codes[] = {{"#NULL!", 0x00}, {"#DIV/0!", 0x07}, {"#VALUE!", 0x0F}, {"#REF!", 0x17},
                 {"#NAME?", 0x1D}, {"#NUM!", 0x24},   {"#N/A", 0x2A}};
    for (const auto &c : codes)
        if (text == QLatin1String(c.text))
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
bool parseReference(QStringView ref, uint32_t &row, uint32_t &col)
{
    qsizetype i = 0;
    uint32_t c = 0;
    while (i < ref.size() && i < 4) {
        char16_t ch = ref[i].unicode();
        if (ch >= u'a' && ch <= u'z')
            ch -= 32;
        if (ch < u'A' || ch > u'Z')
            break;
        c = c * 26 + (ch - u'A' + 1);
        ++i;
    }
    uint64_t r;
    if (i == 0 || !parseUInt(ref.mid(i), r) || r == 0)
        return false;
    row = r > MaxRows ? MaxRows : uint32_t(r - 1);
    col = c - 1;
    return true;
}

class SheetXml {
public:
    SheetXml(const Workbook::Data &wb, Sheet::Data &out) : wb(wb), out(out) {}

    void read(const SheetRef &ref)
    {
        if (ref.part.isEmpty())
            damaged(wb.fileName, QStringLiteral("找不到工作表%1的部件").arg(quoted(ref.name)));
        PartReader in(wb.fileName, part(wb, ref.part, true), ref.part);
        QXmlStreamReader &xml = in.xml();
        int64_t row = -1, col = -1;
        for (QXmlStreamReader::TokenType t; (t = in.next()) != QXmlStreamReader::EndDocument;) {
            if (t == QXmlStreamReader::EndElement && localName(xml.name()) == QLatin1String("sheetData"))
                break;  // what follows (merged cells, print settings) holds no values
            if (t != QXmlStreamReader::StartElement)
                continue;
            const QStringView name = localName(xml.name());
            if (name == QLatin1String("row")) {
                const QStringView r = attribute(xml.attributes(), u"r");
                uint64_t n;
                if (r.isEmpty())
                    ++row;
                else if (parseUInt(r, n) && n >= 1 && n <= MaxRows)
                    row = int64_t(n) - 1;
                else
                    outOfRange(r.toString());
                if (row >= int64_t(MaxRows))
                    outOfRange(QString::number(row + 1));
                col = -1;
            } else if (name == QLatin1String("c")) {
                if (row < 0)
                    row = 0;
                cell(in, row, col);
            }
        }
        out.finish(ordered);
    }

private:
    [[noreturn]] void outOfRange(const QString &where)
    {
        damaged(wb.fileName, QStringLiteral("单元格位置“%1”超出工作表的范围（最大为 XFD1048576）").arg(where));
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

    // A <c> element: where it is, its type and style, then its value.
    void cell(PartReader &in, int64_t &row, int64_t &col)
    {
        QXmlStreamReader &xml = in.xml();
        QStringView type;
        uint64_t style = 0;
        bool placed = false;
        const QXmlStreamAttributes attrs = xml.attributes();
        for (const QXmlStreamAttribute &a : attrs) {
            const QStringView n = a.qualifiedName();
            if (n == QLatin1String("r")) {
                uint32_t r, c;
                if (!parseReference(a.value(), r, c) || r >= MaxRows || c >= MaxColumns)
                    outOfRange(a.value().toString());
                row = r;
                col = c;
                placed = true;
            } else if (n == QLatin1String("t")) {
                type = a.value();
            } else if (n == QLatin1String("s")) {
                if (!parseUInt(a.value(), style))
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
            const QXmlStreamReader::TokenType t = in.next();
            if (t == QXmlStreamReader::EndElement && in.depth() < depth)
                break;
            if (t == QXmlStreamReader::EndDocument)
                return;
            if (t != QXmlStreamReader::StartElement)
                continue;
            const QStringView name = localName(xml.name());
            if (name == QLatin1String("v")) {
                in.text(m_value);
                hasValue = true;
            } else if (name == QLatin1String("is")) {
                stringItem(in, m_value);
                hasValue = inlineText = true;
            } else {
                in.skip();  // <f>, <extLst>
            }
        }
        if (!hasValue)
            return;  // formatting only, or a formula without its result
        if (inlineText || type == QLatin1String("inlineStr") || type == QLatin1String("str")) {
            if (!inlineText)
                unescapeOoxml(m_value);
            add(r, c, CellKind::Text, ownString(m_value));
        } else if (type == QLatin1String("s")) {
            uint64_t index;
            if (!parseUInt(QStringView(m_value).trimmed(), index) || index >= out.shared->size())
                damaged(wb.fileName, QStringLiteral("单元格 %1 引用的第 %2 个共享字符串不存在（共 %3 个）")
                                         .arg(cellName(r, c), m_value.left(20))
                                         .arg(out.shared->size()));
            add(r, c, CellKind::Text, double(index));
        } else if (type == QLatin1String("b")) {
            const QStringView v = QStringView(m_value).trimmed();
            add(r, c, CellKind::Boolean, v == QLatin1String("1") || v == QLatin1String("true") ? 1 : 0);
        } else if (type == QLatin1String("e")) {
            add(r, c, CellKind::Error, errorCode(QStringView(m_value).trimmed()));
        } else if (type == QLatin1String("d")) {
            // An ISO 8601 date ("2008-03-01", "2008-03-01T10:20:00").
            const std::optional<double> serial =
                serialOf(QDate::fromString(m_value.trimmed().left(10), Qt::ISODate), wb.dates1904);
            if (serial)
                add(r, c, CellKind::Date, *serial);
            else
                add(r, c, CellKind::Text, ownString(m_value));
        } else {
            double v;
            if (!parseNumber(m_value, v))
                add(r, c, CellKind::Text, ownString(m_value));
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
