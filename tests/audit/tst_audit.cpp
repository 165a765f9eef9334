// What the ledger tells of a customer at shipment and return, and the trail
// of every change that rewrites the ledger.
#include "testsupport.h"
#include "core/ledger/waybillimport.h"

#include "gui/admin/auditlogwindow.h"
#include "core/ledger/customerhistory.h"
#include "core/ledger/waybills.h"
#include "core/db/customerkeys.h"
#include "core/db/schema.h"
#include "core/db/serverledger.h"
#include "core/db/ledgerconnection.h"
#include "core/db/paths.h"
#include "gui/recording/importdialog.h"
#include "gui/recording/returnwindow.h"
#include "gui/recording/correctiondialog.h"
#include "gui/recording/shipmentwindow.h"
#include "gui/settlement/settlementmodel.h"
#include "gui/settlement/settlementwindow.h"
#include "gui/settlement/enquirywindow.h"
#include "gui/shell/logindialog.h"
#include "gui/shell/maintenance.h"
#include "ui_enquirywindow.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>
#include <QTableView>

using TestSupport::Ledger;

namespace {

// Ends in a slash so a fixture's file name can be appended directly, as in Fixtures +
// "xlwt-waybills.xls".
const QString Fixtures = QStringLiteral(FIXTURES_DIR "/import/");

// The customers of the history line, today being 2008-03-15.
void seedCustomers(Ledger &l)
{
    // A null returnDate or reason leaves that column out of the waybill's field map, so the row
    // has no return date or no return reason.
    struct Row {
        const char *number, *name, *phone, *shipped;
        double amount;
        int returned, settled;
        const char *returnDate, *reason;
    };
    // Worked numbers: 王伟 has W1–W3, so 3 shipped, 1 refused (W1, 2008-01-10, 不要了) and 1 unsettled
    // of 120.5 (W3; W2 is settled). The phone 13800138000 also reaches W4, written "+86 138 0013
    // 8000", so it has 4 shipped and 2 refused, and the latest refusal is still W1's, since W4's
    // came back on 2007-12-09. 李四's only refusal, W5, has no reason. W7's name carries an
    // ideographic space before it and a plain space after it.
    const Row rows[] = {
        {"W1", "王伟", "13800138000", "2008-01-05", 50, 1, 0, "2008-01-10", "不要了"},
        {"W2", "王伟", "13800138000", "2008-02-01", 80, 0, 1, nullptr, nullptr},
        {"W3", "王伟", "13800138000", "2008-03-01", 120.5, 0, 0, nullptr, nullptr},
        {"W4", "王五", "+86 138 0013 8000", "2007-12-01", 60, 1, 0, "2007-12-09", "拒收"},
        {"W5", "李四", "13900000000", "2007-01-01", 30, 1, 0, "2007-01-05", nullptr},
        {"W6", "李四", "13900000000", "2008-03-01", 30, 0, 1, nullptr, nullptr},
        {"W7", "\u3000孙七 ", "13600000000", "2008-03-10", 40, 0, 0, nullptr, nullptr},
    };
    for (const Row &r : rows) {
        // Every waybill sets these seven columns; the return date and reason are added below only
        // when the row has them.
        QVariantMap f{{"货单号码", r.number}, {"客户名称", r.name},   {"客户电话", r.phone},
                      {"发货日期", r.shipped}, {"代收金额", r.amount}, {"退货标志", r.returned},
                      {"结款标志", r.settled}};
        if (r.returnDate)
            f.insert("退货日期", r.returnDate);
        if (r.reason)
            f.insert("退货原因", r.reason);
        l.addWaybill(f);
    }
}

// Joins each trail row into 操作|货单号码|修改前|修改后|操作员|姓名 in id order. ifnull turns a missing waybill
// number or before/after text into an empty field, so a batch settlement reads "结款|||…".
QStringList trailRows(Ledger &l)
{
    QStringList rows;
    QSqlQuery q(l.dm()->database());
    q.exec("select 操作 || '|' || ifnull(货单号码, '') || '|' || ifnull(修改前, '') || '|' || ifnull(修改后, '') "
           "|| '|' || 操作员 || '|' || 姓名 from 操作日志 order by id");
    while (q.next())
        rows << q.value(0).toString();
    return rows;
}

// findChild returns null when no child has this object name.
QLabel *historyLabel(QWidget *w) { return w->findChild<QLabel *>("customerHistoryLabel"); }

// Takes row i of the enquiry result to be row i of the waybill grid. When no listed row has the
// number, it records a test failure.
void selectNumber(EnquiryWindow &w, const QString &number)
{
    WaybillResult &r = w.result();
    for (int i = 0; i < r.rowCount(); ++i)
        if (r.field(i, "货单号码") == number) {
            w.form()->waybillGrid->selectRow(i);
            return;
        }
    QFAIL(qPrintable("not listed: " + number));
}

}

