// The batch import window, driven as a person drives it, on small workbooks.
#include "testsupport.h"

#include "core/db/ledgerconnection.h"
#include "core/db/values.h"
#include "gui/recording/importdialog.h"
#include "gui/settlement/enquirywindow.h"
#include "gui/shell/logindialog.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QToolButton>
#include <sys/stat.h>

using TestSupport::focused;
using TestSupport::Ledger;
using TestSupport::pressEnter;
using TestSupport::shownTexts;
using TestSupport::typeText;

namespace {

// Directory of the fixture workbooks, joined at compile time from FIXTURES_DIR. The trailing slash
// lets a file name be appended directly, as in Fixtures + "xlwt-waybills.xls".
const QString Fixtures = QStringLiteral(FIXTURES_DIR "/import/");

// Finds a control by its objectName. If it is missing, qFatal ends the whole test run with the
// name, so a renamed control fails loudly instead of dereferencing null.
template <typename T>
T *child(QWidget *window, const QString &name)
{
    T *w = window->findChild<T *>(name);
    if (!w)
        qFatal("no control %s", qPrintable(name));
    return w;
}
QLineEdit *edit(QWidget *window, const QString &name) { return child<QLineEdit>(window, name); }
// Asks for QAbstractButton, so the name may belong to either a QPushButton or a QToolButton.
QAbstractButton *button(QWidget *window, const QString &name) { return child<QAbstractButton>(window, name); }
// Gives an empty string when nothing has focus, so a focus comparison fails with a readable value
// instead of crashing.
QString focusName() { return focused() ? focused()->objectName() : QString(); }

// Waits for the window to become active, because the focus checks and the typing that follow only
// reach an active window.
void openWindow(QDialog &w)
{
    w.show();
    if (!QTest::qWaitForWindowActive(&w))
        qFatal("the window did not become active");
}

// Every stored waybill, in the order written, as
// "货单号码|邮编|物流公司|客户名称|客户地址|客户电话|代收金额|运费|发货日期|发货经手人|货物名称|退货标志结款标志".
QStringList stored(const Ledger &l)
{
    QSqlQuery q(l.dm()->database());
    // How the amounts are stored: the file keeps whatever type it is given;
    // the server's columns hold numbers only.
    const QString storedAs = TestSupport::onServer()
                                 ? QStringLiteral("case when 代收金额 is null then 'null' else 'real' end || "
                                                  "case when 运费 is null then 'null' else 'real' end")
                                 : QStringLiteral("typeof(代收金额) || typeof(运费)");
    // Thirteen columns are selected. The first twelve are printed; the thirteenth is the storage
    // tag built above. The two flags are cast and joined into one field, for example "00" when
    // neither flag is set.
    q.exec(QStringLiteral("select 货单号码, 邮编, 物流公司, 客户名称, 客户地址, 客户电话, 代收金额, 运费, 发货日期, "
                          "发货经手人, 货物名称, cast(退货标志 as text) || cast(结款标志 as text), %1 from 单据 "
                          "order by id").arg(storedAs));
    QStringList rows;
    while (q.next()) {
        QStringList f;
        // Only the twelve printed fields. Values::variantText renders each value, so a NULL field
        // shows as empty in the joined row.
        for (int i = 0; i < 12; ++i)
            f << Values::variantText(q.value(i));
        // For example, amounts 12.5 and 10 stored as reals give "realreal" and add nothing. A row
        // recorded with only its number gives "nullnull" and gains "|amounts stored as nullnull",
        // which imports() strips again.
        if (q.value(12).toString() != QLatin1String("realreal"))
            f << QStringLiteral("amounts stored as ") + q.value(12).toString();
        rows << f.join(QLatin1Char('|'));
    }
    return rows;
}

// Runs the import as a person does: the path and sheet typed, "开始导入" clicked.
void runImport(ImportDialog &w, const QString &path, const QString &sheet)
{
    // The callers read the ledger and the messages right after this returns, so the import must
    // run to its end inside the click.
    openWindow(w);
    edit(&w, "pathEdit")->setFocus();
    typeText(&w, path);
    // The sheet edit opens holding "sheet1" and typeText appends, so it is cleared before the
    // sheet name is typed.
    edit(&w, "sheetEdit")->clear();
    edit(&w, "sheetEdit")->setFocus();
    typeText(&w, sheet);
    // Drops earlier messages so that Seam::shown() afterwards holds only what this import showed.
    Messages::Seam::clear();
    QTest::mouseClick(button(&w, "startImportButton"), Qt::LeftButton);
}

}

