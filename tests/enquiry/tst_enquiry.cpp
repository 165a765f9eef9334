// The waybill enquiry, its result grid and the correction window.
#include "fullmedium.h"
#include "openpyxl.h"
#include "testsupport.h"

#include "app/mainwindow.h"
#include "core/db/dberror.h"
#include "core/db/ledgerconnection.h"
#include "core/db/values.h"
#include "core/ledger/waybillresult.h"
#include "core/ledger/waybilltables.h"
#include "gui/widgets/errorreport.h"
#include "gui/recording/correctiondialog.h"
#include "gui/admin/settingswindow.h"
#include "gui/settlement/settlementwindow.h"
#include "gui/settlement/enquirywindow.h"
#include "gui/settlement/waybillgrid.h"
#include "gui/shell/logindialog.h"
#include "ui_enquirywindow.h"
#include "ui_correctiondialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStyle>
#include <QToolButton>
#include <QTimer>
#include <sqlite3.h>
#include <algorithm>
#include <limits>

using TestSupport::Ledger;

namespace {

// Ten waybills covering every state, two carriers, three months.
void addFixture(Ledger &l)
{
    // Each entry below becomes one waybill. returnFreight is an empty QVariant for the waybills
    // that were never returned, so those rows carry no 退货运费 value.
    struct W {
        const char *number, *carrier, *customer, *date;
        double amount, freight;
        int returned, settled;
        QVariant returnFreight;
    };
    // The totals several tests rely on: 代收金额 adds to 100 + 200.5 + 300 + 50 + 70 + 10.25 + 1 + 5 +
    // 9 + 1000 = 1745.75, 运费 to 69, and 退货运费 to 6.5 + 3 + 4 = 13.5. The outstanding waybills,
    // neither returned nor settled, are A01, A04, A07 and A10, with 1151 in amounts and 36 in
    // freight.
    const W rows[] = {
        {"A01", "顺丰", "王一", "2008-03-01", 100, 10, 0, 0, {}},
        {"A02", "顺丰", "王二", "2008-03-15", 200.5, 12, 0, 1, {}},
        {"A03", "中通", "王三", "2008-03-31", 300, 8, 1, 0, 6.5},
        {"A04", "中通", "王四", "2008-04-01", 50, 5, 0, 0, {}},
        {"A05", "顺丰", "王五", "2008-02-29", 70, 7, 1, 1, 3},
        {"A06", "中通", "王六", "2008-03-10", 10.25, 1, 0, 1, {}},
        {"A07", "顺丰", "王一", "2008-03-20", 1, 1, 0, 0, {}},
        {"A08", "中通", "王二", "2008-01-05", 5, 2, 1, 0, 4},
        {"A09", "顺丰", "王三", "2008-03-05", 9, 3, 0, 1, {}},
        {"A10", "中通", "王四", "2008-03-25", 1000, 20, 0, 0, {}},
    };
    // Return dates, settlement dates and the 月结 note are set only where the matching flag is 1. So
    // every unsettled waybill has an empty 结款说明, which the two-key sort in sortByTwoColumns counts
    // on.
    for (const W &w : rows)
        l.addWaybill({{"货单号码", w.number}, {"物流公司", w.carrier}, {"客户名称", w.customer},
                      {"发货日期", w.date}, {"代收金额", w.amount}, {"运费", w.freight},
                      {"退货标志", w.returned}, {"结款标志", w.settled}, {"退货运费", w.returnFreight},
                      {"退货日期", w.returned ? QVariant("2008-04-02") : QVariant()},
                      {"结款日期", w.settled ? QVariant("2008-04-03") : QVariant()},
                      {"结款说明", w.settled ? QVariant("月结") : QVariant()}});
}

// Shows the window as the active one, so that keys reach it.
bool showActive(QWidget &w)
{
    w.show();
    QApplication::setActiveWindow(&w);
    // Returns false when the window never becomes active within the wait; callers turn that into a
    // failed QVERIFY before typing any keys.
    return QTest::qWaitForWindowActive(&w);
}

// Declared ahead of its definition because rowOf, on the next line, calls it.
QStringList listed(EnquiryWindow &w);

// The grid row showing the waybill, -1 when it is not listed.
int rowOf(EnquiryWindow &w, const QString &number) { return int(listed(w).indexOf(number)); }

// Collects 货单号码 of each row in the result's current order, which is the order after any sort.
// Comparing against a list therefore checks order as well as membership; callers sort the copy
// when only membership matters.
QStringList listed(EnquiryWindow &w)
{
    QStringList numbers;
    WaybillResult &r = w.result();
    for (int i = 0; i < r.rowCount(); ++i)
        numbers << r.field(i, "货单号码");
    Q_UNUSED(w);
    return numbers;
}

}

// Qt Test runs each private slot as a case. A slot named X_data fills the rows that X reads with
// QFETCH, and X runs once per row; init runs before every case.
class TestEnquiry : public QObject {
    Q_OBJECT
private slots:
    // Every case starts signed in as operator 0001. actionsOnAWaybillChangedSince counts the log
    // entries made under that operator.
    void init() { Ledger::defaultSession() = Session{"0001", "系统管理员", ""}; }
    void opensListingEverything();
    void statements_data();
    void statements();
    void unknownAttributeIsRefused();
    void footerAfterSearchAndDelete();
    void enterPressesTheFocusedButton();
    void gridKeysKeepThePickedRow();
    void undoReturnKeepsReturnFreight();
    void undoSettlementUnderSettledRemovesRow();
    void permissionRefusals();
    void sortByTwoColumns();
    void sortTakesCaseOfAZAsEqual_data();
    void sortTakesCaseOfAZAsEqual();
    void exportFooterAddsUpAsShown();
    void sumsOfAmountsBeyondRange_data();
    void sumsOfAmountsBeyondRange();
    void sortWithIdsBelowZero();
    void scanStoppedByAnErrorIsReported_data();
    void scanStoppedByAnErrorIsReported();
    void searchAfterTheServerRestarted();
    void findSelectsNextMatch();
    void correctionRefreshesGrid();
    void listKeepsEntryOrderAndPlace_data();
    void listKeepsEntryOrderAndPlace();
    void gridColumnsHoldTypicalTexts_data();
    void gridColumnsHoldTypicalTexts();
    void actionsOnAWaybillDeletedSince_data();
    void actionsOnAWaybillDeletedSince();
    void actionsOnAWaybillChangedSince_data();
    void actionsOnAWaybillChangedSince();
    void vanishedWaybillShowsNothingOfAnother();
    void exportNamesTheFile_data();
    void exportNamesTheFile();
    void exportWritesSortedListAndFooter();
    void exportAsksBeforeReplacingLongerName();
    void exportToAFullDiskSaysSo();
    void exportedWorkbookHasDatesAndAmounts();
    void exportAndPrintTablesOfAResult_data();
    void exportAndPrintTablesOfAResult();
};

// With every condition off, the window lists the whole fixture on opening and makes row 0 current,
// before any search is pressed.
void TestEnquiry::opensListingEverything()
{
    Ledger l;
    addFixture(l);
    // The null second argument means no correction dialog is attached; only the tests that
    // exercise corrections pass one.
    EnquiryWindow w(l.ledger(), nullptr);
    w.show();
    QCOMPARE(w.result().rowCount(), 10);
    QVERIFY(w.form()->allDatesCheck->isChecked());
    QVERIFY(w.form()->allValuesCheck->isChecked());
    QVERIFY(w.form()->allStatesRadio->isChecked());
    QCOMPARE(w.form()->fieldCombo->currentText(), QString("物流公司"));
    // Six attributes are offered, with 物流公司 picked by default.
    QCOMPARE(w.form()->fieldCombo->count(), 6);
    QCOMPARE(w.form()->fromDatePicker->date(), QDate(2008, 3, 15));
    QStringList carriers;
    for (int i = 0; i < w.form()->valueCombo->count(); ++i)
        carriers << w.form()->valueCombo->itemText(i);
    // The list is sorted so that only the set of carriers is compared, not the order the combo
    // holds them in.
    carriers.sort();
    QCOMPARE(carriers, QStringList({"中通", "顺丰"}));
    // The grid has 20 columns, and column 2 is 货单号码. The other tests index the footer and the
    // exports by these same column numbers.
    QCOMPARE(w.grid()->model()->columnCount(), 20);
    QCOMPARE(w.grid()->model()->headerData(2, Qt::Horizontal).toString(), QString("货单号码"));
    QCOMPARE(w.grid()->currentRow(), 0);
}

