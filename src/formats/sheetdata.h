#pragma once
// What the readers of the three kinds of file (.xls, .xlsx, .csv) share behind
// Xls::Workbook and Xls::Sheet: the cells of a sheet, the string table, the
// workbook's state and the refusals. For the readers only; callers use
// formats/xlsreader.h.
#include "formats/xlsbuffer.h"
#include "formats/xlsreader.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

namespace Xls {

namespace Internal {

struct Entry {
    uint32_t row;
    uint16_t col;
    CellKind kind;
    double value;  // Text: index into the strings (shared strings first, then the sheet's own)
    uint64_t key() const { return (uint64_t(row) << 16) | col; }
};

// A string table: every string's characters one after another.
struct SharedStrings {
    struct Ref {
        uint32_t offset;
        uint32_t length;
    };
    XlsBuffer<char16_t> chars;
    XlsBuffer<Ref> refs;
    size_t size() const { return refs.size(); }
    QString at(size_t i) const
    {
        const Ref r = refs[i];
        return QString(reinterpret_cast<const QChar *>(chars.data() + r.offset), qsizetype(r.length));
    }
};

struct SheetRef {
    QString name;
    uint32_t offset = 0;  // .xls: of the sheet's BOF record in the Workbook stream
    QString part;         // .xlsx: the sheet's part in the package ("xl/worksheets/sheet1.xml")
};

enum class Format { Biff8, Xlsx, Csv };

// The most rows and columns a sheet has (Excel's own limits, XFD1048576).
constexpr uint32_t MaxRows = 1048576;
constexpr uint32_t MaxColumns = 16384;
// The most non-empty cells one sheet of an .xlsx or .csv file may hold: 32 to
// a row of the longest sheet, 512 MB of cells in memory.
constexpr size_t MaxCells = size_t(MaxRows) * 32;

QString quoted(const QString &fileName);
[[noreturn]] void damaged(const QString &fileName, const QString &detail);
[[noreturn]] void encrypted(const QString &fileName);
[[noreturn]] void tooManyCells(const QString &fileName, const QString &sheetName);
QString cellName(unsigned row, unsigned col);  // "B2" for row 1, column 1

}  // namespace Internal

struct Sheet::Data {
    QString name;
    std::shared_ptr<const Internal::SharedStrings> shared;
    std::vector<QString> own;              // strings of this sheet alone (.xls LABEL cells, formula results)
    XlsBuffer<Internal::Entry> cells;      // ordered by position, one per position
    std::vector<uint32_t> rowStart;        // rowCount + 1 offsets into cells
    int columns = 0;
    bool dates1904 = false;

    // Orders the cells read (keeping the last one given for a position when
    // they came out of order) and indexes the rows.
    void finish(bool ordered);
};

struct Workbook::Data {
    QString fileName;
    Internal::Format format = Internal::Format::Biff8;
    std::shared_ptr<const void> owner;  // holds the bytes stream points into
    const unsigned char *stream = nullptr;  // .xls: the Workbook stream; .xlsx: the whole file
    size_t streamSize = 0;
    bool dates1904 = false;
    std::vector<Internal::SheetRef> sheets;
    std::shared_ptr<const Internal::SharedStrings> shared;
    std::vector<uint8_t> xfIsDate;  // per XF record (.xls) or cellXfs entry (.xlsx), in order
    std::shared_ptr<void> package;  // .xlsx: the zip reader on the file's bytes
    std::shared_ptr<const Sheet::Data> csvSheet;  // .csv: the one sheet, read with the file
};

namespace Internal {
// .xlsx: reads the package's workbook part, relationships, styles and shared
// strings into wb (whose stream holds the whole file). Refuses .xlsb, .ods and
// zip files that hold no workbook.
void openXlsx(Workbook::Data &wb);
// Reads one worksheet of an .xlsx package.
void readXlsxSheet(const Workbook::Data &wb, const SheetRef &ref, Sheet::Data &out);
// .csv: reads the text file in wb's stream as the workbook's one sheet.
void openCsv(Workbook::Data &wb);
}

}  // namespace Xls
