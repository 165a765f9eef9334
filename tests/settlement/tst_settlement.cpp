// The settlement window: the search, the ticks and their totals, and the
// settlement of the ticked waybills in one transaction.
#include "testsupport.h"

#include "core/db/ledgerconnection.h"
#include "core/ledger/settlementslip.h"
#include "gui/settlement/settlementmodel.h"
#include "gui/settlement/settlementwindow.h"
#include "gui/shell/logindialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <limits>

using TestSupport::Ledger;

namespace {

// Becomes the pair of flags written by add: Settled sets 结款标志 and Returned sets 退货标志.
enum State { Outstanding, Settled, Returned };

struct Waybill {
    const char *number;
    const char *carrier;
    const char *customer;
    const char *date;
    double amount;
    double freight;
    State state;
};

// Two carriers, every state, a range of dates around "today" (2008-03-15).
const Waybill kLedger[] = {
    {"A1", "顺丰速运", "客户甲", "2008-03-01", 100, 10, Outstanding},
    {"A2", "顺丰速运", "客户乙", "2008-03-15", 20.5, 12.5, Outstanding},
    {"A3", "顺丰速运", "客户甲", "2008-03-15", 30, 5, Settled},
    {"A4", "顺丰速运", "客户乙", "2008-03-10", 40, 5, Returned},
    {"B1", "中通快递", "客户甲", "2008-03-15", 0.1, 0, Outstanding},
    {"B2", "中通快递", "O'Brien", "2008-02-28", 0.2, 8, Outstanding},
    {"B3", "中通快递", "客户甲", "2008-03-31", 50, 6, Returned},
    {"B4", "中通快递", "客户丙", "2008-03-20", 60, 7, Settled},
};

// Writes one waybill with a fixed address, phone, postcode and handler; the date goes in as the
// text given.
void add(Ledger &l, const Waybill &w)
{
    l.addWaybill({{"货单号码", w.number},
                  {"物流公司", w.carrier},
                  {"客户名称", w.customer},
                  {"客户地址", "北京市朝阳区1号"},
                  {"客户电话", "13800000000"},
                  {"邮编", "100000"},
                  {"代收金额", w.amount},
                  {"运费", w.freight},
                  {"发货日期", w.date},
                  {"发货经手人", "李明"},
                  {"结款标志", w.state == Settled ? 1 : 0},
                  {"退货标志", w.state == Returned ? 1 : 0}});
}

// Records all eight waybills of kLedger. Four are outstanding (A1, A2, B1, B2), two settled and
// two returned.
void fill(Ledger &l)
{
    for (const Waybill &w : kLedger)
        add(l, w);
}

// The settlement window, shown with the list filled as it opens.
struct Window {
    // The window is built before the constructor body runs, so the operator name is set after it
    // exists but before anything is settled.
    SettlementWindow w;
    explicit Window(const Ledger &l) : w(l.ledger())
    {
        // The operator name each settlement below is expected to write into 结款经手人.
        l.ledger().session().operatorName = QStringLiteral("张三");
        w.show();
        // Waits until the window is on screen, so mouse clicks and key presses reach real widgets.
        QVERIFY(QTest::qWaitForWindowExposed(&w));
    }
    template <typename T>
    T *get(const char *name) { return w.findChild<T *>(QString::fromLatin1(name)); }
    QTableView *list() { return get<QTableView>("waybillGrid"); }
    SettlementModel *model() { return w.listModel(); }
    QString edit(const char *name) { return get<QLineEdit>(name)->text(); }
    QString totals()
    {
        // Joins the count, amount and freight of the ticked rows as "count|amount|freight", the
        // form the data columns use. The full ledger opens at 4|120.8|30.5.
        return edit("tickedCountEdit") + '|' + edit("tickedAmountEdit") + '|' + edit("tickedFreightEdit");
    }
    void press(const char *name) { QTest::mouseClick(get<QAbstractButton>(name), Qt::LeftButton); }

    // The row of the waybill in the model's current order, or -1 when it is not listed.
    int rowOf(const QString &number)
    {
        for (int r = 0; r < model()->rowCount(); ++r)
            if (model()->number(r) == number)
                return r;
        return -1;
    }
    // Sorted, so comparisons do not depend on the list's own order.
    QStringList numbers()
    {
        QStringList out;
        for (int r = 0; r < model()->rowCount(); ++r)
            out << model()->number(r);
        out.sort();
        return out;
    }
    QStringList ticked()
    {
        QStringList out = model()->checkedNumbers();
        out.sort();
        return out;
    }
    // A click on the row's check box, as a person makes it.
    void clickTick(const QString &number)
    {
        const QModelIndex i = model()->index(rowOf(number), 0);
        // Scrolled first, so the row's rectangle lies inside the viewport when clicked.
        list()->scrollTo(i);
        // Builds a style option like the one the view paints with. The style then places the check
        // indicator where it is drawn, and the click lands on it.
        QStyleOptionViewItem opt;
        opt.initFrom(list()->viewport());
        opt.rect = list()->visualRect(i);
        opt.features |= QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
        opt.text = number;
        const QRect box = list()->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, list());
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, box.center());
    }
    // Space on the selected row, with a cell other than the check box current.
    void spaceOn(const QString &number)
    {
        list()->setFocus();
        // Making the Customer column current shows that Space toggles the row's tick even when the
        // check box cell is not current.
        list()->setCurrentIndex(model()->index(rowOf(number), SettlementModel::Customer));
        QTest::keyClick(list(), Qt::Key_Space);
    }
};