void TestEnquiry::statements_data()
{
    QTest::addColumn<int>("state");  // 0 all, 1 outstanding, 2 settled, 3 returned
    QTest::addColumn<bool>("dates");
    QTest::addColumn<bool>("attribute");
    QTest::addColumn<QStringList>("expected");
    // Dates 2008-03-01 .. 2008-03-31 (both days included); attribute 物流公司 = 顺丰.
    const QStringList all = {"A01", "A02", "A03", "A04", "A05", "A06", "A07", "A08", "A09", "A10"};
    // When a condition's checkbox is on, that condition is ignored, so this first row expects all
    // ten waybills.
    QTest::newRow("all") << 0 << false << false << all;
    QTest::newRow("all, carrier") << 0 << false << true << QStringList{"A01", "A02", "A05", "A07", "A09"};
    // The date range drops the three waybills dated outside March: A04 (2008-04-01), A05
    // (2008-02-29) and A08 (2008-01-05).
    QTest::newRow("all, dates") << 0 << true << false
                                << QStringList{"A01", "A02", "A03", "A06", "A07", "A09", "A10"};
    QTest::newRow("all, both") << 0 << true << true << QStringList{"A01", "A02", "A07", "A09"};
    // Outstanding means neither returned nor settled.
    QTest::newRow("outstanding") << 1 << false << false << QStringList{"A01", "A04", "A07", "A10"};
    QTest::newRow("outstanding, carrier") << 1 << false << true << QStringList{"A01", "A07"};
    QTest::newRow("outstanding, dates") << 1 << true << false << QStringList{"A01", "A07", "A10"};
    QTest::newRow("outstanding, both") << 1 << true << true << QStringList{"A01", "A07"};
    // A05 is settled but also returned, and it is left out here. The returned rows below keep it,
    // so a returned waybill counts as returned whatever its settlement flag.
    QTest::newRow("settled") << 2 << false << false << QStringList{"A02", "A06", "A09"};
    QTest::newRow("settled, carrier") << 2 << false << true << QStringList{"A02", "A09"};
    QTest::newRow("settled, dates") << 2 << true << false << QStringList{"A02", "A06", "A09"};
    QTest::newRow("settled, both") << 2 << true << true << QStringList{"A02", "A09"};
    QTest::newRow("returned, also settled ones") << 3 << false << false << QStringList{"A03", "A05", "A08"};
    QTest::newRow("returned, carrier") << 3 << false << true << QStringList{"A05"};
    // Of the returned waybills A03, A05 and A08, only A03 (2008-03-31) falls in March. A03 is
    // carried by 中通, which is why the row with both conditions is empty.
    QTest::newRow("returned, dates") << 3 << true << false << QStringList{"A03"};
    QTest::newRow("returned, both") << 3 << true << true << QStringList{};
}

void TestEnquiry::statements()
{
    QFETCH(int, state);
    QFETCH(bool, dates);
    QFETCH(bool, attribute);
    QFETCH(QStringList, expected);
    Ledger l;
    addFixture(l);
    EnquiryWindow w(l.ledger(), nullptr);
    w.show();
    // The array's order must match the state codes used in the data rows, since the code is used
    // directly as the index.
    QRadioButton *states[] = {w.form()->allStatesRadio, w.form()->outstandingRadio, w.form()->settledRadio,
                              w.form()->returnedRadio};
    states[state]->setChecked(true);
    // The checkboxes mean "all", so a condition is in use when its box is unchecked.
    w.form()->allDatesCheck->setChecked(!dates);
    w.form()->allValuesCheck->setChecked(!attribute);
    w.form()->fromDatePicker->setDate(QDate(2008, 3, 1));
    w.form()->toDatePicker->setDate(QDate(2008, 3, 31));
    w.form()->valueCombo->setCurrentText("顺丰");
    // Changing a condition does not search by itself.
    QCOMPARE(w.result().rowCount(), 10);
    // A real click proves the button is wired to the search, unlike calling search() directly as
    // most other cases do.
    QTest::mouseClick(w.form()->searchButton, Qt::LeftButton);
    QStringList found = listed(w);
    found.sort();
    QCOMPARE(found, expected);
    // No combination of valid conditions may raise a message box.
    QVERIFY(Messages::Seam::shown().isEmpty());
}

void TestEnquiry::unknownAttributeIsRefused()
{
    Ledger l;
    addFixture(l);
    EnquiryWindow w(l.ledger(), nullptr);
    w.show();
    // The attribute condition is switched on so that the typed attribute is actually used by the
    // search.
    w.form()->allValuesCheck->setChecked(false);
    w.form()->fieldCombo->setEditText("1=1) or (1");
    w.search();
    // Exactly one message is shown; it names the refused text and carries the application's title
    // as caption.
    QCOMPARE(Messages::Seam::shown().size(), 1);
    QVERIFY(Messages::Seam::last().text.startsWith("“1=1) or (1”不是可以查询的条件"));
    QCOMPARE(Messages::Seam::last().caption, Messages::AppTitle);
    // The list is emptied: no action works on the last search's rows.
    QCOMPARE(w.result().rowCount(), 0);
    // Column 6 is 代收金额; the sum over an empty list is 0.
    QCOMPARE(w.result().sum(6), 0.0);
    // With no rows left, undoSettlement raises no second message and the ledger still holds all
    // ten waybills.
    w.undoSettlement();
    QCOMPARE(Messages::Seam::shown().size(), 1);
    QCOMPARE(l.count("单据"), 10);
    // The value box completes nothing: "顺" typed is searched as "顺", not as "顺丰".
    QVERIFY(showActive(w));
    // The edit is cleared first, so the typed character is the whole value when it is compared.
    w.form()->valueCombo->lineEdit()->clear();
    w.form()->valueCombo->setFocus();
    TestSupport::typeText(&w, "顺");
    QCOMPARE(w.form()->valueCombo->currentText(), QString("顺"));
    // A picked attribute refills the value list even while the condition is off.
    w.form()->allValuesCheck->setChecked(true);
    w.form()->fieldCombo->setCurrentIndex(5);
    // refillValues is also called directly with the same index. The ten entries come from the
    // fixture's values for attribute 5.
    w.refillValues(5);
    QCOMPARE(w.form()->valueCombo->count(), 10);
}

// The buttons take Tab focus; Enter presses the focused one, as Space does.
void TestEnquiry::enterPressesTheFocusedButton()
{
    Ledger l;
    addFixture(l);
    EnquiryWindow w(l.ledger(), nullptr);
    QVERIFY(showActive(w));
    w.grid()->selectRow(0);
    QToolButton *remove = w.findChild<QToolButton *>("deleteButton");
    remove->setFocus();
    // The delete question is answered Cancel, so the only visible effect of the key is the
    // question itself.
    Messages::Seam::queueAnswer(QMessageBox::Cancel);
    // Return on the focused tool button must act as a click and raise the delete question.
    QTest::keyClick(remove, Qt::Key_Return);
    QCOMPARE(TestSupport::shownTexts(), QStringList({"询问|确实要删除这笔记录？"}));
    // Cancel leaves all ten waybills in place.
    QCOMPARE(l.scalar("select count(*) from 单据").toInt(), 10);
}

// The actions work on the picked row: keys move it only as a Windows grid does,
// and it stays highlighted.
void TestEnquiry::gridKeysKeepThePickedRow()
{
    Ledger l;
    addFixture(l);
    EnquiryWindow w(l.ledger(), nullptr);
    QVERIFY(showActive(w));
    WaybillGrid *grid = w.grid();
    grid->setFocus();
    grid->selectRow(0);
    // The lambda yields the current row only while that row is also selected. Otherwise it yields
    // a value at or below -100 (an unselected row 3 gives -103), which no row index can equal, so
    // a lost highlight fails the compare.
    const auto picked = [grid] {
        const int row = grid->currentRow();
        return grid->selectionModel()->isRowSelected(row, {}) ? row : -row - 100;
    };
    // Qt's item views normally jump to a row whose text starts with typed letters; here row 0 must
    // stay picked.
    TestSupport::typeText(&w, "王四");  // typing does not search the grid (a 王四 is further down)
    QCOMPARE(picked(), 0);
    QTest::keyClick(grid, Qt::Key_End);
    QCOMPARE(picked(), 9);
    QTest::keyClick(grid, Qt::Key_Home);
    QCOMPARE(picked(), 0);
    QTest::keyClick(grid, Qt::Key_Down);
    // In Qt views Ctrl+Space toggles the current row's selection. Row 1 must still be selected
    // afterwards, so this key cannot leave the grid with no picked row.
    QTest::keyClick(grid, Qt::Key_Space, Qt::ControlModifier);
    QCOMPARE(picked(), 1);
}

void TestEnquiry::footerAfterSearchAndDelete()
{
    Ledger l;
    addFixture(l);
    EnquiryWindow w(l.ledger(), nullptr);
    w.show();
    // Footer cells share the grid's column numbers: 2 holds the 合计 label, 6 代收金额, 7 运费, 13 退货运费,
    // and column 0 is empty.
    FooterRow *footer = w.footer();
    QCOMPARE(footer->cellText(2), QString("合计"));
    QCOMPARE(footer->cellText(6), QString("1745.75"));
    QCOMPARE(footer->cellText(7), QString("69"));
    QCOMPARE(footer->cellText(13), QString("13.5"));
    QCOMPARE(footer->cellText(0), QString());
    w.form()->outstandingRadio->setChecked(true);
    w.search();
    // 1151 is the outstanding total: 100 + 50 + 1 + 1000.
    QCOMPARE(footer->cellText(6), QString("1151"));
    // Delete the second row: it leaves the ledger and the list, the next row is selected.
    w.grid()->selectRow(1);
    const QString number = w.result().field(1, "货单号码");
    const QString next = w.result().field(2, "货单号码");
    const double amount = w.result().field(1, "代收金额").toDouble();
    // Ok answers the delete question; the second message shown is the success note.
    Messages::Seam::queueAnswer(QMessageBox::Ok);
    w.deleteWaybill();
    QCOMPARE(TestSupport::shownTexts(), QStringList({"询问|确实要删除这笔记录？", "提示|删除成功！"}));
    QCOMPARE(l.scalar("select count(*) from 单据 where 货单号码=?", {number}).toInt(), 0);
    QCOMPARE(w.result().rowCount(), 3);
    QCOMPARE(w.result().field(w.grid()->currentRow(), "货单号码"), next);
    QCOMPARE(footer->cellText(6), QString::number(1151 - amount));
    // Deleting the last rows empties the list; then every action does nothing.
    for (int i = 0; i < 3; ++i) {
        Messages::Seam::queueAnswer(QMessageBox::Ok);
        w.deleteWaybill();
    }
    QCOMPARE(w.result().rowCount(), 0);
    QCOMPARE(footer->cellText(6), QString("0"));
    // Messages are cleared first, so any box raised by the four actions below on an empty list
    // would show up.
    Messages::Seam::clear();
    w.undoReturn();
    w.undoSettlement();
    w.deleteWaybill();
    w.correctWaybill();
    QVERIFY(Messages::Seam::shown().isEmpty());
}

