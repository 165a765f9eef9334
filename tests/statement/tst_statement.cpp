// Statement matching: reading a carrier's statement, the group of each line,
// settling the ticked lines, and the exceptions exported.
#include "testsupport.h"

#include "app/mainwindow.h"
#include "ui_mainwindow.h"
#include "core/db/ledgerconnection.h"
#include "formats/exportwriters.h"
#include "gui/reports/tableprint.h"
#include "gui/settlement/settlementwindow.h"
#include "core/ledger/statementmatch.h"
#include "gui/settlement/statementwindow.h"
#include "gui/shell/logindialog.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>

using Statement::Group;
using TestSupport::Ledger;

// Lets the QTest data columns and QFETCH carry Statement::Money::State through QVariant, which the
// money cases below need.
Q_DECLARE_METATYPE(Statement::Money::State)

namespace {

// The carrier the statement comes from and the one Window picks by default; the ledger's ZT001,
// recorded under 中通快递, lands in 物流公司不符 rather than 相符.
const char *const kCarrier = "顺丰速运";

// The ledger the statement is matched against: waybills of 顺丰速运 in every
// state, one of 中通快递, two outstanding ones the statement does not list.
void seed(Ledger &l)
{
    // Holds one waybill per row, with settled and returned as 0 or 1 flags. A settled row gets
    // 结款日期 2008-03-03 and a note, a returned one gets 退货日期 2008-03-04 and a reason, and the other
    // rows leave those columns null. Every row has freight 8 and the same customer.
    struct Row {
        const char *number, *carrier, *date;
        double amount;
        int settled, returned;
    } const rows[] = {
        {"SF001", kCarrier, "2008-03-01", 100, 0, 0},  {"SF002", kCarrier, "2008-03-01", 50, 0, 0},
        {"SF003", kCarrier, "2008-03-01", 30, 1, 0},   {"SF004", kCarrier, "2008-03-01", 40, 0, 1},
        {"ZT001", "中通快递", "2008-03-01", 20, 0, 0}, {"SF005", kCarrier, "2008-03-02", 1234.5, 0, 0},
        {"SF006", kCarrier, "2008-03-05", 10, 0, 0},   {"SF007", kCarrier, "2008-03-12", 10, 0, 0},
        {"SF008", kCarrier, "2008-03-02", 1234.5, 0, 0}, {"SF009", kCarrier, "2008-03-02", 60, 0, 0},
    };
    for (const Row &r : rows)
        l.addWaybill({{"货单号码", r.number},
                      {"物流公司", r.carrier},
                      {"客户名称", "客户甲"},
                      {"代收金额", r.amount},
                      {"运费", 8},
                      {"发货日期", r.date},
                      {"结款标志", r.settled},
                      {"退货标志", r.returned},
                      {"结款日期", r.settled ? QVariant("2008-03-03") : QVariant()},
                      {"结款说明", r.settled ? QVariant("二月月结") : QVariant()},
                      {"退货日期", r.returned ? QVariant("2008-03-04") : QVariant()},
                      {"退货原因", r.returned ? QVariant("客户拒收") : QVariant()}});
}

// The statement: a title line above the header, a line of each kind, a line
// listed twice and the total line. A double is a number cell.
QList<QVariantList> statementCells()
{
    // Each line is shaped to land in one group. SF002 is listed at 45 against 50 on the ledger,
    // SF003 and SF004 are already settled or returned, XX999 is not on the ledger, sf005 repeats
    // SF005 in another case and SF009 has a dash for its amount. Text money cells use a currency
    // sign, blank thousands marks and decimal commas.
    return {
        {"顺丰速运 代收货款回款明细 2008年3月"},
        {"序号", "运单号", "签收日期", "代收金额", "手续费", "应付金额"},
        {1, " sf001 ", "2008-03-08", 100.0, 1.0, 99.0},
        {2, "'SF002", "2008-03-08", "45.00", "0.45", "44.55"},
        {3, "SF003", "2008-03-08", 30.0, 0.3, 29.7},
        {4, "SF004", "2008-03-09", 40.0, 0.4, 39.6},
        {5, "ZT001", "2008-03-09", 20.0, 0.2, 19.8},
        {6, "XX999", "2008-03-09", 15.0, 0.15, 14.85},
        {7, "SF005", "2008-03-09", "¥1,234.50", "12.35", "1222.15"},
        {8, "sf005", "2008-03-09", 1234.5, 12.35, 1222.15},
        {9, "SF008", "2008-03-10", "1 234,50", "12,35", "1 222,15"},
        {10, "SF009", "2008-03-10", "—", "", ""},
        {"合计", "", "", 3953.5, 39.5, 3914.0},
    };
}

// Builds in memory the sheet that reading the file should give, turning number cells into text as
// QString::number does (100.0 becomes "100", 0.45 stays "0.45"). This lets grouping be tested
// without any file reader.
Statement::Sheet statementSheet()
{
    Statement::Sheet sheet;
    sheet.fileName = "对账单.xls";
    for (const QVariantList &row : statementCells()) {
        QStringList texts;
        for (const QVariant &v : row)
            texts << (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Int ? QString::number(v.toDouble())
                                                                                      : v.toString());
        sheet.rows << texts;
    }
    return sheet;
}

// The statement as an Excel 97-2003 workbook.
QString writeStatement(const QString &dir, const QList<QVariantList> &cells = statementCells())
{
    ExportTable table;
    // The first row becomes the table's titles and every later row a data row, so the title line
    // sits above the header as in a carrier's file. Double and int cells are flagged as numbers,
    // the rest as text.
    for (const QVariant &v : cells.first())
        table.titles << v.toString();
    for (qsizetype r = 1; r < cells.size(); ++r) {
        ExportRow row;
        for (const QVariant &v : cells.at(r)) {
            const bool number = v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Int;
            row.append({number ? QString::number(v.toDouble()) : v.toString(), number});
        }
        table.rows << row;
    }
    const QString path = dir + "/对账单.xls";
    // A failed write ends the whole run, since nothing after it could read the statement.
    if (!Export::exportToFile(path, ExportFormat::Xls, table).ok())
        qFatal("cannot write the statement");
    return path;
}

// Every waybill as it stands, to see that nothing was written.
QString ledgerState(Ledger &l)
{
    // Joins each waybill's number, amount, flags and settle columns in id order, using quote() so
    // that a null and an empty text differ. It then appends the row count of 对账单列, so two equal
    // results mean nothing was written in between.
    return l.scalar("select group_concat(货单号码 || quote(代收金额) || 结款标志 || 退货标志 || quote(结款日期) || "
                    "quote(结款经手人) || quote(结款说明), ' ') from (select * from 单据 order by id) as t")
               .toString()
           + QString::number(l.count("对账单列"));
}

// The statement window, shown, with the statement read and the carrier chosen.
struct Window {
    StatementWindow w;
    // Sets the operator so that settling records 张三 as 结款经手人, waits until the window is on screen,
    // reads the file, then picks the carrier.
    explicit Window(const Ledger &l, const QString &path, const QString &carrier = kCarrier) : w(l.ledger())
    {
        l.ledger().session().operatorName = QStringLiteral("张三");
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.openStatement(path);
        auto *carriers = combo("carrierCombo");
        carriers->setCurrentIndex(carriers->findText(carrier));
        // setCurrentIndex alone does not emit activated, which Qt sends only for a user's choice,
        // so the signal is raised by hand to make the window react as it would to a clerk's pick.
        emit carriers->activated(carriers->currentIndex());
    }
    template <typename T>
    T *get(const char *name) { return w.findChild<T *>(QString::fromLatin1(name)); }
    QComboBox *combo(const char *name) { return get<QComboBox>(name); }
    void press(const char *name) { QTest::mouseClick(get<QPushButton>(name), Qt::LeftButton); }
    QStringList tabs()
    {
        QStringList out;
        auto *t = get<QTabWidget>("groupTabs");
        for (int i = 0; i < t->count(); ++i)
            out << t->tabText(i);
        return out;
    }
};

// After matching the seeded ledger, 相符 holds SF001, SF005 and SF008, and 金额不符 holds SF002 and
// SF009. SF003, SF004, ZT001, XX999 and sf005 have one tab each, and 对账单未列 has SF006, shipped by
// the 2008-03-10 cut-off but not listed. SF007, shipped 2008-03-12, is in no tab.
const QStringList kTabsAfterMatch = {"相符（3）",     "金额不符（2）", "已结款（1）",   "已退货（1）",
                                     "物流公司不符（1）", "账上无此单（1）", "重复列出（1）", "对账单未列（1）"};

QString settledRows(Ledger &l)
{
    // Lists every settled waybill in number order as number:date:operator:note, with a null
    // operator shown empty, so one comparison checks both which rows were settled and what was
    // written on each.
    return l.scalar("select group_concat(货单号码 || ':' || 结款日期 || ':' || ifnull(结款经手人, '') || ':' || 结款说明, ' ') "
                    "from (select * from 单据 where 结款标志=1 order by 货单号码) as t")
        .toString();
}

}