// QtTest runs each private slot as a test function; each slot ending in _data supplies the rows
// for the slot of the same name without that suffix.
class TestAudit : public QObject {
    Q_OBJECT
private slots:
    // Runs before every test function, so every trail row written under this session ends in
    // "0001|系统管理员".
    void init() { Ledger::defaultSession() = Session{"0001", "系统管理员", ""}; }
    void historyLine_data();
    void historyLine();
    void historyLineOfTheReturnedWaybill();
    void phoneWrittenAnotherWay_data();
    void phoneWrittenAnotherWay();
    void everyWriteKeepsThePhoneDigits_data();
    void everyWriteKeepsThePhoneDigits();
    void olderLedgerGetsThePhoneDigitsWhenOpened();
    void warningCountsTheRefusalsOfTheWindowsShipments_data();
    void warningCountsTheRefusalsOfTheWindowsShipments();
    void trailRowOfEachChange_data();
    void trailRowOfEachChange();
    void trailCannotBeChangedAndOutlivesInitialise();
    void restoreWritesItsRowIntoTheRestoredLedger();
    void logWindowListsNewestFirstAndFilters();
};

// Worked case: with the warning at 180 days back from 2008-03-15, 王伟's W1–W3 all fall in the
// window, and 1 refusal in 3 is a third. So at 0% the line is red, and at 50% it is not. 李四's only
// refusal, W5, lies outside the window, so the line is not red even at 0%.
void TestAudit::historyLine_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("phone");
    QTest::addColumn<int>("percent");
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("red");
    const QString wang = "该客户：发货 3 次，拒收 1 次（最近 2008-01-10：不要了），未结 1 笔 120.5 元";
    const QString byPhone = "该电话：发货 4 次，拒收 2 次（最近 2008-01-10：不要了），未结 1 笔 120.5 元";
    QTest::newRow("refused lately, by name") << "王伟" << "" << 0 << wang << true;
    QTest::newRow("name with blanks around") << " 王伟 " << "" << 0 << wang << true;
    QTest::newRow("by phone alone, written with +86 and blanks elsewhere") << "" << "138 0013 8000" << 0 << byPhone
                                                                           << true;
    // The phone's record counts W4 as well, so both parts are shown, joined by "；". For 李四 the
    // phone adds nothing to the name, and the expected line has the name part only.
    QTest::newRow("name and phone, the phone knows more") << "王伟" << "+8613800138000" << 0
                                                         << wang + "；" + byPhone << true;
    QTest::newRow("refusals below the shop's share") << "王伟" << "" << 50 << wang << false;
    QTest::newRow("refused long ago, no reason") << "李四" << "13900000000" << 0
                                                 << "该客户：发货 2 次，拒收 1 次（最近 2007-01-05），未结 0 笔 0 元"
                                                 << false;
    QTest::newRow("name stored with blanks around") << "孙七" << "" << 0
                                                    << "该客户：发货 1 次，拒收 0 次，未结 1 笔 40 元" << false;
    QTest::newRow("new customer") << "赵六" << "13700000000" << 0 << "" << false;
    QTest::newRow("empty name and phone") << "" << "" << 0 << "" << false;
    // A name of 1000 identical characters matches nobody, so the line stays empty.
    QTest::newRow("1000 characters") << QString(1000, QChar(0x738B)) << "" << 0 << "" << false;
    // The two SQL-like texts only have to find nothing; the waybill count checked at the end shows
    // they deleted nothing.
    QTest::newRow("text that would be SQL") << "王伟'); delete from 单据; --" << "' or '1'='1" << 0 << "" << false;
}