QString settledRows(Ledger &l)
{
    // Lists every settled waybill as number:date:operator:note, ordered by number and joined by
    // spaces. A NULL note prints as NULL, so it differs from an empty note.
    return l.scalar("select group_concat(货单号码 || ':' || ifnull(结款日期, '') || ':' || ifnull(结款经手人, '') "
                    "|| ':' || ifnull(结款说明, 'NULL'), ' ') from (select * from 单据 where 结款标志=1 order by 货单号码) as t")
        .toString();
}

}

class TestSettlement : public QObject {
    Q_OBJECT
private slots:
    void settlementAfterTheServerRestarted();
    void rowsHeldByAStalledPcEndTheWaitInSeconds();
    void opensWithEveryOutstandingWaybillTicked();
    void searchFollowsTheConditions_data();
    void searchFollowsTheConditions();
    void attributeOutsideTheListIsRefused_data();
    void attributeOutsideTheListIsRefused();
    void totalsFollowTheTicks_data();
    void totalsFollowTheTicks();
    void totalsOfAmountsBeyondRange_data();
    void totalsOfAmountsBeyondRange();
    void settleWritesTheTickedRows_data();
    void settleWritesTheTickedRows();
    void settleDoesNothingWithoutTicksOrConsent_data();
    void settleDoesNothingWithoutTicksOrConsent();
    void failedUpdateLeavesTheBatchAndTheWindow();
    void waybillChangedAfterListingIsSkipped_data();
    void waybillChangedAfterListingIsSkipped();
    void nothingLeftToSettleKeepsTheNote();
    void keysLeaveTheListAndPressButtons();
    void slipSumsAreExact_data();
    void slipSumsAreExact();
};

void TestSettlement::opensWithEveryOutstandingWaybillTicked()
{
    Ledger l;
    fill(l);
    Window win(l);
    // Both dates open at 2008-03-15, but with the all-dates box checked they do not limit the
    // list.
    QCOMPARE(win.get<QDateEdit>("fromDatePicker")->date(), QDate(2008, 3, 15));
    QCOMPARE(win.get<QDateEdit>("toDatePicker")->date(), QDate(2008, 3, 15));
    QVERIFY(win.get<QCheckBox>("allDatesCheck")->isChecked());
    QVERIFY(win.get<QCheckBox>("allValuesCheck")->isChecked());
    auto *attribute = win.get<QComboBox>("fieldCombo");
    // Five attributes are offered, the carrier first. With two carriers in the ledger, the value
    // box offers two values.
    QCOMPARE(attribute->count(), 5);
    QCOMPARE(attribute->currentText(), QString("物流公司"));
    auto *value = win.get<QComboBox>("valueCombo");
    QCOMPARE(value->count(), 2);
    QCOMPARE(value->currentText(), value->itemText(0));

    QCOMPARE(win.numbers(), QStringList({"A1", "A2", "B1", "B2"}));
    QCOMPARE(win.ticked(), win.numbers());
    // 100 + 20.5 + 0.1 + 0.2 is 120.8, and 10 + 12.5 + 0 + 8 is 30.5.
    QCOMPARE(win.totals(), QString("4|120.8|30.5"));
    const int b2 = win.rowOf("B2");
    QCOMPARE(win.model()->text(b2, SettlementModel::ShipDate), QString("2008-02-28"));
    QCOMPARE(win.model()->text(b2, SettlementModel::Amount), QString("0.2"));

    // Picking another attribute lists its values; the list itself waits for "开始检索".
    attribute->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, so the signal is sent by hand, as a user's pick
    // would send it.
    emit attribute->activated(1);
    QStringList names;
    for (int i = 0; i < value->count(); ++i)
        names << value->itemText(i);
    names.sort();
    // 客户丙 appears although its only waybill is settled, so the values come from every waybill, not
    // only from the listed ones.
    QCOMPARE(names, QStringList({"O'Brien", "客户丙", "客户乙", "客户甲"}));
    // The list keeps its four rows until the search button is pressed.
    QCOMPARE(win.model()->rowCount(), 4);
}