class TestStatement : public QObject {
    Q_OBJECT
private slots:
    void moneyReadsToTheCent_data();
    void moneyReadsToTheCent();
    void columnsAreFoundByTheirTitles_data();
    void columnsAreFoundByTheirTitles();
    void linesFallIntoGroups_data();
    void linesFallIntoGroups();
    void numbersOfEveryShapeFindTheirWaybill_data();
    void numbersOfEveryShapeFindTheirWaybill();
    void longStatementKeepsEachLineToItsWaybill();
    void statementFilesOfEveryKind_data();
    void statementFilesOfEveryKind();
    void statementIsMatchedThenSettled();
    void rowChangedAfterMatchingIsSkipped_data();
    void rowChangedAfterMatchingIsSkipped();
    void exceptionsExportWithWhatIsWrong();
    void badStatementsAreRefusedPlainly_data();
    void badStatementsAreRefusedPlainly();
    void opensFromTheSettlementWindowAndTheMenu();
};

void TestStatement::moneyReadsToTheCent_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Statement::Money::State>("state");
    QTest::addColumn<qint64>("cents");
    using M = Statement::Money;
    QTest::newRow("plain") << "1234.5" << M::Cents << qint64(123450);
    QTest::newRow("currency and thousands") << "¥1,234.50" << M::Cents << qint64(123450);
    QTest::newRow("blank thousands, decimal comma") << "1 234,50" << M::Cents << qint64(123450);
    QTest::newRow("dot thousands, decimal comma") << "1.234,5" << M::Cents << qint64(123450);
    // With exactly three digits after it, a lone comma is taken as a thousands mark: 1234 yuan,
    // not 1.234.
    QTest::newRow("comma thousands only") << "1,234" << M::Cents << qint64(123400);
    QTest::newRow("text mark and blanks") << " '100 " << M::Cents << qint64(10000);
    // Brackets mark a negative amount, as in accounting sheets.
    QTest::newRow("in brackets") << "(12.00)" << M::Cents << qint64(-1200);
    // Zeros past the cent are dropped, while a nonzero third decimal (next row) cannot be held in
    // whole cents and is refused.
    QTest::newRow("zeros past the cent") << "12.340" << M::Cents << qint64(1234);
    QTest::newRow("a tenth of a cent") << "12.345" << M::Invalid << qint64(0);
    QTest::newRow("words") << "十二元" << M::Invalid << qint64(0);
    QTest::newRow("groups out of step") << "12,34,5" << M::Invalid << qint64(0);
    // A dash or blanks read as Blank, not Invalid; the test compares cents only when the state is
    // Cents.
    QTest::newRow("dash") << "—" << M::Blank << qint64(0);
    QTest::newRow("blank") << "  " << M::Blank << qint64(0);
}

