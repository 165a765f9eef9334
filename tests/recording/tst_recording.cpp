// Shipment entry and returns, driven as a person drives them.
#include "testsupport.h"

#include "gui/widgets/dropdowncombo.h"
#include "core/db/today.h"
#include "core/db/ledgerconnection.h"
#include "core/ledger/waybills.h"
#include "gui/recording/amountcheck.h"
#include "gui/recording/returnwindow.h"
#include "gui/recording/correctiondialog.h"
#include "gui/recording/importdialog.h"
#include "gui/recording/shipmentwindow.h"
#include "gui/shell/logindialog.h"

#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleOptionButton>
#include <QSqlError>
#include <QScopeGuard>
#include <functional>
#include <optional>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QToolButton>

using TestSupport::focused;
using TestSupport::Ledger;
using TestSupport::pressEnter;
using TestSupport::shownTexts;
using TestSupport::typeText;

namespace {

// Name of the signed-in clerk that init() puts into the default session; tests compare the stored
// 发货经手人 and 退货经手人 columns against it.
const QString Operator = QStringLiteral("张小红");

// Finds a descendant control by object name and aborts the whole run with qFatal when none
// matches, so a renamed control fails loudly instead of as a null pointer dereference later in a
// test.
template <typename T>
T *child(QWidget *window, const QString &name)
{
    T *w = window->findChild<T *>(name);
    if (!w)
        qFatal("no control %s", qPrintable(name));
    return w;
}
// Typed shorthands over child(), so each lookup also checks the control's class.
QLineEdit *edit(QWidget *window, const QString &name) { return child<QLineEdit>(window, name); }
DropDownComboBox *combo(QWidget *window, const QString &name) { return child<DropDownComboBox>(window, name); }
QAbstractButton *button(QWidget *window, const QString &name) { return child<QAbstractButton>(window, name); }
// The window's date: the return date in the return window, the ship date in the others.
QDateEdit *picker(QWidget *window)
{
    // Picks the date control by window type: a ReturnWindow's own date is its return date, and
    // every other window's date control is named "shipDatePicker".
    return child<QDateEdit>(window, qobject_cast<ReturnWindow *>(window) ? QStringLiteral("returnDatePicker")
                                                                         : QStringLiteral("shipDatePicker"));
}
// Gives an empty name when nothing has keyboard focus, so a focus comparison then fails cleanly
// rather than dereferencing null.
QString focusName() { return focused() ? focused()->objectName() : QString(); }

// One waybill row by its number, every field as the engine holds it.
QVariantMap waybill(const Ledger &l, const QString &number)
{
    // Reads through the ledger's own connection, so it also sees writes that connection has not
    // yet committed; the number is a bound value, so quotes in it are matched literally.
    QSqlQuery q(l.dm()->database());
    q.prepare(QStringLiteral("select * from 单据 where 货单号码=?"));
    q.addBindValue(number);
    q.exec();
    // With no matching row the map stays empty, and reading any field then gives a null QVariant,
    // which converts to an empty string or 0.
    QVariantMap row;
    if (q.next())
        for (int i = 0; i < q.record().count(); ++i)
            row.insert(q.record().fieldName(i), q.value(i));
    return row;
}

// Every waybill's number, flags and return freight: changes when anything is written.
const QString FingerprintSql = QStringLiteral(
    "select group_concat(货单号码 || ':' || 退货标志 || 结款标志 || ':' || "
    "ifnull(cast(退货运费 as text), '-') || ifnull(退货原因, '-'), ',') from "
    "(select * from 单据 order by 货单号码) as t");

// Sorting by number keeps the text independent of row order, and ifnull stops a null return
// freight or reason from turning the whole concatenation null. For example, AB1 with both flags 0
// and no return data gives "AB1:00:--".
QString fingerprint(const Ledger &l) { return l.scalar(FingerprintSql).toString(); }

// What another connection sees: only what has been committed.
QVariant committed(const Ledger &l, const QString &sql)
{
    // Null stays the result when the second connection cannot open or the query fails, so callers
    // compare against a value and such failures show as mismatches.
    QVariant result;
    {
        // A second connection to the same ledger, as another PC's would be.
        auto db = QSqlDatabase::cloneDatabase(l.dm()->database(), QStringLiteral("observer"));
        // The clone copies the connection settings under the name "observer" and opens its own
        // session, so it sees only committed rows.
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(sql) && q.next())
                result = q.value(0);
        }
        // The inner block ends the QSqlDatabase and QSqlQuery objects before removeDatabase, which
        // otherwise reports the connection as still in use.
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("observer"));
    return result;
}

// The texts of every box of a window and the date: what a refused save must keep.
QStringList formContent(QWidget *window)
{
    // The "Edit" suffix test keeps only the window's own named boxes. The list is sorted so it
    // compares equal whatever order findChildren returns, and the date comes last before sorting
    // as an ISO string.
    QStringList out;
    for (QLineEdit *e : window->findChildren<QLineEdit *>())
        if (e->objectName().endsWith(QLatin1String("Edit")))  // not the date's or a combo's own box
            out << e->objectName() + QLatin1Char('=') + e->text();
    for (QComboBox *c : window->findChildren<QComboBox *>())
        out << c->objectName() + QLatin1Char('=') + c->currentText();
    out << picker(window)->date().toString(Qt::ISODate);
    out.sort();
    return out;
}

// One of the three entry windows by its function's name ("发货", "退货", "修改记录").
std::unique_ptr<QDialog> entryWindow(LedgerConnection &ledger, const QString &name)
{
    // Any name other than "发货" or "退货" gives the CorrectionDialog, "修改记录" included; the caller
    // owns the window.
    if (name == QStringLiteral("发货"))
        return std::make_unique<ShipmentWindow>(ledger);
    if (name == QStringLiteral("退货"))
        return std::make_unique<ReturnWindow>(ledger);
    return std::make_unique<CorrectionDialog>(ledger);
}

// Key clicks and focus checks depend on the window being active, so a window that never activates
// aborts the run rather than letting later checks fail for an unrelated reason.
void openWindow(QDialog &w)
{
    w.show();
    if (!QTest::qWaitForWindowActive(&w))
        qFatal("the window did not become active");
}

}

// Each slot with a _data partner runs once per row that partner adds, reading its columns with
// QFETCH.
class TestRecording : public QObject {
    Q_OBJECT
private slots:
    void init();
    void keyboardOnlyConsignment();
    void refusals_data();
    void refusals();
    void amountsAWaybillCarries_data();
    void amountsAWaybillCarries();
    void emptyAmountsStoredAsZeroAfterTheCommit();
    void customerLookupFillsAddressAndTelephone_data();
    void customerLookupFillsAddressAndTelephone();
    void returnActsOnTheNumberInTheBox_data();
    void returnActsOnTheNumberInTheBox();
    void refusedSaveKeepsWhatWasTyped_data();
    void refusedSaveKeepsWhatWasTyped();
    void numberSavedMeanwhileOnAnotherPc();
    void returnOfAWaybillSettledMeanwhile();
    void oddTextsAreStoredAndReadBackExactly_data();
    void oddTextsAreStoredAndReadBackExactly();
    void dropDownListsOfferRecordedValues_data();
    void dropDownListsOfferRecordedValues();
    void escKeepsAndEnterOnExitCloses_data();
    void tabLeavesTheDateBox_data();
    void tabLeavesTheDateBox();
    void escKeepsAndEnterOnExitCloses();
    void clickLeavingARecordedNumberIsCancelledUnderARealBox_data();
    void clickLeavingARecordedNumberIsCancelledUnderARealBox();
    void eachBoxIsNamedByItsLabel_data();
    void eachBoxIsNamedByItsLabel();
};