void TestSettlement::searchFollowsTheConditions_data()
{
    QTest::addColumn<bool>("allDates");
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<bool>("allOther");
    QTest::addColumn<int>("attribute");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("listed");
    const QDate mar1(2008, 3, 1), mar10(2008, 3, 10), mar15(2008, 3, 15), mar31(2008, 3, 31);
    // With both boxes checked, the dates and the value are ignored and every outstanding waybill
    // is listed.
    QTest::newRow("no condition") << true << mar1 << mar1 << true << 0 << "" << QStringList{"A1", "A2", "B1", "B2"};
    QTest::newRow("carrier") << true << mar1 << mar1 << false << 0 << "顺丰速运" << QStringList{"A1", "A2"};
    // The value differs in case from the stored name and holds a quote, and must still match B2
    // alone.
    QTest::newRow("customer with a quote, other case") << true << mar1 << mar1 << false << 1 << "o'brien"
                                                        << QStringList{"B2"};
    // The text is compared as a value only: it matches no customer, lists nothing and raises no
    // message.
    QTest::newRow("text that would rewrite the condition")
        << true << mar1 << mar1 << false << 1 << "x' or '1'='1" << QStringList{};
    // March 1 to 15 takes A1 on the first day and A2 and B1 on the last; B2 of February 28 is left
    // out.
    QTest::newRow("dates include both ends") << false << mar1 << mar15 << true << 0 << ""
                                             << QStringList{"A1", "A2", "B1"};
    QTest::newRow("one day") << false << mar15 << mar15 << true << 0 << "" << QStringList{"A2", "B1"};
    QTest::newRow("one day and carrier") << false << mar15 << mar15 << false << 0 << "中通快递" << QStringList{"B1"};
    // From March 10 to 31 this carrier has A2, A3 and A4. A3 is settled and A4 returned, so only
    // A2 is listed.
    QTest::newRow("dates and carrier, settled and returned left out")
        << false << mar10 << mar31 << false << 0 << "顺丰速运" << QStringList{"A2"};
}

void TestSettlement::searchFollowsTheConditions()
{
    QFETCH(bool, allDates);
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(bool, allOther);
    QFETCH(int, attribute);
    QFETCH(QString, value);
    QFETCH(QStringList, listed);
    Ledger l;
    fill(l);
    Window win(l);
    win.get<QCheckBox>("allDatesCheck")->setChecked(allDates);
    win.get<QDateEdit>("fromDatePicker")->setDate(from);
    win.get<QDateEdit>("toDatePicker")->setDate(to);
    win.get<QCheckBox>("allValuesCheck")->setChecked(allOther);
    auto *attributes = win.get<QComboBox>("fieldCombo");
    attributes->setCurrentIndex(attribute);
    // Emitted by hand so the value box is refilled for the chosen attribute before the value is
    // typed.
    emit attributes->activated(attribute);
    win.get<QComboBox>("valueCombo")->setEditText(value);
    win.press("searchButton");
    QCOMPARE(win.numbers(), listed);
    // A search ticks everything it lists, so the ticks equal the list and the count edit shows its
    // size.
    QCOMPARE(win.ticked(), listed);
    QCOMPARE(win.edit("tickedCountEdit"), QString::number(listed.size()));
    QVERIFY(TestSupport::shownTexts().isEmpty());
    // Searching leaves all eight rows in 单据, whatever the value text holds.
    QCOMPARE(l.count("单据"), 8);
}

void TestSettlement::attributeOutsideTheListIsRefused_data()
{
    QTest::addColumn<QString>("typed");
    // 货物名称 is a real column, but it is not one of the five offered attributes.
    QTest::newRow("a column not offered") << "货物名称";
    QTest::newRow("statement text") << "1=1 or 物流公司";
}

void TestSettlement::attributeOutsideTheListIsRefused()
{
    QFETCH(QString, typed);
    Ledger l;
    fill(l);
    Window win(l);
    win.get<QCheckBox>("allValuesCheck")->setChecked(false);
    auto *attribute = win.get<QComboBox>("fieldCombo");
    // Selected first, so typing replaces the current attribute instead of adding to it.
    attribute->lineEdit()->selectAll();
    TestSupport::typeInto(attribute->lineEdit(), typed);
    // The editable box keeps the typed text as its current text even though it matches no item.
    QCOMPARE(attribute->currentText(), typed);
    win.press("searchButton");
    const auto shown = Messages::Seam::shown();
    QCOMPARE(shown.size(), 1);
    // The refusal is a single error box with the application's caption, and its text names what
    // was typed.
    QCOMPARE(shown.at(0).icon, Messages::Icon::Error);
    QCOMPARE(shown.at(0).caption, Messages::AppTitle);
    QVERIFY2(shown.at(0).text.contains(typed), qPrintable(shown.at(0).text));
    QCOMPARE(win.numbers(), QStringList({"A1", "A2", "B1", "B2"}));  // the list keeps its rows
}