void TestEnquiry::undoReturnKeepsReturnFreight()
{
    Ledger l;
    addFixture(l);
    EnquiryWindow w(l.ledger(), nullptr);
    w.show();
    w.form()->returnedRadio->setChecked(true);
    w.search();
    // The row is looked up by number rather than by position.
    const int row = rowOf(w, "A03");
    w.grid()->selectRow(row);
    Messages::Seam::queueAnswer(QMessageBox::Ok);
    w.undoReturn();
    QCOMPARE(TestSupport::shownTexts(),
             QStringList({"询问|确实要撤消这笔退货？", "提示|撤消成功！现在的状态是“未退货”"}));
    // Flag, date and return freight are read as one text. "0||6.5" means the flag is cleared, the
    // date is empty (ifnull maps NULL to '') and the return freight is kept.
    QCOMPARE(l.scalar("select 退货标志 || '|' || ifnull(退货日期,'') || '|' || 退货运费 from 单据 where 货单号码='A03'")
                 .toString(),
             QString("0||6.5"));
    // The waybill no longer meets the returned condition, so it leaves the list.
    QVERIFY(!listed(w).contains("A03"));
    // Undo return on a waybill that is not returned: nothing, not even the question.
    w.form()->allStatesRadio->setChecked(true);
    w.search();
    w.grid()->selectRow(0);
    Messages::Seam::clear();
    // Row 0 under all states is A01, which is not returned, so undoReturn returns before asking
    // anything.
    w.undoReturn();
    QVERIFY(Messages::Seam::shown().isEmpty());
}

void TestEnquiry::undoSettlementUnderSettledRemovesRow()
{
    Ledger l;
    addFixture(l);
    EnquiryWindow w(l.ledger(), nullptr);
    w.show();
    w.form()->settledRadio->setChecked(true);
    w.search();
    QCOMPARE(w.result().rowCount(), 3);
    w.grid()->selectRow(0);
    const QString number = w.result().field(0, "货单号码");
    // Cancel changes nothing, and the list still has 3 rows.
    Messages::Seam::queueAnswer(QMessageBox::Cancel);
    w.undoSettlement();
    QCOMPARE(w.result().rowCount(), 3);
    Messages::Seam::queueAnswer(QMessageBox::Ok);
    w.undoSettlement();
    QCOMPARE(Messages::Seam::last().text, QString("撤消成功！现在的状态是“未结款”"));
    QCOMPARE(w.result().rowCount(), 2);
    QVERIFY(!listed(w).contains(number));
    // "0|" means the flag is 0 and both the settlement date and the note are empty; each NULL is
    // turned into '' by ifnull.
    QCOMPARE(l.scalar("select 结款标志 || '|' || ifnull(结款日期,'') || ifnull(结款说明,'') from 单据 where 货单号码=?",
                      {number}).toString(),
             QString("0|"));
}

void TestEnquiry::permissionRefusals()
{
    Ledger l;
    addFixture(l);
    // Operator 0002 holds the single right 详细记录查询 and none of the rights for the five actions
    // checked below.
    l.addOperator("0002", "李四", "", {"详细记录查询"});
    l.ledger().session() = Session{"0002", "李四", ""};
    EnquiryWindow w(l.ledger(), nullptr);
    w.show();
    // A05 is both returned and settled, so neither undo is silenced by the waybill's state, and
    // each action reaches its permission refusal.
    w.grid()->selectRow(rowOf(w, "A05"));  // returned and settled
    w.undoReturn();
    w.undoSettlement();
    w.deleteWaybill();
    w.correctWaybill();
    w.exportWaybills();
    QCOMPARE(TestSupport::shownTexts(),
             QStringList({"提示|对不起！您没有撤消退货的权限！", "提示|对不起！您没有撤消结款的权限！",
                          "提示|对不起！您没有删除记录的权限！", "提示|对不起！您没有修改记录的权限！",
                          "提示|对不起！您没有导出记录的权限！"}));
    // Each action is refused and no waybill is removed.
    QCOMPARE(l.count("单据"), 10);
}

void TestEnquiry::sortByTwoColumns()
{
    Ledger l;
    addFixture(l);
    EnquiryWindow w(l.ledger(), nullptr);
    w.show();
    WaybillGrid *grid = w.grid();
    grid->selectRow(w.result().rowOfId(4));  // A04 stays selected through every sort
    // In sortByTitle(column, add), false starts a new sort on that column alone, and a second
    // plain click on the same column reverses it. true adds the column as a further key, or flips
    // its direction when it is already a key.
    grid->sortByTitle(3, false);  // 物流公司 ascending
    grid->sortByTitle(6, true);   // then 代收金额 ascending
    // Worked order: 中通 waybills by amount 5, 10.25, 50, 300, 1000, then 顺丰 waybills 1, 9, 70, 100,
    // 200.5.
    QCOMPARE(listed(w), QStringList({"A08", "A06", "A04", "A03", "A10", "A07", "A09", "A05", "A01", "A02"}));
    grid->sortByTitle(6, true);  // 代收金额 descending within each carrier
    QCOMPARE(listed(w), QStringList({"A10", "A03", "A04", "A06", "A08", "A02", "A01", "A05", "A09", "A07"}));
    // The title stays the column's name; the mark beside it tells direction and place.
    QCOMPARE(grid->model()->headerData(6, Qt::Horizontal).toString(), QString("代收金额"));
    // SortRole carries the mark: ▼ means descending, and 2 means this is the second sort key.
    QCOMPARE(grid->model()->headerData(6, Qt::Horizontal, WaybillModel::SortRole).toString(), QString("▼2"));
    grid->sortByTitle(8, false);  // a plain click: 发货日期 alone
    QCOMPARE(listed(w).first(), QString("A08"));
    grid->sortByTitle(8, false);  // and again: descending
    QCOMPARE(listed(w).first(), QString("A04"));
    // A column without an index of its own (结款说明), then the date: empty notes first.
    grid->sortByTitle(18, false);
    grid->sortByTitle(8, true);
    // First come the waybills with no note, by date from A08 (01-05) to A04 (04-01). Then come the
    // four 月结 waybills, from A05 (02-29) to A02 (03-15).
    QCOMPARE(listed(w), QStringList({"A08", "A01", "A07", "A10", "A03", "A04", "A05", "A09", "A06", "A02"}));
    // A04, picked before the first sort, now sits at row 5, and the current row followed it
    // through every sort.
    QCOMPARE(grid->currentRow(), 5);
}

void TestEnquiry::sortTakesCaseOfAZAsEqual_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("column");
    // Both rows must give the same order, whichever way the column's ranking is produced.
    QTest::newRow("a column with its own index") << "物流公司" << 3;
    QTest::newRow("a column ranked in memory") << "发货经手人" << 10;
}

void TestEnquiry::sortTakesCaseOfAZAsEqual()
{
    QFETCH(QString, field);
    QFETCH(int, column);
    Ledger l;
    const struct {
        const char *number, *text;
        double amount;
    } rows[] = {{"X1", "ems", 100}, {"X2", "EMS", 50}, {"X3", "ems", 10}, {"X4", "Fedex", 1}};
    for (const auto &r : rows)
        l.addWaybill({{"货单号码", r.number}, {field, r.text}, {"代收金额", r.amount}, {"发货日期", "2008-03-01"}});
    EnquiryWindow w(l.ledger(), nullptr);
    w.show();
    w.grid()->sortByTitle(column, false);
    w.grid()->sortByTitle(6, true);  // then 代收金额: "ems" and "EMS" are one text to the ledger
    QCOMPARE(listed(w), QStringList({"X3", "X2", "X1", "X4"}));
}

// A ledger made by another tool may hold ids below 0; sorting it must not write
// outside the list's position table.
void TestEnquiry::sortWithIdsBelowZero()
{
    Ledger l;
    // This row is inserted with an explicit id below zero, beside two waybills added the ordinary
    // way.
    l.scalar("insert into 单据(id, 货单号码, 代收金额) values(-100000, 'N1', 3)");
    l.addWaybill({{"货单号码", "N2"}, {"代收金额", 5}});
    l.addWaybill({{"货单号码", "N3"}, {"代收金额", 1}});
    EnquiryWindow w(l.ledger(), nullptr);
    w.show();
    w.grid()->sortByTitle(6, false);  // 代收金额 ascending
    // Ascending amounts 1, 3, 5 give N3, N1, N2, with the row whose id is below zero in the
    // middle.
    QCOMPARE(listed(w), QStringList({"N3", "N1", "N2"}));
}