// QtTest calls init before every test function and data row, so each one starts from the same
// session with Operator as the clerk.
void TestRecording::init() { Ledger::defaultSession() = Session{QStringLiteral("0002"), Operator, {}}; }

// Enter alone walks the form in the order postcode, customer, address, telephone, amount, goods,
// number, freight, carrier, date, then the save button.
void TestRecording::keyboardOnlyConsignment()
{
    // The ledger's today is fixed at 2008-03-15, which is where the date starts and where it
    // returns after the save.
    Ledger l(QDate(2008, 3, 15));
    // An earlier waybill for 王伟 gives the customer lookup an address and telephone to bring.
    l.addWaybill({{"货单号码", "OLD1"}, {"客户名称", "王伟"}, {"客户地址", "北京市朝阳区1号"},
                  {"客户电话", "13800000000"}});
    ShipmentWindow w(l.ledger());
    openWindow(w);
    QCOMPARE(focusName(), QString("postcodeEdit"));
    // A click into the first box, as a clerk starting the day might: from
    // then on only keys, and the focus they move shows as keyboard focus.
    QTest::mouseClick(edit(&w, "postcodeEdit"), Qt::LeftButton);

    typeText(&w, "100020");
    pressEnter(&w);
    typeText(&w, "王伟");
    pressEnter(&w);  // the lookup brings address and telephone
    QCOMPARE(focusName(), QString("addressEdit"));
    QCOMPARE(edit(&w, "addressEdit")->text(), QString("北京市朝阳区1号"));
    pressEnter(&w);
    typeText(&w, "13911112222");  // replaces the telephone found
    pressEnter(&w);
    // Tracing "1a2.5元": the letter and the 元 sign are dropped, leaving "12.5", which the row
    // stores as 12.5.
    typeText(&w, "1a2.5元");  // the amount box drops what is not part of a number
    pressEnter(&w);
    typeText(&w, "运动鞋");
    pressEnter(&w);
    typeText(&w, "SF001");
    pressEnter(&w);
    typeText(&w, "8");
    pressEnter(&w);
    typeText(&w, "顺丰速运");
    pressEnter(&w);
    QCOMPARE(focusName(), QString("shipDatePicker"));
    // The year part is selected when the Enter chain arrives, so Down steps the year from 2008 to
    // 2007 and leaves month and day alone.
    QTest::keyClick(focused(), Qt::Key_Down);  // one year back
    const QDate chosen = picker(&w)->date();
    QCOMPARE(chosen, QDate(2007, 3, 15));
    pressEnter(&w);
    QCOMPARE(focusName(), QString("saveButton"));
    // The button that the next Enter presses draws its focus frame.
    {
        // initFrom sets State_KeyboardFocusChange only after focus in the window has moved by
        // keys, which the earlier click and the Enter chain bring about.
        QStyleOptionButton option;
        option.initFrom(focused());
        QVERIFY(option.state & QStyle::State_HasFocus);
        QVERIFY(option.state & QStyle::State_KeyboardFocusChange);
    }
    pressEnter(&w);

    // shownTexts gives each message shown as "caption|text"; exactly one success notice is
    // expected here.
    QCOMPARE(shownTexts(), QStringList{"提示|发货录入成功！"});
    const QVariantMap row = waybill(l, "SF001");
    QCOMPARE(row.value("邮编").toString(), QString("100020"));
    QCOMPARE(row.value("客户名称").toString(), QString("王伟"));
    QCOMPARE(row.value("客户地址").toString(), QString("北京市朝阳区1号"));
    QCOMPARE(row.value("客户电话").toString(), QString("13911112222"));
    QCOMPARE(row.value("代收金额").toDouble(), 12.5);
    QCOMPARE(row.value("货物名称").toString(), QString("运动鞋"));
    QCOMPARE(row.value("运费").toDouble(), 8.0);
    QCOMPARE(row.value("物流公司").toString(), QString("顺丰速运"));
    // The stored ship date is the one chosen with Down, not the ledger's today.
    QCOMPARE(row.value("发货日期").toString(), QString("2007-03-15"));
    QCOMPARE(row.value("发货经手人").toString(), Operator);
    QCOMPARE(row.value("退货标志").toInt(), 0);
    QCOMPARE(row.value("结款标志").toInt(), 0);
    // A fresh shipment has no return date, and both flags start at 0.
    QVERIFY(row.value("退货日期").isNull());

    // Cleared for the next consignment, the date back to today.
    QCOMPARE(focusName(), QString("postcodeEdit"));
    QCOMPARE(picker(&w)->date(), QDate(2008, 3, 15));
    // After the clear every box is empty, so each entry ends in "="; the date entry, which starts
    // with "2008", is the one skipped.
    for (const QString &name : formContent(&w))
        if (!name.startsWith("2008"))
            QVERIFY2(name.endsWith('='), qPrintable(name));

    // "批量导入" hands over to the batch import and leaves the fields alone.
    QSignalSpy importSpy(&w, &ShipmentWindow::importRequested);
    // Focus is back in the postcode box, so the typed text goes there; the import click must leave
    // it in place.
    typeText(&w, "100021");
    QTest::mouseClick(button(&w, "importButton"), Qt::LeftButton);
    QCOMPARE(importSpy.count(), 1);
    QCOMPARE(edit(&w, "postcodeEdit")->text(), QString("100021"));
}