// Leaving the name or the phone box tells the customer's record, red when the
// shop's warning applies; the Enter path and the typed text are untouched.
void TestAudit::historyLine()
{
    QFETCH(QString, name);
    QFETCH(QString, phone);
    QFETCH(int, percent);
    QFETCH(QString, line);
    QFETCH(bool, red);
    Ledger l;
    seedCustomers(l);
    // Saves a window of 180 days and this row's percent, the settings the red colour is judged by.
    CustomerHistory::saveWarning(l.ledger(), {180, percent});
    ShipmentWindow w(l.ledger());
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    auto *nameBox = w.findChild<QLineEdit *>("customerEdit");
    auto *phoneBox = w.findChild<QLineEdit *>("phoneEdit");
    nameBox->setFocus();
    TestSupport::typeInto(nameBox, name);
    phoneBox->setFocus();  // leaves the name box, as Tab or a click does
    TestSupport::typeInto(phoneBox, phone);
    // Moving the focus on leaves the phone box, which starts the phone lookup, just as leaving the
    // name box started the name lookup.
    w.findChild<QLineEdit *>("amountEdit")->setFocus();
    QCOMPARE(historyLabel(&w)->text(), line);
    QCOMPARE(historyLabel(&w)->property("warns").toBool(), red);
    // The label carries the warning twice: in the "warns" property and in the text colour, RGB
    // 200,0,0 when it warns.
    QCOMPARE(historyLabel(&w)->palette().color(QPalette::WindowText) == QColor(200, 0, 0), red);
    QVERIFY(TestSupport::shownTexts().isEmpty());  // never a message box
    QCOMPARE(nameBox->text(), name);
    // The seven seeded waybills remain, so neither the lookup nor the SQL-like input changed the
    // ledger.
    QCOMPARE(l.count("单据"), 7);
}

// Entering W3 in the return window shows the record of W3's customer 王伟 and of his phone, the same
// text as when both are typed on the shipment window. No warning is saved in this test, and the
// label still warns.
void TestAudit::historyLineOfTheReturnedWaybill()
{
    Ledger l;
    seedCustomers(l);
    ReturnWindow w(l.ledger());
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    TestSupport::typeText(&w, "W3");
    TestSupport::pressEnter(&w);
    QCOMPARE(historyLabel(&w)->text(),
             "该客户：发货 3 次，拒收 1 次（最近 2008-01-10：不要了），未结 1 笔 120.5 元；"
             "该电话：发货 4 次，拒收 2 次（最近 2008-01-10：不要了），未结 1 笔 120.5 元");
    QVERIFY(historyLabel(&w)->property("warns").toBool());
}

