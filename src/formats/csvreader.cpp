#include "formats/sheetdata.h"

#include <QFileInfo>
#include <QStringDecoder>
#include <cstring>

// Text files of values (.csv): one sheet of text cells. The encoding is told
// from the bytes (a byte order mark, else UTF-8 when the whole file is valid
// UTF-8, else GBK, read as its superset GB18030), the delimiter from the first
// line (comma, semicolon or tab, whichever it has most of). Quoted fields may
// hold the delimiter, line breaks and doubled quotes. Cells stay text as the
// file writes them: a post code "012345" or a waybill number "00123" keeps its
// zeros.
namespace Xls::Internal {

namespace {

// Files beyond this are refused: decoded, a file takes twice its size in memory.
constexpr size_t MaxCsvSize = size_t(512) << 20;

// Control characters that text never holds (tab, line breaks, form feed, the
// old end-of-file mark and escape are allowed).
bool looksBinary(const unsigned char *p, size_t n)
{
    n = std::min<size_t>(n, 65536);
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = p[i];
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != 0x1A && c != 0x1B)
            return true;
    }
    return false;
}

[[noreturn]] void notText(const QString &fileName, const QString &what)
{
    throw Error(Error::Reason::NotAWorkbook,
                QStringLiteral("文件%1%2，不是Excel工作簿，也不是CSV文本文件，无法读取。"
                               "请在Excel中另存为 Excel 工作簿(.xlsx) 或 Excel 97-2003 工作簿(.xls) 后再导入。")
                    .arg(quoted(fileName), what));
}

char16_t delimiterOf(const char16_t *p, const char16_t *end)
{
    int comma = 0, semicolon = 0, tab = 0;
    bool quoted = false;
    for (; p < end; ++p) {
        const char16_t c = *p;
        if (c == u'"')
            quoted = !quoted;
        else if (!quoted && (c == u'\n' || c == u'\r'))
            break;
        else if (!quoted && c == u',')
            ++comma;
        else if (!quoted && c == u';')
            ++semicolon;
        else if (!quoted && c == u'\t')
            ++tab;
    }
    if (semicolon > comma && semicolon >= tab)
        return u';';
    if (tab > comma && tab > semicolon)
        return u'\t';
    return u',';
}

}  // namespace

void openCsv(Workbook::Data &wb)
{
    const QString &file = wb.fileName;
    const unsigned char *bytes = wb.stream;
    size_t size = wb.streamSize;
    if (size > MaxCsvSize)
        throw Error(Error::Reason::TooLarge,
                    QStringLiteral("文件%1超过 %2 MB，太大，无法作为CSV文本文件读取。").arg(quoted(file)).arg(MaxCsvSize >> 20));

    QStringConverter::Encoding encoding = QStringConverter::Utf8;
    bool utf16 = false;
    if (size >= 3 && std::memcmp(bytes, "\xEF\xBB\xBF", 3) == 0) {
        bytes += 3;
        size -= 3;
    } else if (size >= 2 && (std::memcmp(bytes, "\xFF\xFE", 2) == 0 || std::memcmp(bytes, "\xFE\xFF", 2) == 0)) {
        encoding = bytes[0] == 0xFF ? QStringConverter::Utf16LE : QStringConverter::Utf16BE;
        bytes += 2;
        size -= 2;
        utf16 = true;
    }
    if (!utf16 && looksBinary(bytes, size))
        notText(file, QStringLiteral("含有文本中不会有的字节"));

    auto strings = std::make_shared<SharedStrings>();
    const QByteArrayView in(reinterpret_cast<const char *>(bytes), qsizetype(size));
    {
        QStringDecoder decoder(encoding);
        strings->chars = XlsBuffer<char16_t>(size_t(decoder.requiredSpace(in.size())) + 1);
        QChar *end = decoder.appendToBuffer(reinterpret_cast<QChar *>(strings->chars.data()), in);
        if (!utf16 && decoder.hasError()) {
            // Not UTF-8: text written by Chinese Windows, in GBK.
            QStringDecoder gbk("GB18030");
            strings->chars = XlsBuffer<char16_t>(size_t(gbk.requiredSpace(in.size())) + 1);
            end = gbk.appendToBuffer(reinterpret_cast<QChar *>(strings->chars.data()), in);
        }
        strings->chars.grow(size_t(reinterpret_cast<char16_t *>(end) - strings->chars.data()));
    }
    char16_t *const text = strings->chars.data();
    const char16_t *const end = text + strings->chars.size();
    const char16_t *first = text;
    while (first < end && (*first == u' ' || *first == u'\t' || *first == u'\r' || *first == u'\n'))
        ++first;
    if (first < end && *first == u'<')
        notText(file, QStringLiteral("是网页或XML文件"));

    auto sheet = std::make_shared<Sheet::Data>();
    sheet->name = QFileInfo(file).completeBaseName();
    const char16_t delimiter = delimiterOf(text, end);
    uint32_t row = 0, col = 0;
    char16_t *p = text;
    while (p < end) {
        // One field, from p. A quoted one is unquoted in place: it only gets shorter.
        char16_t *const start = p;
        char16_t *w = p;
        if (*p == u'"') {
            ++p;
            for (;;) {
                if (p == end)
                    break;  // no closing quote: the rest of the file
                if (*p == u'"') {
                    if (p + 1 < end && p[1] == u'"') {
                        *w++ = u'"';
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                *w++ = *p++;
            }
            // Anything between the closing quote and the delimiter belongs to the field.
            while (p < end && *p != delimiter && *p != u'\n' && *p != u'\r')
                *w++ = *p++;
        } else {
            while (p < end && *p != delimiter && *p != u'\n' && *p != u'\r')
                ++p;
            w = p;
        }
        if (w > start) {
            if (row >= MaxRows || col >= MaxColumns)
                throw Error(Error::Reason::TooLarge,
                            QStringLiteral("文件%1超过 %2 行或 %3 列，太大，无法读取。")
                                .arg(quoted(file))
                                .arg(MaxRows)
                                .arg(MaxColumns));
            if (sheet->cells.size() >= MaxCells)
                tooManyCells(file, sheet->name);
            strings->refs.push_grow({uint32_t(start - text), uint32_t(w - start)});
            sheet->cells.push_grow({row, uint16_t(col), CellKind::Text, double(strings->refs.size() - 1)});
        }
        if (p == end)
            break;
        if (*p == delimiter) {
            ++p;
            ++col;
            continue;
        }
        if (*p == u'\r' && p + 1 < end && p[1] == u'\n')
            ++p;
        ++p;
        ++row;
        col = 0;
    }
    sheet->shared = std::move(strings);
    sheet->finish(true);
    wb.sheets.push_back({sheet->name, 0, QString()});
    wb.shared = sheet->shared;
    wb.csvSheet = std::move(sheet);
}

}  // namespace Xls::Internal