void TestRecording::refusals_data()
{
    // Each row seeds one amount box with a text, types a number into the number box, attempts the
    // save one way, and then expects these messages, box contents and focus, with the ledger
    // unchanged.
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("box");     // an amount box and what it holds
    QTest::addColumn<QString>("amount");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QString>("numberAfter");
    QTest::addColumn<QString>("amountAfter");
    QTest::addColumn<QString>("focusAfter");

    // Messages are "caption|text"; these two are shared by several rows.
    const QString exists = "提示|此货单编号已经存在！";
    const QString noNumber = "提示|对不起！货单编号不能为空！";
    // An empty number is refused with the empty amount left empty, while in the next row the
    // refusal of a recorded number finds the empty amount already turned into "0".
    QTest::newRow("发货: save without a number")
        << "发货" << "" << "amountEdit" << "" << "save" << QStringList{noNumber} << "" << "" << "numberEdit";
    // "ab1" matches the recorded "AB1", so the check ignores letter case; the number box is
    // cleared and takes focus again.
    QTest::newRow("发货: save a recorded number in other letter case")
        << "发货" << "ab1" << "amountEdit" << "" << "save" << QStringList{exists} << "" << "0" << "numberEdit";
    // Leaving a recorded number by Tab, by Enter, or by clicking the exit button is refused in the
    // same way, and the amount typed stays.
    QTest::newRow("发货: Tab out of a recorded number")
        << "发货" << "AB1" << "amountEdit" << "5" << "tab" << QStringList{exists} << "" << "5" << "numberEdit";
    QTest::newRow("发货: Enter in a recorded number")
        << "发货" << "Ab1" << "amountEdit" << "5" << "enter" << QStringList{exists} << "" << "5" << "numberEdit";
    QTest::newRow("发货: click 退出 from a recorded number")
        << "发货" << "AB1" << "amountEdit" << "5" << "exit" << QStringList{exists} << "" << "5" << "numberEdit";
    // An amount that is not a number keeps the number and the text, and focus moves to the
    // offending box.
    QTest::newRow("发货: amount only a minus sign")
        << "发货" << "N1" << "amountEdit" << "-" << "save" << QStringList{"提示|代收金额不是有效的数字！"} << "N1"
        << "-" << "amountEdit";
    QTest::newRow("发货: amount with two points")
        << "发货" << "N1" << "amountEdit" << "1.2.3" << "save" << QStringList{"提示|代收金额不是有效的数字！"} << "N1"
        << "1.2.3" << "amountEdit";
    // Past the largest double: the ledger would keep infinity, which no window saves again.
    const QString huge = "1" + QString(400, '0');
    // The text is 10 to the 400th power, above the largest double, so it is judged as no number at
    // all.
    QTest::newRow("发货: amount of 401 digits")
        << "发货" << "N1" << "amountEdit" << huge << "save" << QStringList{"提示|代收金额不是有效的数字！"} << "N1"
        << huge << "amountEdit";
    QTest::newRow("发货: freight 1e999 pasted")
        << "发货" << "N1" << "freightEdit" << "1e999" << "save" << QStringList{"提示|运费不是有效的数字！"} << "N1"
        << "1e999" << "freightEdit";
    // The message is the box's own name followed by this text, as in "代收金额" plus this.
    const QString tooLarge = "超出范围，一张货单的金额必须小于10亿元！";
    // 1e308 is still a finite double, so it is refused as too large rather than as not a number.
    QTest::newRow("发货: amount 1e308 pasted")
        << "发货" << "N1" << "amountEdit" << "1e308" << "save" << QStringList{"提示|代收金额" + tooLarge} << "N1"
        << "1e308" << "amountEdit";
    // Three decimal places, one finer than a fen.
    QTest::newRow("发货: freight finer than a fen")
        << "发货" << "N1" << "freightEdit" << "12.345" << "save"
        << QStringList{"提示|运费最多只能有两位小数（金额精确到分）！"} << "N1" << "12.345" << "freightEdit";
    QTest::newRow("发货: freight with two minus signs")
        << "发货" << "N1" << "freightEdit" << "--5" << "save" << QStringList{"提示|运费不是有效的数字！"} << "N1"
        << "--5" << "freightEdit";

    // For returns, Enter in the number box looks the waybill up; each refusal clears the number
    // and the return freight typed beforehand and leaves focus in the number box.
    QTest::newRow("退货: not recorded")
        << "退货" << "X9" << "returnFreightEdit" << "5" << "enter" << QStringList{"提示|此货单编号不存在！"} << "" << ""
        << "numberEdit";
    QTest::newRow("退货: returned")
        << "退货" << "R1" << "returnFreightEdit" << "5" << "enter" << QStringList{"提示|此货单编号已经退货完毕！"} << ""
        << "" << "numberEdit";
    // With both flags set, the returned message is the one shown, not the settled one.
    QTest::newRow("退货: returned and settled")
        << "退货" << "RS1" << "returnFreightEdit" << "5" << "enter" << QStringList{"提示|此货单编号已经退货完毕！"} << ""
        << "" << "numberEdit";
    QTest::newRow("退货: settled")
        << "退货" << "S1" << "returnFreightEdit" << "5" << "enter" << QStringList{"提示|此货单编号已经结款完毕！"} << ""
        << "" << "numberEdit";
    // Pressing 确定退货 without the Enter lookup runs the same checks, and lower-case "s1" finds S1.
    QTest::newRow("退货: settled, 确定退货 without Enter")
        << "退货" << "s1" << "returnFreightEdit" << "5" << "button" << QStringList{"提示|此货单编号已经结款完毕！"} << ""
        << "" << "numberEdit";
    // With no number, the return freight typed stays; only a refused lookup clears it.
    QTest::newRow("退货: 确定退货 without a number")
        << "退货" << "" << "returnFreightEdit" << "5" << "button" << QStringList{noNumber} << "" << "5" << "numberEdit";
    QTest::newRow("退货: freight only a minus sign")
        << "退货" << "AB1" << "returnFreightEdit" << "-" << "button" << QStringList{"提示|退货运费不是有效的数字！"} << "AB1"
        << "-" << "returnFreightEdit";
    QTest::newRow("退货: freight beyond what the ledger holds")
        << "退货" << "AB1" << "returnFreightEdit" << "-1e400" << "button" << QStringList{"提示|退货运费不是有效的数字！"} << "AB1"
        << "-1e400" << "returnFreightEdit";
    QTest::newRow("退货: freight of minus a billion")
        << "退货" << "AB1" << "returnFreightEdit" << "-1000000000" << "button" << QStringList{"提示|退货运费" + tooLarge}
        << "AB1" << "-1000000000" << "returnFreightEdit";
    // No answer is queued in refusals(), so the question counts as answered Cancel, as the row's
    // name says; nothing is written, and the empty return freight now reads "0".
    QTest::newRow("退货: question answered Cancel")
        << "退货" << "AB1" << "returnFreightEdit" << "" << "button" << QStringList{"询问|确实要对该货单号进行退货处理吗？"}
        << "AB1" << "0" << "numberEdit";
}

void TestRecording::refusals()
{
    QFETCH(QString, window);
    QFETCH(QString, number);
    QFETCH(QString, box);
    QFETCH(QString, amount);
    QFETCH(QString, action);
    QFETCH(QStringList, messages);
    QFETCH(QString, numberAfter);
    QFETCH(QString, amountAfter);
    QFETCH(QString, focusAfter);

    Ledger l;
    // One waybill for each combination of the two flags: neither, returned, settled, and both.
    l.addWaybill({{"货单号码", "AB1"}, {"客户名称", "王伟"}});
    l.addWaybill({{"货单号码", "R1"}, {"退货标志", 1}});
    l.addWaybill({{"货单号码", "S1"}, {"结款标志", 1}});
    l.addWaybill({{"货单号码", "RS1"}, {"退货标志", 1}, {"结款标志", 1}});
    // Taken before the window opens, so the last check proves the refused attempt wrote nothing.
    const QString before = fingerprint(l);

    const std::unique_ptr<QDialog> w = entryWindow(l.ledger(), window);
    openWindow(*w);
    // The amount is set first so that the action starts from the number box with the number just
    // typed.
    edit(w.get(), box)->setText(amount);
    QLineEdit *numberBox = edit(w.get(), "numberEdit");
    numberBox->setFocus();
    typeText(w.get(), number);

    // "save" and "button" both click saveButton; the two names only tell shipment rows from return
    // rows.
    if (action == "save" || action == "button")
        button(w.get(), "saveButton")->click();
    else if (action == "tab")
        QTest::keyClick(numberBox, Qt::Key_Tab);
    else if (action == "enter")
        pressEnter(w.get());
    else if (action == "exit")
        QTest::mouseClick(button(w.get(), "closeButton"), Qt::LeftButton);

    // The whole list is compared, so an extra message or a different order fails the row.
    QCOMPARE(shownTexts(), messages);
    QCOMPARE(numberBox->text(), numberAfter);
    QCOMPARE(edit(w.get(), box)->text(), amountAfter);
    QCOMPARE(focusName(), focusAfter);
    // Even the exit click leaves the window open after a refusal.
    QVERIFY(w->isVisible());
    QCOMPARE(fingerprint(l), before);
}