// Each *_data slot fills the rows for the slot of the same name; QFETCH reads a row's columns in
// that slot.
class TestImport : public QObject {
    Q_OBJECT
private slots:
    void windowControls();
    void imports_data();
    void imports();
    void refusals_data();
    void refusals();
    void ledgerThatCannotBeWritten();
    void exportedListImportsAgain_data();
    void exportedListImportsAgain();
};

void TestImport::windowControls()
{
    Ledger l;
    ImportDialog w(l.ledger());
    openWindow(w);
    // A fresh window puts the cursor in the path edit and proposes sheet "sheet1".
    QCOMPARE(focusName(), QString("pathEdit"));
    QCOMPARE(edit(&w, "sheetEdit")->text(), QString("sheet1"));

    // A path of blanks only is refused before anything is read.
    typeText(&w, "   ");
    // The blanks-only path is refused with a warning, and focus goes back to the path edit.
    QTest::mouseClick(button(&w, "startImportButton"), Qt::LeftButton);
    QCOMPARE(shownTexts(), QStringList{"警告|请正确选择相关EXCEL文件的路径！"});
    QCOMPARE(Messages::Seam::last().icon, Messages::Icon::Warning);
    QCOMPARE(focusName(), QString("pathEdit"));
    // typeText appends to the edit, so the blanks are cleared before the next text is typed.
    edit(&w, "pathEdit")->clear();

    // "..." asks for a workbook or .csv file; Cancel changes nothing, a chosen file fills the path.
    typeText(&w, "typed");
    // No file is queued, so this dialog answers as Cancel and the typed path stays.
    QTest::mouseClick(button(&w, "browseButton"), Qt::LeftButton);
    QCOMPARE(edit(&w, "pathEdit")->text(), QString("typed"));
    // The queued file answers the next file request, and the path edit takes it.
    Messages::Seam::queueFile(Fixtures + "xlwt-waybills.xls");
    QTest::mouseClick(button(&w, "browseButton"), Qt::LeftButton);
    QCOMPARE(edit(&w, "pathEdit")->text(), Fixtures + "xlwt-waybills.xls");
    const auto requests = Messages::Seam::fileRequests();
    // Both clicks made a request, the cancelled one included; the last was an open request, not a
    // save.
    QCOMPARE(requests.size(), 2);
    QVERIFY(!requests.last().save);
    QCOMPARE(requests.last().title, QString("请选择相应的Excel文件"));
    QCOMPARE(requests.last().filter,
             QString("Excel 工作簿 (*.xlsx *.xls)|*.xlsx *.xls|CSV 文件 (*.csv)|*.csv|所有文件 (*)|*"));
    // The filter is stored as description|pattern pairs. qtFilter keeps only the descriptions,
    // joined with ";;" as Qt's file dialogs take them.
    QCOMPARE(Messages::qtFilter(requests.last().filter),
             QString("Excel 工作簿 (*.xlsx *.xls);;CSV 文件 (*.csv);;所有文件 (*)"));

    // Enter goes from the path to the sheet name to "开始导入" and presses it.
    edit(&w, "pathEdit")->setFocus();
    pressEnter(&w);
    QCOMPARE(focusName(), QString("sheetEdit"));
    edit(&w, "sheetEdit")->setText("Sheet2");  // holds no waybill columns: refused, window stays
    pressEnter(&w);
    QCOMPARE(focusName(), QString("startImportButton"));
    // Cleared here so the count below covers only the press of the start button.
    Messages::Seam::clear();
    pressEnter(&w);
    // Sheet2 gives exactly one message, and the window stays open for another try.
    QCOMPARE(Messages::Seam::shown().size(), 1);
    QVERIFY(w.isVisible());

    // The next showing starts afresh.
    w.hide();
    // After hide and show, the path is empty and the sheet name is back to "sheet1".
    openWindow(w);
    QCOMPARE(edit(&w, "pathEdit")->text(), QString());
    QCOMPARE(edit(&w, "sheetEdit")->text(), QString("sheet1"));
    // (The offscreen platform does not activate a window shown again: its focus child counts.)
    QCOMPARE(w.focusWidget(), edit(&w, "pathEdit"));
    // The close button hides the window.
    QTest::mouseClick(button(&w, "closeButton"), Qt::LeftButton);
    QVERIFY(!w.isVisible());
}

