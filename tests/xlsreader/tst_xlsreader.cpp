// The .xls workbook reader: cells of workbooks saved by xlwt and LibreOffice,
// hand-made records, refusals of files it cannot read, and the texts it gives.
#include "biffbuilder.h"
#include "testsupport.h"

#include "formats/xlsreader.h"

#include <zlib.h>

using namespace BiffBuilder;
using Xls::CellKind;

// Lets QTest data columns hold CellKind and Error::Reason values.
Q_DECLARE_METATYPE(Xls::CellKind)
Q_DECLARE_METATYPE(Xls::Error::Reason)

namespace {

// FIXTURES_DIR comes from the build. Every fixture lives under its import folder.
QString fixture(const QString &name) { return QStringLiteral(FIXTURES_DIR "/import/") + name; }

// Body of 20 bytes: font 0, the format index, then 16 zero bytes.
QByteArray xf(int format) { return record(0x00E0, le16(0) + le16(format) + QByteArray(16, '\0')); }

// Sixteen General XFs (0-15), then 16: built-in 14 (m/d/yy), 17: a Chinese
// custom date, 18: built-in 20 (h:mm), 19: a number format with a quoted "d".
QByteArray formatsAndXfs()
{
    QByteArray g;
    // These FORMAT records give indices 164 and 165 their codes, and the XFs below refer to them
    // by those indices.
    g += record(0x041E, le16(164) + unicodeString(QStringLiteral("yyyy\"年\"m\"月\"d\"日\"")));
    g += record(0x041E, le16(165) + unicodeString(QStringLiteral("0.00\" d\"")));
    for (int i = 0; i < 16; ++i)
        g += xf(0);
    // Cells refer to these as xf 16 to 19. xf 15, the default in number(), labelSst() and rk(), is
    // one of the General XFs.
    g += xf(14) + xf(164) + xf(20) + xf(165);
    return g;
}

// Body: row, column, XF, then the 32-bit RK value. The callers set its low two bits: 2 for an
// integer, 3 for an integer divided by 100, and 0 for the high bits of a double.
QByteArray rk(int row, int col, uint32_t value, int xf = 15)
{
    return record(0x027E, le16(row) + le16(col) + le16(xf) + le32(value));
}

QByteArray boolErr(int row, int col, int value, bool error)
{
    // The value byte is the boolean (1 for true) or, when error is set, an error code. The cases
    // below expect 0x2A to read #N/A and 0x07 to read #DIV/0!.
    return record(0x0205, le16(row) + le16(col) + le16(15) + QByteArray(1, char(value)) + QByteArray(1, char(error)));
}

// A formula cell with an 8-byte cached result and an empty expression.
QByteArray formula(int row, int col, const QByteArray &result, int xf = 15)
{
    return record(0x0006, le16(row) + le16(col) + le16(xf) + result + le16(0) + le32(0) + le16(0));
}

// An 8-byte result that is no double: byte 0 holds the type, byte 2 its value, and the last two
// bytes 0xFFFF. The cases below read type 0 as a text in a following STRING record, 1 as a
// boolean, 2 as an error and 3 as an empty text.
QByteArray specialResult(int type, int value)
{
    return QByteArray(1, char(type)) + QByteArray(1, '\0') + QByteArray(1, char(value)) + QByteArray(3, '\0')
           + le16(0xFFFF);
}

// Host-order UTF-16 code units, two bytes each, with no count or flags.
QByteArray utf16(const QString &s) { return QByteArray(reinterpret_cast<const char *>(s.utf16()), s.size() * 2); }

// A workbook that shows the records and string layouts the fixture files do not.
QByteArray craftedWorkbook()
{
    // Shared strings cut across CONTINUE records in every way a writer may cut them:
    // 0 "ABCDEFGH": one byte per character, going on as UTF-16 after the cut;
    // 1 "中文": formatting runs and a phonetic block, cut inside the runs;
    // 2 "plain": its header starts a CONTINUE record;
    // 3 "中文ab": UTF-16, going on with one byte per character.
    const QByteArray sst = record(0x00FC, le32(4) + le32(4) + compressed("ABC").replace(0, 2, le16(8)));
    // Opens with flag 1, so DEFGH go on as UTF-16. String 1 then has count 2, a flags byte with
    // runs and a phonetic block, 2 runs (8 bytes) and a phonetic size of 6. Only the first 4 run
    // bytes fit in this record.
    const QByteArray cont1 = record(0x003C, QByteArray(1, '\1') + utf16("DEFGH") + le16(2) + QByteArray(1, '\x0D')
                                                + le16(2) + le32(6) + utf16(QStringLiteral("中文"))
                                                + QByteArray(4, '\1'));
    // Holds the other 4 run bytes and the whole 6-byte phonetic block, with no flag byte in front,
    // unlike cont1, which was cut inside characters.
    const QByteArray cont2 = record(0x003C, QByteArray(4, '\2') + QByteArray(6, '\3'));
    // String 2 begins at this record's first byte, header and all. String 3 follows with count 4,
    // flag 1 and 中文 as UTF-16.
    const QByteArray cont3 = record(0x003C, compressed("plain") + le16(4) + QByteArray(1, '\1')
                                                + utf16(QStringLiteral("中文")));
    // Flag 0 makes the last two characters of string 3, ab, go on one byte each.
    const QByteArray cont4 = record(0x003C, QByteArray(1, '\0') + QByteArray("ab"));
    const QByteArray globals = record(0x0022, le16(0)) + formatsAndXfs() + sst + cont1 + cont2 + cont3 + cont4;

    QByteArray cells;
    // Row 0 shows the four shared strings in columns 0 to 3.
    for (int i = 0; i < 4; ++i)
        cells += labelSst(0, i, uint32_t(i));
    // Row 1 holds strings stored in the cell itself, one byte per character in column 0 and UTF-16
    // in column 1.
    cells += record(0x0204, le16(1) + le16(0) + le16(15) + compressed("label"));
    cells += record(0x0204, le16(1) + le16(1) + le16(15) + unicodeString(QStringLiteral("标签")));
    cells += rk(2, 0, (100u << 2) | 2);   // the integer 100
    cells += rk(2, 1, (1234u << 2) | 3);  // 1234 / 100
    cells += rk(2, 2, 0x3FE00000u);       // the high 30 bits of the double 0.5
    // MULRK over columns 1-3: a date, -5, a time of day.
    cells += record(0x00BD, le16(3) + le16(1) + le16(16) + le32((39508u << 2) | 2) + le16(15)
                                + le32(uint32_t(-5 * 4) | 2) + le16(18) + le32(0x3FE00000u) + le16(3));
    // Row 4 holds TRUE, FALSE and then two error codes.
    cells += boolErr(4, 0, 1, false) + boolErr(4, 1, 0, false) + boolErr(4, 2, 0x2A, true) + boolErr(4, 3, 0x07, true);
    // Row 5 tests the format rules: xf 17 is a custom date, xf 19 a quoted d, xf 16 a date format
    // holding -1, and xf 99 is defined by no XF record.
    cells += number(5, 0, 39508, 17) + number(5, 1, 39508, 19) + number(5, 2, -1, 16) + number(5, 3, 7, 99);
    // A text result in a STRING record that goes on in a CONTINUE record as UTF-16.
    cells += formula(6, 0, specialResult(0, 0));
    // Count 10 with flag 0, but only abcde is in this record. The next record opens with flag 1,
    // so fghij follow as UTF-16, making abcdefghij.
    cells += record(0x0207, le16(10) + QByteArray(1, '\0') + QByteArray("abcde"));
    cells += record(0x003C, QByteArray(1, '\1') + utf16("fghij"));
    // 39508.5 with xf 16 is 2008-03-01 plus half a day. handMadeSheetShape also reads it back as a
    // number.
    cells += formula(6, 1, f64(39508.5), 16);
    // The types here are 1 with FALSE and 2 with an error code, and type 3 below is an empty text.
    cells += formula(6, 2, specialResult(1, 0)) + formula(6, 3, specialResult(2, 0x17));
    cells += formula(6, 4, specialResult(3, 0));
    // Out of order, and one position written twice: the later record counts.
    cells += number(8, 1, 1) + number(7, 0, 2) + number(8, 1, 3);
    // Blanks hold nothing; a chart inside the sheet is not part of its cells.
    cells += record(0x0201, le16(9) + le16(5) + le16(15));
    // Rows 9 and 10 get only blank records, so neither counts towards rowCount, which
    // handMadeSheetShape expects to be 9.
    cells += record(0x00BE, le16(10) + le16(0) + le16(15) + le16(15) + le16(1));
    // A chart's BOF, NUMBER and EOF nested inside the sheet. Its cell at row 0, column 9 must not
    // join the sheet.
    cells += bof(0x0020) + number(0, 9, 1) + eof();
    // The second sheet has type 2, a chart, which sheetNames() leaves out.
    return workbook(globals, {{QStringLiteral("Data"), cells}, {QStringLiteral("Chart1"), {}, 2}});
}

// A small sound workbook: one sheet "Data", one shared string, cell A1.
QByteArray smallWorkbook(const QByteArray &extraGlobals = {}, const QByteArray &cells = labelSst(0, 0, 0))
{
    // Counts 1 and 1 and the single string SF1, which A1 shows through index 0. Several refusal
    // cases cut or patch this workbook.
    const QByteArray sst = record(0x00FC, le32(1) + le32(1) + compressed("SF1"));
    return workbook(extraGlobals + formatsAndXfs() + sst, {{QStringLiteral("Data"), cells}});
}

// An .xlsx package of one worksheet (its XML as given, in any encoding) and
// the shared strings' items, its parts stored uncompressed.
QByteArray xlsxPackage(const QByteArray &sheetXml, const QStringList &sharedItems = {})
{
    const QByteArray ns = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
    const QByteArray rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    QByteArray shared = "<sst " + ns + ">";
    for (const QString &item : sharedItems)
        shared += "<si>" + item.toUtf8() + "</si>";
    shared += "</sst>";
    // Every part is stored whole. Only the workbook, its relationships, the shared strings and the
    // one sheet carry content, and the content types part is a bare <Types/>.
    const QList<std::pair<QByteArray, QByteArray>> parts = {
        {"[Content_Types].xml", "<Types/>"},
        {"xl/workbook.xml", "<workbook " + ns + " xmlns:r=\"" + rel.chopped(1)
                                + "\"><sheets><sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"" + rel + "worksheet\" Target=\"worksheets/sheet1.xml\"/>"
         "<Relationship Id=\"rId2\" Type=\"" + rel + "sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>"},
        {"xl/sharedStrings.xml", shared},
        {"xl/worksheets/sheet1.xml", sheetXml}};
    QByteArray zip, directory;
    for (const auto &[name, data] : parts) {
        // Stored entries: zlib's CRC-32, then the same compressed and uncompressed size, since
        // nothing is compressed.
        const QByteArray sizes = le32(uint32_t(crc32(0, reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size()))))
                                 + le32(uint32_t(data.size())) + le32(uint32_t(data.size()));
        // Each central directory entry points back at its local header through the size zip had
        // before that header was appended.
        directory += le32(0x02014b50) + le16(20) + le16(20) + le16(0) + le16(0) + le32(0) + sizes
                     + le16(uint16_t(name.size())) + le16(0) + le16(0) + le16(0) + le16(0) + le32(0)
                     + le32(uint32_t(zip.size())) + name;
        zip += le32(0x04034b50) + le16(20) + le16(0) + le16(0) + le32(0) + sizes + le16(uint16_t(name.size()))
               + le16(0) + name + data;
    }
    const uint16_t n = uint16_t(parts.size());
    // The end record gives the entry count n twice (this disk and in all), the directory's size,
    // and its offset, which is where the local entries end.
    return zip + directory + le32(0x06054b50) + le16(0) + le16(0) + le16(n) + le16(n)
           + le32(uint32_t(directory.size())) + le32(uint32_t(zip.size())) + le16(0);
}