void TestRecording::amountsAWaybillCarries_data()
{
    // Fine needs a value below a billion either way and at most two decimal places; exponent
    // notation is accepted when the value it gives meets both.
    QTest::addColumn<QString>("amount");
    QTest::addColumn<AmountCheck::Verdict>("verdict");
    using V = AmountCheck::Verdict;
    QTest::newRow("a tenth") << "0.1" << V::Fine;
    QTest::newRow("fen") << "19.99" << V::Fine;
    QTest::newRow("a trailing zero") << "1.50" << V::Fine;
    QTest::newRow("negative") << "-0.07" << V::Fine;
    // The largest Fine value: one fen more would be a billion, which the next rows refuse.
    QTest::newRow("the largest") << "999999999.99" << V::Fine;
    QTest::newRow("exponent") << "1.5e3" << V::Fine;
    QTest::newRow("a billion") << "1000000000" << V::TooLarge;
    QTest::newRow("minus a billion") << "-1e9" << V::TooLarge;
    QTest::newRow("1e308") << "1e308" << V::TooLarge;
    // Three decimal places, so refused for precision, not rounded.
    QTest::newRow("half a fen") << "1.005" << V::TooPrecise;
    QTest::newRow("a tenth of a fen") << "0.001" << V::TooPrecise;
    // 5e-7 is below a fen, so it is refused rather than taken as zero.
    QTest::newRow("below a fen by an exponent") << "5e-7" << V::TooPrecise;
    // 1e999 overflows a double and is not a number, while 1e308 above stays finite and is only too
    // large.
    QTest::newRow("infinity") << "1e999" << V::NotANumber;
    QTest::newRow("two points") << "1.2.3" << V::NotANumber;
}

void TestRecording::amountsAWaybillCarries()
{
    QFETCH(QString, amount);
    QFETCH(AmountCheck::Verdict, verdict);
    // judge works on the text alone, with no window or ledger involved.
    QCOMPARE(AmountCheck::judge(amount), verdict);
}

void TestRecording::emptyAmountsStoredAsZeroAfterTheCommit()
{
    // Only a number is given; both amount boxes stay empty.
    Ledger l;
    ShipmentWindow w(l.ledger());
    openWindow(w);
    edit(&w, "numberEdit")->setText("ZT7");
    QStringList seen;
    // The hook runs while the success notice is shown, before the save returns, so what it reads
    // is the state the clerk sees behind the notice.
    Messages::Seam::setOnShown([&](const Messages::Seam::Shown &) {
        // The notice is up: the boxes read 0 and the row is already committed.
        seen << edit(&w, "amountEdit")->text() << edit(&w, "freightEdit")->text()
             << committed(l, "select count(*) from 单据 where 货单号码='ZT7'").toString();
    });
    button(&w, "saveButton")->click();
    QCOMPARE(shownTexts(), QStringList{"提示|发货录入成功！"});
    // The boxes already read "0" and another connection already counts the row, so the commit
    // comes before the notice.
    QCOMPARE(seen, (QStringList{"0", "0", "1"}));
    const QVariantMap row = waybill(l, "ZT7");
    // The empty boxes are stored as 0, not as null.
    QCOMPARE(row.value("代收金额"), QVariant(0.0));
    QCOMPARE(row.value("运费"), QVariant(0.0));
}

void TestRecording::customerLookupFillsAddressAndTelephone_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("telephone");
    // When the server is away, the address and telephone typed beforehand stay and a message says
    // the connection was broken.
    QTest::addColumn<bool>("serverAway");  // the lookup cannot be made: said, and the caret goes on
    QTest::newRow("earlier waybill") << "王伟" << "杭州市西湖区3号" << "13700000001" << false;
    // A name with a quote must be matched whole.
    QTest::newRow("name with a quote") << "O'Brien" << "上海市1号" << "021-1234" << false;
    // With no earlier waybill, the typed address and telephone are replaced by empty texts.
    QTest::newRow("no earlier waybill") << "李四" << "" << "" << false;
    QTest::newRow("the server away") << "王伟" << "typed address" << "typed telephone" << true;
}

void TestRecording::customerLookupFillsAddressAndTelephone()
{
    QFETCH(QString, name);
    QFETCH(QString, address);
    QFETCH(QString, telephone);
    QFETCH(bool, serverAway);
    // The server rows are skipped unless the ledger runs on a database server.
    if (serverAway && !TestSupport::onServer())
        QSKIP("about the ledger on the database server");
    Ledger l;
    l.addWaybill({{"货单号码", "1"}, {"客户名称", "王伟"}, {"客户地址", "杭州市西湖区3号"}, {"客户电话", "13700000001"}});
    l.addWaybill({{"货单号码", "2"}, {"客户名称", "O'Brien"}, {"客户地址", "上海市1号"}, {"客户电话", "021-1234"}});
    // This decoy's name is the part of O'Brien before the quote, so the O'Brien row passes only if
    // the whole name is matched.
    l.addWaybill({{"货单号码", "3"}, {"客户名称", "O"}, {"客户地址", "错"}, {"客户电话", "错"}});
    ShipmentWindow w(l.ledger());
    openWindow(w);
    edit(&w, "addressEdit")->setText("typed address");
    edit(&w, "phoneEdit")->setText("typed telephone");
    edit(&w, "customerEdit")->setFocus();
    typeText(&w, name);
    // The server goes down before Enter and comes back after, so the lookup itself meets the dead
    // session.
    if (serverAway)
        TestSupport::serverRestarts(l, true);
    pressEnter(&w);
    if (serverAway)
        TestSupport::serverBack(l);
    QCOMPARE(edit(&w, "addressEdit")->text(), address);
    QCOMPARE(edit(&w, "phoneEdit")->text(), telephone);
    // Whatever the lookup finds, focus goes on to the address box.
    QCOMPARE(focusName(), QString("addressEdit"));
    if (serverAway)
        QVERIFY2(Messages::Seam::last().text.contains("连接中断"), qPrintable(shownTexts().join('\n')));
    else
        QVERIFY(shownTexts().isEmpty());
}