void TestStatement::moneyReadsToTheCent()
{
    QFETCH(QString, text);
    QFETCH(Statement::Money::State, state);
    QFETCH(qint64, cents);
    const Statement::Money m = Statement::parseMoney(text);
    QCOMPARE(m.state, state);
    if (state == Statement::Money::Cents)
        QCOMPARE(m.cents, cents);
}

void TestStatement::columnsAreFoundByTheirTitles_data()
{
    QTest::addColumn<QList<QStringList>>("rows");
    QTest::addColumn<QList<int>>("found");  // header row, number, amount, fee, date
    // The header is row 2, after the title and an empty row, and the date column 2 is 签收日期.
    QTest::newRow("title line above the header")
        << QList<QStringList>{{"回款明细"}, {}, {"序号", "运单号", "签收日期", "代收金额", "手续费", "应付金额"}}
        << QList<int>{2, 1, 3, 4, 2};
    // 代收货款 at column 2 wins over 应付金额 at column 0, even though that one comes first.
    QTest::newRow("collected amount preferred to the net one")
        << QList<QStringList>{{"应付金额", "快递单号", "代收货款"}} << QList<int>{0, 1, 2, -1, -1};
    // Blanks and the full-width colon are stripped before titles are compared, so " 单号： " gives
    // the number column.
    QTest::newRow("plain titles with blanks and colons")
        << QList<QStringList>{{" 单号： ", "金额", "服务费", "日期"}} << QList<int>{0, 0, 1, 2, 3};
    QTest::newRow("an order number is not a waybill number")
        << QList<QStringList>{{"订单编号", "收件人", "金额"}} << QList<int>{0, -1, 2, -1, -1};
    // With no known title, the header falls back to the first row with text (row 1, since row 0 is
    // empty) and every column stays -1.
    QTest::newRow("no title known: the first row with text")
        << QList<QStringList>{{}, {"A", "B"}, {"x", "1"}} << QList<int>{1, -1, -1, -1, -1};
}