QByteArray sheetXml(const QByteArray &rows)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet "
           "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
           + rows + "</sheetData></worksheet>";
}

}  // namespace

// Each slot with a _data twin runs once for every row of that table.
class TestXlsReader : public QObject {
    Q_OBJECT
private slots:
    void readsCellsOfSavedWorkbooks_data();
    void readsCellsOfSavedWorkbooks();
    void findsSheetsAndColumns();
    void sharedStringsGoOnInContinueRecords();
    void readsHandMadeRecords_data();
    void readsHandMadeRecords();
    void handMadeSheetShape();
    void readsXlsxAndCsvCells_data();
    void readsXlsxAndCsvCells();
    void readsLongXlsxSheetsWhole_data();
    void readsLongXlsxSheetsWhole();
    void refusesWhatItCannotRead_data();
    void refusesWhatItCannotRead();
    void textDates_data();
    void textDates();
    void numberTexts_data();
    void numberTexts();
    void dateSerials_data();
    void dateSerials();
    void dateFormats_data();
    void dateFormats();
};

// Sheet names match regardless of case, so sheet1, SHEET1 and Sheet1 all find the first sheet. Row
// 40, column 300 lies outside the cells and reads Empty.
void TestXlsReader::readsCellsOfSavedWorkbooks_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("col");
    QTest::addColumn<CellKind>("kind");
    QTest::addColumn<QString>("text");
    const QString lo = "lo-waybills.xls";
    QTest::newRow("LO title") << lo << "sheet1" << 0 << 9 << CellKind::Text << "发货日期";
    QTest::newRow("LO text number") << lo << "sheet1" << 1 << 0 << CellKind::Text << "SF1001";
    QTest::newRow("LO postcode") << lo << "sheet1" << 1 << 2 << CellKind::Number << "100000";
    QTest::newRow("LO phone") << lo << "sheet1" << 1 << 6 << CellKind::Number << "13812345678";
    QTest::newRow("LO amount") << lo << "sheet1" << 1 << 7 << CellKind::Number << "12.5";
    QTest::newRow("LO date cell") << lo << "sheet1" << 1 << 9 << CellKind::Date << "2008-03-01";
    QTest::newRow("LO empty number") << lo << "sheet1" << 2 << 0 << CellKind::Empty << "";
    QTest::newRow("LO row after it") << lo << "sheet1" << 3 << 0 << CellKind::Number << "1002";
    QTest::newRow("LO quote") << lo << "sheet1" << 3 << 1 << CellKind::Text << "O'Brien";
    QTest::newRow("LO postcode text") << lo << "sheet1" << 3 << 2 << CellKind::Text << "200001";
    QTest::newRow("LO formula amount") << lo << "sheet1" << 3 << 7 << CellKind::Number << "25";
    QTest::newRow("LO formula 0.1+0.2") << lo << "sheet1" << 3 << 8 << CellKind::Number << "0.3";
    QTest::newRow("LO date as text") << lo << "sheet1" << 3 << 9 << CellKind::Text << "2008/3/5";
    QTest::newRow("LO formula text") << lo << "sheet1" << 4 << 7 << CellKind::Text << "123";
    QTest::newRow("LO formula empty text") << lo << "sheet1" << 4 << 8 << CellKind::Text << "";
    QTest::newRow("LO Chinese date format") << lo << "sheet1" << 4 << 9 << CellKind::Date << "2008-12-31";
    QTest::newRow("LO formula boolean") << lo << "sheet1" << 4 << 11 << CellKind::Boolean << "TRUE";
    QTest::newRow("LO formula error") << lo << "sheet1" << 5 << 6 << CellKind::Error << "#DIV/0!";
    QTest::newRow("LO negative") << lo << "sheet1" << 5 << 7 << CellKind::Number << "-3";
    // A time of day stays a number, and its text keeps 15 significant digits.
    QTest::newRow("LO time of day") << lo << "sheet1" << 5 << 9 << CellKind::Number << "0.520833333333333";
    QTest::newRow("LO second sheet") << lo << "第二页" << 0 << 0 << CellKind::Text << "A1 on the second sheet";
    // The same date, 2008-03-01, read from a workbook that counts from 1904, where serial 1 is
    // 1904-01-02.
    QTest::newRow("1904 date") << "lo-1904.xls" << "Sheet1" << 1 << 0 << CellKind::Date << "2008-03-01";
    QTest::newRow("1904 day 1") << "lo-1904.xls" << "Sheet1" << 2 << 0 << CellKind::Date << "1904-01-02";
    const QString xw = "xlwt-waybills.xls";
    QTest::newRow("xlwt title") << xw << "SHEET1" << 0 << 0 << CellKind::Text << "货单号码";
    QTest::newRow("xlwt date cell") << xw << "Sheet1" << 1 << 8 << CellKind::Date << "2008-03-01";
    QTest::newRow("xlwt amount") << xw << "Sheet1" << 1 << 6 << CellKind::Number << "12.5";
    QTest::newRow("xlwt date as text") << xw << "Sheet1" << 2 << 8 << CellKind::Text << "2008-3-2";
    QTest::newRow("xlwt second sheet") << xw << "sheet2" << 0 << 0 << CellKind::Text << "second";
    QTest::newRow("outside the cells") << xw << "Sheet2" << 40 << 300 << CellKind::Empty << "";
}