void TestRecording::returnActsOnTheNumberInTheBox_data()
{
    // Each row may look a number up first, then replaces the number box's text before pressing
    // 确定退货; returned is the waybill that must end up flagged.
    QTest::addColumn<QString>("lookedUp");  // looked up with Enter first, if any
    QTest::addColumn<QString>("typed");     // in the box when 确定退货 is pressed
    QTest::addColumn<QString>("returned");
    QTest::newRow("without Enter") << "" << "A1" << "A1";
    QTest::newRow("number changed after the lookup") << "A1" << "B1" << "B1";
    QTest::newRow("number holding a quote") << "" << "A'1" << "A'1";
    // Lower-case "b1" flags the recorded B1.
    QTest::newRow("other letter case") << "" << "b1" << "B1";
}

void TestRecording::returnActsOnTheNumberInTheBox()
{
    QFETCH(QString, lookedUp);
    QFETCH(QString, typed);
    QFETCH(QString, returned);
    Ledger l(QDate(2008, 4, 2));
    // A'1 sits beside A''1 and A, so a quote that was doubled or cut short would match a different
    // row, and each row's customer name would show it.
    for (const char *n : {"A1", "B1", "A'1", "A''1", "A"})
        l.addWaybill({{"货单号码", n}, {"客户名称", QString("客户") + n}, {"代收金额", 99.5}});
    ReturnWindow w(l.ledger());
    openWindow(w);
    // After the lookup the number is replaced, so the return must act on the box's text at the
    // click, not on the waybill looked up.
    if (!lookedUp.isEmpty()) {
        typeText(&w, lookedUp);
        pressEnter(&w);
        QCOMPARE(edit(&w, "customerEdit")->text(), "客户" + lookedUp);
        QCOMPARE(edit(&w, "amountEdit")->text(), QString("99.5"));
        QCOMPARE(focusName(), QString("returnReasonCombo"));
    }
    edit(&w, "numberEdit")->setText(typed);
    combo(&w, "returnReasonCombo")->setEditText("客户拒收");
    // Ok is queued to answer the confirmation question that the save asks.
    Messages::Seam::queueAnswer(QMessageBox::Ok);
    QString flagAtNotice;
    Messages::Seam::setOnShown([&](const Messages::Seam::Shown &s) {
        // The committed flags are read from another connection only when the success notice
        // appears.
        if (s.text == "退货录入成功！")
            flagAtNotice = committed(l, "select group_concat(货单号码) from 单据 where 退货标志=1").toString();
    });
    button(&w, "saveButton")->click();

    QCOMPARE(shownTexts(), (QStringList{"询问|确实要对该货单号进行退货处理吗？", "提示|退货录入成功！"}));
    QCOMPARE(flagAtNotice, returned);  // committed before the notice
    const QVariantMap row = waybill(l, returned);
    QCOMPARE(row.value("退货原因").toString(), QString("客户拒收"));
    QCOMPARE(row.value("退货日期").toString(), QString("2008-04-02"));
    QCOMPARE(row.value("退货经手人").toString(), Operator);
    // The empty return freight box is stored as 0, and the settled flag stays 0.
    QCOMPARE(row.value("退货运费"), QVariant(0.0));
    QCOMPARE(row.value("结款标志").toInt(), 0);
    // Exactly one row is flagged, so neither the looked-up number nor a neighbour of the quoted
    // one was touched.
    QCOMPARE(l.scalar("select count(*) from 单据 where 退货标志=1").toInt(), 1);

    // Cleared, and the same number is now refused.
    QCOMPARE(edit(&w, "numberEdit")->text(), QString());
    QCOMPARE(edit(&w, "customerEdit")->text(), QString());
    QCOMPARE(focusName(), QString("numberEdit"));
    // Messages are cleared so that only the refusal of the second attempt is compared.
    Messages::Seam::clear();
    typeText(&w, typed);
    pressEnter(&w);
    QCOMPARE(shownTexts(), QStringList{"提示|此货单编号已经退货完毕！"});
}

void TestRecording::refusedSaveKeepsWhatWasTyped_data()
{
    // "refused" has the engine reject the write; "gone" stops the server during the save; "disk
    // full" has the engine reject it with the server's disk-full error.
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("fault");  // "refused", or on the server "gone" / "disk full"
    QTest::newRow("发货") << "发货" << "refused";
    QTest::newRow("退货") << "退货" << "refused";
    QTest::newRow("发货, the server gone mid-save") << "发货" << "gone";
    QTest::newRow("退货, the server gone mid-save") << "退货" << "gone";
    QTest::newRow("发货, the server's disk full") << "发货" << "disk full";
    QTest::newRow("退货, the server's disk full") << "退货" << "disk full";
}

// Another PC settles the waybill while this PC's question "确实要…退货处理吗？"
// is on screen: the return writes nothing and says the waybill is settled;
// the row stays settled, never settled and returned.
void TestRecording::returnOfAWaybillSettledMeanwhile()
{
    Ledger l(QDate(2008, 4, 2));
    l.addWaybill({{"货单号码", "A1"}, {"客户名称", "客户A1"}, {"代收金额", 99.5}});
    // A second connection, standing for another PC, that settles the waybill while the question is
    // up.
    const std::unique_ptr<LedgerConnection> other = l.anotherPc();
    ReturnWindow w(l.ledger());
    openWindow(w);
    edit(&w, "numberEdit")->setText("A1");
    Messages::Seam::queueAnswer(QMessageBox::Ok);
    // The hook settles A1 while the question is still shown, before the queued Ok lets the return
    // go on.
    Messages::Seam::setOnShown([&](const Messages::Seam::Shown &s) {
        if (s.caption == "询问") {
            const qint64 id = l.scalar("select id from 单据 where 货单号码='A1'").toLongLong();
            // settle returns an empty list when it settles every waybill given, which is what is
            // expected here.
            QCOMPARE(Waybills::settle(*other, {{id, "A1", {}}}, "2008-04-02", "另一台电脑", {}), QStringList());
        }
    });
    button(&w, "saveButton")->click();
    // The hook is removed so that later messages cannot settle again.
    Messages::Seam::setOnShown({});
    // The settled check is made again after the answer, and its refusal follows the question.
    QCOMPARE(shownTexts(), (QStringList{"询问|确实要对该货单号进行退货处理吗？", "提示|此货单编号已经结款完毕！"}));
    const QVariantMap row = waybill(l, "A1");
    QCOMPARE(row.value("结款标志").toInt(), 1);
    QCOMPARE(row.value("退货标志").toInt(), 0);
    // No return handler is stored, so the return wrote nothing to the row.
    QVERIFY(row.value("退货经手人").isNull());
}