// P1 is stored in the stored form and P2 and P3 in the typed form. So a match gives 3 shipped and
// 1 refused, and a mismatch leaves only P2 and P3: 2 shipped, 0 refused.
void TestAudit::phoneWrittenAnotherWay_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("shipped");
    QTest::addColumn<int>("refused");
    QTest::newRow("0086 and dashes, typed plain") << "0086-138-0013-8000" << "13800138000" << 3 << 1;
    QTest::newRow("0086 and dashes, typed with blanks") << "0086-138-0013-8000" << "138 0013 8000" << 3 << 1;
    QTest::newRow("+86 and blanks, typed plain") << "+86 138 0013 8000" << "13800138000" << 3 << 1;
    QTest::newRow("plain, typed with 86") << "13800138000" << "8613800138000" << 3 << 1;
    QTest::newRow("dashes, typed with (+86)") << "138-0013-8000" << "(+86)13800138000" << 3 << 1;
    QTest::newRow("full-width digits, typed plain") << "１３８００１３８０００" << "13800138000" << 3 << 1;
    QTest::newRow("plain, typed full-width with ＋８６") << "13800138000" << "＋８６ １３８ ００１３ ８０００" << 3 << 1;
    QTest::newRow("landline with a dash, typed plain") << "020-12345678" << "02012345678" << 3 << 1;
    QTest::newRow("landline with a dash, typed (020)") << "020-12345678" << "(020) 1234 5678" << 3 << 1;
    QTest::newRow("another mobile") << "13800138001" << "13800138000" << 2 << 0;
    // The area code stays part of the digits, so "020-12345678" and "12345678" are different
    // phones.
    QTest::newRow("the area code is part of the number") << "020-12345678" << "12345678" << 2 << 0;
}

// A customer whose refused parcel was written down with the telephone in
// another form is the same customer; the two shipments since were written as
// the clerk types the number now.
void TestAudit::phoneWrittenAnotherWay()
{
    QFETCH(QString, stored);
    QFETCH(QString, typed);
    QFETCH(int, shipped);
    QFETCH(int, refused);
    Ledger l;
    // P1 is the refused parcel, with the phone in the stored form.
    l.addWaybill({{"货单号码", "P1"}, {"客户电话", stored}, {"发货日期", "2008-01-05"}, {"代收金额", 50},
                  {"退货标志", 1}, {"退货日期", "2008-01-10"}});
    for (const char *number : {"P2", "P3"})
        l.addWaybill({{"货单号码", number}, {"客户电话", typed}, {"发货日期", "2008-03-01"}, {"代收金额", 50}});
    // byPhone always finds a record here, because P2 and P3 carry exactly the typed text.
    const std::optional<CustomerHistory::Record> r = CustomerHistory::byPhone(l.ledger(), typed, {});
    QVERIFY(r);
    QCOMPARE(r->shipped, shipped);
    QCOMPARE(r->refused, refused);
}

void TestAudit::everyWriteKeepsThePhoneDigits_data()
{
    QTest::addColumn<QString>("write");
    QTest::newRow("shipment entry") << "shipment";
    QTest::newRow("correction") << "correction";
    QTest::newRow("import") << "import";
}

// Whatever writes 客户电话 writes its digits beside it, on either engine.
void TestAudit::everyWriteKeepsThePhoneDigits()
{
    QFETCH(QString, write);
    Ledger l;
    if (write == "shipment") {
        // The phone is given with +86 and dashes, so the stored digits must differ from the text
        // as typed.
        Waybills::recordShipment(l.ledger(), {{}, "A1", "顺丰", "王伟", {}, "+86 138-0013-8000", "10", "1",
                                              QDate(2008, 3, 15), "店员", {}});
    } else if (write == "correction") {
        l.addWaybill({{"货单号码", "A1"}, {"客户电话", "13900000000"}, {"发货日期", "2008-03-01"}});
        // Corrects the phone to a landline with full-width digits and a dash; Change::Made says
        // the correction was written.
        QCOMPARE(Waybills::correct(l.ledger(), {"A1", {}, {}, "王伟", {}, "０２０-１２３４５６７８", "10", "1",
                                                QDate(2008, 3, 1), {}, 0}),
                 Waybills::Change::Made);
    } else {
        QVERIFY(importWaybills(l.ledger(), Fixtures + "xlwt-waybills.xls", "Sheet1", {}).ok);
    }
    // Checks each written row: 电话号码 must be present and equal to what CustomerKeys::phoneNumber
    // makes of the 客户电话 beside it.
    QSqlQuery q(l.dm()->database());
    QVERIFY(q.exec("select 客户电话, 电话号码 from 单据"));
    int rows = 0;
    while (q.next()) {
        ++rows;
        QVERIFY2(!q.value(1).isNull(), qPrintable(q.value(0).toString()));
        QCOMPARE(q.value(1).toString(), CustomerKeys::phoneNumber(q.value(0).toString()));
    }
    // Without this check the test would also pass when no row had been written.
    QVERIFY(rows > 0);
}