void TestImport::imports_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<QStringList>("recorded");  // numbers in the ledger before the import
    QTest::addColumn<QStringList>("rows");      // what is stored afterwards, the recorded ones first
    QTest::addColumn<QStringList>("error");     // parts of the error shown; empty: success

    // The five fields between the number and the amounts, shared by the import-cases rows. "S1-1|"
    // + f + "|10|5|..." thus expands to a full twelve-field row.
    const QString f = "100000|顺丰|客户|北京|010-1";
    // Row 5 has an empty freight. The two rows above it stay stored, so a stopped import keeps
    // what came before the bad row; row numbers count the header as row 1.
    QTest::newRow("columns in another order, extra column, empty number row, formulas, text date")
        << "lo-waybills.xls" << "sheet1" << QStringList()
        << QStringList{"SF1001|100000|顺丰|张三|北京市海淀区1号|13812345678|12.5|10|2008-03-01|李四|茶叶|00",
                       "1002|200001|圆通|O'Brien|上海市|021-5555|25|0.3|2008-03-05|王五|瓷器|00"}
        << QStringList{"第 5 行的运费是空的，不是数字，导入在此行停止。",
                       "此行之前的 2 条记录已经导入；第 5 行及以后的行没有导入。"};
    // The same two rows and the same error are expected from the next two rows, which hold the
    // same sheet in an .xlsx and in an .xlsx named .xls.
    const QStringList loRows{"SF1001|100000|顺丰|张三|北京市海淀区1号|13812345678|12.5|10|2008-03-01|李四|茶叶|00",
                             "1002|200001|圆通|O'Brien|上海市|021-5555|25|0.3|2008-03-05|王五|瓷器|00"};
    const QStringList loError{"第 5 行的运费是空的，不是数字，导入在此行停止。",
                              "此行之前的 2 条记录已经导入；第 5 行及以后的行没有导入。"};
    QTest::newRow(".xlsx saved by LibreOffice: as its .xls") << "lo-waybills.xlsx" << "sheet1" << QStringList()
                                                             << loRows << loError;
    // The .xls name holds .xlsx content, so the reader goes by the content, not the extension.
    QTest::newRow(".xlsx named .xls") << "lo-waybills-xlsx.xls" << "sheet1" << QStringList() << loRows << loError;
    QTest::newRow(".xlsx by openpyxl, 1904 dates, custom date format")
        << "openpyxl-1904.xlsx" << "sheet1" << QStringList()
        << QStringList{"OP1|100000|顺丰|张三|北京|010-1|12.5|10|2008-03-01|李四|茶叶|00",
                       "OP2|100000|顺丰|张三|北京|010-1|20|0.5|2008-03-02|李四|茶叶|00"}
        << QStringList();
    QTest::newRow(".xlsx made by LibreOffice from text, its sheet named after the file")
        << "import-waybills.xlsx" << "Import-Waybills" << QStringList()
        << QStringList{"X1|100000|顺丰|客户|北京|010-1|10|5|2008-03-01|李四|茶叶|00"} << QStringList();
    QTest::newRow(".csv in GBK: quoted fields, any sheet name")
        << "gbk-waybills.csv" << "sheet1" << QStringList()
        << QStringList{"G1|100000|顺丰|张三|北京市海淀区1号,2楼|13812345678|12.5|10|2008-03-01|李四|茶叶|00",
                       "G2|200001|圆通|王\"五\"|上海市\r\n浦东|021-5555|100|0.5|2008-03-02|李四|瓷器|00"}
        << QStringList();
    QTest::newRow(".csv in UTF-8 with BOM and semicolons")
        << "utf8-bom-semicolons.csv" << "" << QStringList()
        << QStringList{"U1|100000|顺丰|张三|北京|010-1|12.5|10|2008-03-01|李四|茶叶|00",
                       "U2|100000|顺丰|李雷|北京|010-1|8|0|2008-03-02|李四|茶叶|00"}
        << QStringList();
    QTest::newRow("Sheet1 typed as sheet1, rows without a number skipped")
        << "xlwt-waybills.xls" << "sheet1" << QStringList()
        << QStringList{"XW001|100000|顺丰|张三|北京市海淀区|13812345678|12.5|10|2008-03-01|李四|茶叶|00",
                       "XW002|200001|圆通|王五|上海市|021-5555|100|0.5|2008-03-02|李四|瓷器|00"}
        << QStringList();
    // imports() keeps only the leading blanks. "  import-cases.xls " becomes "  " + Fixtures +
    // "import-cases.xls", so the dialog must trim the typed path.
    QTest::newRow("empty sheet name reads sheet1, path with blanks around")
        << "  import-cases.xls " << "" << QStringList()
        << QStringList{"S1-1|" + f + "|10|5|2008-03-01|李四|茶叶|00"} << QStringList();
    QTest::newRow("second sheet") << "import-cases.xls" << "第二张" << QStringList()
                                  << QStringList{"T2-1|" + f + "|10|5|2008-03-01|李四|茶叶|00",
                                                 "T2-2|" + f + "|10|5|2008-03-02|李四|茶叶|00"}
                                  << QStringList();
    QTest::newRow("1904 dates") << "import-1904.xls" << "Sheet1" << QStringList()
                                << QStringList{"E1|" + f + "|10|5|2008-03-01|李四|茶叶|00",
                                               "E2|" + f + "|10|5|1904-01-02|李四|茶叶|00"}
                                << QStringList();
    QTest::newRow("dates and amounts written as text")
        << "import-cases.xls" << "文字日期" << QStringList()
        << QStringList{"D1|" + f + "|10|5|2008-03-01|李四|茶叶|00", "D2|" + f + "|10|5|2008-03-02|李四|茶叶|00",
                       "D3|" + f + "|10|5|2008-03-03|李四|茶叶|00", "D4|" + f + "|10|5|2008-03-04|李四|茶叶|00",
                       "D5|" + f + "|10|5|2008-03-05|李四|茶叶|00", "D6|" + f + "|12.5|8|2008-03-06|李四|茶叶|00"}
        << QStringList();
    QTest::newRow("header only") << "import-cases.xls" << "只有标题" << QStringList() << QStringList()
                                 << QStringList();
    // A relative path up from the fixture directory. The shipped template holds a header and no
    // rows, so the import succeeds with nothing stored.
    QTest::newRow("the workbook the instructions point to, as shipped")
        << "../../../template/单据.xls" << "" << QStringList() << QStringList() << QStringList();
    QTest::newRow("the .xlsx the instructions point to, as shipped")
        << "../../../template/单据.xlsx" << "" << QStringList() << QStringList() << QStringList();
    QTest::newRow("text that is no date") << "import-cases.xls" << "坏日期" << QStringList()
                                          << QStringList{"B1|" + f + "|10|5|2008-03-01|李四|茶叶|00"}
                                          << QStringList{"第 3 行的发货日期“明天”不是日期",
                                                         "此行之前的 1 条记录已经导入；第 3 行及以后的行没有导入。"};
    QTest::newRow("text amount that is no number")
        << "import-cases.xls" << "坏金额" << QStringList() << QStringList{"M1|" + f + "|10|5|2008-03-01|李四|茶叶|00"}
        << QStringList{"第 3 行的代收金额“12元”不是数字，导入在此行停止。", "此行之前的 1 条记录已经导入"};
    QTest::newRow("text amount beyond what the ledger holds")
        << "import-cases.xls" << "过大金额" << QStringList() << QStringList{"L1|" + f + "|10|5|2008-03-01|李四|茶叶|00"}
        << QStringList{"第 3 行的代收金额“1e999”不是有效的数字，导入在此行停止。", "此行之前的 1 条记录已经导入"};
    QTest::newRow("number cell holding infinity")
        << "import-cases.xls" << "无穷运费" << QStringList() << QStringList{"F1|" + f + "|10|5|2008-03-01|李四|茶叶|00"}
        << QStringList{"第 3 行的运费“#NUM!”不是数字，导入在此行停止。", "此行之前的 1 条记录已经导入"};
    // 999999999.99 in the row above is stored; the next amount, 1e+308, is refused.
    QTest::newRow("amount of a billion in a number cell, after the largest a waybill carries")
        << "import-cases.xls" << "十亿金额" << QStringList()
        << QStringList{"G1|" + f + "|999999999.99|0.3|2008-03-01|李四|茶叶|00"}
        << QStringList{"第 3 行的代收金额“1e+308”超出范围，一张货单的金额必须小于10亿元，导入在此行停止。",
                       "此行之前的 1 条记录已经导入"};
    // The row before it stores the negative amount -19.9 as it is; only the third decimal of 0.001
    // stops the import.
    QTest::newRow("text amount finer than a fen")
        << "import-cases.xls" << "三位小数" << QStringList() << QStringList{"H1|" + f + "|-19.9|5|2008-03-01|李四|茶叶|00"}
        << QStringList{"第 3 行的运费“0.001”最多只能有两位小数（金额精确到分），导入在此行停止。",
                       "此行之前的 1 条记录已经导入"};
    // "dup1" on row 4 counts as a repeat of "DUP1" on row 2, so numbers in one sheet are compared
    // without regard to case.
    QTest::newRow("number twice in the sheet")
        << "import-cases.xls" << "表内重复" << QStringList()
        << QStringList{"DUP1|" + f + "|10|5|2008-03-01|李四|茶叶|00", "OK2|" + f + "|10|5|2008-03-01|李四|茶叶|00"}
        << QStringList{"第 4 行的货单号码“dup1”与第 2 行的货单号码重复，导入在此行停止。",
                       "此行之前的 2 条记录已经导入；第 4 行及以后的行没有导入。"};
    // The number is recorded in lower case and the sheet's "XW002" is refused, so "already
    // recorded" also ignores case. The recorded row comes first, its number followed by eleven
    // separators and the flags "00".
    QTest::newRow("number already recorded")
        << "xlwt-waybills.xls" << "sheet1" << QStringList{"xw002"}
        << QStringList{"xw002" + QString("|").repeated(11) + "00",
                       "XW001|100000|顺丰|张三|北京市海淀区|13812345678|12.5|10|2008-03-01|李四|茶叶|00"}
        << QStringList{"第 3 行的货单号码“XW002”已经录入过，导入在此行停止。", "此行之前的 1 条记录已经导入"};
    // The first data row is refused, so no row is written and the message says that none were
    // imported.
    QTest::newRow("first row already recorded: nothing stored")
        << "import-cases.xls" << "第二张" << QStringList{"T2-1"} << QStringList{"T2-1" + QString("|").repeated(11) + "00"}
        << QStringList{"第 2 行的货单号码“T2-1”已经录入过，导入在此行停止。", "没有导入任何记录。"};
}