void TestEnquiry::scanStoppedByAnErrorIsReported_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("export sums") << "sums";
    QTest::newRow("sort") << "sort";
    QTest::newRow("find") << "find";
}

// A scan the engine breaks off (a medium gone, a damaged page) is an error, not
// the end of the data: no sums, order or find made of part of the list.
void TestEnquiry::scanStoppedByAnErrorIsReported()
{
    SKIP_ON_SERVER();  // breaks the embedded engine's scan off
    QFETCH(QString, action);
    Ledger l;
    // 3000 rows make each scan long enough for the progress handler, called every 2000 virtual
    // machine steps, to cut it off.
    l.scalar("with recursive n(i) as (select 1 union all select i + 1 from n where i < 3000) "
             "insert into 单据(货单号码, 客户名称, 代收金额) select 'S' || i, 'c' || i, i from n");
    WaybillResult r(l.ledger());
    r.open("select * from 单据 ");
    // The row count is read before the handler is installed, so opening the result is not
    // interrupted.
    QCOMPARE(r.rowCount(), 3000);
    // A nonzero return from an sqlite3 progress handler interrupts the running statement. This one
    // always returns 1, so any statement reaching 2000 steps fails.
    sqlite3_progress_handler(l.dm()->handle(), 2000, [](void *) { return 1; }, nullptr);
    bool thrown = false;
    try {
        if (action == "sums") {
            double sums[3];
            std::vector<int> present;
            r.currentSums(sums, &present);
        } else if (action == "sort") {
            // Sorts on column 0, ascending.
            r.sort({{0, true}});
        } else {
            // The only match is in the last row, so find has to scan the whole list to reach it.
            r.find("c2999", 0);
        }
    } catch (const DbError &) {
        thrown = true;
    }
    // The handler is removed before the check, so a failed QVERIFY does not leave later statements
    // on this connection being interrupted.
    sqlite3_progress_handler(l.dm()->handle(), 0, nullptr, nullptr);
    QVERIFY(thrown);
}

void TestEnquiry::searchAfterTheServerRestarted()
{
    if (!TestSupport::onServer())
        QSKIP("about the ledger on the database server");
    Ledger l;
    addFixture(l);
    EnquiryWindow w(l.ledger(), nullptr);
    w.show();
    QCOMPARE(w.result().rowCount(), 10);
    // guarded wraps the search; its result is checked true wherever the search must go through.
    const auto search = [&w] { return guarded([&w] { w.search(); }); };

    // Restarted while the window stood idle: the search goes through on a
    // connection made anew, without a word.
    TestSupport::serverRestarts(l, false);
    Messages::Seam::clear();
    QVERIFY(search());
    QCOMPARE(TestSupport::shownTexts(), QStringList());
    QCOMPARE(w.result().rowCount(), 10);

    // Still away: the search says so, and says so again, as long as it is away.
    TestSupport::serverRestarts(l, true);
    // The guard brings the server back if a check below fails and returns early. It is dismissed
    // once serverBack has been called by hand.
    auto back = qScopeGuard([&l] { TestSupport::serverBack(l); });
    // The loop runs twice, showing that the loss of connection is reported on every search, not
    // only the first.
    for (int i = 0; i < 2; ++i) {
        Messages::Seam::clear();
        search();
        QVERIFY2(Messages::Seam::last().text.contains("连接中断"), qPrintable(Messages::Seam::last().text));
    }
    // Back: the next search lists the ledger again.
    TestSupport::serverBack(l);
    back.dismiss();
    Messages::Seam::clear();
    QVERIFY(search());
    QCOMPARE(TestSupport::shownTexts(), QStringList());
    QCOMPARE(w.result().rowCount(), 10);
    // The session made anew is set up as the first one was.
    QCOMPARE(l.scalar("select current_setting('client_connection_check_interval') || ' ' || "
                      "current_setting('client_min_messages')")
                 .toString(),
             QString("5s warning"));
}

void TestEnquiry::exportFooterAddsUpAsShown()
{
    Ledger l;
    // Added one by one in plain double precision, these come to 10000003.0099999.
    l.addWaybill({{"货单号码", "BIG"}, {"代收金额", 10000000.01}, {"运费", 0}});
    // This adds 300 waybills with 0.01 each in both amount and freight.
    l.scalar("with recursive n(i) as (select 1 union all select i + 1 from n where i < 300) "
             "insert into 单据(货单号码, 代收金额, 运费) select 'S' || i, 0.01, 0.01 from n");
    EnquiryWindow w(l.ledger(), nullptr);
    w.show();
    // sumText shows the decimal total 10000003.01, not the drift from adding doubles one by one.
    QCOMPARE(Values::sumText(w.result().sum(6)), QString("10000003.01"));
    // Filter entry 3 is CSV, so ".csv" is appended to the chosen name "list".
    Messages::Seam::queueFile(l.dir() + "/list", 3);
    w.exportWaybills();
    QFile f(l.dir() + "/list.csv");
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().trimmed().split('\n');
    // 303 lines: one title line, 301 waybills and the footer.
    QCOMPARE(lines.size(), 303);
    const QStringList footer = QString::fromUtf8(lines.last()).split(';');
    // CSV cells are quoted and separated by ';'. The footer reads 10000003.01 under 代收金额 and 300 ×
    // 0.01 = 3 under 运费.
    QCOMPARE(footer.at(6), QString("\"10000003.01\""));
    QCOMPARE(footer.at(7), QString("\"3\""));
}

void TestEnquiry::sumsOfAmountsBeyondRange_data()
{
    QTest::addColumn<QList<double>>("amounts");  // as another tool stored them
    const double inf = std::numeric_limits<double>::infinity();
    // 1e308 + 1e308 is beyond the largest double and overflows to infinity.
    QTest::newRow("two of 1e308") << QList<double>{1e308, 1e308, 5};
    QTest::newRow("infinity") << QList<double>{inf, 5};
    // Adding infinity and minus infinity gives NaN, which must also be shown as out of range.
    QTest::newRow("infinity both ways") << QList<double>{inf, -inf};
}

// A sum past what can be shown says so, on screen and in the export, never
// "inf" or "nan"; the other sums are as ever.
void TestEnquiry::sumsOfAmountsBeyondRange()
{
    QFETCH(QList<double>, amounts);
    Ledger l;
    for (qsizetype i = 0; i < amounts.size(); ++i)
        l.addWaybill({{"货单号码", QString("X%1").arg(i)}, {"代收金额", amounts.at(i)}, {"运费", 2}});
    EnquiryWindow w(l.ledger(), nullptr);
    w.show();
    // The out-of-range amount sum is shown as 超出范围 rather than a number.
    QCOMPARE(w.footer()->cellText(6), QString("超出范围"));
    // Each waybill has freight 2, so for example three waybills give 6; this sum is unaffected by
    // the broken amount column.
    QCOMPARE(w.footer()->cellText(7), QString::number(2 * amounts.size()));
    w.grid()->selectRow(0);
    Messages::Seam::queueFile(l.dir() + "/list", 3);
    w.exportWaybills();
    QFile f(l.dir() + "/list.csv");
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QStringList footer = QString::fromUtf8(f.readAll().trimmed().split('\n').last()).split(';');
    QCOMPARE(footer.at(6), QString("\"超出范围\""));
    QCOMPARE(footer.at(7), QString("\"%1\"").arg(2 * amounts.size()));
}

void TestEnquiry::findSelectsNextMatch()
{
    Ledger l;
    addFixture(l);
    EnquiryWindow w(l.ledger(), nullptr);
    w.show();
    w.grid()->selectRow(0);
    // findNext searches onward from the current row and selects the next match. Its second call
    // must land on the other 王三, since A03 and A09 both have that customer.
    QVERIFY(w.findNext("王三"));
    const int first = w.grid()->currentRow();
    QCOMPARE(w.result().field(first, "客户名称"), QString("王三"));
    QVERIFY(w.findNext("王三"));
    QVERIFY(w.grid()->currentRow() != first);
    QCOMPARE(w.result().field(w.grid()->currentRow(), "客户名称"), QString("王三"));
    QVERIFY(w.findNext("a10"));  // letter case of A-Z ignored
    QCOMPARE(w.result().field(w.grid()->currentRow(), "货单号码"), QString("A10"));
    // Amounts are matched by the text the grid shows for them.
    QVERIFY(w.findNext("200.5"));
    QCOMPARE(w.result().field(w.grid()->currentRow(), "货单号码"), QString("A02"));
    // A flag is found by the text the grid shows for it.
    QVERIFY(w.findNext("是"));
    const int flagged = w.grid()->currentRow();
    // Either flag may be the one the grid shows as 是.
    QVERIFY(w.result().flag(flagged, "退货标志") || w.result().flag(flagged, "结款标志"));
    QVERIFY(!w.findNext("不存在的文字"));

    // A short list is read row by row: only its own rows are found.
    WaybillResult &r = w.result();
    // The result is reopened on its own statement and parameter; the grid then shows only these 2
    // rows.
    r.open("select * from 单据 where 客户名称=?", {"王三"});
    QCOMPARE(r.rowCount(), 2);
    QVERIFY(w.findNext("a09"));
    QCOMPARE(r.field(w.grid()->currentRow(), "货单号码"), QString("A09"));
    // A10 is in the ledger but outside this list, so it is not found.
    QVERIFY(!w.findNext("a10"));  // recorded, but not listed
    // The matches are kept between presses, until the list learns that another
    // window changed the ledger.
    QVERIFY(!w.findNext("新地址"));
    l.scalar("update 单据 set 客户地址='新地址' where 货单号码='A03'");
    r.invalidate();
    QVERIFY(w.findNext("新地址"));
    QCOMPARE(r.field(w.grid()->currentRow(), "货单号码"), QString("A03"));
}