// A ledger from before 电话号码 gets it, filled for every waybill, and its
// index when it is opened (on the server, by its owner).
void TestAudit::olderLedgerGetsThePhoneDigitsWhenOpened()
{
    Ledger l;
    l.addWaybill({{"货单号码", "A1"}, {"客户电话", "0086-138-0013-8000"}, {"发货日期", "2008-01-05"},
                  {"退货标志", 1}, {"退货日期", "2008-01-10"}});
    l.addWaybill({{"货单号码", "A2"}, {"客户电话", "138 0013 8000"}, {"发货日期", "2008-03-01"}});
    l.addWaybill({{"货单号码", "A3"}, {"客户电话", "１３８００１３８０００"}, {"发货日期", "2008-03-02"}});
    // A4's phone has no digits and A5 has no phone; both are expected to end with an empty string
    // in 电话号码, not NULL.
    l.addWaybill({{"货单号码", "A4"}, {"客户电话", "不详"}, {"发货日期", "2008-03-02"}});
    l.addWaybill({{"货单号码", "A5"}, {"发货日期", "2008-03-02"}});
    QString indexes;
    if (TestSupport::onServer()) {
        // Drops the column on the server, then connects again with the configured server settings,
        // so the opening runs the upgrade.
        l.execute("alter table 单据 drop column 电话号码");
        QVERIFY(l.dm()->connectToServer(ServerLedger::configured(AppPaths::iniPath())));
        indexes = "select count(*) from pg_indexes where tablename = '单据' and indexname = '单据_电话号码'";
    } else {
        // The index goes first, because SQLite refuses to drop a column that an index uses.
        l.execute("drop index 单据_电话号码");
        l.execute("alter table 单据 drop column 电话号码");
        // Marks the file as an older schema. After reconnecting, user_version must equal
        // Schema::additionCount(), which shows that every addition has been applied.
        l.execute("PRAGMA user_version = 2");
        QVERIFY(l.dm()->connectTo(AppPaths::databasePath()));
        QCOMPARE(l.scalar("PRAGMA user_version").toInt(), Schema::additionCount());
        indexes = "select count(*) from sqlite_master where type = 'index' and name = '单据_电话号码'";
    }
    QStringList numbers;
    QSqlQuery q(l.dm()->database());
    QVERIFY(q.exec("select 货单号码, 电话号码 from 单据 order by id"));
    while (q.next())
        numbers << q.value(0).toString() + "=" + (q.value(1).isNull() ? "NULL" : "'" + q.value(1).toString() + "'");
    // A1–A3 hold the same phone in three forms and end with the same eleven digits.
    QCOMPARE(numbers, QStringList({"A1='13800138000'", "A2='13800138000'", "A3='13800138000'", "A4=''", "A5=''"}));
    QCOMPARE(l.scalar(indexes).toInt(), 1);
    // The +86 form finds A1–A3 through the refilled digits: 3 shipped, 1 refused.
    const std::optional<CustomerHistory::Record> r = CustomerHistory::byPhone(l.ledger(), "+86 13800138000", {});
    QVERIFY(r);
    QCOMPARE(r->shipped, 3);
    QCOMPARE(r->refused, 1);
}

// Q2 and Q3 are the window's two shipments and Q2 came back, which makes 50%. The row at 50%
// expects a warning, so a share equal to the percent warns.
void TestAudit::warningCountsTheRefusalsOfTheWindowsShipments_data()
{
    QTest::addColumn<int>("percent");
    QTest::addColumn<bool>("warns");
    QTest::newRow("half refused, the shop warns from 60%") << 60 << false;
    QTest::newRow("half refused, the shop warns from 50%") << 50 << true;
}