void TestImport::imports()
{
    QFETCH(QString, file);
    QFETCH(QString, sheet);
    QFETCH(QStringList, recorded);
    QFETCH(QStringList, rows);
    QFETCH(QStringList, error);

    Ledger l;
    // Each recorded waybill carries only its number; its other fields stay empty and its amounts
    // NULL.
    for (const QString &number : recorded)
        l.addWaybill({{"货单号码", number}});
    const auto cacheSize = [&l] {
        QSqlQuery q(l.dm()->database());
        return q.exec(QStringLiteral("PRAGMA cache_size")) && q.next() ? q.value(0).toInt() : 0;
    };
    const int cacheBefore = cacheSize();
    ImportDialog w(l.ledger());
    const QString trimmed = file.trimmed();
    // file.left(file.indexOf(trimmed)) is the leading blanks of the row's file. With "
    // import-cases.xls " that is two blanks, put in front of the fixture directory.
    runImport(w, file.left(file.indexOf(trimmed)) + Fixtures + trimmed, sheet);
    // The import's larger page cache ends with it, however the import ends.
    QCOMPARE(cacheSize(), cacheBefore);

    QStringList actual = stored(l);
    for (QString &row : actual)  // the recorded rows have NULL amounts
        row.remove("|amounts stored as nullnull");
    QCOMPARE(actual, rows);
    const auto shown = Messages::Seam::shown();
    // Success and failure alike show exactly one message.
    QCOMPARE(shown.size(), 1);
    // Success: an information box, and the window closes.
    if (error.isEmpty()) {
        QCOMPARE(shownTexts(), QStringList{"提示|从EXCEL批量导入记录成功!"});
        QCOMPARE(shown.first().icon, Messages::Icon::Information);
        QVERIFY(!w.isVisible());
        return;
    }
    // Failure: an error box under the program's title that contains every expected part of the
    // error.
    QCOMPARE(shown.first().caption, Messages::AppTitle);
    QCOMPARE(shown.first().icon, Messages::Icon::Error);
    for (const QString &part : error)
        QVERIFY2(shown.first().text.contains(part), qPrintable(shown.first().text));
    // What the engine said in English is in the box's details, not in its text.
    QVERIFY2(!shown.first().text.contains(QRegularExpression("constraint|cannot store|database")),
             qPrintable(shown.first().text));
    // The window stays for another try. An empty sheet name is shown afterwards as "sheet1".
    QVERIFY(w.isVisible());
    QCOMPARE(edit(&w, "sheetEdit")->text(), sheet.isEmpty() ? QString("sheet1") : sheet);
}