void TestRecording::numberSavedMeanwhileOnAnotherPc()
{
    // Another PC saves the number between this PC's check and its insert: the
    // insert meets the number's unique index. Played by a trigger that saves
    // the number first, as the other PC would.
    Ledger l;
    // The server uses a PL/pgSQL function and trigger; the file engine uses a trigger with a WHEN
    // clause. Both insert the number first under the customer 另一台电脑, and that customer's own
    // insert does not fire the trigger again.
    if (TestSupport::onServer()) {
        l.execute("create or replace function other_pc() returns trigger language plpgsql as $$ begin"
                  " if new.货单号码 = 'ZT9' and new.客户名称 is distinct from '另一台电脑' then"
                  " insert into 单据(货单号码,客户名称,退货标志,结款标志) values (new.货单号码,'另一台电脑',0,0);"
                  " end if; return new; end $$");
        l.execute("drop trigger if exists other_pc on 单据");
        l.execute("create trigger other_pc before insert on 单据 for each row execute function other_pc()");
    } else {
        l.execute("create trigger other_pc before insert on 单据 when new.货单号码 = 'ZT9' and "
                  "new.客户名称 is not '另一台电脑' begin insert into 单据(货单号码,客户名称,退货标志,结款标志) "
                  "values (new.货单号码,'另一台电脑',0,0); end");
    }
    // The guard drops the trigger even when a failed QCOMPARE returns from the test early, so
    // later tests insert normally.
    const auto dropTrigger = qScopeGuard(
        [&l] { l.execute(TestSupport::onServer() ? "drop trigger other_pc on 单据" : "drop trigger other_pc"); });
    ShipmentWindow w(l.ledger());
    openWindow(w);
    edit(&w, "customerEdit")->setText("赵敏");
    edit(&w, "numberEdit")->setText("ZT9");
    edit(&w, "amountEdit")->setText("120");
    Messages::Seam::clear();
    button(&w, "saveButton")->click();
    // The unique index's refusal is reported as the same message as a number found by the check.
    QCOMPARE(shownTexts(), QStringList{"提示|此货单编号已经存在！"});
    QCOMPARE(edit(&w, "numberEdit")->text(), QString());
    QCOMPARE(w.focusWidget(), static_cast<QWidget *>(edit(&w, "numberEdit")));
    QCOMPARE(edit(&w, "customerEdit")->text(), QString("赵敏"));  // the rest of the form stays for the next number
    // The trigger's row belongs to the window's failed insert, so its rollback removes that row
    // too and the table is empty.
    QCOMPARE(l.count("单据"), 0);
}

void TestRecording::refusedSaveKeepsWhatWasTyped()
{
    QFETCH(QString, window);
    QFETCH(QString, fault);
    const bool serverGone = fault == "gone";
    // Only the "refused" rows run without a server.
    if (fault != "refused" && !TestSupport::onServer())
        QSKIP("about the ledger on the database server");
    Ledger l;
    // YT5 is the waybill the return rows look up; the shipment rows save the new number YT6.
    l.addWaybill({{"货单号码", "YT5"}, {"客户名称", "赵敏"}});
    const bool shipment = window == "发货";
    // The engine refuses the insert for a shipment and the update for a return on 单据 with this
    // message; the disk-full row also gives an error code.
    if (fault == "refused")
        l.refuse(shipment ? "insert" : "update", "单据", "", "磁盘写保护");
    else if (fault == "disk full")
        l.refuse(shipment ? "insert" : "update", "单据", "", "could not extend file", "53100");
    // Read from another connection, so it shows only what was committed.
    const QString before = committed(l, FingerprintSql).toString();

    std::unique_ptr<QDialog> w;
    if (shipment) {
        w = std::make_unique<ShipmentWindow>(l.ledger());
        openWindow(*w);
        // Each box gets "值" plus its own name, so a box that changed or swapped shows in the
        // comparison.
        for (const char *name : {"postcodeEdit", "customerEdit", "addressEdit", "phoneEdit"})
            edit(w.get(), name)->setText(QString("值") + name);
        edit(w.get(), "numberEdit")->setText("YT6");
        edit(w.get(), "amountEdit")->setText("120");
        edit(w.get(), "freightEdit")->setText("7");
        combo(w.get(), "carrierCombo")->setEditText("圆通速递");
        combo(w.get(), "goodsCombo")->setEditText("台灯");
        picker(w.get())->setDate(QDate(2008, 1, 2));
    } else {
        w = std::make_unique<ReturnWindow>(l.ledger());
        openWindow(*w);
        // The Enter lookup fills the return form from YT5 before the reason, freight and date are
        // set.
        typeText(w.get(), "YT5");
        pressEnter(w.get());
        combo(w.get(), "returnReasonCombo")->setEditText("地址错误");
        edit(w.get(), "returnFreightEdit")->setText("12");
        picker(w.get())->setDate(QDate(2008, 1, 2));
    }
    Messages::Seam::clear();
    // A return asks its question before writing, so Ok is queued to reach the write.
    if (!shipment)
        Messages::Seam::queueAnswer(QMessageBox::Ok);
    // Taken just before the save, to prove the failed save leaves every box and the date as they
    // were.
    const QStringList typed = formContent(w.get());
    // The optional guard brings the server back even if the click returns early; reset() brings it
    // back at once otherwise.
    std::optional<QScopeGuard<std::function<void()>>> back;
    if (serverGone) {
        // As a stopped server does: the program's session ends under it, and
        // no new one is let in until the server is "back".
        TestSupport::serverRestarts(l, true);
        back.emplace(std::function<void()>([&l] { TestSupport::serverBack(l); }));
    }
    button(w.get(), "saveButton")->click();
    back.reset();  // the server is back

    const auto last = Messages::Seam::last();
    // The error comes with the program's title and no icon.
    QCOMPARE(last.caption, Messages::AppTitle);
    QCOMPARE(last.icon, Messages::Icon::NoIcon);
    if (serverGone)
        QVERIFY2(last.text.contains("连接中断"), qPrintable(last.text + last.details));
    else if (fault == "disk full")
        QVERIFY2(last.text.contains("数据库服务器的磁盘已满"), qPrintable(last.text + last.details));
    else
        QVERIFY2(last.details.contains("磁盘写保护"), qPrintable(last.details));  // the engine's own text
    // Nothing typed is lost and nothing was committed.
    QCOMPARE(formContent(w.get()), typed);
    QCOMPARE(committed(l, FingerprintSql).toString(), before);

    // The transaction is over: once the database accepts (or the server is
    // back), the same form saves.
    l.stopRefusing();
    Messages::Seam::clear();
    if (!shipment)
        Messages::Seam::queueAnswer(QMessageBox::Ok);
    button(w.get(), "saveButton")->click();
    QCOMPARE(shownTexts().constLast(), shipment ? QString("提示|发货录入成功！") : QString("提示|退货录入成功！"));
    // The changed fingerprint shows the second save was committed.
    QVERIFY(committed(l, FingerprintSql).toString() != before);
}

void TestRecording::oddTextsAreStoredAndReadBackExactly_data()
{
    QTest::addColumn<QString>("text");
    // Quotes, a text shaped like an SQL statement, 1000 characters (4 characters repeated 250
    // times), and emoji, which QString holds as surrogate pairs.
    QTest::newRow("quotes") << "O'Neil's \"best\" ''";
    QTest::newRow("statement") << "'); delete from 单据; --";
    QTest::newRow("1000 characters") << QString("长街a'").repeated(250);
    QTest::newRow("emoji") << "📦🚚 包裹😀";
}