void TestSettlement::totalsFollowTheTicks_data()
{
    QTest::addColumn<QStringList>("steps");  // "space:N", "click:N", "全选", "全清"
    QTest::addColumn<QString>("totals");     // count|amount|freight
    // The four T waybills sum to 120 + 0.5 + 1000000.3 + 0.1 = 1000120.9, and 10 + 2.5 + 0 + 0.2 =
    // 12.7.
    QTest::newRow("filled") << QStringList{} << "4|1000120.9|12.7";
    QTest::newRow("space unticks the large amount, the rest stays exact")
        << QStringList{"space:T3"} << "3|120.6|12.7";
    // A second Space on the same row ticks it again and restores the opening totals.
    QTest::newRow("space twice") << QStringList{"space:T2", "space:T2"} << "4|1000120.9|12.7";
    QTest::newRow("全清") << QStringList{"全清"} << "0|0|0";
    QTest::newRow("全清, then one whole sum") << QStringList{"全清", "click:T1"} << "1|120|10";
    QTest::newRow("全清, then two by mouse") << QStringList{"全清", "click:T1", "click:T2"} << "2|120.5|12.5";
    // 全选 ticks every row again, however the rows were unticked.
    QTest::newRow("two unticked, then 全选") << QStringList{"space:T1", "click:T4", "全选"} << "4|1000120.9|12.7";
}

void TestSettlement::totalsFollowTheTicks()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, totals);
    Ledger l;
    const Waybill rows[] = {
        {"T1", "顺丰速运", "甲", "2008-03-01", 120, 10, Outstanding},
        {"T2", "顺丰速运", "乙", "2008-03-02", 0.5, 2.5, Outstanding},
        {"T3", "中通快递", "丙", "2008-03-03", 1000000.3, 0, Outstanding},
        {"T4", "中通快递", "丁", "2008-03-04", 0.1, 0.2, Outstanding},
    };
    for (const Waybill &w : rows)
        add(l, w);
    Window win(l);
    // "space:" and "click:" are both six characters long, so mid(6) leaves the waybill number.
    for (const QString &step : steps) {
        if (step.startsWith("space:"))
            win.spaceOn(step.mid(6));
        else if (step.startsWith("click:"))
            win.clickTick(step.mid(6));
        else
            win.press(step == "全选" ? "selectAllButton" : "clearAllButton");
    }
    QCOMPARE(win.totals(), totals);
    // Ticking and unticking never change how many rows the list holds.
    QCOMPARE(win.model()->rowCount(), 4);
}

void TestSettlement::totalsOfAmountsBeyondRange_data()
{
    QTest::addColumn<QList<double>>("amounts");  // of X1, X2, ... as another tool stored them
    QTest::addColumn<QString>("untick");
    QTest::addColumn<QString>("totals");  // count|amount|freight
    const double inf = std::numeric_limits<double>::infinity();
    // Two amounts of 1e308 overflow a double sum. Freight is 2 on each of the three waybills,
    // giving 6.
    QTest::newRow("two of 1e308") << QList<double>{1e308, 1e308, 5} << "" << "3|超出范围|6";
    QTest::newRow("infinity") << QList<double>{5, inf} << "" << "2|超出范围|4";
    // Plus and minus infinity make NaN in a double; the total must still read 超出范围.
    QTest::newRow("infinity both ways") << QList<double>{inf, -inf} << "" << "2|超出范围|4";
    // With the infinite X2 unticked only X1 is left, so the totals read 1|5|2 again.
    QTest::newRow("infinity unticked") << QList<double>{5, inf} << "X2" << "1|5|2";
}

// A total past what can be shown says so, never "inf" or "nan"; without the
// amount that made it so, the total is a figure again.
void TestSettlement::totalsOfAmountsBeyondRange()
{
    QFETCH(QList<double>, amounts);
    QFETCH(QString, untick);
    QFETCH(QString, totals);
    Ledger l;
    for (qsizetype i = 0; i < amounts.size(); ++i)
        l.addWaybill({{"货单号码", QString("X%1").arg(i + 1)}, {"发货日期", "2008-03-01"},
                      {"代收金额", amounts.at(i)}, {"运费", 2}});
    Window win(l);
    // An empty untick means the totals are checked as the window opens.
    if (!untick.isEmpty())
        win.spaceOn(untick);
    QCOMPARE(win.totals(), totals);
}

void TestSettlement::settleWritesTheTickedRows_data()
{
    QTest::addColumn<QString>("note");
    QTest::newRow("empty note") << "";
    // A note full of quotes and statement text must be stored as it stands, and every row must
    // remain.
    QTest::newRow("note with quotes") << "月结'对账\"; delete from 单据; --";
}