void TestImport::refusals_data()
{
    QTest::addColumn<QString>("path");  // "@name": a fixture; "#name": a file of the test; "=path": as it is
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<QStringList>("error");

    // The message names the missing file.
    QTest::newRow("missing file") << "#none.xls" << "sheet1" << QStringList{"找不到文件", "none.xls"};
    // Not regular files: opening a named pipe would wait for a writer for ever.
    QTest::newRow("named pipe") << "#pipe.xls" << "sheet1" << QStringList{"pipe.xls”不是普通文件"};
    QTest::newRow("folder") << "#folder.xls" << "sheet1" << QStringList{"folder.xls”是文件夹，不是Excel文件"};
    // "=" passes the path unchanged, so a device node outside the test directory is tried.
    QTest::newRow("device") << "=/dev/zero" << "sheet1" << QStringList{"“/dev/zero”不是普通文件"};
    // A text file is read as text, whatever its name.
    QTest::newRow("text file named .xls") << "#text.xls" << "sheet1"
                                          << QStringList{"工作表“text”的第一行没有“物流公司”"};
    // The eight bytes written below contain a NUL, which no text file would hold.
    QTest::newRow("binary file") << "#binary.xls" << "sheet1"
                                 << QStringList{"binary.xls”含有文本中不会有的字节，不是Excel工作簿，也不是CSV文本文件"};
    QTest::newRow(".xlsb") << "@xlsx-book.xlsb" << "sheet1" << QStringList{"xlsx-book.xlsb”是 Excel 二进制工作簿(.xlsb)"};
    QTest::newRow(".ods") << "@lo-book.ods" << "sheet1" << QStringList{"lo-book.ods”是 OpenDocument 电子表格(.ods)"};
    QTest::newRow("damaged zip") << "@xlsx-truncated.xlsx" << "sheet1"
                                 << QStringList{"xlsx-truncated.xlsx”已损坏或不完整"};
    // The limit in the message is 1024 MB after decompression.
    QTest::newRow("sheet that inflates past the limit") << "@xlsx-bomb.xlsx" << "sheet1"
                                                        << QStringList{"xlsx-bomb.xlsx", "解压后超过 1024 MB"};
    // The refusal lists the sheets the workbook does have.
    QTest::newRow("no such sheet in an .xlsx") << "@lo-waybills.xlsx" << "第三页"
                                               << QStringList{"没有名为“第三页”的工作表", "“Sheet1”、“第二页”"};
    QTest::newRow("password") << "@lo-password.xls" << "sheet1" << QStringList{"lo-password.xls", "密码"};
    QTest::newRow("no such sheet") << "@xlwt-waybills.xls" << "第三页"
                                   << QStringList{"没有名为“第三页”的工作表", "“Sheet1”、“Sheet2”"};
    // Both missing columns are named in one message, and nothing is imported.
    QTest::newRow("columns missing")
        << "@import-cases.xls" << "缺列"
        << QStringList{"工作表“缺列”的第一行没有“邮编”、“运费”列，无法导入，没有导入任何记录。"};
}