void TestEnquiry::actionsOnAWaybillDeletedSince_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("undo return") << "undo return";
    QTest::newRow("undo settlement") << "undo settlement";
    QTest::newRow("correction") << "correction";
}

// Another window deletes the listed waybill: the action changes nothing and says
// so, never "撤消成功！" or "记录修改成功！".
void TestEnquiry::actionsOnAWaybillDeletedSince()
{
    QFETCH(QString, action);
    Ledger l;
    addFixture(l);
    // The window opens this dialog for corrections.
    CorrectionDialog correction(l.ledger());
    EnquiryWindow w(l.ledger(), &correction);
    w.show();
    // A02 is settled and A03 returned, so each undo applies to the waybill it picks.
    const QString number = action == "undo settlement" ? "A02" : "A03";
    w.grid()->selectRow(rowOf(w, number));
    const auto deleteIt = [&] { l.scalar("delete from 单据 where 货单号码=?", {number}); };
    if (action == "correction") {
        bool closed = false;
        // The timer fires once correctWaybill has shown the dialog and is waiting in its event
        // loop, so the waybill is deleted under the open dialog before Save is pressed.
        QTimer::singleShot(0, [&] {
            deleteIt();
            QTest::mouseClick(correction.form()->saveButton, Qt::LeftButton);
            closed = !correction.isVisible();  // nothing left to correct
            // reject closes the dialog when Save left it open, so a failing case still lets
            // correctWaybill return.
            if (!closed)
                correction.reject();
        });
        w.correctWaybill();
        QVERIFY(closed);
    } else {
        // The waybill is deleted before the action. The question is still answered Ok, and the
        // action then finds the waybill gone.
        deleteIt();
        Messages::Seam::queueAnswer(QMessageBox::Ok);
        if (action == "undo return")
            w.undoReturn();
        else
            w.undoSettlement();
    }
    QCOMPARE(Messages::Seam::last().text, QString("此货单编号不存在！"));
    QCOMPARE(Messages::Seam::last().icon, Messages::Icon::Error);
    // Nine are left: only the test's own delete took effect.
    QCOMPARE(l.count("单据"), 9);
    // The vanished number is also dropped from the list.
    QVERIFY(!listed(w).contains(number));
}

void TestEnquiry::actionsOnAWaybillChangedSince_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("meanwhile");  // what another PC does between the listing and the save
    QTest::addColumn<QString>("row");        // the row afterwards: the other PC's change, nothing of ours
    // Each expected row reads returned flag, settled flag, the first non-empty of phone,
    // settlement date and return date, then amount.
    QTest::newRow("correction vs correction") << "correction" << "A01" << "phone" << "0|0|13900000000|100";
    QTest::newRow("undo settlement vs undo and settle again")
        << "undo settlement" << "A02" << "settle again" << "0|1|2008-05-01|200.5";
    QTest::newRow("undo return vs undo and return again")
        << "undo return" << "A03" << "return again" << "1|0|2008-05-01|300";
    QTest::newRow("delete vs correction") << "delete" << "A04" << "phone" << "0|0|13900000000|50";
}

// Another PC changes the listed waybill between the listing and the save: the
// save writes nothing, says so, and the other PC's change stands. (Two
// connections to one ledger, as two PCs on a server have it.)
void TestEnquiry::actionsOnAWaybillChangedSince()
{
    QFETCH(QString, action);
    QFETCH(QString, number);
    QFETCH(QString, meanwhile);
    QFETCH(QString, row);
    Ledger l;
    addFixture(l);
    // A second connection to the same ledger plays the other PC.
    const std::unique_ptr<LedgerConnection> other = l.anotherPc();
    CorrectionDialog correction(l.ledger());
    EnquiryWindow w(l.ledger(), &correction);
    w.show();
    w.grid()->selectRow(rowOf(w, number));
    QCOMPARE(w.result().field(w.grid()->currentRow(), "货单号码"), number);
    const auto changeIt = [&] {
        if (meanwhile == "phone") {
            // The other PC corrects using the 行版本 it reads now, so its save is accepted and
            // changes only the phone.
            const Waybills::Waybill seen = *Waybills::byNumber(*other, number);
            QCOMPARE(Waybills::correct(*other, {number, {}, seen.carrier, seen.customer, seen.address, "13900000000",
                                                seen.amount, seen.freight, QDate::fromString(seen.shipped, Qt::ISODate),
                                                seen.goods, l.scalar("select 行版本 from 单据 where 货单号码=?", {number}).toLongLong()}),
                     Waybills::Change::Made);
        } else if (meanwhile == "settle again") {
            // On the other connection the settlement is undone and then made again, dated
            // 2008-05-01; the list settle returns is expected empty.
            QCOMPARE(Waybills::undoSettlement(*other, number, 0), Waybills::Change::Made);
            const qint64 id = l.scalar("select id from 单据 where 货单号码=?", {number}).toLongLong();
            QCOMPARE(Waybills::settle(*other, {{id, number, {}}}, "2008-05-01", "另一台电脑", {}), QStringList());
        } else {
            QCOMPARE(Waybills::undoReturn(*other, number, 0), Waybills::Change::Made);
            QCOMPARE(Waybills::recordReturn(*other, {number, "拒收", QDate(2008, 5, 1), "另一台电脑", "0"}),
                     Waybills::Change::Made);
        }
    };
    Messages::Seam::clear();
    if (action == "correction") {
        bool kept = false;
        // The change lands inside the open dialog: after the dialog has loaded the waybill and
        // before its save.
        QTimer::singleShot(0, [&] {
            changeIt();
            correction.form()->amountEdit->setText("999");
            QTest::mouseClick(correction.form()->saveButton, Qt::LeftButton);
            // Still open, with what was typed.
            kept = correction.isVisible() && correction.form()->amountEdit->text() == "999";
            correction.reject();
        });
        w.correctWaybill();
        QVERIFY(kept);
    } else {
        // The other PC acts while the question is on screen.
        Messages::Seam::setOnShown([&](const Messages::Seam::Shown &box) {
            if (box.caption == "询问")
                changeIt();
        });
        Messages::Seam::queueAnswer(QMessageBox::Ok);
        if (action == "delete")
            w.deleteWaybill();
        else if (action == "undo return")
            w.undoReturn();
        else
            w.undoSettlement();
        // The hook is removed, so later boxes do not run the change again.
        Messages::Seam::setOnShown({});
    }
    QCOMPARE(Messages::Seam::last().text, QString("该货单已被其他电脑修改，请重新查询后再操作。"));
    QCOMPARE(Messages::Seam::last().icon, Messages::Icon::Error);
    // replace and remove strip the ".0" that a REAL amount's text can end in, turning "100.0" into
    // "100". One expected row then fits either engine.
    QCOMPARE(l.scalar("select 退货标志 || '|' || 结款标志 || '|' || coalesce(客户电话, 结款日期, 退货日期) || '|' || "
                      "代收金额 from 单据 where 货单号码=?", {number})
                 .toString()
                 .replace(".0|", "|")
                 .remove(QRegularExpression("\\.0$")),
             row);
    // Nothing the window attempted was logged under 0001, the operator of its session.
    QCOMPARE(l.scalar("select count(*) from 操作日志 where 操作员='0001'").toInt(), 0);
}

void TestEnquiry::correctionRefreshesGrid()
{
    Ledger l;
    addFixture(l);
    CorrectionDialog correction(l.ledger());
    EnquiryWindow w(l.ledger(), &correction);
    w.show();
    w.grid()->selectRow(rowOf(w, "A03"));
    // Fill, then edit and save while the dialog runs.
    QTimer::singleShot(0, [&] {
        auto *f = correction.form();
        QCOMPARE(f->numberEdit->text(), QString("A03"));
        QVERIFY(f->numberEdit->isReadOnly());
        QCOMPARE(f->shipDatePicker->date(), QDate(2008, 3, 31));
        QCOMPARE(f->amountEdit->text(), QString("300"));
        QVERIFY(f->returnedCheck->isChecked());
        // The returned box shows the waybill's state but cannot be changed from a correction.
        QVERIFY(!f->returnedCheck->isEnabled());
        f->customerEdit->setText("王三改");
        f->amountEdit->clear();
        f->freightEdit->setText("9.5");
        QTest::mouseClick(f->saveButton, Qt::LeftButton);
    });
    w.correctWaybill();
    QCOMPARE(Messages::Seam::last().text, QString("记录修改成功！"));
    // The cleared amount is saved as 0, shown as "0.0" by the embedded engine. The 退货标志 and 退货运费
    // values are unchanged.
    QCOMPARE(l.scalar("select 客户名称 || '|' || 代收金额 || '|' || 运费 || '|' || 退货标志 || '|' || 退货运费 "
                      "from 单据 where 货单号码='A03'").toString(),
             QString(TestSupport::onServer() ? "王三改|0|9.5|1|6.5" : "王三改|0.0|9.5|1|6.5"));
    // The current row stays on A03, and the grid now shows the new customer name.
    QCOMPARE(w.result().field(w.grid()->currentRow(), "货单号码"), QString("A03"));
    QCOMPARE(w.result().field(rowOf(w, "A03"), "客户名称"), QString("王三改"));
    // An amount the ledger cannot read is refused before anything is written.
    w.grid()->selectRow(rowOf(w, "A01"));
    // "1.2.3" is refused with a message. The text stays as typed and the dialog stays open until
    // its close button is clicked.
    QTimer::singleShot(0, [&] {
        auto *f = correction.form();
        f->amountEdit->setText("1.2.3");
        QTest::mouseClick(f->saveButton, Qt::LeftButton);
        QCOMPARE(Messages::Seam::last().text, QString("代收金额不是有效的数字！"));
        QCOMPARE(f->amountEdit->text(), QString("1.2.3"));
        QVERIFY(correction.isVisible());
        QTest::mouseClick(f->closeButton, Qt::LeftButton);
    });
    w.correctWaybill();
    // The refused correction wrote nothing: A01 still has 100.
    QCOMPARE(l.scalar("select 代收金额 from 单据 where 货单号码='A01'").toDouble(), 100.0);
}