// Of the two parcels shipped in the last 30 days one came back; the refusal
// that came back in those days of a parcel shipped before them is not one of
// the window's.
void TestAudit::warningCountsTheRefusalsOfTheWindowsShipments()
{
    QFETCH(int, percent);
    QFETCH(bool, warns);
    Ledger l;  // today 2008-03-15: the window begins on 2008-02-14
    // Shipped before the window and returned inside it, so it counts in neither recent figure.
    l.addWaybill({{"货单号码", "Q1"}, {"客户名称", "钱八"}, {"发货日期", "2008-01-10"}, {"退货标志", 1},
                  {"退货日期", "2008-02-20"}});
    l.addWaybill({{"货单号码", "Q2"}, {"客户名称", "钱八"}, {"发货日期", "2008-03-01"}, {"退货标志", 1},
                  {"退货日期", "2008-03-08"}});
    l.addWaybill({{"货单号码", "Q3"}, {"客户名称", "钱八"}, {"发货日期", "2008-03-05"}});
    // A window of 30 days and the row's percent.
    const CustomerHistory::Warning w{30, percent};
    const std::optional<CustomerHistory::Record> r = CustomerHistory::byName(l.ledger(), "钱八", w);
    QVERIFY(r);
    QCOMPARE(r->recentShipped, 2);
    QCOMPARE(r->recentRefused, 1);
    QCOMPARE(r->warns(w), warns);
}

void TestAudit::trailRowOfEachChange_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("row");  // 操作|货单号码|修改前|修改后|操作员|姓名, "*" for any text after it
    QTest::newRow("correction") << "修改记录" << "修改记录|A1|客户名称：王伟；代收金额：12.5|客户名称：王伟伟；代收金额：15|0001|系统管理员";
    QTest::newRow("undo return") << "撤消退货" << "撤消退货|R1|退货日期：2008-03-10；退货原因：不要了；退货经手人：李四|未退货|0001|系统管理员";
    QTest::newRow("undo settlement") << "撤消结款" << "撤消结款|S1|结款日期：2008-03-12；结款说明：三月；结款经手人：李四|未结款|0001|系统管理员";
    // A deletion has an empty after-text, and its before-text lists the deleted waybill's fields.
    QTest::newRow("delete") << "删除记录" << "删除记录|A1|货单号码：A1；客户名称：王伟；代收金额：12.5；运费：0；发货日期：2008-03-01；退货标志：0；结款标志：0||0001|系统管理员";
    // A batch settlement names no single waybill, so the number and before-text fields are empty,
    // and the settled numbers appear in the after-text.
    QTest::newRow("settlement batch") << "结款" << "结款|||结款 1 笔（勾选 1 笔，代收金额合计 12.5 元，运费合计 0 元）；结款说明：对账；结款的货单：A1|0001|系统管理员";
    QTest::newRow("import") << "批量导入" << "批量导入|||文件：" + Fixtures + "xlwt-waybills.xls；工作表：Sheet1；导入 2 行|0001|系统管理员";
    QTest::newRow("deleted meanwhile: no row") << "vanished" << "";
}