void TestImport::refusals()
{
    QFETCH(QString, path);
    QFETCH(QString, sheet);
    QFETCH(QStringList, error);

    Ledger l;
    // Strips the one-character prefix. "=" keeps the path as given; "@" and "#" both start from
    // the fixture directory, and "#" is moved to the ledger's directory below.
    QString file = path.startsWith('=') ? path.mid(1) : Fixtures + path.mid(1);
    if (path.startsWith('#')) {
        // The "#" files are made on the spot in the ledger's directory, one kind per row.
        file = l.dir() + '/' + path.mid(1);
        if (path == "#text.xls") {
            QFile text(file);
            QVERIFY(text.open(QIODevice::WriteOnly));
            text.write("货单号码\t邮编\r\nSF1\t100000\r\n");
        } else if (path == "#binary.xls") {
            QFile binary(file);
            QVERIFY(binary.open(QIODevice::WriteOnly));
            // The length is passed explicitly because the bytes include a NUL, where the char*
            // constructor would stop.
            binary.write(QByteArray("\x7F" "ELF\x02\x01\x01\x00", 8));
        } else if (path == "#pipe.xls") {
            // mkfifo returns 0 on success; mode 0600 limits the pipe to the owner.
            QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
        } else if (path == "#folder.xls") {
            QVERIFY(QDir().mkdir(file));
        }
    }
    ImportDialog w(l.ledger());
    runImport(w, file, sheet);

    // Every refusal leaves the waybill table empty.
    QCOMPARE(l.count("单据"), 0);
    const auto shown = Messages::Seam::shown();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.first().caption, Messages::AppTitle);
    QCOMPARE(shown.first().icon, Messages::Icon::Error);
    for (const QString &part : error)
        QVERIFY2(shown.first().text.contains(part), qPrintable(shown.first().text));
    QVERIFY(w.isVisible());
    // The path edit still holds the path as it was typed, so the user can correct it.
    QCOMPARE(edit(&w, "pathEdit")->text(), file);
}