void TestEnquiry::listKeepsEntryOrderAndPlace_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("sortColumn");  // -1: no sort
    QTest::addColumn<bool>("ascending");
    QTest::addColumn<QString>("picked");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<QString>("pickedAfter");
    // The outstanding and settled lists come from the state index, by date: the
    // list is still in the order the waybills were entered. A correction gives
    // the picked waybill 代收金额 2 and 发货日期 2008-01-01.
    QTest::newRow("correction, no sort") << "outstanding" << -1 << true << "A07" << "correct"
                                         << QStringList{"A01", "A04", "A07", "A10"}
                                         << QStringList{"A01", "A04", "A07", "A10"} << "A07";
    // Amounts ascending: A07 1, A08 5, A09 9, A06 10.25, A04 50, A05 70, A01 100, A02 200.5, A03
    // 300, A10 1000. Corrected to 2, A03 moves between A07 and A08.
    QTest::newRow("correction moves the row within the sort")
        << "all" << 6 << true << "A03" << "correct"
        << QStringList{"A07", "A08", "A09", "A06", "A04", "A05", "A01", "A02", "A03", "A10"}
        << QStringList{"A07", "A03", "A08", "A09", "A06", "A04", "A05", "A01", "A02", "A10"} << "A03";
    // Under all states, undoing A03's return keeps it listed and in place in the date order.
    QTest::newRow("undo return, sorted by date descending")
        << "all" << 8 << false << "A03" << "undo return"
        << QStringList{"A04", "A03", "A10", "A07", "A02", "A06", "A09", "A01", "A05", "A08"}
        << QStringList{"A04", "A03", "A10", "A07", "A02", "A06", "A09", "A01", "A05", "A08"} << "A03";
    // Under settled, undoing A06's settlement removes it, and A09 takes its row.
    QTest::newRow("undo settlement: the next row takes its place")
        << "settled" << -1 << true << "A06" << "undo settlement" << QStringList{"A02", "A06", "A09"}
        << QStringList{"A02", "A09"} << "A09";
    QTest::newRow("undo return of the last row: the new last row")
        << "returned" << -1 << true << "A08" << "undo return" << QStringList{"A03", "A05", "A08"}
        << QStringList{"A03", "A05"} << "A05";
    // Amounts descending; once A01 is deleted, the next row, A05, becomes current.
    QTest::newRow("delete within a sort: the next row")
        << "all" << 6 << false << "A01" << "delete"
        << QStringList{"A10", "A03", "A02", "A01", "A05", "A04", "A06", "A09", "A08", "A07"}
        << QStringList{"A10", "A03", "A02", "A05", "A04", "A06", "A09", "A08", "A07"} << "A05";
    QTest::newRow("delete the last row: the new last row")
        << "outstanding" << -1 << true << "A10" << "delete" << QStringList{"A01", "A04", "A07", "A10"}
        << QStringList{"A01", "A04", "A07"} << "A07";
}

// Unsorted, the list is in entry order; a correction, an undo or a delete keeps
// the user's sort and stays on the picked waybill, or on the one after it when
// it has left the list.
void TestEnquiry::listKeepsEntryOrderAndPlace()
{
    QFETCH(QString, state);
    QFETCH(int, sortColumn);
    QFETCH(bool, ascending);
    QFETCH(QString, picked);
    QFETCH(QString, action);
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    QFETCH(QString, pickedAfter);
    Ledger l;
    addFixture(l);
    CorrectionDialog correction(l.ledger());
    EnquiryWindow w(l.ledger(), &correction);
    w.show();
    auto *f = w.form();
    QRadioButton *radio = state == "outstanding" ? f->outstandingRadio
                          : state == "settled"   ? f->settledRadio
                          : state == "returned"  ? f->returnedRadio
                                                 : f->allStatesRadio;
    radio->setChecked(true);
    w.search();
    if (sortColumn >= 0) {
        // The first plain click sorts ascending; a second plain click on the same column reverses
        // it.
        w.grid()->sortByTitle(sortColumn, false);
        if (!ascending)
            w.grid()->sortByTitle(sortColumn, false);
    }
    QCOMPARE(listed(w), before);
    w.grid()->selectRow(rowOf(w, picked));

    if (action == "correct") {
        QTimer::singleShot(0, [&] {
            correction.form()->amountEdit->setText("2");
            correction.form()->shipDatePicker->setDate(QDate(2008, 1, 1));
            QTest::mouseClick(correction.form()->saveButton, Qt::LeftButton);
        });
        w.correctWaybill();
        QCOMPARE(Messages::Seam::last().text, QString("记录修改成功！"));
    } else {
        Messages::Seam::queueAnswer(QMessageBox::Ok);
        if (action == "undo return")
            w.undoReturn();
        else if (action == "undo settlement")
            w.undoSettlement();
        else
            w.deleteWaybill();
        // Each of the three actions ends with an information box when it succeeds.
        QCOMPARE(Messages::Seam::last().icon, Messages::Icon::Information);
    }
    QCOMPARE(listed(w), after);
    QCOMPARE(w.result().field(w.grid()->currentRow(), "货单号码"), pickedAfter);
    // The row must be both current and selected.
    QVERIFY(w.grid()->selectionModel()->isRowSelected(w.grid()->currentRow(), {}));
}

void TestEnquiry::gridColumnsHoldTypicalTexts_data()
{
    QTest::addColumn<QString>("grid");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");  // empty: the title alone
    QTest::addColumn<int>("designed");
    // Typical texts: 11-digit phone numbers, a five-character name, a full date and the amount
    // 99999.99.
    const QString phone = "13800138000", phone9 = "19999999999", name = "系统管理员", date = "2008-12-28",
                  amount = "99999.99";
    QTest::newRow("enquiry 客户电话") << "enquiry" << "客户电话" << phone << 80;
    QTest::newRow("enquiry 客户电话, nines") << "enquiry" << "客户电话" << phone9 << 80;
    QTest::newRow("enquiry 客户名称") << "enquiry" << "客户名称" << name << 70;
    QTest::newRow("enquiry 发货经手人") << "enquiry" << "发货经手人" << name << 70;
    QTest::newRow("enquiry 结款经手人") << "enquiry" << "结款经手人" << name << 70;
    QTest::newRow("enquiry 退货日期") << "enquiry" << "退货日期" << date << 80;
    QTest::newRow("enquiry 代收金额") << "enquiry" << "代收金额" << amount << 60;
    QTest::newRow("enquiry 运费") << "enquiry" << "运费" << amount << 60;
    QTest::newRow("enquiry 退货运费") << "enquiry" << "退货运费" << amount << 60;
    // An empty text leaves only the title to be checked.
    QTest::newRow("enquiry 退货标志") << "enquiry" << "退货标志" << "" << 65;
    QTest::newRow("enquiry 客户地址") << "enquiry" << "客户地址" << "" << 80;
    QTest::newRow("settlement 客户电话") << "settlement" << "客户电话" << phone9 << 120;
    QTest::newRow("settlement 物流公司") << "settlement" << "物流公司" << name << 70;
    QTest::newRow("settlement 发货经手人") << "settlement" << "发货经手人" << name << 100;
    QTest::newRow("settlement 发货日期") << "settlement" << "发货日期" << date << 90;
    QTest::newRow("settlement 代收金额") << "settlement" << "代收金额" << amount << 100;
    QTest::newRow("operators 姓名") << "operators" << "姓名" << name << 100;
    QTest::newRow("operators 操作员编号") << "operators" << "操作员编号" << "" << 110;
}