void TestXlsReader::readsCellsOfSavedWorkbooks()
{
    QFETCH(QString, file);
    QFETCH(QString, sheet);
    QFETCH(int, row);
    QFETCH(int, col);
    QFETCH(CellKind, kind);
    QFETCH(QString, text);
    // Each cell is read three ways: kind and text by position, the Cell value, and date(), which
    // has a value only for Date cells.
    const Xls::Sheet s = Xls::Workbook::open(fixture(file)).sheet(sheet);
    QCOMPARE(s.kind(row, col), kind);
    QCOMPARE(s.text(row, col), text);
    const Xls::Cell c = s.cell(row, col);
    QCOMPARE(c.kind, kind);
    QCOMPARE(c.text, text);
    QCOMPARE(s.date(row, col).has_value(), kind == CellKind::Date);
}

void TestXlsReader::findsSheetsAndColumns()
{
    const Xls::Workbook wb = Xls::Workbook::open(fixture("lo-waybills.xls"));
    QCOMPARE(wb.sheetNames(), QStringList({"Sheet1", "第二页"}));
    // findSheet ignores case but nothing else: a trailing blank finds nothing. name() gives the
    // stored spelling.
    QCOMPARE(wb.findSheet("sheet1"), 0);
    QCOMPARE(wb.findSheet("第二页"), 1);
    QCOMPARE(wb.findSheet("Sheet1 "), -1);
    QVERIFY(!wb.dates1904());
    const Xls::Sheet s = wb.sheet("sheet1");
    QCOMPARE(s.name(), QString("Sheet1"));
    // Six rows (0 to 5) and twelve columns (0 to 11). Row 6 is past the end, so its length is 0
    // rather than an error.
    QCOMPARE(s.rowCount(), 6);
    QCOMPARE(s.columnCount(), 12);
    QCOMPARE(s.rowLength(2), 12);
    QCOMPARE(s.rowLength(6), 0);
    const QStringList titles = {"邮编", "货单号码", "物流公司", "客户名称", "客户地址", "客户电话",
                                "代收金额", "运费", "发货日期", "发货经手人", "货物名称"};
    // Each title's column index. 备注 is found in column 4, while 邮, only part of 邮编, finds nothing.
    const QList<int> columns = {2, 0, 3, 1, 5, 6, 7, 8, 9, 10, 11};
    for (int i = 0; i < titles.size(); ++i)
        QCOMPARE(s.findColumn(titles[i]), columns[i]);
    QCOMPARE(s.findColumn("备注"), 4);
    QCOMPARE(s.findColumn("邮"), -1);
    QCOMPARE(s.rowTexts(1).mid(0, 4), QStringList({"SF1001", "张三", "100000", "顺丰"}));
    // The row number a sheet shows counts from 1: index 2 is row 3.
    QCOMPARE(Xls::Sheet::sheetRowNumber(2), 3);
    QVERIFY(Xls::Workbook::open(fixture("lo-1904.xls")).dates1904());
}

void TestXlsReader::sharedStringsGoOnInContinueRecords()
{
    // xlwt cut this table into three records, once inside a UTF-16 string.
    const Xls::Sheet s = Xls::Workbook::open(fixture("xlwt-waybills.xls")).sheet("Sheet1");
    // Three heading rows, then 700 generated ones.
    QCOMPARE(s.rowCount(), 703);
    // Even entries are one byte per character and odd ones, being Chinese, UTF-16: i = 1 expects
    // 客户0001号收货人地址.
    for (int i = 0; i < 700; ++i) {
        const QString expected = i % 2 == 0 ? QString::asprintf("customer-%04d-abcdefghij", i)
                                            : QStringLiteral("客户%1号收货人地址").arg(i, 4, 10, QLatin1Char('0'));
        QCOMPARE(s.text(3 + i, 3), expected);
    }
}