// The ledger refuses every write: the message says so, not that a row is at
// fault, and nothing is stored.
void TestImport::ledgerThatCannotBeWritten()
{
    Ledger l;
    const bool server = TestSupport::onServer();
    // Makes the session refuse writes: a read-only default transaction on the server, query_only
    // on the file.
    QSqlQuery(l.dm()->database()).exec(server ? "SET default_transaction_read_only = on" : "PRAGMA query_only=1");
    ImportDialog w(l.ledger());
    runImport(w, Fixtures + "xlwt-waybills.xls", "sheet1");
    // Writes are allowed again right after the import, so only the import runs against the
    // read-only session.
    QSqlQuery(l.dm()->database()).exec(server ? "SET default_transaction_read_only = off" : "PRAGMA query_only=0");
    QCOMPARE(Messages::Seam::shown().size(), 1);
    const QString text = Messages::Seam::last().text;
    // "第 2 行" would name the first data row; the message must blame the database, not a row.
    QVERIFY2(text.startsWith("无法写入数据库，没有导入任何记录。") && !text.contains("第 2 行"), qPrintable(text));
    QCOMPARE(l.count("单据"), 0);
    QVERIFY(w.isVisible());
}

// The enquiry's export ends the list with its totals row ("合计" under 货单号码,
// the sums under the amounts). The workbook imported again gives back the
// waybills and passes over the totals row.
void TestImport::exportedListImportsAgain_data()
{
    // The filter the save dialog answers with picks the export format: index 1 for .xlsx, index 6
    // for .xls.
    QTest::addColumn<int>("filterIndex");
    QTest::addColumn<QString>("file");
    QTest::newRow("Excel 工作簿 (.xlsx)") << 1 << "list.xlsx";
    QTest::newRow("XLS") << 6 << "list.xls";
}