// Widths were chosen for a Windows font: in the font in use every column still
// shows its title and a typical text of its kind whole.
void TestEnquiry::gridColumnsHoldTypicalTexts()
{
    QFETCH(QString, grid);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(int, designed);
    Ledger l;
    addFixture(l);
    l.addOperator("0002", "李四", "");
    std::unique_ptr<QWidget> window;
    if (grid == "enquiry")
        window = std::make_unique<EnquiryWindow>(l.ledger(), nullptr);
    else if (grid == "settlement")
        window = std::make_unique<SettlementWindow>(l.ledger());
    else
        window = std::make_unique<SettingsWindow>(l.ledger(), nullptr);
    window->show();
    // The operator grid is named operatorGrid; both waybill grids are named waybillGrid.
    auto *view = window->findChild<QTableView *>(grid == "operators" ? "operatorGrid" : "waybillGrid");
    QVERIFY(view);
    int column = -1;
    // The column whose header equals the title is looked up; if two matched, the last one would
    // win.
    for (int c = 0; c < view->model()->columnCount(); ++c)
        if (view->model()->headerData(c, Qt::Horizontal).toString() == title)
            column = c;
    QVERIFY(column >= 0);
    const int width = view->columnWidth(column);
    QVERIFY2(width >= designed, qPrintable(QString::number(width)));
    // A cell's text stands between the delegate's margins and the grid line.
    const QFontMetrics metrics(view->font());
    QStyle *style = view->style();
    // Worked example: with a focus-frame margin of 2, an 80-pixel column leaves 80 − 2 × (2 + 1) −
    // 1 = 73 pixels for the text.
    const int cellRoom = width - 2 * (style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1) - 1;
    QVERIFY2(metrics.horizontalAdvance(text) <= cellRoom,
             qPrintable(QString("%1 wide, %2 room").arg(metrics.horizontalAdvance(text)).arg(cellRoom)));
    // The header's text room is the width less its margin on both sides; a margin of 4 leaves 72
    // of 80 pixels.
    const int titleRoom = width - 2 * style->pixelMetric(QStyle::PM_HeaderMargin, nullptr, view->horizontalHeader());
    QVERIFY(QFontMetrics(view->horizontalHeader()->font()).horizontalAdvance(title) <= titleRoom);
}

void TestEnquiry::vanishedWaybillShowsNothingOfAnother()
{
    Ledger l;
    addFixture(l);
    EnquiryWindow w(l.ledger(), nullptr);
    w.show();
    // A10's row is taken before the ledger changes.
    const int row = rowOf(w, "A10");
    // Another window empties the ledger and records a new waybill.
    l.scalar("delete from 单据");
    l.addWaybill({{"货单号码", "NEW"}, {"客户名称", "新客户"}});
    // After invalidate the list keeps its ten rows, but A10's row reads empty instead of showing
    // the new waybill.
    w.result().invalidate();
    QCOMPARE(w.result().rowCount(), 10);
    QCOMPARE(w.result().field(row, "货单号码"), QString());
    QVERIFY(!w.result().exists(row));
    w.grid()->selectRow(row);
    // undoReturn on the vanished row shows nothing and changes nothing; only NEW remains.
    w.undoReturn();
    QVERIFY(Messages::Seam::shown().isEmpty());
    QCOMPARE(l.count("单据"), 1);
}

void TestEnquiry::exportNamesTheFile_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<int>("entry");
    QTest::addColumn<QString>("written");
    // Entry numbers count the filter's pairs from 1: 1 XLSX, 2 TXT, 3 CSV, 4 HTM, 5 RTF, 6 XLS.
    QTest::newRow("proposed name, xlsx") << "file1" << 1 << "file1.xlsx";
    QTest::newRow("typed xlsx kept") << "x.XLSX" << 1 << "x.XLSX";
    // A name that does not end in the entry's extension gets it appended, even when it already has
    // another one.
    QTest::newRow("xls gets xlsx added") << "x.xls" << 1 << "x.xls.xlsx";
    QTest::newRow("proposed name, xls") << "file1" << 6 << "file1.xls";
    QTest::newRow("xlsx gets xls added") << "x.xlsx" << 6 << "x.xlsx.xls";
    // A name already ending in the entry's extension letters, in any case and even without a dot,
    // is kept as typed.
    QTest::newRow("ends in xls without a dot") << "abcxls" << 6 << "abcxls";
    QTest::newRow("upper case extension") << "a.TXT" << 2 << "a.TXT";
    QTest::newRow("csv") << "b" << 3 << "b.csv";
    QTest::newRow("htm") << "c.html" << 4 << "c.html.htm";
    QTest::newRow("rtf") << "d.rtf" << 5 << "d.rtf";
}

void TestEnquiry::exportNamesTheFile()
{
    QFETCH(QString, chosen);
    QFETCH(int, entry);
    QFETCH(QString, written);
    Ledger l;
    addFixture(l);
    EnquiryWindow w(l.ledger(), nullptr);
    w.show();
    Messages::Seam::queueFile(l.dir() + "/" + chosen, entry);
    w.exportWaybills();
    // value(0) is the first save-file request the window made.
    const auto request = Messages::Seam::fileRequests().value(0);
    QCOMPARE(request.proposed, QString("file1"));
    // The dialog proposes file1 and opens on the first filter entry.
    QCOMPARE(request.filterIndex, 1);
    QCOMPARE(request.filter, QString("Excel 工作簿|*.XLSX|文本|*.TXT|CSV|*.CSV|HTLM|*.HTM|RTF|*.RTF|XLS|*.XLS"));
    QCOMPARE(TestSupport::shownTexts(), QStringList{"提示|导出数据成功！"});
    // The directory must then hold exactly the one file written.
    QStringList files = QDir(l.dir()).entryList(QDir::Files);
    files.removeAll(QStringLiteral("myini.ini"));  // naming the test server
    QCOMPARE(files, QStringList{written});
}

void TestEnquiry::exportWritesSortedListAndFooter()
{
    Ledger l;
    addFixture(l);
    EnquiryWindow w(l.ledger(), nullptr);
    w.show();
    w.form()->outstandingRadio->setChecked(true);
    w.search();
    w.grid()->sortByTitle(6, false);
    w.grid()->sortByTitle(6, false);  // 代收金额 descending
    // Row 2 is picked to check that the export leaves the selection alone.
    w.grid()->selectRow(2);
    // Shown, then changed by another window: the file has its values now, rows and footer alike.
    QCOMPARE(w.result().field(0, "代收金额"), QString("1000"));
    // A10 is changed after the listing; the export must use the value the ledger holds now.
    l.scalar("update 单据 set 代收金额=1100 where 货单号码='A10'");
    Messages::Seam::queueFile(l.dir() + "/list", 2);
    w.exportWaybills();
    QFile f(l.dir() + "/list.txt");
    QVERIFY(f.open(QIODevice::ReadOnly));
    QByteArray bytes = f.readAll();
    // The file starts with the UTF-8 byte order mark, then tab-separated lines ending in CRLF.
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    QStringList lines = QString::fromUtf8(bytes.mid(3)).split("\r\n", Qt::SkipEmptyParts);
    // 6 lines: titles, four outstanding waybills and the footer.
    QCOMPARE(lines.size(), 6);
    QCOMPARE(lines.first().split('\t'), WaybillResult::columns());
    QStringList numbers;
    for (int i = 1; i <= 4; ++i)
        numbers << lines.at(i).split('\t').at(2);
    // Amounts descending: A10 1100, A01 100, A04 50, A07 1.
    QCOMPARE(numbers, QStringList({"A10", "A01", "A04", "A07"}));
    // Column 11 holds a flag, written as text rather than as a number.
    QCOMPARE(lines.at(1).split('\t').at(11), QString("否"));
    QCOMPARE(lines.at(1).split('\t').at(6), QString("1100"));
    const QStringList footer = lines.last().split('\t');
    QCOMPARE(footer.at(2), QString("合计"));
    // The footer adds 1100 + 100 + 50 + 1 = 1251 and freight 20 + 10 + 5 + 1 = 36. No outstanding
    // waybill has return freight, so that sum is 0.
    QCOMPARE(footer.at(6), QString("1251"));
    QCOMPARE(footer.at(7), QString("36"));
    QCOMPARE(footer.at(13), QString("0"));
    QCOMPARE(w.grid()->currentRow(), 2);  // the selection is as it was

    // A listed waybill deleted by another window is left out, line and sums alike.
    l.scalar("delete from 单据 where 货单号码='A04'");
    Messages::Seam::queueFile(l.dir() + "/again", 2);
    w.exportWaybills();
    QFile again(l.dir() + "/again.txt");
    QVERIFY(again.open(QIODevice::ReadOnly));
    lines = QString::fromUtf8(again.readAll().mid(3)).split("\r\n", Qt::SkipEmptyParts);
    numbers.clear();
    for (int i = 1; i < lines.size() - 1; ++i)
        numbers << lines.at(i).split('\t').at(2);
    QCOMPARE(numbers, QStringList({"A10", "A01", "A07"}));
    // Without A04, the amount total is 1251 − 50 = 1201.
    QCOMPARE(lines.last().split('\t').at(6), QString("1201"));
}

void TestEnquiry::exportAsksBeforeReplacingLongerName()
{
    Ledger l;
    addFixture(l);
    EnquiryWindow w(l.ledger(), nullptr);
    w.show();
    // This file bears the name the export will produce: file1 with entry 6 becomes file1.xls.
    QFile old(l.dir() + "/file1.xls");
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("keep me");
    old.close();
    Messages::Seam::queueFile(l.dir() + "/file1", 6);
    // The replace question is answered Cancel.
    Messages::Seam::queueAnswer(QMessageBox::Cancel);
    w.exportWaybills();
    QCOMPARE(Messages::Seam::last().caption, QString("询问"));
    QVERIFY(Messages::Seam::last().text.contains("file1.xls"));
    // Cancel leaves the old content intact.
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("keep me"));
    old.close();
    Messages::Seam::queueFile(l.dir() + "/file1", 6);
    Messages::Seam::queueAnswer(QMessageBox::Ok);
    w.exportWaybills();
    QCOMPARE(Messages::Seam::last().text, QString("导出数据成功！"));
    // After Ok, a full export of ten waybills replaces the 7-byte file.
    QVERIFY(QFileInfo(old).size() > 1000);
}