void TestAudit::trailRowOfEachChange()
{
    QFETCH(QString, action);
    QFETCH(QString, row);
    Ledger l;
    l.addWaybill({{"货单号码", "A1"}, {"客户名称", "王伟"}, {"代收金额", 12.5}, {"运费", 0}, {"发货日期", "2008-03-01"}});
    l.addWaybill({{"货单号码", "R1"}, {"发货日期", "2008-03-01"}, {"退货标志", 1}, {"退货日期", "2008-03-10"},
                  {"退货原因", "不要了"}, {"退货经手人", "李四"}});
    l.addWaybill({{"货单号码", "S1"}, {"发货日期", "2008-03-01"}, {"结款标志", 1}, {"结款日期", "2008-03-12"},
                  {"结款说明", "三月"}, {"结款经手人", "李四"}});
    // Listing all states puts the returned R1 and the settled S1 in the grid, so they can be
    // selected.
    EnquiryWindow enquiry(l.ledger(), nullptr);
    enquiry.show();
    enquiry.form()->allStatesRadio->setChecked(true);
    enquiry.search();
    // Queues an OK answer for the next message box the action shows.
    Messages::Seam::queueAnswer(QMessageBox::Ok);
    if (action == "修改记录") {
        CorrectionDialog w(l.ledger());
        CorrectionDialog::Waybill waybill;
        waybill.number = "A1";
        waybill.customer = "王伟伟";
        waybill.amount = "15";
        waybill.freight = "0";
        waybill.shipped = QDate(2008, 3, 1);
        w.fill(waybill);
        w.show();
        QTest::mouseClick(w.findChild<QPushButton *>("saveButton"), Qt::LeftButton);
    } else if (action == "撤消退货" || action == "撤消结款" || action == "删除记录") {
        selectNumber(enquiry, action == "撤消退货" ? "R1" : action == "撤消结款" ? "S1" : "A1");
        if (action == "撤消退货")
            enquiry.undoReturn();
        else if (action == "撤消结款")
            enquiry.undoSettlement();
        else
            enquiry.deleteWaybill();
    } else if (action == "结款") {
        SettlementWindow w(l.ledger());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.findChild<QLineEdit *>("noteEdit")->setText("对账");
        QTest::mouseClick(w.findChild<QAbstractButton *>("settleButton"), Qt::LeftButton);
    } else if (action == "批量导入") {
        QVERIFY(importWaybills(l.ledger(), Fixtures + "xlwt-waybills.xls", "Sheet1", {}).ok);
    } else {
        // Deleted by another window after the enquiry listed it.
        selectNumber(enquiry, "R1");
        // Removes the waybill behind the enquiry's back, so the undo acts on a row that no longer
        // exists.
        l.scalar("delete from 单据 where 货单号码 = 'R1'");
        enquiry.undoReturn();
        selectNumber(enquiry, "A1");
        l.scalar("delete from 单据 where 货单号码 = 'A1'");
        // The first queued answer may already be used, so the delete gets its own OK.
        Messages::Seam::queueAnswer(QMessageBox::Ok);
        enquiry.deleteWaybill();
    }
    const QStringList rows = trailRows(l);
    if (row.isEmpty()) {
        QCOMPARE(rows, QStringList());
        return;
    }
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first(), row);
    // Only the day is checked: the trail time has to fall on the tests' today, 2008-03-15.
    QVERIFY(l.scalar("select 时间 from 操作日志").toString().startsWith("2008-03-15 "));
}

// Nothing in the program changes or removes a row of the trail, and
// initialisation keeps it, with a row of its own.
void TestAudit::trailCannotBeChangedAndOutlivesInitialise()
{
    Ledger l;
    l.addWaybill({{"货单号码", "A1"}});
    // Answers the question that initialisation asks before it runs.
    Messages::Seam::queueAnswer(QMessageBox::Ok);
    Maintenance::initialise(l.ledger());
    QStringList rows = trailRows(l);
    QCOMPARE(rows.size(), 1);
    // Adding A1 wrote no trail row, so the only row is initialisation's own, and it has no waybill
    // and no before-text.
    QVERIFY(rows.first().startsWith("数据初始化|||"));
    QSqlQuery q(l.dm()->database());
    // Both writes must fail, and the trail must read the same afterwards.
    QVERIFY(!q.exec("update 操作日志 set 操作 = 'x'"));
    QVERIFY(!q.exec("delete from 操作日志"));
    QCOMPARE(trailRows(l), rows);
}