void TestStatement::columnsAreFoundByTheirTitles()
{
    QFETCH(QList<QStringList>, rows);
    QFETCH(QList<int>, found);
    Statement::Sheet sheet;
    sheet.rows = rows;
    const Statement::Columns c = Statement::guessColumns(sheet);
    // Compares the header row and the first four entries of at, in the order given by the found
    // column's comment.
    QCOMPARE((QList<int>{c.headerRow, c.at[0], c.at[1], c.at[2], c.at[3]}), found);
}

void TestStatement::linesFallIntoGroups_data()
{
    QTest::addColumn<QString>("number");  // as the line gives it
    QTest::addColumn<QString>("group");   // "" when no line of the result has it
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<QString>("detail");
    QTest::newRow("other case, blanks around") << "sf001" << "相符" << true << "";
    // The leading apostrophe is a spreadsheet text mark; 45 against the ledger's 50 gives the "5
    // 元" short.
    QTest::newRow("apostrophe, short paid") << "SF002" << "金额不符" << false << "对账单比账上少 5 元";
    QTest::newRow("paid before") << "SF003" << "已结款" << false << "已于 2008-03-03 结款（二月月结）";
    QTest::newRow("came back") << "SF004" << "已退货" << false << "已于 2008-03-04 退货：客户拒收";
    QTest::newRow("another carrier's") << "ZT001" << "物流公司不符" << false << "账上是中通快递的单";
    QTest::newRow("not in the ledger") << "XX999" << "账上无此单" << false << "账上没有这个货单号码";
    QTest::newRow("currency and thousands") << "SF005" << "相符" << true << "";
    QTest::newRow("listed again") << "sf005" << "重复列出" << false << "与对账单第 9 行重复";
    QTest::newRow("decimal comma") << "SF008" << "相符" << true << "";
    // A dash amount reads as Blank and goes to 金额不符 with its own detail instead of a difference.
    QTest::newRow("no amount") << "SF009" << "金额不符" << false << "对账单没有金额";
    QTest::newRow("outstanding, shipped by the cut-off") << "SF006" << "对账单未列" << false << "未结款，对账单没有列出";
    QTest::newRow("shipped after the cut-off") << "SF007" << "" << false << "";
    QTest::newRow("the total line") << "合计" << "" << false << "";
}

void TestStatement::linesFallIntoGroups()
{
    QFETCH(QString, number);
    QFETCH(QString, group);
    QFETCH(bool, ticked);
    QFETCH(QString, detail);
    Ledger l;
    seed(l);
    const Statement::Sheet sheet = statementSheet();
    const Statement::Columns columns = Statement::guessColumns(sheet);
    // Given 2008-03-15 as today, the default cut-off is the statement's latest date rather than
    // today.
    const QDate cutOff = Statement::defaultCutOff(sheet, columns, QDate(2008, 3, 15));
    QCOMPARE(cutOff, QDate(2008, 3, 10));  // the latest date of the statement
    const Statement::Result r = Statement::match(l.dm()->database(), sheet, columns, "顺丰速运", cutOff);
    const auto it = std::find_if(r.lines.begin(), r.lines.end(),
                                 [&](const Statement::Line &line) { return line.number == number; });
    // A line missing from the result compares as an empty group name, which the data gives for
    // SF007 and the total line; the later checks run only on found lines.
    QCOMPARE(it == r.lines.end() ? QString() : Statement::groupName(it->group), group);
    if (it == r.lines.end())
        return;
    QCOMPARE(it->ticked, ticked);
    // Only unticked lines are expected to carry a detail.
    if (!ticked)
        QCOMPARE(it->detail, detail);
}

void TestStatement::numbersOfEveryShapeFindTheirWaybill_data()
{
    QTest::addColumn<QString>("recorded");  // the ledger's 货单号码
    QTest::addColumn<QString>("listed");    // as the statement writes it
    // Each recorded number holds a character with a special meaning in quoted, delimited or SQL
    // text, and the statement lists it in the other case. A match therefore needs case folding
    // that keeps the character intact.
    QTest::newRow("comma") << "A,1" << "a,1";
    QTest::newRow("double quote") << "B\"2" << "b\"2";
    QTest::newRow("backslash") << "C\\3" << "c\\3";
    QTest::newRow("backslash before a quote") << "D\\\"4" << "d\\\"4";
    QTest::newRow("braces") << "{E5}" << "{e5}";
    QTest::newRow("the word NULL") << "NULL" << "null";
    QTest::newRow("blank inside") << "F 6" << "f 6";
    QTest::newRow("Chinese") << "顺丰G7" << "顺丰g7";
}