void TestSettlement::settleWritesTheTickedRows()
{
    QFETCH(QString, note);
    Ledger l;
    fill(l);
    Window win(l);
    // Unticks B1, so A1, A2 and B2 are settled and B1 stays outstanding.
    win.spaceOn("B1");
    win.get<QLineEdit>("noteEdit")->setFocus();
    TestSupport::typeInto(win.get<QLineEdit>("noteEdit"), note);
    Messages::Seam::queueAnswer(QMessageBox::Ok);
    win.press("settleButton");

    // Shown texts come as caption|text: the question before settling, then the success message.
    QCOMPARE(TestSupport::shownTexts(), QStringList({"提示|检查无误了吗？", "提示|结款操作成功！"}));
    QCOMPARE(Messages::Seam::shown().at(0).icon, Messages::Icon::Question);
    QCOMPARE(Messages::Seam::shown().at(1).icon, Messages::Icon::Information);
    // Each settled row gets today, the operator set by Window and the note. An empty note is
    // stored as an empty string, not NULL.
    const QString rest = ":2008-03-15:张三:" + note;
    // A3 and B4 were settled from the start and keep their NULL fields, so the batch touched only
    // the ticked rows.
    QCOMPARE(settledRows(l), QString("A1%1 A2%1 A3:::NULL B2%1 B4:::NULL").arg(rest));
    QCOMPARE(l.count("单据"), 8);
    // Emptied; only a new search lists again, without the settled ones.
    QCOMPARE(win.model()->rowCount(), 0);
    // Three empty total edits and the empty note, joined by '|', give "|||".
    QCOMPARE(win.totals() + '|' + win.edit("noteEdit"), QString("|||"));
    win.press("searchButton");
    QCOMPARE(win.numbers(), QStringList({"B1"}));
    // Undoing a settlement (as the enquiry does) lists the waybill again.
    l.scalar("update 单据 set 结款标志=0,结款日期=null,结款经手人=null,结款说明=null where 货单号码='A1'");
    win.press("searchButton");
    QCOMPARE(win.numbers(), QStringList({"A1", "B1"}));
}

void TestSettlement::settleDoesNothingWithoutTicksOrConsent_data()
{
    QTest::addColumn<bool>("untickAll");
    QTest::addColumn<QStringList>("shown");
    // With nothing ticked no box appears at all, not even the question, and the queued Cancel goes
    // unused.
    QTest::newRow("nothing ticked") << true << QStringList{};
    QTest::newRow("cancelled") << false << QStringList{"提示|检查无误了吗？"};
}

void TestSettlement::settleDoesNothingWithoutTicksOrConsent()
{
    QFETCH(bool, untickAll);
    QFETCH(QStringList, shown);
    Ledger l;
    fill(l);
    Window win(l);
    if (untickAll)
        win.press("clearAllButton");
    const QString before = win.totals();
    Messages::Seam::queueAnswer(QMessageBox::Cancel);
    win.press("settleButton");
    QCOMPARE(TestSupport::shownTexts(), shown);
    // Only A3 and B4, settled from the start, are settled afterwards.
    QCOMPARE(l.scalar("select count(*) from 单据 where 结款标志=1").toInt(), 2);
    QCOMPARE(win.model()->rowCount(), 4);
    QCOMPARE(win.totals(), before);
}

// Another PC stopped inside its transaction holds a listed row: the settlement
// waits a few seconds, not as long as the other PC stays stopped, and ends with
// the message; nothing is settled, the window keeps its list and ticks.
void TestSettlement::rowsHeldByAStalledPcEndTheWaitInSeconds()
{
    // Row locks held by a second session arise only on the database server, so the test is skipped
    // elsewhere.
    if (!TestSupport::onServer())
        QSKIP("about rows locked by another PC's session on the server");
    Ledger l;
    fill(l);
    // A second connection to the same database stands for the other PC.
    QSqlDatabase stalled = QSqlDatabase::cloneDatabase(l.dm()->database(), "stalled");
    QVERIFY(stalled.open());
    QVERIFY(stalled.transaction());
    QSqlQuery hold(stalled);
    // Updating B1 inside the open transaction takes the lock the settlement then runs into. The
    // lock lasts until the rollback below.
    QVERIFY(hold.exec("update 单据 set 结款说明='另一台电脑' where 货单号码='B1'"));
    Window win(l);
    const QString before = win.totals();
    Messages::Seam::queueAnswer(QMessageBox::Ok);
    QElapsedTimer waited;
    waited.start();
    win.press("settleButton");
    // The settlement must give up within 20 seconds, although the other connection holds on until
    // after this check.
    QVERIFY2(waited.elapsed() < 20000, qPrintable(QString::number(waited.elapsed())));
    const auto shown = Messages::Seam::shown();
    QCOMPARE(shown.size(), 2);
    // The box after the question must say that other PCs are working on these waybills.
    QVERIFY2(shown.at(1).text.contains("其他电脑正在处理这些货单，请稍后再试。"), qPrintable(shown.at(1).text));
    QCOMPARE(settledRows(l), QString("A3:::NULL B4:::NULL"));
    QCOMPARE(win.totals(), before);
    // Rollback releases the lock. The query and the handle are let go before removeDatabase, which
    // Qt expects when a connection is removed.
    stalled.rollback();
    hold = QSqlQuery();
    stalled.close();
    stalled = QSqlDatabase();
    QSqlDatabase::removeDatabase("stalled");
}