// The restore's row is written into the ledger as it is afterwards, so it
// survives the restore; a backup from before the trail gets the table.
void TestAudit::restoreWritesItsRowIntoTheRestoredLedger()
{
    // Restore works on the SQLite file, so the test does not run on the server.
    SKIP_ON_SERVER();
    Ledger l;
    l.addWaybill({{"货单号码", "A1"}});
    const QString backup = l.dir() + "/old.bak";
    QVERIFY(Maintenance::writeBackup(l.ledger(), backup).ok());
    {
        // The backup as an older program made it: no trail.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "old");
        db.setDatabaseName(backup);
        QVERIFY(db.open());
        QSqlQuery q(db);
        // Drops the trail's two triggers and its table, so the backup looks like one made before
        // the trail existed.
        QVERIFY(q.exec("drop trigger 操作日志_不能修改") && q.exec("drop trigger 操作日志_不能删除"));
        QVERIFY(q.exec("drop table 操作日志"));
        db.close();
    }
    QSqlDatabase::removeDatabase("old");
    // The OK confirms the restore, and the queued file is the one the file dialog returns.
    Messages::Seam::queueAnswer(QMessageBox::Ok);
    Messages::Seam::queueFile(backup);
    QString proposed;
    // The callback given here does nothing.
    Maintenance::restore(l.ledger(), proposed, [] {});
    // Reconnects to the ledger file, so the trail is read from the restored data.
    QVERIFY(l.dm()->connectTo(AppPaths::databasePath()));
    const QStringList rows = trailRows(l);
    QCOMPARE(rows.size(), 1);
    // The restore's row has no waybill number, and its after-text names both where the previous
    // database was saved and the backup that was used.
    QVERIFY2(rows.first().startsWith("数据恢复||恢复前的数据库另存为“") && rows.first().contains("用“" + backup + "”恢复数据"),
             qPrintable(rows.first()));
}

void TestAudit::logWindowListsNewestFirstAndFilters()
{
    Ledger l;
    for (int i = 1; i <= 3; ++i)
        l.addWaybill({{"货单号码", QString("A%1").arg(i)}, {"代收金额", 1}, {"发货日期", "2008-03-01"}});
    // Writes three trail rows, A1 to A3, with A2 under 撤消结款 and the others under 撤消退货.
    for (int i = 1; i <= 3; ++i)
        AuditTrail::changeWaybill(l.ledger(), i == 2 ? "撤消结款" : "撤消退货",
                                  "update 单据 set 运费 = 1 where 货单号码 = ?", QString("A%1").arg(i),
                                  {QString("A%1").arg(i)}, {}, "x");
    AuditLogWindow w(l.ledger());
    w.show();
    auto *view = w.findChild<QTableView *>("logGrid");
    QCOMPARE(w.listedRows(), 3);
    // Column 4 holds the waybill number; A3 was written last, so newest first puts it at the top.
    QCOMPARE(view->model()->index(0, 4).data().toString(), QString("A3"));
    QCOMPARE(view->model()->headerData(3, Qt::Horizontal).toString(), QString("操作"));
    // After the action filter and a new search, only A2's row is listed.
    w.findChild<QComboBox *>("actionCombo")->setCurrentText("撤消结款");
    w.search();
    QCOMPARE(w.listedRows(), 1);
    QCOMPARE(view->model()->index(0, 4).data().toString(), QString("A2"));
    // Exported through the program's exporters.
    const QString file = l.dir() + "/trail";
    Messages::Seam::queueFile(file, 3);  // CSV
    QTest::mouseClick(w.findChild<QPushButton *>("exportButton"), Qt::LeftButton);
    QCOMPARE(TestSupport::shownTexts().constLast(), QString("提示|导出数据成功！"));
    // The export appends the extension to the chosen name, so the file is read as trail.csv.
    QFile csv(file + ".csv");
    QVERIFY(csv.open(QIODevice::ReadOnly));
    QVERIFY(QString::fromUtf8(csv.readAll()).contains("A2"));
}

// Supplies the test program's main for TestAudit.
LEDGER_TEST_MAIN(TestAudit)
#include "tst_audit.moc"