void TestXlsReader::readsHandMadeRecords_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("col");
    QTest::addColumn<CellKind>("kind");
    QTest::addColumn<QString>("text");
    QTest::newRow("shared, one byte then UTF-16") << 0 << 0 << CellKind::Text << "ABCDEFGH";
    QTest::newRow("shared, runs and phonetic block") << 0 << 1 << CellKind::Text << "中文";
    QTest::newRow("shared, header starts a record") << 0 << 2 << CellKind::Text << "plain";
    QTest::newRow("shared, UTF-16 then one byte") << 0 << 3 << CellKind::Text << "中文ab";
    QTest::newRow("LABEL one byte") << 1 << 0 << CellKind::Text << "label";
    QTest::newRow("LABEL UTF-16") << 1 << 1 << CellKind::Text << "标签";
    QTest::newRow("RK integer") << 2 << 0 << CellKind::Number << "100";
    QTest::newRow("RK hundredths") << 2 << 1 << CellKind::Number << "12.34";
    QTest::newRow("RK double") << 2 << 2 << CellKind::Number << "0.5";
    QTest::newRow("MULRK date") << 3 << 1 << CellKind::Date << "2008-03-01";
    QTest::newRow("MULRK negative") << 3 << 2 << CellKind::Number << "-5";
    QTest::newRow("MULRK time of day") << 3 << 3 << CellKind::Number << "0.5";
    QTest::newRow("BOOLERR true") << 4 << 0 << CellKind::Boolean << "TRUE";
    QTest::newRow("BOOLERR false") << 4 << 1 << CellKind::Boolean << "FALSE";
    QTest::newRow("BOOLERR #N/A") << 4 << 2 << CellKind::Error << "#N/A";
    QTest::newRow("BOOLERR #DIV/0!") << 4 << 3 << CellKind::Error << "#DIV/0!";
    QTest::newRow("custom date format") << 5 << 0 << CellKind::Date << "2008-03-01";
    QTest::newRow("quoted d is no date") << 5 << 1 << CellKind::Number << "39508";
    // A date format does not make -1 a date, and an XF index with no record reads as a plain
    // number.
    QTest::newRow("date format, negative") << 5 << 2 << CellKind::Number << "-1";
    QTest::newRow("unknown XF") << 5 << 3 << CellKind::Number << "7";
    QTest::newRow("formula text over CONTINUE") << 6 << 0 << CellKind::Text << "abcdefghij";
    QTest::newRow("formula date with time") << 6 << 1 << CellKind::Date << "2008-03-01";
    QTest::newRow("formula false") << 6 << 2 << CellKind::Boolean << "FALSE";
    QTest::newRow("formula #REF!") << 6 << 3 << CellKind::Error << "#REF!";
    QTest::newRow("formula empty text") << 6 << 4 << CellKind::Text << "";
    QTest::newRow("out of order") << 7 << 0 << CellKind::Number << "2";
    // Written twice: the second record, 3, wins over the first, 1.
    QTest::newRow("written twice") << 8 << 1 << CellKind::Number << "3";
    QTest::newRow("BLANK") << 9 << 5 << CellKind::Empty << "";
    QTest::newRow("chart inside the sheet") << 0 << 9 << CellKind::Empty << "";
}

void TestXlsReader::readsHandMadeRecords()
{
    QFETCH(int, row);
    QFETCH(int, col);
    QFETCH(CellKind, kind);
    QFETCH(QString, text);
    // The same through a whole OLE2 file and through the bare workbook stream.
    const QByteArray stream = craftedWorkbook();
    // The same stream is opened twice: wrapped by oleFile as a Workbook stream and found by
    // lower-case name, and bare, found by index. Both must give the same cell.
    const Xls::Sheet viaFile =
        Xls::Workbook::fromFileBytes(oleFile({{"Workbook", stream}}), "crafted.xls").sheet("data");
    const Xls::Sheet viaStream = Xls::Workbook::fromWorkbookStream(stream, "crafted.xls").sheet(0);
    for (const Xls::Sheet &s : {viaFile, viaStream}) {
        QCOMPARE(s.kind(row, col), kind);
        QCOMPARE(s.text(row, col), text);
    }
}

void TestXlsReader::handMadeSheetShape()
{
    const Xls::Workbook wb = Xls::Workbook::fromWorkbookStream(craftedWorkbook(), "crafted.xls");
    QCOMPARE(wb.sheetNames(), QStringList({"Data"}));  // charts are not worksheets
    QCOMPARE(wb.findSheet("Chart1"), -1);
    const Xls::Sheet s = wb.sheet(0);
    // Rows 0 to 8 and columns 0 to 4. The blanks at rows 9 and 10 and the chart's cell at column 9
    // widen nothing.
    QCOMPARE(s.rowCount(), 9);
    QCOMPARE(s.columnCount(), 5);
    // Row 7 holds only column 0.
    QCOMPARE(s.rowLength(7), 1);
    // The number keeps its half day, while date() drops the time of day.
    QCOMPARE(s.number(6, 1), 39508.5);
    QCOMPARE(*s.date(6, 1), QDate(2008, 3, 1));
}