// The server restarts between two settlements: the next one goes through at
// the first try, on a connection made anew, its statements prepared again.
void TestSettlement::settlementAfterTheServerRestarted()
{
    if (!TestSupport::onServer())
        QSKIP("about the server restarting");
    Ledger l;
    fill(l);
    Window win(l);
    // Unticks A2, so the first settlement takes A1, B1 and B2.
    win.spaceOn("A2");
    // Between the listing and the settling, as between two settlements.
    TestSupport::serverRestarts(l, false);
    Messages::Seam::queueAnswer(QMessageBox::Ok);
    win.press("settleButton");
    // The first settlement after the restart must go straight through: just the question and the
    // success message.
    QCOMPARE(TestSupport::shownTexts(), QStringList({"提示|检查无误了吗？", "提示|结款操作成功！"}));
    TestSupport::serverRestarts(l, false);
    Messages::Seam::clear();
    win.press("searchButton");
    // The search after the second restart must raise no message.
    QCOMPARE(TestSupport::shownTexts(), QStringList());
    // Only A2 is still outstanding, and the search ticks it.
    QCOMPARE(win.ticked(), QStringList({"A2"}));
    Messages::Seam::queueAnswer(QMessageBox::Ok);
    win.press("settleButton");
    QCOMPARE(TestSupport::shownTexts(), QStringList({"提示|检查无误了吗？", "提示|结款操作成功！"}));
    // Two settled from the start, three in the first settlement and A2 in the second make six.
    QCOMPARE(l.scalar("select count(*) from 单据 where 结款标志=1").toInt(), 6);
}

void TestSettlement::failedUpdateLeavesTheBatchAndTheWindow()
{
    Ledger l;
    fill(l);
    // From here on, an update of 结款标志 on B1 is refused with the text 拒绝结款, until stopRefusing is
    // called.
    l.refuse("update of 结款标志", "单据", "new.货单号码='B1'", "拒绝结款");
    Window win(l);
    win.spaceOn("A2");
    auto *note = win.get<QLineEdit>("noteEdit");
    note->setFocus();
    TestSupport::typeInto(note, "三月");
    // Rows before B1 in the batch are updated before its update fails.
    QVERIFY(win.rowOf("B1") > 0);
    Messages::Seam::queueAnswer(QMessageBox::Ok);
    win.press("settleButton");

    const auto shown = Messages::Seam::shown();
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown.at(1).caption, Messages::AppTitle);
    // The failure box has no icon and carries the refusal text in its details.
    QCOMPARE(shown.at(1).icon, Messages::Icon::NoIcon);
    QVERIFY2(shown.at(1).details.contains("拒绝结款"), qPrintable(shown.at(1).details));  // the engine's own text
    // Nothing new is settled, so the rows updated before B1 were rolled back with it.
    QCOMPARE(settledRows(l), QString("A3:::NULL B4:::NULL"));
    QCOMPARE(win.numbers(), QStringList({"A1", "A2", "B1", "B2"}));
    // The list, the ticks, the totals and the note all stay for another try: 100 + 0.1 + 0.2 is
    // 100.3, and 10 + 0 + 8 is 18.
    QCOMPARE(win.ticked(), QStringList({"A1", "B1", "B2"}));
    QCOMPARE(win.totals(), QString("3|100.3|18"));
    QCOMPARE(note->text(), QString("三月"));

    // Put right, the same batch goes through.
    l.stopRefusing();
    Messages::Seam::clear();
    Messages::Seam::queueAnswer(QMessageBox::Ok);
    win.press("settleButton");
    // value(1) is the text after the question, which must be the success message.
    QCOMPARE(TestSupport::shownTexts().value(1), QString("提示|结款操作成功！"));
    // The same three ticked rows now carry the note that was typed before the failure.
    QCOMPARE(l.scalar("select group_concat(货单号码, ' ') from (select 货单号码 from 单据 where 结款说明='三月' "
                      "order by 1) as t").toString(),
             QString("A1 B1 B2"));
}

void TestSettlement::waybillChangedAfterListingIsSkipped_data()
{
    // Each change is made to A2 after the window has listed it. A2 must then be skipped while the
    // other ticked rows settle.
    QTest::addColumn<QString>("change");
    QTest::newRow("returned") << "update 单据 set 退货标志=1,退货日期='2008-03-15' where 货单号码='A2'";
    QTest::newRow("settled elsewhere")
        << "update 单据 set 结款标志=1,结款日期='2008-03-14',结款经手人='王芳',结款说明='早结' where 货单号码='A2'";
    QTest::newRow("deleted") << "delete from 单据 where 货单号码='A2'";
    // Corrected in 修改记录 on another PC: the batch settles the sums that were listed.
    QTest::newRow("amount corrected") << "update 单据 set 代收金额=代收金额+100 where 货单号码='A2'";
    QTest::newRow("freight emptied") << "update 单据 set 运费=null where 货单号码='A2'";
    // The same number again, but not the waybill that was listed.
    QTest::newRow("deleted and recorded again")
        << "delete from 单据 where 货单号码='A2';"
           "insert into 单据(货单号码,物流公司,代收金额,运费,发货日期) values('A2','顺丰',9,1,'2008-03-20')";
}