// A number is found whatever characters it holds, beside the other lines.
void TestStatement::numbersOfEveryShapeFindTheirWaybill()
{
    QFETCH(QString, recorded);
    QFETCH(QString, listed);
    Ledger l;
    seed(l);
    l.addWaybill({{"货单号码", recorded}, {"物流公司", kCarrier}, {"代收金额", 10}, {"发货日期", "2008-03-01"}});
    Statement::Sheet sheet;
    sheet.rows = {{"运单号", "代收金额"}, {"SF001", "100"}, {listed, "10"}, {"XX999", "15"}};
    const Statement::Result r =
        Statement::match(l.dm()->database(), sheet, Statement::guessColumns(sheet), kCarrier, QDate(2008, 3, 10));
    QCOMPARE(Statement::groupName(r.lines.at(1).group), QString("相符"));
    QCOMPARE(r.lines.at(1).ledgerNumber, recorded);
    QCOMPARE(Statement::groupName(r.lines.at(0).group), QString("相符"));
    QCOMPARE(Statement::groupName(r.lines.at(2).group), QString("账上无此单"));
}

// Thousands of lines: each finds its own waybill, a number listed again far
// down in another case is a repeat of its first line, and of the ticked lines
// only the waybill changed since the match is held back from settling.
void TestStatement::longStatementKeepsEachLineToItsWaybill()
{
    constexpr int count = 6000;
    Ledger l;
    // A recursive CTE inserts LS1 to LS6000, each 10 yuan, shipped 2008-03-01.
    l.execute(QString("with recursive c(n) as (select 1 union all select n + 1 from c where n < %1) "
                      "insert into 单据(货单号码, 物流公司, 代收金额, 发货日期) "
                      "select 'LS' || n, '顺丰速运', 10, '2008-03-01' from c")
                  .arg(count));
    Statement::Sheet sheet;
    sheet.rows << QStringList{"运单号", "代收金额"};
    for (int i = 1; i <= count; ++i)
        sheet.rows << QStringList{QString(i % 2 ? "LS%1" : "ls%1").arg(i), "10"};
    // Ls1 repeats LS1 in a third case at line index 6000, and LS0 is not on the ledger, at index
    // 6001.
    sheet.rows << QStringList{"Ls1", "10"} << QStringList{"LS0", "10"};
    const Statement::Result r =
        Statement::match(l.dm()->database(), sheet, Statement::guessColumns(sheet), kCarrier, QDate(2008, 3, 10));
    QStringList strays;
    // A matched line whose ledger number differs from its own by more than case would be tied to
    // another line's waybill.
    for (const Statement::Line &line : r.lines)
        if (line.group == Group::Matched && line.ledgerNumber.compare(line.number, Qt::CaseInsensitive) != 0)
            strays << line.number + "->" + line.ledgerNumber;
    QCOMPARE(strays, QStringList());
    QCOMPARE(r.groups[size_t(Group::Matched)].size(), size_t(count));
    QCOMPARE(r.groups[size_t(Group::Duplicate)].size(), size_t(1));
    QCOMPARE(r.lines.at(size_t(count)).id, r.lines.at(0).id);
    QCOMPARE(r.groups[size_t(Group::NotInLedger)].size(), size_t(1));
    QCOMPARE(r.lines.at(size_t(count) + 1).number, QString("LS0"));
    // The header is not a line: 6000 listed numbers plus Ls1 and LS0.
    QCOMPARE(r.lines.size(), size_t(count) + 2);

    // Changes one matched waybill after the match. changedSinceMatch reports only it and drops it
    // from ticked, leaving 5999 of the 6000 ticked lines.
    l.scalar("update 单据 set 代收金额=11 where 货单号码='LS5500'");
    std::vector<Waybills::Ticked> ticked = r.ticked();
    QCOMPARE(Statement::changedSinceMatch(l.dm()->database(), r, ticked), QStringList{"LS5500"});
    QCOMPARE(ticked.size(), size_t(count) - 1);
}

void TestStatement::statementFilesOfEveryKind_data()
{
    QTest::addColumn<QString>("file");  // "" for the .xls written here
    QTest::newRow("xls written here") << "";
    QTest::newRow("csv in GBK") << "statement-gbk.csv";
    QTest::newRow("xlsx from LibreOffice") << "statement-lo.xlsx";
}

// The same statement read from each kind of file falls into the same groups.
void TestStatement::statementFilesOfEveryKind()
{
    QFETCH(QString, file);
    Ledger l;
    seed(l);
    Window win(l, file.isEmpty() ? writeStatement(l.dir()) : QString(FIXTURES_DIR "/statement/") + file);
    // In every file kind, the cut-off comes from the latest 签收日期, 2008-03-10.
    QCOMPARE(win.get<QDateEdit>("cutOffDatePicker")->date(), QDate(2008, 3, 10));
    win.press("matchButton");
    // No message may be shown while matching.
    QCOMPARE(TestSupport::shownTexts(), QStringList());
    QCOMPARE(win.tabs(), kTabsAfterMatch);
    // 2569 = 100 + 1234.5 + 1234.5, the sum for the three ticked 相符 lines.
    QCOMPARE(win.get<QLineEdit>("tickedAmountEdit")->text(), QString("2569"));
}

