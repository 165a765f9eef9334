#pragma once
#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>

// Reads the sheets of the files the program takes in, whatever they are named:
// what the bytes are decides how a file is read.
//  - an OLE2 compound file: an Excel 97-2003 workbook (.xls, BIFF8). Opening it
//    reads the whole "Workbook" stream into memory and its global part (sheet
//    list, shared strings, number formats, date mode);
//  - a zip package holding xl/workbook.xml: an Excel workbook (.xlsx), read
//    from the zip as it inflates (formats/xlsxreader.cpp). Opening it reads the
//    sheet list, styles and shared strings;
//  - text: a .csv file in UTF-8 (with or without a byte order mark), UTF-16
//    with a byte order mark, or GBK (formats/csvreader.cpp). It has one sheet,
//    named after the file, that every sheet name finds; its cells are text.
// A worksheet's cells are read when it is asked for. Nothing here shows UI:
// every refusal is an Xls::Error carrying a Chinese sentence that names the file.
namespace Xls {

class Error : public std::runtime_error {
public:
    enum class Reason {
        CannotOpen,    // missing or unreadable file
        NotAWorkbook,  // some other kind of file
        OtherFormat,   // .xlsb, .ods, Excel 5.0/95 or older: has to be saved again
        Encrypted,     // protected by a password (FILEPASS, or an encrypted .xlsx)
        Damaged,       // truncated, wrong record lengths, indexes out of range, a broken zip or XML
        NoSuchSheet,   // the named worksheet is not in the workbook
        TooLarge,      // a part that inflates past its limit, a sheet of too many cells
    };
    Error(Reason reason, const QString &text);
    Reason reason() const { return m_reason; }
    QString message() const { return QString::fromUtf8(what()); }

private:
    Reason m_reason;
};

enum class CellKind : uint8_t { Empty, Text, Number, Date, Boolean, Error };

struct Cell {
    CellKind kind = CellKind::Empty;
    QString text;       // what the cell reads as: see Sheet::text
    double number = 0;  // Number: the value; Date: the serial in the workbook's date mode;
                        // Boolean: 1 or 0; Error: the error code
};

// The cells of one worksheet. Row and column indexes count from 0; row 0 is the
// sheet's first row (Excel's row 1). A sheet has at most 1,048,576 rows and
// 16,384 columns (XFD1048576). Asking outside the filled area gives an
// empty cell. Copies share the cells.
class Sheet {
public:
    Sheet();
    QString name() const;
    // Rows up to the last one that holds a non-empty cell; columns up to the
    // rightmost non-empty cell of any row.
    int rowCount() const;
    int columnCount() const;
    // Columns of this row up to its last non-empty cell (0 for an empty row).
    int rowLength(int row) const;
    // The row number Excel shows for a row index, for messages ("第 5 行").
    static int sheetRowNumber(int row) { return row + 1; }

    CellKind kind(int row, int col) const;
    // Text: as stored. Number: shortest decimal after rounding to the 15
    // significant digits Excel shows ("12.5", "100", "13812345678").
    // Date: yyyy-MM-dd (any time of day dropped). Boolean: "TRUE" or "FALSE".
    // Error: Excel's code ("#DIV/0!", "#N/A", ...). Empty: "".
    QString text(int row, int col) const;
    double number(int row, int col) const;
    std::optional<QDate> date(int row, int col) const;  // for Date cells
    Cell cell(int row, int col) const;

    QStringList rowTexts(int row) const;  // columns 0 .. columnCount()-1
    // The first column whose cell in row 0 reads as title (blanks around the
    // cell's text ignored); -1 when there is none.
    int findColumn(const QString &title) const;

    struct Data;

private:
    friend class Workbook;
    explicit Sheet(std::shared_ptr<const Data> d);
    std::shared_ptr<const Data> d;
};

class Workbook {
public:
    // Throws Error when the file is missing, is none of the three kinds, is
    // encrypted, damaged or too large.
    static Workbook open(const QString &path);
    // The same for a file already in memory; fileName only names it in messages.
    static Workbook fromFileBytes(const QByteArray &bytes, const QString &fileName);
    // A bare BIFF8 workbook stream (the content of the OLE2 "Workbook" stream).
    static Workbook fromWorkbookStream(const QByteArray &stream, const QString &fileName);

    QString fileName() const;
    QStringList sheetNames() const;  // worksheets only, in workbook order
    // The index of the worksheet called name, ignoring the case of A-Z; -1 if
    // none. A text file's one sheet answers to any name.
    int findSheet(const QString &name) const;
    // Reads a worksheet's cells. Throws Error (Damaged) when its records or XML
    // are broken, (TooLarge) when it is beyond the limits.
    Sheet sheet(int index) const;
    // Throws Error (NoSuchSheet, listing the sheets there are) when there is none.
    Sheet sheet(const QString &name) const;
    bool dates1904() const;

    struct Data;
    static Workbook fromData(std::shared_ptr<const Data> d);  // for the reader's own use

private:
    explicit Workbook(std::shared_ptr<const Data> d);
    std::shared_ptr<const Data> d;
};

// A date written as text: "2008-3-1", "2008/3/1", "2008.3.1", "2008年3月1日",
// "2008-03-01", blanks around it allowed. nullopt for anything else, including
// dates that do not exist ("2008-2-30").
std::optional<QDate> parseTextDate(const QString &text);

// The day an Excel date serial stands for (the fraction, a time of day, is
// dropped). In the 1900 date mode serials up to 60 are shifted by one day, as
// Excel counts a 29 February 1900 that never was. nullopt when out of range.
std::optional<QDate> dateFromSerial(double serial, bool dates1904);

// How a number cell reads: the shortest decimal text after rounding to the 15
// significant digits Excel shows ("12.5", "100", "0.3" for 0.1 + 0.2); plain
// digits from 1e-6 up to 1e21, an exponent outside ("1e-07").
QString numberText(double v);

// Whether an Excel number format shows a date. formatCode is the code the
// workbook's FORMAT record gives for formatIndex, or a null QString when it has
// none (a built-in format): then 14-17 and 22 and the Chinese built-in date
// formats (27-31, 36, 50-54, 57, 58) are dates. A code is a date when it holds
// y, m or d outside quotes and brackets. Pure times ("h:mm", built-in 18-21 and
// 45-47) and "General" are not dates.
bool isDateFormat(int formatIndex, const QString &formatCode);

}