// Cells of .xlsx packages and .csv files: xlsx-cases.xlsx holds what LibreOffice
// and openpyxl never write (make-xlsx-fixtures.py).
void TestXlsReader::readsXlsxAndCsvCells_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<QString>("cell");  // "B2"
    QTest::addColumn<CellKind>("kind");
    QTest::addColumn<QString>("text");
    const QString x = "xlsx-cases.xlsx", c = "cases";  // found ignoring the case of A-Z
    QTest::newRow("shared string") << x << c << "A1" << CellKind::Text << "货单号码";
    QTest::newRow("rich text runs joined, phonetic run left out") << x << c << "C1" << CellKind::Text << "北京市 海淀";
    QTest::newRow("escaped character") << x << c << "D1" << CellKind::Text << "a\rb";
    QTest::newRow("gap") << x << c << "B1" << CellKind::Empty << "";
    QTest::newRow("inline string") << x << c << "A2" << CellKind::Text << "inline & 文字";
    QTest::newRow("boolean") << x << c << "B2" << CellKind::Boolean << "TRUE";
    QTest::newRow("error") << x << c << "C2" << CellKind::Error << "#DIV/0!";
    QTest::newRow("formula text by its cached value") << x << c << "D2" << CellKind::Text << "ab";
    QTest::newRow("formula number by its cached value") << x << c << "E2" << CellKind::Number << "2";
    QTest::newRow("ISO date cell") << x << c << "F2" << CellKind::Date << "2008-03-01";
    QTest::newRow("style without a value") << x << c << "G2" << CellKind::Empty << "";
    QTest::newRow("built-in 14") << x << c << "A3" << CellKind::Date << "2008-03-01";
    QTest::newRow("custom date with a time of day") << x << c << "B3" << CellKind::Date << "2008-03-02";
    QTest::newRow("elapsed hours are no date") << x << c << "C3" << CellKind::Number << "0.5";
    QTest::newRow("quoted d is no date") << x << c << "D3" << CellKind::Number << "12.5";
    QTest::newRow("built-in 22") << x << c << "E3" << CellKind::Date << "2008-03-01";
    QTest::newRow("15 significant digits") << x << c << "F3" << CellKind::Number << "0.3";
    QTest::newRow("telephone number") << x << c << "G3" << CellKind::Number << "13812345678";
    QTest::newRow("row and cell without position") << x << c << "A4" << CellKind::Number << "1";
    QTest::newRow("cell without position after one with") << x << c << "D4" << CellKind::Number << "4";
    QTest::newRow("inline rich text") << x << c << "B7" << CellKind::Text << "富文本";
    QTest::newRow("last cell of a sheet") << x << c << "XFD1048576" << CellKind::Number << "9";
    QTest::newRow("1904 dates (openpyxl)") << "openpyxl-1904.xlsx" << "sheet1" << "I2" << CellKind::Date
                                           << "2008-03-01";
    QTest::newRow("formula amount (LibreOffice)") << "lo-waybills.xlsx" << "Sheet1" << "H4" << CellKind::Number
                                                  << "25";
    QTest::newRow("time of day is no date (LibreOffice)") << "lo-waybills.xlsx" << "Sheet1" << "J6"
                                                          << CellKind::Number << "0.520833333333333";
    // For a .csv the sheet name plays no part: any name, or an empty one, reads the one sheet.
    QTest::newRow("csv GBK, quoted delimiter") << "gbk-waybills.csv" << "任何名字" << "E2" << CellKind::Text
                                               << "北京市海淀区1号,2楼";
    QTest::newRow("csv doubled quotes") << "gbk-waybills.csv" << "" << "D4" << CellKind::Text << "王\"五\"";
    QTest::newRow("csv line break in quotes") << "gbk-waybills.csv" << "" << "E4" << CellKind::Text
                                              << "上海市\r\n浦东";
    // Digits stay text in a .csv, unlike the telephone number at G3 of the xlsx, which reads as a
    // number.
    QTest::newRow("csv digits stay text") << "gbk-waybills.csv" << "" << "F2" << CellKind::Text << "13812345678";
    QTest::newRow("csv empty field") << "gbk-waybills.csv" << "" << "A3" << CellKind::Empty << "";
    QTest::newRow("csv UTF-8 with BOM, semicolons") << "utf8-bom-semicolons.csv" << "" << "A1" << CellKind::Text
                                                    << "货单号码";
    QTest::newRow("csv last field without line end") << "utf8-bom-semicolons.csv" << "" << "K3" << CellKind::Text
                                                     << "茶叶";
}

void TestXlsReader::readsXlsxAndCsvCells()
{
    QFETCH(QString, file);
    QFETCH(QString, sheet);
    QFETCH(QString, cell);
    QFETCH(CellKind, kind);
    QFETCH(QString, text);
    // Letters give a one-based column in base 26 and digits a one-based row. XFD1048576 gives
    // (24*26+6)*26+4 = 16384 and row 1048576, so it is read at row 1048575, column 16383.
    int col = 0, i = 0;
    for (; cell[i].isLetter(); ++i)
        col = col * 26 + (cell[i].unicode() - 'A' + 1);
    const int row = cell.mid(i).toInt() - 1;
    const Xls::Sheet s = Xls::Workbook::open(fixture(file)).sheet(sheet);
    QCOMPARE(s.kind(row, col - 1), kind);
    QCOMPARE(s.text(row, col - 1), text);
}

// A worksheet of some megabytes, read a chunk at a time: cells, tags, entity and
// character references, CDATA sections and comments fall across the chunks'
// edges, and every cell comes out whole, whatever the part's encoding.
void TestXlsReader::readsLongXlsxSheetsWhole_data()
{
    QTest::addColumn<bool>("utf16");
    QTest::newRow("UTF-8") << false;
    QTest::newRow("UTF-16 with a byte order mark") << true;
}

void TestXlsReader::readsLongXlsxSheetsWhole()
{
    QFETCH(bool, utf16);
    constexpr int rows = 30000;
    QByteArray xml;
    for (int r = 1; r <= rows; ++r) {
        const QByteArray n = QByteArray::number(r);
        // Each row holds: in A, shared string 1 or 0 alternately; in B, an inline string with an
        // entity and two character references; then a comment; in C, a number; then a processing
        // instruction; and in D, a formula text whose value is a CDATA section holding & and <.
        xml += "<row r=\"" + n + "\" spans=\"1:4\"><c r=\"A" + n + "\" t=\"s\"><v>" + QByteArray::number(r % 2)
               + "</v></c><c r=\"B" + n + "\" t=\"inlineStr\"><is><t>行" + n
               + " &amp; &#x4E2D;&#20013;</t></is></c><!-- a note --><c r=\"C" + n + "\" s=\"0\"><v>" + n
               + ".5</v></c><?pi here?><c r=\"D" + n + "\" t=\"str\"><f>x</f><v><![CDATA[a&b<" + n
               + ">]]></v></c></row>\n";
    }
    QByteArray part = sheetXml(xml);
    if (utf16) {
        const QString text = QString::fromUtf8(part);
        // A byte order mark, then the whole part as UTF-16 code units.
        part = QByteArray("\xFF\xFE", 2)
               + QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    }
    // The part must exceed 4 MiB (4 << 20 bytes).
    QVERIFY(part.size() > 4 << 20);
    // Item 0 holds an escaped <. Item 1 has two rich-text runs, the second keeping its leading
    // blank, and joined they read 乙 丙.
    const QByteArray file =
        xlsxPackage(part, {"<t>甲&lt;</t>", "<r><t>乙</t></r><r><t xml:space=\"preserve\"> 丙</t></r>"});
    const Xls::Sheet s = Xls::Workbook::fromFileBytes(file, "long.xlsx").sheet(0);
    QCOMPARE(s.rowCount(), rows);
    for (int r = 0; r < rows; ++r) {
        const QString n = QString::number(r + 1);
        // Row r, counting from 0, is sheet row r+1, whose index (r+1)%2 picks 乙 丙 for even r and
        // 甲< for odd r. Both character references give the 中 the expected 中中 shows, and CDATA
        // comes out as written.
        const QStringList want{r % 2 ? QStringLiteral("甲<") : QStringLiteral("乙 丙"), "行" + n + " & 中中",
                               n + ".5", "a&b<" + n + ">"};
        // On the first row that differs, reports its number and its texts joined by |.
        if (s.rowTexts(r) != want)
            QFAIL(qPrintable(QString("row %1: %2").arg(r + 1).arg(s.rowTexts(r).join('|'))));
    }
}