void TestStatement::statementIsMatchedThenSettled()
{
    Ledger l;
    seed(l);
    const QString before = ledgerState(l);
    Window win(l, writeStatement(l.dir()));
    // The note defaults to 对账单 plus the file name, and settling later writes it as 结款说明.
    QCOMPARE(win.get<QLineEdit>("noteEdit")->text(), QString("对账单 对账单.xls"));
    QCOMPARE(win.get<QDateEdit>("cutOffDatePicker")->date(), QDate(2008, 3, 10));
    // Column combos show the column letter and the header title; the number column is B, the
    // second cell.
    QCOMPARE(win.combo("numberColumnCombo")->currentText(), QString("B列 运单号"));
    QCOMPARE(win.combo("amountColumnCombo")->currentText(), QString("D列 代收金额"));
    // The clerk does without the date column; the carrier keeps that choice.
    win.combo("dateColumnCombo")->setCurrentIndex(0);
    win.press("matchButton");
    QCOMPARE(win.tabs(), kTabsAfterMatch);
    QCOMPARE(win.get<QLineEdit>("tickedCountEdit")->text(), QString("3"));
    QCOMPARE(win.get<QLineEdit>("tickedAmountEdit")->text(), QString("2569"));
    // The tab index follows the Group value.
    win.get<QTabWidget>("groupTabs")->setCurrentIndex(int(Group::AmountDiffers));
    // The statement amount is SF002's 45 alone, since SF009 lists none. The ledger amount is 50 +
    // 60 = 110, and the difference is 45 − 110 = −65.
    QCOMPARE(win.get<QLabel>("summaryLabel")->text(),
             QString("金额不符：2 笔，对账单金额 45 元，手续费 0.45 元，账上金额 110 元，相差 -65 元"));
    QVERIFY(TestSupport::shownTexts().isEmpty());
    QCOMPARE(ledgerState(l), before);  // nothing written by matching

    // The short-paid SF002 is taken as it stands.
    StatementGroupModel *differs = win.w.groupModel(Group::AmountDiffers);
    // Row 0 is SF002. Ticking it raises the sum from 2569 to 2619, adding its ledger 50 and not
    // the listed 45.
    QVERIFY(differs->setData(differs->index(0, 0), Qt::Checked, Qt::CheckStateRole));
    QCOMPARE(win.get<QLineEdit>("tickedAmountEdit")->text(), QString("2619"));
    // The queued Ok answers the confirmation asked before settling.
    Messages::Seam::queueAnswer(QMessageBox::Ok);
    win.press("settleButton");
    QCOMPARE(TestSupport::shownTexts(), QStringList({"提示|检查无误了吗？", "提示|结款操作成功！"}));
    // Each newly settled row gets date 2008-03-15, operator 张三 and the window's note.
    const QString rest = ":2008-03-15:张三:对账单 对账单.xls";
    // SF003 keeps its earlier date, empty operator and note, and SF004, returned, stays unsettled,
    // as the next check confirms.
    QCOMPARE(settledRows(l), QString("SF001%1 SF002%1 SF003:2008-03-03:" ":二月月结 SF005%1 SF008%1").arg(rest));
    QCOMPARE(l.scalar("select count(*) from 单据 where 结款标志=1 and 退货标志=1").toInt(), 0);
    // One trail row for the batch, written with it.
    QCOMPARE(l.scalar("select count(*) from 操作日志").toInt(), 1);
    const QString trail = l.scalar("select 操作 || '|' || 修改后 from 操作日志").toString();
    // Counts 4, not 5: SF003 was settled before and is not part of this batch.
    QVERIFY2(trail.startsWith("对账单结款|") && trail.contains("结款 4 笔") && trail.contains("对账单 对账单.xls")
                 && trail.endsWith("结款的货单：SF001、SF002、SF005、SF008"),
             qPrintable(trail));
    QCOMPARE(win.get<QLineEdit>("tickedCountEdit")->text(), QString("0"));
    // Row 0 of 相符 is SF001. After settling, the ticked count falls to 0 and matched lines read
    // 本次已结款.
    QCOMPARE(win.w.groupModel(Group::Matched)->text(0, StatementGroupModel::Detail), QString("本次已结款"));

    // The slip of what was settled, printed (to a PDF here) and read back.
    QVERIFY(win.get<QPushButton>("printSlipButton")->isEnabled());
    const QString pdf = l.dir() + "/slip.pdf";
    // Sends the print preview to the PDF, then clears the target so later prints in the run are
    // not redirected.
    TablePrint::Seam::setPreviewTarget(pdf);
    win.press("printSlipButton");
    TablePrint::Seam::setPreviewTarget(QString());
    QProcess text;
    text.start("pdftotext", {"-raw", pdf, "-"});
    QVERIFY(text.waitForFinished(60000));
    // NFKC folds compatibility forms, and whitespace is stripped before each search, since
    // extracted text can break a word across lines.
    const QString slip = QString::fromUtf8(text.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
    for (const QString expected : {"对账结款单", "SF001", "SF002", "SF005", "SF008", "本次结款4笔"})
        QVERIFY2(QString(slip).remove(QRegularExpression("\\s+")).contains(expected), qPrintable(slip));

    // The same carrier's next statement is read with the columns used.
    Window next(l, writeStatement(l.dir()));
    QCOMPARE(next.combo("dateColumnCombo")->currentText(), QString("（无）"));
    // With the date column off, the cut-off cannot come from the statement and falls back to seven
    // days before 2008-03-15.
    QCOMPARE(next.get<QDateEdit>("cutOffDatePicker")->date(), QDate(2008, 3, 8));  // seven days before today
}

void TestStatement::rowChangedAfterMatchingIsSkipped_data()
{
    QTest::addColumn<QString>("change");
    // Each change, made after matching, makes the ticked SF008 differ from what was matched.
    QTest::newRow("returned") << "update 单据 set 退货标志=1,退货日期='2008-03-15' where 货单号码='SF008'";
    QTest::newRow("settled elsewhere") << "update 单据 set 结款标志=1,结款日期='2008-03-14' where 货单号码='SF008'";
    QTest::newRow("amount corrected") << "update 单据 set 代收金额=1200 where 货单号码='SF008'";
    QTest::newRow("carrier corrected") << "update 单据 set 物流公司='中通快递' where 货单号码='SF008'";
    QTest::newRow("deleted") << "delete from 单据 where 货单号码='SF008'";
}

void TestStatement::rowChangedAfterMatchingIsSkipped()
{
    QFETCH(QString, change);
    Ledger l;
    seed(l);
    Window win(l, writeStatement(l.dir()));
    win.press("matchButton");
    l.scalar(change);
    // The snapshot is taken after the change, so the settled-elsewhere case keeps its own
    // 2008-03-14 date.
    const QString sf008 = l.scalar("select quote(结款日期) || quote(结款经手人) || quote(结款说明) from 单据 "
                                   "where 货单号码='SF008'").toString();
    Messages::Seam::queueAnswer(QMessageBox::Ok);
    win.press("settleButton");
    // Index 1 follows the confirmation question; the success message counts one skipped waybill
    // and ends with its number.
    const QString message = TestSupport::shownTexts().value(1);
    QVERIFY2(message.startsWith("提示|结款操作成功！\n有1笔单据") && message.endsWith("SF008"), qPrintable(message));
    // Only SF001 and SF005, the unchanged ticked lines, are settled by 张三.
    QCOMPARE(l.scalar("select group_concat(货单号码, ' ') from (select 货单号码 from 单据 where 结款经手人='张三' "
                      "order by 1) as t").toString(),
             QString("SF001 SF005"));
    QCOMPARE(l.scalar("select quote(结款日期) || quote(结款经手人) || quote(结款说明) from 单据 where 货单号码='SF008'")
                 .toString(),
             sf008);
    const int sf008Line = 2;  // SF001, SF005, SF008 in statement order
    QCOMPARE(win.w.groupModel(Group::Matched)->text(sf008Line, StatementGroupModel::Detail),
             QString("列出之后已变动，没有结款"));
}

void TestStatement::exceptionsExportWithWhatIsWrong()
{
    Ledger l;
    seed(l);
    Window win(l, writeStatement(l.dir()));
    win.press("matchButton");
    const QString out = l.dir() + "/异常.xls";
    Messages::Seam::queueFile(out, 6);  // XLS, the last of the dialog's formats
    win.press("exportButton");
    QCOMPARE(TestSupport::shownTexts(), QStringList({"提示|导出数据成功！"}));

    // Read back by another reader: the group, the line and what is wrong.
    static const char script[] = R"PY(
import sys, xlrd
sh = xlrd.open_workbook(sys.argv[1], logfile=sys.stderr).sheet_by_index(0)
for r in range(sh.nrows):
    print('|'.join(str(sh.cell_value(r, c)) for c in (0, 1, 2, 3, 5, 10)))
)PY";
    QProcess p;
    p.start("/usr/bin/python3", {"-c", QString::fromLatin1(script), out});
    QVERIFY(p.waitForFinished(60000));
    // Empty stderr means xlrd logged no complaint about the workbook.
    QCOMPARE(p.readAllStandardError(), QByteArray());
    const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    // Only the exception groups are exported, never 相符. Numbers read back as floats, rows are
    // sheet rows, SF006 has no statement row or amount, XX999 has no ledger amount and SF009 keeps
    // its dash.
    QCOMPARE(lines, QStringList({
                        "问题|对账单行|货单号码|对账单金额|账上金额|说明",
                        "金额不符|4.0|SF002|45.0|50.0|对账单比账上少 5 元",
                        "金额不符|12.0|SF009|—|60.0|对账单没有金额",
                        "已结款|5.0|SF003|30.0|30.0|已于 2008-03-03 结款（二月月结）",
                        "已退货|6.0|SF004|40.0|40.0|已于 2008-03-04 退货：客户拒收",
                        "物流公司不符|7.0|ZT001|20.0|20.0|账上是中通快递的单",
                        "账上无此单|8.0|XX999|15.0||账上没有这个货单号码",
                        "重复列出|10.0|sf005|1234.5|1234.5|与对账单第 9 行重复",
                        "对账单未列||SF006||10.0|未结款，对账单没有列出",
                    }));
}