void TestSettlement::waybillChangedAfterListingIsSkipped()
{
    QFETCH(QString, change);
    Ledger l;
    fill(l);
    Window win(l);
    // The change is split on ';', and each statement runs in turn on the ledger after the listing.
    for (const QString &statement : change.split(';'))
        l.scalar(statement);
    // A2's settlement fields right after the change, quoted so that NULL and empty text differ;
    // the settlement must leave them as they are.
    const QString a2Before = l.scalar("select quote(结款日期) || quote(结款经手人) || quote(结款说明) from 单据 "
                                      "where 货单号码='A2'").toString();
    Messages::Seam::queueAnswer(QMessageBox::Ok);
    win.press("settleButton");

    const QString message = TestSupport::shownTexts().value(1);
    QVERIFY2(message.startsWith("提示|结款操作成功！\n"), qPrintable(message));
    // Below its first line, the success message reports one waybill skipped and names A2.
    QVERIFY2(message.contains("1笔") && message.contains("A2"), qPrintable(message));
    // The other three settle with an empty note, as none was typed.
    QCOMPARE(l.scalar("select count(*) from 单据 where 结款说明='' and 货单号码 in ('A1','B1','B2')").toInt(), 3);
    QCOMPARE(l.scalar("select quote(结款日期) || quote(结款经手人) || quote(结款说明) from 单据 where 货单号码='A2'")
                 .toString(),
             a2Before);
    // No waybill ends up both settled and returned, A2 included in the returned case.
    QCOMPARE(l.scalar("select count(*) from 单据 where 结款标志=1 and 退货标志=1").toInt(), 0);
}

// Every ticked waybill changed since it was listed: nothing is written, which is
// a refusal; the note stays and the list shows the ledger as it is now.
void TestSettlement::nothingLeftToSettleKeepsTheNote()
{
    Ledger l;
    fill(l);
    Window win(l);
    win.get<QLineEdit>("noteEdit")->setText("三月月结");
    // All four listed waybills become returned after the listing, so the settlement skips every
    // one.
    l.scalar("update 单据 set 退货标志=1 where 货单号码 in ('A1','A2','B1','B2')");
    const int settledBefore = l.scalar("select count(*) from 单据 where 结款标志=1").toInt();
    Messages::Seam::queueAnswer(QMessageBox::Ok);
    win.press("settleButton");
    const auto shown = Messages::Seam::shown();
    QCOMPARE(shown.size(), 2);
    // With nothing written, the result is an error box starting 没有单据结款：, not the success message.
    QVERIFY2(shown.at(1).text.startsWith("没有单据结款："), qPrintable(shown.at(1).text));
    QCOMPARE(shown.at(1).icon, Messages::Icon::Error);
    QCOMPARE(win.edit("noteEdit"), QString("三月月结"));
    // The list is read again from the ledger, where no outstanding waybill is left.
    QCOMPARE(win.model()->rowCount(), 0);
    QCOMPARE(l.scalar("select count(*) from 单据 where 结款标志=1").toInt(), settledBefore);
}

// By keys alone: Tab leaves the list (its rows are ticked whole), Home and End
// go to its ends, and Enter on a focused button presses it, as Space does.
void TestSettlement::keysLeaveTheListAndPressButtons()
{
    Ledger l;
    fill(l);
    Window win(l);
    // Making the window active lets key clicks move focus as they would for a user.
    QApplication::setActiveWindow(&win.w);
    QVERIFY(QTest::qWaitForWindowActive(&win.w));
    win.list()->setFocus();
    QTest::keyClick(win.list(), Qt::Key_Tab);
    // Tab takes focus out of the list instead of moving from cell to cell; Backtab does the same.
    QVERIFY(QApplication::focusWidget() != win.list());
    win.list()->setFocus();
    QTest::keyClick(win.list(), Qt::Key_Backtab);
    QVERIFY(QApplication::focusWidget() != win.list());
    // Home and End go to the first and the last waybill.
    win.list()->setFocus();
    QTest::keyClick(win.list(), Qt::Key_End);
    QCOMPARE(win.list()->currentIndex().row(), win.model()->rowCount() - 1);
    QTest::keyClick(win.list(), Qt::Key_Home);
    QCOMPARE(win.list()->currentIndex().row(), 0);

    auto *none = win.get<QAbstractButton>("clearAllButton");
    none->setFocus();
    // Return on the focused clear button unticks every row; Enter on the select button then ticks
    // them all again.
    QTest::keyClick(none, Qt::Key_Return);
    QCOMPARE(win.ticked(), QStringList());
    auto *all = win.get<QAbstractButton>("selectAllButton");
    all->setFocus();
    QTest::keyClick(all, Qt::Key_Enter);
    QCOMPARE(win.ticked(), win.numbers());
}