void TestXlsReader::refusesWhatItCannotRead_data()
{
    using R = Xls::Error::Reason;
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("wholeFile");  // else the bare workbook stream
    QTest::addColumn<QString>("path");    // read this file instead of bytes
    QTest::addColumn<QString>("sheet");   // read this sheet after opening ("" : the first)
    QTest::addColumn<R>("reason");
    QTest::addColumn<QString>("fragment");
    const QString saveAs = "请在Excel中另存为 Excel 工作簿(.xlsx) 或 Excel 97-2003 工作簿(.xls)";
    const QString none;
    const QByteArray sound = smallWorkbook();

    // A fragment need only appear somewhere in the message, and the message must also name the
    // file: crafted.xls, or the path when one is given.
    QTest::newRow("missing file") << QByteArray() << true << "/nonexistent/导入.xls" << none << R::CannotOpen
                                  << "找不到文件“/nonexistent/导入.xls”";
    QTest::newRow("folder") << QByteArray() << true << FIXTURES_DIR << none << R::CannotOpen << "文件夹";
    QTest::newRow("binary file") << QByteArray("\x7F" "ELF\x02\x01\x01\x00\x00\x00", 10) << true << none << none
                                 << R::NotAWorkbook << "不是Excel工作簿，也不是CSV文本文件";
    QTest::newRow("web page") << QByteArray("\xEF\xBB\xBF <html><table><tr><td>货单号码</td></tr></table>") << true
                              << none << none << R::NotAWorkbook << "是网页或XML文件";
    // Only a zip signature and a few header bytes: the message must call it a broken zip rather
    // than no workbook.
    QTest::newRow("zip cut after its first header") << QByteArray("PK\x03\x04\x14\x00\x06\x00", 8) << true << none
                                                     << none << R::Damaged << "zip压缩包的结构已损坏";
    QTest::newRow("xlsx: shared string index") << QByteArray() << true << fixture("xlsx-bad-shared-index.xlsx") << none
                                               << R::Damaged << "单元格 B1 引用的第 7 个共享字符串不存在（共 1 个）";
    QTest::newRow("xlsx: cell past XFD") << QByteArray() << true << fixture("xlsx-past-xfd.xlsx") << none
                                         << R::Damaged << "“XFE1”超出工作表的范围（最大为 XFD1048576）";
    QTest::newRow("xlsx: row past 1048576") << QByteArray() << true << fixture("xlsx-past-last-row.xlsx") << none
                                            << R::Damaged << "“1048577”超出工作表的范围";
    QTest::newRow("xlsx: a million nested elements") << QByteArray() << true << fixture("xlsx-nested.xlsx") << none
                                                     << R::Damaged << "嵌套超过 256 层";
    QTest::newRow("xlsx: sheet that inflates past the limit") << QByteArray() << true << fixture("xlsx-bomb.xlsx")
                                                              << none << R::TooLarge << "解压后超过 1024 MB";
    QTest::newRow("xlsx: entry shorter than it says") << QByteArray() << true << fixture("xlsx-size-lie.xlsx") << none
                                                      << R::Damaged << "的XML不完整";
    QTest::newRow("xlsx: half a package") << QByteArray() << true << fixture("xlsx-truncated.xlsx") << none << R::Damaged
                                      << "zip压缩包的结构已损坏";
    // The end tags come in the wrong order.
    QTest::newRow("xlsx: end tag of another element")
        << xlsxPackage(sheetXml("<row><c><v>1</c></v></row>")) << true << none << none << R::Damaged
        << "结束标记“c”与开始标记不符";
    QTest::newRow("xlsx: entity of its own") << xlsxPackage(sheetXml("<row><c t=\"str\"><v>&nbsp;</v></c></row>")) << true
                                             << none << none << R::Damaged << "未定义的实体“&nbsp;”";
    QTest::newRow("xlsx: document type declaration")
        << xlsxPackage("<!DOCTYPE x [<!ENTITY a \"b\">]>" + sheetXml("")) << true << none << none << R::Damaged
        << "DTD";
    // These two bytes must be refused as text that is not UTF-8.
    QTest::newRow("xlsx: text not in UTF-8") << xlsxPackage(sheetXml("<row><c t=\"str\"><v>\xB1\xB1</v></c></row>"))
                                             << true << none << none << R::Damaged << "不是有效的UTF-8字符";
    // The part keeps only its first 120 bytes.
    QTest::newRow("xlsx: sheet cut inside a tag") << xlsxPackage(sheetXml("<row><c r=\"A1\"><v>1</v></c></row>").left(120))
                                                  << true << none << none << R::Damaged << "的XML不完整";
    QTest::newRow(".xlsb") << QByteArray() << true << fixture("xlsx-book.xlsb") << none << R::OtherFormat << "(.xlsb)";
    QTest::newRow(".ods") << QByteArray() << true << fixture("lo-book.ods") << none << R::OtherFormat << "(.ods)";
    // The refusal lists the sheets that do exist, in their stored spelling.
    QTest::newRow("no such sheet in an xlsx") << QByteArray() << true << fixture("xlsx-cases.xlsx") << "Sheet1"
                                              << R::NoSuchSheet << "工作表：“Cases”、“第二页”。";
    QTest::newRow("Excel 4.0") << record(0x0409, le16(0) + le16(0x10) + le16(0)) << true << none << none
                               << R::OtherFormat << saveAs;
    // The same BIFF5 workbook, with BOF version 0x0500, is refused two ways. As a Book stream in a
    // compound file, the message names Excel 5.0/95. As a bare Workbook stream, it gets the
    // save-as advice.
    QTest::newRow("Excel 5.0/95 Book stream") << oleFile({{"Book", bof(0x0005, 0x0500) + eof()}}) << true << none
                                              << none << R::OtherFormat << "Excel 5.0/95";
    QTest::newRow("BIFF5 in a Workbook stream") << bof(0x0005, 0x0500) + eof() << false << none << none
                                                << R::OtherFormat << saveAs;
    // A compound file with no workbook stream in it is not a workbook.
    QTest::newRow("Word document") << oleFile({{"WordDocument", QByteArray(600, 'x')}}) << true << none << none
                                   << R::NotAWorkbook << saveAs;
    QTest::newRow("broken compound file") << QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(600, '\xFF')
                                          << true << none << none << R::Damaged << "“crafted.xls”已损坏";
    // Only the two stream names mark this compound file as an encrypted package.
    QTest::newRow("encrypted xlsx") << oleFile({{"EncryptionInfo", QByteArray(64, '\1')},
                                                {"EncryptedPackage", QByteArray(600, '\2')}})
                                    << true << none << none << R::Encrypted << "密码";
    // The record goes into the globals ahead of the formats and XFs.
    QTest::newRow("FILEPASS") << smallWorkbook(record(0x002F, le16(1) + QByteArray(52, '\5'))) << false << none << none
                              << R::Encrypted << "工作簿“crafted.xls”已设置密码保护";
    QTest::newRow("password from LibreOffice") << QByteArray() << true << fixture("lo-password.xls") << none
                                               << R::Encrypted << "密码";
    QTest::newRow("no such sheet") << sound << false << none << "Sheet1" << R::NoSuchSheet
                                   << "工作簿“crafted.xls”中没有名为“Sheet1”的工作表。工作簿中的工作表：“Data”。";
    QTest::newRow("no such sheet in a real file")
        << QByteArray() << true << fixture("lo-waybills.xls") << "Sheet3" << R::NoSuchSheet << "“Sheet1”、“第二页”";
    // sound ends with the sheet's 4-byte EOF. Cutting 2 bytes leaves half its header, cutting 6
    // removes it and 2 bytes of the cell record before it, and cutting 4 drops exactly the EOF.
    QTest::newRow("header cut") << sound.left(sound.size() - 2) << false << none << none << R::Damaged << "中断";
    QTest::newRow("record cut") << sound.left(sound.size() - 6) << false << none << none << R::Damaged
                                << "超出文件末尾";
    QTest::newRow("sheet without its end") << sound.left(sound.size() - 4) << false << none << none << R::Damaged
                                           << "没有结束记录";
    // Globals with no EOF and no sheet after them.
    QTest::newRow("globals without their end") << bof(0x0005) + formatsAndXfs() << false << none << none
                                               << R::Damaged << "没有结束记录";
    // number() writes 14-byte bodies: row, column, XF and a double. A 10-byte one is refused.
    QTest::newRow("short NUMBER") << smallWorkbook({}, record(0x0203, QByteArray(10, '\0'))) << false << none << none
                                  << R::Damaged << "长度 10 不正确";
    // This record is row, first column, 6 bytes per column and last column, so 6+6n bytes, and 13
    // fits no count.
    QTest::newRow("MULRK length") << smallWorkbook({}, record(0x00BD, QByteArray(13, '\0'))) << false << none << none
                                  << R::Damaged << "（0x00BD）长度 13 不正确";
    // The length of 18 fits two columns, but the first is 0xFFFF, so the second would be column
    // 0x10000.
    QTest::newRow("MULRK past the last column")
        << smallWorkbook({}, record(0x00BD, le16(0) + le16(0xFFFF) + QByteArray(12, '\0') + le16(0))) << false << none
        << none << R::Damaged << "不正确";
    // B3 asks for index 1, the second string of a one-string table. Messages count strings from 1.
    QTest::newRow("shared string index") << smallWorkbook({}, labelSst(2, 1, 1)) << false << none << none
                                         << R::Damaged << "单元格 B3 引用的第 2 个共享字符串不存在（共 1 个）";
    // A count of 65535 one-byte characters, with only abc in the record.
    QTest::newRow("huge string count")
        << workbook(record(0x00FC, le32(1) + le32(1) + le16(65535) + QByteArray(1, '\0') + "abc"), {{"Data", {}}})
        << false << none << none << R::Damaged << "超出记录末尾";
    // Flags 4 followed by a phonetic size of 0xFFFFFFFF after a single character.
    QTest::newRow("huge phonetic block")
        << workbook(record(0x00FC, le32(1) + le32(1) + le16(1) + QByteArray(1, '\4') + le32(0xFFFFFFFF) + "a"),
                    {{"Data", {}}})
        << false << none << none << R::Damaged << "超出记录末尾";
    // Both counts say 0xFFFFFFFF, but one string follows. A1 asks for index 1, and the message
    // gives the number actually read, 1.
    QTest::newRow("huge shared string table")
        << workbook(record(0x00FC, le32(0xFFFFFFFF) + le32(0xFFFFFFFF) + compressed("a")), {{"Data", labelSst(0, 0, 1)}})
        << false << none << none << R::Damaged << "共 1 个";
    // A count of 200 with only two characters.
    QTest::newRow("LABEL longer than its record")
        << smallWorkbook({}, record(0x0204, le16(0) + le16(0) + le16(15) + le16(200) + QByteArray(1, '\0') + "ab"))
        << false << none << none << R::Damaged << "超出记录末尾";
    // Finds the first occurrence of the BOUNDSHEET id bytes. The 4 bytes after that record's
    // 4-byte header are its offset, replaced with 0x7FFFFFF0, far past the stream's end.
    QByteArray farSheet = sound;
    const qsizetype at = farSheet.indexOf(QByteArray("\x85\x00", 2));
    farSheet.replace(at + 4, 4, le32(0x7FFFFFF0));
    QTest::newRow("sheet beyond the stream") << farSheet << false << none << none << R::Damaged << "“Data”的位置";
    // Forty chart BOFs opened inside the sheet and never closed.
    QByteArray nested;
    for (int i = 0; i < 40; ++i)
        nested += bof(0x0020);
    QTest::newRow("nesting") << smallWorkbook({}, nested) << false << none << none << R::Damaged << "嵌套";
}