void TestRecording::oddTextsAreStoredAndReadBackExactly()
{
    QFETCH(QString, text);
    Ledger l;
    // KEEP must come out untouched by any text shaped like a statement.
    l.addWaybill({{"货单号码", "KEEP"}});

    ShipmentWindow ship(l.ledger());
    openWindow(ship);
    // The same text goes into every box, the waybill number included, so every column is checked.
    for (const char *name : {"postcodeEdit", "customerEdit", "addressEdit", "phoneEdit", "numberEdit"})
        edit(&ship, name)->setText(text);
    combo(&ship, "carrierCombo")->setEditText(text);
    combo(&ship, "goodsCombo")->setEditText(text);
    // Valid amounts, so only the texts decide whether the save goes through.
    edit(&ship, "amountEdit")->setText("1");
    edit(&ship, "freightEdit")->setText("2");
    button(&ship, "saveButton")->click();
    QCOMPARE(shownTexts(), QStringList{"提示|发货录入成功！"});
    // The row is found by the odd text used as its number.
    const QVariantMap row = waybill(l, text);
    for (const char *field : {"邮编", "货单号码", "物流公司", "客户名称", "客户地址", "客户电话", "货物名称"})
        QCOMPARE(row.value(field).toString(), text);
    // Hidden so that the return window can become the active window.
    ship.hide();

    Messages::Seam::clear();
    ReturnWindow ret(l.ledger());
    openWindow(ret);
    edit(&ret, "numberEdit")->setText(text);
    pressEnter(&ret);
    // The return lookup reads the same texts back into its own boxes, carrier and goods included.
    for (const char *name : {"carrierEdit", "customerEdit", "addressEdit", "phoneEdit", "goodsEdit"})
        QCOMPARE(edit(&ret, name)->text(), text);
    combo(&ret, "returnReasonCombo")->setEditText(text);
    Messages::Seam::queueAnswer(QMessageBox::Ok);
    button(&ret, "saveButton")->click();
    QCOMPARE(shownTexts().constLast(), QString("提示|退货录入成功！"));
    QCOMPARE(waybill(l, text).value("退货原因").toString(), text);
    // Two rows, and KEEP not flagged, so the statement-shaped text neither deleted nor updated any
    // other row.
    QCOMPARE(l.count("单据"), 2);
    QCOMPARE(waybill(l, "KEEP").value("退货标志").toInt(), 0);
}

void TestRecording::dropDownListsOfferRecordedValues_data()
{
    // Each list, sorted, holds one empty entry and each recorded value once, however many waybills
    // repeat it; an empty ledger offers no entries at all.
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("box");
    QTest::addColumn<bool>("emptyLedger");
    QTest::addColumn<QStringList>("items");
    QTest::newRow("物流公司") << "发货" << "carrierCombo" << false << QStringList{"", "中通快递", "顺丰速运"};
    QTest::newRow("货物名称") << "发货" << "goodsCombo" << false << QStringList{"", "书包", "台灯"};
    QTest::newRow("退货原因") << "退货" << "returnReasonCombo" << false << QStringList{"", "地址错误", "客户拒收"};
    QTest::newRow("货物名称, no waybills yet") << "发货" << "goodsCombo" << true << QStringList{};
}

void TestRecording::dropDownListsOfferRecordedValues()
{
    QFETCH(QString, window);
    QFETCH(QString, box);
    QFETCH(bool, emptyLedger);
    QFETCH(QStringList, items);
    Ledger l;
    if (!emptyLedger) {
        l.addWaybill({{"货单号码", "1"}, {"物流公司", "顺丰速运"}, {"货物名称", "书包"}, {"退货原因", "客户拒收"}});
        l.addWaybill({{"货单号码", "2"}, {"物流公司", "中通快递"}, {"货物名称", "台灯"}, {"退货原因", "地址错误"}});
        l.addWaybill({{"货单号码", "3"}, {"物流公司", "顺丰速运"}, {"货物名称", "书包"}, {"退货原因", "客户拒收"}});
        // A waybill with none of the three values, which must add no entry of its own.
        l.addWaybill({{"货单号码", "4"}});
    }
    const std::unique_ptr<QDialog> w = entryWindow(l.ledger(), window);
    openWindow(*w);
    DropDownComboBox *c = combo(w.get(), box);
    c->setFocus();
    // Text typed before the popup opens must survive it.
    typeText(w.get(), "新的");
    c->showPopup();
    QStringList offered;
    for (int i = 0; i < c->count(); ++i)
        offered << c->itemText(i);
    c->hidePopup();
    // Sorted because only the entries, not their order, are checked.
    offered.sort();
    QCOMPARE(offered, items);
    // Opening the list does not replace what was typed.
    QCOMPARE(c->currentText(), QString("新的"));
}

void TestRecording::escKeepsAndEnterOnExitCloses_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("exitButton");
    // All three windows name their exit button closeButton.
    QTest::newRow("发货") << "发货" << "closeButton";
    QTest::newRow("退货") << "退货" << "closeButton";
    QTest::newRow("修改记录") << "修改记录" << "closeButton";
}

void TestRecording::escKeepsAndEnterOnExitCloses()
{
    QFETCH(QString, window);
    QFETCH(QString, exitButton);
    Ledger l;
    const std::unique_ptr<QDialog> w = entryWindow(l.ledger(), window);
    openWindow(*w);
    // A stray Esc throws nothing away.
    QLineEdit *box = edit(w.get(), "numberEdit");
    box->setFocus();
    box->setText("半途");
    QTest::keyClick(box, Qt::Key_Escape);
    QVERIFY(w->isVisible());
    QCOMPARE(box->text(), QString("半途"));
    // Enter on the focused exit button presses it.
    button(w.get(), exitButton)->setFocus();
    QTest::keyClick(button(w.get(), exitButton), Qt::Key_Return);
    QVERIFY(!w->isVisible());
}

void TestRecording::tabLeavesTheDateBox_data()
{
    QTest::addColumn<QString>("window");
    QTest::newRow("发货") << "发货";
    QTest::newRow("退货") << "退货";
    QTest::newRow("修改记录") << "修改记录";
}