void TestStatement::badStatementsAreRefusedPlainly_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("a picture named .xls") << "picture" << "不是";
    QTest::newRow("no waybill number column") << "no number" << "没有看起来是运单号的列，请在“单号列”中选择";
    QTest::newRow("another carrier's statement") << "carrier" << "在账上记为“中通快递”的单";
}

void TestStatement::badStatementsAreRefusedPlainly()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    Ledger l;
    seed(l);
    // Adds three 中通快递 waybills, ZT10 to ZT12, which the carrier case lists.
    for (int i = 0; i < 3; ++i)
        l.addWaybill({{"货单号码", QString("ZT1%1").arg(i)}, {"物流公司", "中通快递"}, {"代收金额", 5}});
    const QString before = ledgerState(l);
    QString path;
    if (kind == "picture") {
        path = l.dir() + "/对账单.xls";
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Content that the case names a picture, under the .xls name, so the reader must judge the
        // file by its bytes and not its extension.
        f.write(QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(64, '\0'));
    } else if (kind == "no number") {
        // No title here names a waybill number, so no number column is found.
        path = writeStatement(l.dir(), {{"明细"}, {"收件人", "金额"}, {"客户甲", 100.0}});
    } else {
        // Most lines are waybills recorded under 中通快递 while the window's carrier is 顺丰速运; SF001 is
        // the one line of the chosen carrier.
        path = writeStatement(l.dir(), {{"运单号", "代收金额"}, {"ZT10", 5.0}, {"ZT11", 5.0}, {"ZT12", 5.0}, {"SF001", 100.0}});
    }
    Window win(l, path);
    win.press("matchButton");
    const QString shown = TestSupport::shownTexts().join('\n');
    QVERIFY2(shown.contains(message), qPrintable(shown));
    // Apart from the carrier case, the refusal names the file.
    QVERIFY2(kind == "carrier" || shown.contains("对账单.xls"), qPrintable(shown));
    QCOMPARE(ledgerState(l), before);
}

void TestStatement::opensFromTheSettlementWindowAndTheMenu()
{
    Ledger l;
    l.ledger().session() = Session{"0001", "系统管理员", ""};
    MainWindow main(l.ledger());
    main.show();
    auto *area = main.findChild<QMdiArea *>("mdiArea");
    // Opens 应收款结帐 in the MDI area, whose statementButton opens 对账单核对 as a second sub-window.
    main.form()->settlementAction->trigger();
    QCOMPARE(area->activeSubWindow()->windowTitle(), QString("应收款结帐"));
    QTest::mouseClick(area->activeSubWindow()->findChild<QPushButton *>("statementButton"), Qt::LeftButton);
    QCOMPARE(area->activeSubWindow()->windowTitle(), QString("对账单核对"));
    QVERIFY(area->activeSubWindow()->findChild<StatementWindow *>());
    // Once open, the menu item brings the same window forward.
    main.form()->settlementAction->trigger();
    main.form()->statementAction->trigger();
    QCOMPARE(area->subWindowList().size(), 2);
    QCOMPARE(area->activeSubWindow()->windowTitle(), QString("对账单核对"));
}

LEDGER_TEST_MAIN(TestStatement)
#include "tst_statement.moc"