void TestXlsReader::refusesWhatItCannotRead()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, wholeFile);
    QFETCH(QString, path);
    QFETCH(QString, sheet);
    QFETCH(Xls::Error::Reason, reason);
    QFETCH(QString, fragment);
    try {
        // Opening, and then reading the sheet, must throw Xls::Error. A sheet read without one
        // fails the row and shows what A1 held.
        const Xls::Workbook wb = !path.isEmpty() ? Xls::Workbook::open(path)
                                 : wholeFile     ? Xls::Workbook::fromFileBytes(bytes, "crafted.xls")
                                                 : Xls::Workbook::fromWorkbookStream(bytes, "crafted.xls");
        const Xls::Sheet s = sheet.isEmpty() ? wb.sheet(0) : wb.sheet(sheet);
        QFAIL(qPrintable("read without an error; A1 is " + s.text(0, 0)));
    } catch (const Xls::Error &e) {
        QVERIFY2(e.message().contains(fragment), qPrintable(e.message()));
        QVERIFY2(e.message().contains(path.isEmpty() ? "crafted.xls" : path), qPrintable(e.message()));
        QCOMPARE(e.reason(), reason);
    }
}

void TestXlsReader::textDates_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("date");  // null: no date
    // Separators must match throughout, the Chinese form needs 日, and the year has four digits. A
    // time is accepted only after a blank, with valid hours (not 24) and complete minutes.
    QTest::newRow("dashes") << "2008-3-1" << QDate(2008, 3, 1);
    QTest::newRow("two digits") << "2008-03-01" << QDate(2008, 3, 1);
    QTest::newRow("slashes") << "2008/3/1" << QDate(2008, 3, 1);
    QTest::newRow("dots") << "2008.12.31" << QDate(2008, 12, 31);
    QTest::newRow("Chinese") << "2008年3月1日" << QDate(2008, 3, 1);
    QTest::newRow("blanks around") << " 2008-3-1\t" << QDate(2008, 3, 1);
    QTest::newRow("leap day") << "2008-2-29" << QDate(2008, 2, 29);
    QTest::newRow("no such day") << "2008-2-30" << QDate();
    QTest::newRow("month 13") << "2008-13-1" << QDate();
    QTest::newRow("mixed separators") << "2008-3/1" << QDate();
    QTest::newRow("Chinese without 日") << "2008年3月1" << QDate();
    QTest::newRow("two-digit year") << "08-3-1" << QDate();
    QTest::newRow("three-digit month") << "2008-003-1" << QDate();
    QTest::newRow("time after it") << "2008-3-1 10:00" << QDate(2008, 3, 1);
    QTest::newRow("time with seconds") << "2008/03/01  23:59:59" << QDate(2008, 3, 1);
    QTest::newRow("time after the Chinese form") << "2008年3月1日 8:05" << QDate(2008, 3, 1);
    QTest::newRow("hour 24") << "2008-3-1 24:00" << QDate();
    QTest::newRow("time without a blank") << "2008-3-110:00" << QDate();
    QTest::newRow("words after it") << "2008-3-1 上午" << QDate();
    QTest::newRow("time cut short") << "2008-3-1 10:" << QDate();
    QTest::newRow("number") << "39508" << QDate();
    QTest::newRow("empty") << "" << QDate();
    QTest::newRow("text") << "明天" << QDate();
}