void TestSettlement::slipSumsAreExact_data()
{
    QTest::addColumn<QStringList>("amounts");   // per ticked row: 代收金额|运费, "" for NULL
    QTest::addColumn<QStringList>("skipped");   // numbers (N1, N2, ...) not settled after all
    QTest::addColumn<QStringList>("expected");  // the footer's 代收金额|运费, the rows printed
    QTest::newRow("a large amount and cents, past fifteen digits")
        << QStringList{"1000000000000.01|0", "0.01|0.01", "0.01|0.01", "0.01|0.01"} << QStringList{}
        << QStringList{"1000000000000.04", "0.03", "N1 N2 N3 N4"};
    QTest::newRow("tenths that double adds to 0.30000000000000004")
        << QStringList{"0.1|0.2", "0.2|0.1"} << QStringList{} << QStringList{"0.3", "0.3", "N1 N2"};
    QTest::newRow("ten-thousandths") << QStringList{"0.0001|1.0005", "0.0002|0.0005"} << QStringList{}
                                     << QStringList{"0.0003", "1.001", "N1 N2"};
    QTest::newRow("NULL amounts count as nothing") << QStringList{"|", "12.5|", "|3"} << QStringList{}
                                                   << QStringList{"12.5", "3", "N1 N2 N3"};
    QTest::newRow("the skipped are left out of the rows and the sums")
        << QStringList{"10|1", "20|2", "40|4"} << QStringList{"N2"} << QStringList{"50", "5", "N1 N3"};
    // With every row skipped, both sums are 0 and no row is printed.
    QTest::newRow("nothing left") << QStringList{"10|1"} << QStringList{"N1"} << QStringList{"0", "0", ""};
    QTest::newRow("negative corrections") << QStringList{"-0.1|0", "0.3|-0.05"} << QStringList{}
                                          << QStringList{"0.2", "-0.05", "N1 N2"};
}

// The slip printed after a settlement adds its amounts in whole units, as the
// settlement counts them: its sums are what a person adding the column gets.
void TestSettlement::slipSumsAreExact()
{
    QFETCH(QStringList, amounts);
    QFETCH(QStringList, skipped);
    QFETCH(QStringList, expected);
    QList<QStringList> ticked;
    for (int i = 0; i < amounts.size(); ++i) {
        // Every column starts empty; only number, customer, amount and freight are filled.
        QStringList cells(SettlementList::ColumnCount);
        cells[SettlementList::Number] = QStringLiteral("N%1").arg(i + 1);
        cells[SettlementList::Customer] = QStringLiteral("客户%1").arg(i + 1);
        // The part before '|' is the amount and the part after it the freight; an empty part stays
        // an empty cell.
        cells[SettlementList::Amount] = amounts.at(i).section('|', 0, 0);
        cells[SettlementList::Freight] = amounts.at(i).section('|', 1, 1);
        ticked << cells;
    }
    // Builds the slip from the ticked rows, leaving out the skipped numbers. The date, operator
    // and note go into its conditions line.
    const PrintTable t = SettlementSlip::forList(ticked, skipped, QDate(2008, 3, 15), QStringLiteral("张三"),
                                                 QStringLiteral("月结"));
    const QStringList titles = [&t] {
        QStringList out;
        for (const PrintColumn &c : t.columns)
            out << c.title;
        return out;
    }();
    // The slip puts a 序号 column in front of the list's own columns.
    QCOMPARE(titles, QStringList{QStringLiteral("序号")} + SettlementList::columnTitles());
    const int amountAt = int(titles.indexOf(QStringLiteral("代收金额")));
    const int freightAt = int(titles.indexOf(QStringLiteral("运费")));
    QVERIFY(t.columns.at(amountAt).number && t.columns.at(freightAt).number);
    QCOMPARE(t.footer.size(), t.columns.size());
    // The footer has one cell per column, with 合计 under the waybill number.
    QCOMPARE(t.footer.at(titles.indexOf(QStringLiteral("货单号码"))), QStringLiteral("合计"));
    QCOMPARE(t.footer.at(amountAt), expected.at(0));
    QCOMPARE(t.footer.at(freightAt), expected.at(1));

    // The rows printed, numbered 1, 2, ... whatever was skipped.
    QStringList numbers;
    for (int r = 0; r < t.rowCount; ++r) {
        const QStringList cells = t.row(r);
        QCOMPARE(cells.size(), t.columns.size());
        // The first cell numbers the printed rows from 1, whatever was skipped.
        QCOMPARE(cells.at(0), QString::number(r + 1));
        numbers << cells.at(titles.indexOf(QStringLiteral("货单号码")));
    }
    QCOMPARE(numbers.join(' '), expected.at(2));
    // The summary repeats the printed row count and the two footer sums.
    QCOMPARE(t.summary, QStringList{QStringLiteral("本次结款 %1 笔；代收金额合计 %2 元，运费合计 %3 元。")
                                        .arg(t.rowCount)
                                        .arg(expected.at(0), expected.at(1))});
    QCOMPARE(t.conditions, QStringList{QStringLiteral("结款日期：2008-03-15；结款经手人：张三；结款说明：月结")});
}

LEDGER_TEST_MAIN(TestSettlement)
#include "tst_settlement.moc"