// The disk is full: the window says the export failed, never that it succeeded,
// and the file of that name is as it was.
void TestEnquiry::exportToAFullDiskSaysSo()
{
    TestSupport::FullMedium disk;
    // The case is skipped when no small file system can be mounted to fill.
    if (!disk.isMounted())
        QSKIP(qPrintable("no small file system to fill: " + disk.error()));
    Ledger l;
    addFixture(l);
    EnquiryWindow w(l.ledger(), nullptr);
    w.show();
    const QString path = disk.path() + "/list.txt";
    // The old file is written before the disk is filled, so its unchanged content can be checked
    // afterwards.
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("keep me");
    old.close();
    QVERIFY(disk.fill());
    Messages::Seam::clear();
    Messages::Seam::queueFile(path, 2);
    w.exportWaybills();
    const auto shown = Messages::Seam::shown();
    // Only one box appears: the error naming the path, with no success note.
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.first().icon, Messages::Icon::Error);
    QVERIFY2(shown.first().text.contains(path) && shown.first().text.contains("导出失败"),
             qPrintable(shown.first().text));
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("keep me"));
}

// The workbook from the window: the three date columns hold dates, the amounts
// numbers, a flag its text; the footer sums come last.
void TestEnquiry::exportedWorkbookHasDatesAndAmounts()
{
    Ledger l;
    addFixture(l);
    EnquiryWindow w(l.ledger(), nullptr);
    w.show();
    Messages::Seam::queueFile(l.dir() + "/list", 1);
    w.exportWaybills();
    QCOMPARE(TestSupport::shownTexts(), QStringList{"提示|导出数据成功！"});
    QString error;
    // The helper reads the workbook with openpyxl and reports any failure in error.
    const auto sheets = TestSupport::readXlsxWithOpenpyxl(l.dir() + "/list.xlsx", &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(sheets.size(), 1);
    const auto &rows = sheets.first().rows;
    // 12 rows: titles, ten waybills and the footer.
    QCOMPARE(rows.size(), 12);
    QStringList titles;
    for (const auto &cell : rows.first())
        titles << cell.text;
    QCOMPARE(titles, WaybillResult::columns());
    // The lambda renders each named cell as its type letter from the helper, a colon and its text.
    auto cells = [&](const auto &row, std::initializer_list<const char *> names) {
        QStringList out;
        for (const char *name : names) {
            const auto cell = row.value(WaybillResult::columnIndex(QString::fromUtf8(name)));
            out << QString(QChar(cell.type)) + ":" + cell.text;
        }
        return out;
    };
    // Column 2 is 货单号码; the search finds A03's row.
    const auto returned = std::find_if(rows.begin(), rows.end(), [](const auto &row) { return row.value(2).text == "A03"; });
    QVERIFY(returned != rows.end());
    QCOMPARE(cells(*returned, {"货单号码", "发货日期", "代收金额", "退货标志", "退货日期", "退货运费", "结款日期"}),
             QStringList({"s:A03", "d:2008-03-31", "n:300", "s:是", "d:2008-04-02", "n:6.5", "e:"}));
    QCOMPARE(cells(rows.last(), {"货单号码", "代收金额", "运费", "退货运费", "发货日期"}),
             QStringList({"s:合计", "n:1745.75", "n:69", "n:13.5", "e:"}));
}

void TestEnquiry::exportAndPrintTablesOfAResult_data()
{
    // Per waybill: 代收金额|运费|退货运费, "" for NULL.
    QTest::addColumn<QStringList>("amounts");
    QTest::addColumn<QStringList>("deleted");  // numbers (W1, W2, ...) deleted after the search
    QTest::addColumn<QStringList>("sums");     // the footer under 代收金额, 运费, 退货运费
    QTest::newRow("NULL amounts are empty cells, not numbers, and add nothing")
        << QStringList{"|5|", "10.5||2", "|||"} << QStringList{} << QStringList{"10.5", "5", "2"};
    QTest::newRow("every amount NULL") << QStringList{"||", "||"} << QStringList{} << QStringList{"0", "0", "0"};
    // With W2 deleted: amounts 1 + 300 = 301, freight 1 + 3 = 4, and return freight 1, because W3
    // has none.
    QTest::newRow("a waybill deleted since is left out of the rows and the sums")
        << QStringList{"1|1|1", "20|2|0.5", "300|3|"} << QStringList{"W2"} << QStringList{"301", "4", "1"};
    // Added as plain doubles these could print with stray digits, as 0.1 + 0.2 gives
    // 0.30000000000000004. The sums must read 0.6, 1 and 0.05.
    QTest::newRow("tenths") << QStringList{"0.1|0.7|", "0.2|0.1|", "0.3|0.2|0.05"} << QStringList{}
                            << QStringList{"0.6", "1", "0.05"};
}

// The tables an export and a print of the enquiry's result write: the cells as
// listed, an amount's cell a number only when there is one, a date's a date, and
// the footer's sums under the columns of their names.
void TestEnquiry::exportAndPrintTablesOfAResult()
{
    QFETCH(QStringList, amounts);
    QFETCH(QStringList, deleted);
    QFETCH(QStringList, sums);
    Ledger l;
    const QStringList amountColumns = {QStringLiteral("代收金额"), QStringLiteral("运费"), QStringLiteral("退货运费")};
    QStringList kept;
    for (int i = 0; i < amounts.size(); ++i) {
        const QString number = QStringLiteral("W%1").arg(i + 1);
        // Dates run 2008-03-01 onward; the single-digit day holds for up to nine waybills.
        QVariantMap fields{{"货单号码", number}, {"物流公司", "顺丰"}, {"发货日期", "2008-03-0" + QString::number(i + 1)}};
        for (int a = 0; a < 3; ++a) {
            // section picks the a-th part of "a|b|c"; an empty part leaves that amount column
            // unset.
            const QString text = amounts.at(i).section('|', a, a);
            if (!text.isEmpty())
                fields.insert(amountColumns.at(a), text.toDouble());
        }
        l.addWaybill(fields);
        if (!deleted.contains(number))
            kept << number;
    }
    WaybillResult r(l.ledger());
    // The result is opened before the deletes, then invalidated, so the deleted waybills are gone
    // from a list that once held them.
    r.open(QStringLiteral("select * from 单据"));
    for (const QString &number : deleted)
        l.scalar("delete from 单据 where 货单号码=?", {number});
    r.invalidate();

    // One listing is shared by the export source and the print table, so both describe the same
    // rows.
    const WaybillTables::Listed listed = WaybillTables::listed(r);
    const std::unique_ptr<ExportRowSource> source = WaybillTables::exportSource(r, listed);
    const QStringList titles = source->titles();
    QCOMPARE(titles, WaybillResult::columns());
    const int numberAt = int(titles.indexOf(QStringLiteral("货单号码")));
    QCOMPARE(source->rowCount(), kept.size());
    ExportRow row;
    for (int i = 0; i < source->rowCount(); ++i) {
        source->row(i, row);
        QCOMPARE(row.at(numberAt).text, kept.at(i));
        for (int c = 0; c < titles.size(); ++c) {
            const bool amount = amountColumns.contains(titles.at(c));
            // A cell is marked as a number only in an amount column that has text; a missing
            // amount is an empty cell.
            QCOMPARE(row.at(c).number, amount && !row.at(c).text.isEmpty());
            // Every column whose title ends in 日期 is marked as a date, including empty ones.
            QCOMPARE(row.at(c).date, titles.at(c).endsWith(QStringLiteral("日期")));
        }
    }
    const ExportRow footer = source->footer();
    QCOMPARE(footer.size(), titles.size());
    PrintTable printed = WaybillTables::printTable(r, listed, {QStringLiteral("条件")});
    QCOMPARE(printed.footer.size(), titles.size());
    QCOMPARE(printed.rowCount, kept.size());
    for (int c = 0; c < titles.size(); ++c) {
        const int a = int(amountColumns.indexOf(titles.at(c)));
        // Expected footer: 合计 under 货单号码, the sums under the three amount columns, and empty text
        // elsewhere.
        const QString expected = c == numberAt ? QStringLiteral("合计") : a >= 0 ? sums.at(a) : QString();
        QCOMPARE(footer.at(c).text, expected);
        QCOMPARE(footer.at(c).number, a >= 0);
        QCOMPARE(printed.footer.at(c), expected);
        QCOMPARE(printed.columns.at(c).number, a >= 0);
    }
    // The print's summary gives the count of kept waybills and the same three sums as the footer.
    QCOMPARE(printed.summary, QStringList{QStringLiteral("共 %1 笔；代收金额合计 %2 元，运费合计 %3 元，退货运费合计 %4 元。")
                                              .arg(kept.size())
                                              .arg(sums.at(0), sums.at(1), sums.at(2))});
    QCOMPARE(printed.conditions, QStringList{QStringLiteral("条件")});
}

LEDGER_TEST_MAIN(TestEnquiry)
#include "tst_enquiry.moc"