void TestXlsReader::textDates()
{
    QFETCH(QString, text);
    QFETCH(QDate, date);
    const std::optional<QDate> got = Xls::parseTextDate(text);
    QCOMPARE(got.has_value(), date.isValid());
    if (got)
        QCOMPARE(*got, date);
}

void TestXlsReader::numberTexts_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("12.5") << 12.5 << "12.5";
    QTest::newRow("100") << 100.0 << "100";
    QTest::newRow("zero") << 0.0 << "0";
    // Minus zero prints as 0 with no sign.
    QTest::newRow("minus zero") << -0.0 << "0";
    QTest::newRow("negative") << -3.25 << "-3.25";
    // The sum is 0.30000000000000004 as a double but prints as 0.3.
    QTest::newRow("0.1+0.2") << 0.1 + 0.2 << "0.3";
    QTest::newRow("phone") << 13812345678.0 << "13812345678";
    // 1e20 is printed in full, while 1e-7 uses an exponent.
    QTest::newRow("1e20") << 1e20 << "100000000000000000000";
    // Only 15 significant digits are kept, and the rest are filled with zeros.
    QTest::newRow("17 digits") << 123456789012345678.0 << "123456789012346000";
    QTest::newRow("tiny") << 1e-7 << "1e-07";
}

void TestXlsReader::numberTexts()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(Xls::numberText(value), text);
}

void TestXlsReader::dateSerials_data()
{
    QTest::addColumn<double>("serial");
    QTest::addColumn<bool>("dates1904");
    QTest::addColumn<QDate>("date");  // null: not a date
    QTest::newRow("1900 day 1") << 1.0 << false << QDate(1900, 1, 1);
    QTest::newRow("1900-02-28") << 59.0 << false << QDate(1900, 2, 28);
    // Serial 60 is the 29 February 1900 that this system counts. It maps to 1900-03-01, the same
    // date as 61.
    QTest::newRow("the 29 February that never was") << 60.0 << false << QDate(1900, 3, 1);
    QTest::newRow("1900-03-01") << 61.0 << false << QDate(1900, 3, 1);
    // The fraction, a time of day, is dropped.
    QTest::newRow("2008-03-01 evening") << 39508.75 << false << QDate(2008, 3, 1);
    // 2958465 is the last serial with a date; one more has none.
    QTest::newRow("9999-12-31") << 2958465.0 << false << QDate(9999, 12, 31);
    QTest::newRow("after 9999") << 2958466.0 << false << QDate();
    QTest::newRow("negative") << -1.0 << false << QDate();
    // The 1904 system starts at day 0 = 1904-01-01, so 2008-03-01 is 38046, which is 1462 less
    // than its 1900 serial 39508.
    QTest::newRow("1904 day 0") << 0.0 << true << QDate(1904, 1, 1);
    QTest::newRow("1904 2008-03-01") << 38046.0 << true << QDate(2008, 3, 1);
}

void TestXlsReader::dateSerials()
{
    QFETCH(double, serial);
    QFETCH(bool, dates1904);
    QFETCH(QDate, date);
    const std::optional<QDate> got = Xls::dateFromSerial(serial, dates1904);
    QCOMPARE(got.has_value(), date.isValid());
    if (got)
        QCOMPARE(*got, date);
}

void TestXlsReader::dateFormats_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("code");  // null: a built-in format without a FORMAT record
    QTest::addColumn<bool>("date");
    // Built-in indices need no code: 14, 22 and 31 are dates, while 20, 32 and 46 are times or
    // elapsed time and 2 is a number. Custom index 164 is judged by its text alone.
    QTest::newRow("built-in 14") << 14 << QString() << true;
    QTest::newRow("built-in 22 date and time") << 22 << QString() << true;
    QTest::newRow("built-in 20 time") << 20 << QString() << false;
    QTest::newRow("built-in 46 elapsed time") << 46 << QString() << false;
    QTest::newRow("built-in 31 Chinese date") << 31 << QString() << true;
    QTest::newRow("built-in 32 Chinese time") << 32 << QString() << false;
    QTest::newRow("built-in 2 number") << 2 << QString() << false;
    QTest::newRow("General") << 0 << "General" << false;
    QTest::newRow("yyyy-mm-dd") << 164 << "yyyy-mm-dd" << true;
    QTest::newRow("capitals") << 164 << "YYYY/M/D" << true;
    QTest::newRow("Chinese quoted") << 164 << "yyyy\"年\"m\"月\"d\"日\"" << true;
    // A bracketed prefix and a text section after ; do not hide the date parts.
    QTest::newRow("locale prefix") << 164 << "[$-804]yyyy年m月d日;@" << true;
    QTest::newRow("month and year") << 164 << "mmm-yy" << true;
    QTest::newRow("time") << 164 << "h:mm:ss" << false;
    // mm next to ss is minutes, not months.
    QTest::newRow("minutes and seconds") << 164 << "mm:ss" << false;
    // A d that is quoted, escaped or inside an elapsed [h] does not make a date.
    QTest::newRow("quoted d") << 164 << "0.00\"d\"" << false;
    QTest::newRow("escaped d") << 164 << "0\\d" << false;
    QTest::newRow("colour") << 164 << "[Red]0.00" << false;
    QTest::newRow("elapsed hours") << 164 << "[h]:mm" << false;
    QTest::newRow("padding") << 164 << "#,##0_);[Red](#,##0)" << false;
    QTest::newRow("text") << 164 << "@" << false;
}

void TestXlsReader::dateFormats()
{
    QFETCH(int, index);
    QFETCH(QString, code);
    QFETCH(bool, date);
    QCOMPARE(Xls::isDateFormat(index, code), date);
}

// Runs the class inside LedgerApplication, on the offscreen platform unless QT_QPA_PLATFORM names
// another.
LEDGER_TEST_MAIN(TestXlsReader)
#include "tst_xlsreader.moc"