void TestImport::exportedListImportsAgain()
{
    QFETCH(int, filterIndex);
    QFETCH(QString, file);
    Ledger l;
    l.ledger().session() = Session{"0001", "系统管理员", ""};
    const QStringList customers{"张三", "李四", "王五"};
    // Three waybills, EX1 to EX3, with amounts 12.5, 25 and 37.5 and dates 2008-03-01 to
    // 2008-03-03.
    for (int i = 0; i < customers.size(); ++i)
        l.addWaybill({{"货单号码", QString("EX%1").arg(i + 1)}, {"邮编", "100000"}, {"物流公司", "顺丰"},
                      {"客户名称", customers.at(i)}, {"客户地址", "北京"}, {"客户电话", "+8613800000000"},
                      {"代收金额", 12.5 * (i + 1)}, {"运费", 10}, {"发货日期", QString("2008-03-0%1").arg(i + 1)},
                      {"发货经手人", "系统管理员"}, {"货物名称", "茶叶"}});
    QStringList before = stored(l);
    {
        // The enquiry window lives only in this block, so it is gone before the import runs.
        EnquiryWindow enquiry(l.ledger(), nullptr);
        enquiry.show();
        // The queued path has no extension. The files read later, list.xlsx and list.xls, show
        // that the export adds the extension of the chosen filter.
        Messages::Seam::queueFile(l.dir() + "/list", filterIndex);
        enquiry.exportWaybills();
        QCOMPARE(TestSupport::shownTexts(), QStringList{"提示|导出数据成功！"});
    }
    // Empties the ledger so the import is not refused with "already recorded".
    l.scalar("delete from 单据");

    ImportDialog w(l.ledger());
    runImport(w, l.dir() + "/" + file, "Sheet1");
    QCOMPARE(shownTexts(), QStringList{"提示|从EXCEL批量导入记录成功!"});
    QStringList after = stored(l);
    // Both lists are sorted, so the comparison holds whatever order the export wrote. Equal
    // lengths also show that the totals row was not stored.
    before.sort();
    after.sort();
    QCOMPARE(after, before);
}

// Supplies main() for this test class.
LEDGER_TEST_MAIN(TestImport)
#include "tst_import.moc"