// Tab goes on to the next control, as from any other box, instead of stopping at
// the month and the day; within the box, typed digits fill in the date.
void TestRecording::tabLeavesTheDateBox()
{
    QFETCH(QString, window);
    Ledger l;
    const std::unique_ptr<QDialog> w = entryWindow(l.ledger(), window);
    openWindow(*w);
    QDateEdit *date = picker(w.get());
    date->setFocus();
    // Tab must land on another control of the same window, not on the month part.
    QTest::keyClick(date, Qt::Key_Tab);
    QVERIFY(focused() && focused() != date && w->isAncestorOf(focused()));
    // Shift+Tab from the next control comes back to the date box.
    QTest::keyClick(focused(), Qt::Key_Backtab);
    QCOMPARE(focused(), date);
    QTest::keyClicks(date, "20080301");  // back by Shift+Tab, the year comes first too
    // The eight digits fill year, month and day, and the date is read after focus leaves.
    QTest::keyClick(date, Qt::Key_Tab);
    QCOMPARE(date->date(), QDate(2008, 3, 1));
    // This brings focus back to the date box so the next Shift+Tab starts from it.
    QTest::keyClick(focused(), Qt::Key_Backtab);

    // Shift+Tab from the date box also leaves it rather than stepping back through its parts.
    QTest::keyClick(date, Qt::Key_Backtab);
    QVERIFY(focused() && focused() != date && w->isAncestorOf(focused()));

    // Each part goes on to the next when full, or at a separator.
    const QList<std::pair<QString, QDate>> cases = {
        {"20081231", {2008, 12, 31}},  {"2008-12-31", {2008, 12, 31}}, {"2008-3-1", {2008, 3, 1}},
        {"2008/3/1", {2008, 3, 1}},    {"2008.03.01", {2008, 3, 1}},   {"2008-1-15", {2008, 1, 15}},
        {"2008-11-5", {2008, 11, 5}},
    };
    for (const auto &[typed, expected] : cases) {
        // Every case starts from a different date, so each must set all three parts.
        date->setDate(QDate(2001, 2, 2));
        date->clearFocus();
        // Refocusing selects the year, as when the Enter chain arrives at the box.
        date->setFocus();  // the year is selected, as when the Enter chain arrives
        QTest::keyClicks(date, typed);
        // Typing a whole date never moves focus out of the box; only Tab does.
        QCOMPARE(focused(), date);
        QTest::keyClick(date, Qt::Key_Tab);
        QVERIFY2(date->date() == expected, qPrintable(typed + " -> " + date->date().toString(Qt::ISODate)));
    }
}

void TestRecording::clickLeavingARecordedNumberIsCancelledUnderARealBox_data()
{
    // The control clicked while the number box holds a recorded number.
    QTest::addColumn<QString>("target");
    QTest::newRow("保存") << "saveButton";
    QTest::newRow("退出") << "closeButton";
}

void TestRecording::clickLeavingARecordedNumberIsCancelledUnderARealBox()
{
    QFETCH(QString, target);
    Ledger l;
    // The recorded number is typed in lower case below, so the check must ignore case.
    l.addWaybill({{"货单号码", "OLD1"}});
    ShipmentWindow w(l.ledger());
    openWindow(w);
    QLineEdit *number = edit(&w, "numberEdit");
    number->setFocus();
    number->setText("old1");
    {
        // The real box runs its own event loop while the click's press waits.
        TestSupport::RealBoxes boxes;
        // The press takes focus from the number box, whose refusal shows a real message box with
        // its own event loop before the release arrives.
        QTest::mouseClick(button(&w, target), Qt::LeftButton);
        // Exactly one real box, with the recorded-number refusal.
        QCOMPARE(boxes.texts(), QStringList{"此货单编号已经存在！"});
    }
    QVERIFY(w.isVisible());
    // The button must not be left looking pressed after the box's loop swallowed the release.
    QVERIFY(!button(&w, target)->isDown());
    // The refused number is cleared, and neither the save nor the exit happened.
    QCOMPARE(number->text(), QString());
    // The window's focus is in the number box (it takes the keyboard again when
    // the window is active; the test platform does not reactivate it after the box).
    QCOMPARE(w.focusWidget(), static_cast<QWidget *>(number));
}

void TestRecording::eachBoxIsNamedByItsLabel_data()
{
    QTest::addColumn<QString>("window");
    // Each entry pairs a box's object name with the text of the label whose buddy it is.
    QTest::addColumn<QStringList>("boxes");  // every box of the window: "control|the label naming it"
    QTest::newRow("发货") << "发货"
                        << QStringList{"postcodeEdit|邮编",       "customerEdit|客户名称", "addressEdit|客户地址",
                                       "phoneEdit|客户电话",      "amountEdit|代收金额",   "goodsCombo|货物名称",
                                       "numberEdit|货单编号",     "freightEdit|运费",      "carrierCombo|物流公司",
                                       "shipDatePicker|日期"};
    QTest::newRow("退货") << "退货"
                        << QStringList{"numberEdit|请输入货单编号后回车！", "shipDateEdit|发货日期",
                                       "carrierEdit|物流公司",   "customerEdit|客户名称", "addressEdit|客户地址",
                                       "phoneEdit|客户电话",     "amountEdit|代收金额",   "freightEdit|运费",
                                       "goodsEdit|货物名称",     "returnReasonCombo|退货原因",
                                       "returnDatePicker|退货日期", "returnFreightEdit|退货运费"};
    QTest::newRow("修改记录") << "修改记录"
                            << QStringList{"numberEdit|货单号码",  "shipDatePicker|发货日期", "carrierEdit|物流公司",
                                           "customerEdit|客户名称", "addressEdit|客户地址",   "phoneEdit|客户电话",
                                           "amountEdit|代收金额",  "freightEdit|运费",       "goodsEdit|货物名称",
                                           "postcodeEdit|邮编"};
    // The import dialog is built directly, not through entryWindow.
    QTest::newRow("批量导入") << "批量导入" << QStringList{"pathEdit|文件路径", "sheetEdit|工作表名称"};
}

// A screen reader announces a box by the label whose buddy it is: every box has
// one, and it is the label beside that box.
void TestRecording::eachBoxIsNamedByItsLabel()
{
    QFETCH(QString, window);
    QFETCH(QStringList, boxes);
    Ledger l;
    // Any name other than "批量导入" goes to entryWindow.
    const std::unique_ptr<QDialog> w =
        window == QStringLiteral("批量导入") ? std::make_unique<ImportDialog>(l.ledger()) : entryWindow(l.ledger(), window);
    QStringList named, all;
    // Collects each label that has a buddy, as the buddy's name and the label's text.
    for (QLabel *label : w->findChildren<QLabel *>())
        if (label->buddy())
            named << label->buddy()->objectName() + QLatin1Char('|') + label->text();
    // Collects every line edit, combo and date box whose name ends in Edit, Combo or Picker;
    // controls named otherwise are left out.
    for (QWidget *box : w->findChildren<QWidget *>()) {
        const QString name = box->objectName();
        if ((qobject_cast<QLineEdit *>(box) || qobject_cast<QComboBox *>(box) || qobject_cast<QDateEdit *>(box))
            && (name.endsWith(QLatin1String("Edit")) || name.endsWith(QLatin1String("Combo"))
                || name.endsWith(QLatin1String("Picker"))))
            all << name;
    }
    named.sort();
    all.sort();
    boxes.sort();
    // Every labelled box appears with exactly the expected label.
    QCOMPARE(named, boxes);
    QStringList expectedBoxes;
    for (const QString &b : std::as_const(boxes))
        expectedBoxes << b.section(QLatin1Char('|'), 0, 0);
    // The set of boxes equals the set the labels name, so no box in the window lacks a label.
    QCOMPARE(all, expectedBoxes);
}

LEDGER_TEST_MAIN(TestRecording)
#include "tst_recording.moc"
