// Operators and their grants, the system settings window and the password change.
#include "testsupport.h"
#include "core/ledger/operators.h"

#include "gui/admin/operatordialog.h"
#include "gui/admin/passworddialog.h"
#include "gui/admin/auditlogwindow.h"
#include "core/ledger/audittrail.h"
#include "gui/admin/settingswindow.h"
#include "core/db/ledgerconnection.h"
#include "gui/shell/logindialog.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableView>
#include <QTimer>

using TestSupport::Ledger;

// Registered so that Mode can be a QTest data column in operatorDialogModes_data.
Q_DECLARE_METATYPE(OperatorDialog::Mode)

namespace {
// Whether the operator's stored password is a verifier of `password` (never
// the password itself).
bool keepsPassword(const TestSupport::Ledger &l, const QString &number, const QString &password)
{
    const QString stored = l.scalar("select 密码 from 操作员 where 操作员 = ?", {number}).toString();
    // Both must hold: the stored value must be a verifier, and it must match the password.
    return Operators::isVerifier(stored) && Operators::passwordMatches(stored, password);
}
}

namespace {

// A control of the window by its object name; a name the window lacks ends the run.
template <class Control>
Control *control(QWidget *w, const QString &name)
{
    auto *found = w->findChild<Control *>(name);
    // qFatal ends the whole run, so a renamed control shows at once instead of as a null-pointer
    // crash later.
    if (!found)
        qFatal("%s has no control %s", qPrintable(w->objectName()), qPrintable(name));
    return found;
}
QLineEdit *edit(QWidget *w, const QString &name) { return control<QLineEdit>(w, name); }
QPushButton *button(QWidget *w, const QString &name) { return control<QPushButton>(w, name); }
// Permission box n (1 to 13) of an operator window: the one for Operators::permissionNames().at(n - 1).
QCheckBox *box(QWidget *w, int n)
{
    // The order must follow Operators::permissionNames(); permissionCaptionsAreTheGrantNames
    // checks each box's caption against that list. n must be between 1 and 13.
    static const char *const names[] = {
        "backupCheck", "restoreCheck",    "initialiseCheck", "systemSettingsCheck", "shipmentCheck",
        "returnCheck", "settlementCheck", "enquiryCheck",    "undoReturnCheck",     "undoSettlementCheck",
        "deleteCheck", "correctCheck",    "exportCheck"};
    return control<QCheckBox>(w, QString::fromLatin1(names[n - 1]));
}

QList<int> ticked(QWidget *w)
{
    QList<int> out;
    for (int n = 1; n <= 13; ++n)
        if (box(w, n)->isChecked())
            out << n;
    return out;
}

// Sets all thirteen boxes, turning off every box not listed, so ticks from earlier do not linger.
void tick(QWidget *w, const QList<int> &boxes)
{
    for (int n = 1; n <= 13; ++n)
        box(w, n)->setChecked(boxes.contains(n));
}

QStringList entries(QWidget *w)
{
    // The four entries in dialog order: number, name, password, confirmation.
    return {edit(w, "operatorEdit")->text(), edit(w, "nameEdit")->text(), edit(w, "passwordEdit")->text(),
            edit(w, "confirmPasswordEdit")->text()};
}

void showActive(QWidget *w)
{
    w->show();
    QApplication::setActiveWindow(w);
    // Activation is needed for the keyboard and focus checks. A failing QVERIFY returns only from
    // this helper; the test is still marked failed.
    QVERIFY(QTest::qWaitForWindowActive(w));
}

// Every grant row as "xuhao|bianhao|quanxianming", by row number.
QStringList grantRows(const Ledger &l)
{
    QSqlQuery q(l.dm()->database());
    // Read straight from the table and ordered by row number, so whole lists can be compared.
    q.exec("select xuhao, bianhao, quanxianming from 权限清单 order by xuhao");
    QStringList out;
    while (q.next())
        out << QStringLiteral("%1|%2|%3").arg(q.value(0).toString(), q.value(1).toString(),
                                              q.value(2).toString());
    return out;
}

void addGrantRow(const Ledger &l, const QString &row)
{
    const QStringList f = row.split('|');
    // The row string is "row number|operator|permission name". The insert goes through scalar, and
    // its result is ignored.
    l.scalar("insert into 权限清单(xuhao,bianhao,quanxianming) values(?,?,?)", {f[0].toInt(), f[1], f[2]});
}

// Runs act on the next modal dialog once it is on screen; act must close it.
// Nothing runs once context is gone.
void whenModal(QObject *context, std::function<void(QDialog *)> act, int tries = 200)
{
    // Posted with zero delay, so it runs inside the modal dialog's own event loop once exec has
    // started. Each retry posts again, so with the default it gives up silently after 201 looks.
    // Because context is the timer's receiver, pending calls are dropped if context is destroyed.
    QTimer::singleShot(0, context, [context, act, tries] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (dialog)
            act(dialog);
        else if (tries > 0)
            whenModal(context, act, tries - 1);
    });
}

void clickRow(QTableView *grid, int row)
{
    const QRect cell = grid->visualRect(grid->model()->index(row, 0));
    // A real mouse click on column 0, so the view's click handling runs.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
}

QString listed(QTableView *grid, int row, int column)
{
    return grid->model()->index(row, column).data().toString();
}

}

class TestAdmin : public QObject {
    Q_OBJECT
private slots:
    void permissionCaptionsAreTheGrantNames();
    void operatorDialogModes_data();
    void operatorDialogModes();
    void grantNumbering_data();
    void grantNumbering();
    void saveRefusals_data();
    void saveRefusals();
    void numberCheckOnLeavingOperatorEdit_data();
    void numberCheckOnLeavingOperatorEdit();
    void refusedNumberCancelsTheClickUnderARealBox();
    void newOperatorSaveClearsAndStaysOpen();
    void failedSaveLeavesNothingAndKeepsEntries();
    void editOfAnOperatorDeletedSince();
    void typedValuesAreKeptExactly_data();
    void typedValuesAreKeptExactly();
    void loginSeesGrantsSavedHere();
    void settingsListAndClickLoadsGrants();
    void windowsOpenAfterTheServerRestarted();
    void settingsEmptyListDoesNothing();
    void settingsReReadsAfterAddDialog();
    void settingsEditsClickedOperator();
    void settingsDelete_data();
    void settingsDelete();
    void settingsReReadsWhenAnyDialogCloses();
    void companyName_data();
    void companyName();
    void passwordChange_data();
    void passwordChange();
    void passwordWindowKeys();
};

// The settings window carries the same thirteen boxes, so its captions are checked too.
void TestAdmin::permissionCaptionsAreTheGrantNames()
{
    Ledger l;
    OperatorDialog add(l.ledger(), OperatorDialog::Mode::Add);
    OperatorDialog change(l.ledger(), OperatorDialog::Mode::Edit);
    SettingsWindow settings(l.ledger(), nullptr);
    for (QWidget *w : {static_cast<QWidget *>(&add), static_cast<QWidget *>(&change),
                       static_cast<QWidget *>(&settings)})
        for (int n = 1; n <= 13; ++n)
            QCOMPARE(box(w, n)->text(), Operators::permissionNames().at(n - 1));
    QCOMPARE(add.findChild<QLabel *>("passwordLabel")->text(), QString("密      码"));
    // The spaces inside the captions are part of the expected text.
    QCOMPARE(change.findChild<QLabel *>("confirmPasswordLabel")->text(), QString("确 认 密 码"));
}

void TestAdmin::operatorDialogModes_data()
{
    QTest::addColumn<OperatorDialog::Mode>("mode");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("saveCaption");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("entryPixels");  // the text boxes' font
    // Window size and entry font size differ between the two modes and are compared exactly.
    QTest::newRow("add") << OperatorDialog::Mode::Add << "新增操作人员" << "保存" << QSize(566, 272) << 13;
    QTest::newRow("edit") << OperatorDialog::Mode::Edit << "修改操作人员信息" << "确认修改" << QSize(557, 270) << 11;
}

// The one operator dialog shows each mode as its own window.
void TestAdmin::operatorDialogModes()
{
    QFETCH(OperatorDialog::Mode, mode);
    QFETCH(QString, title);
    QFETCH(QString, saveCaption);
    QFETCH(QSize, size);
    QFETCH(int, entryPixels);
    Ledger l;
    OperatorDialog d(l.ledger(), mode);
    d.show();
    QCOMPARE(d.mode(), mode);
    QCOMPARE(d.windowTitle(), title);
    QCOMPARE(button(&d, "saveButton")->text(), saveCaption);
    QCOMPARE(button(&d, "closeButton")->text(), QString("退出"));
    QCOMPARE(d.size(), size);
    for (const char *name : {"operatorEdit", "nameEdit", "passwordEdit", "confirmPasswordEdit"})
        QCOMPARE(edit(&d, name)->font().pixelSize(), entryPixels);
}

void TestAdmin::grantNumbering_data()
{
    QTest::addColumn<QStringList>("operators");
    QTest::addColumn<QStringList>("grants");
    QTest::addColumn<QString>("oldNumber");  // empty: a new operator
    QTest::addColumn<QString>("number");
    QTest::addColumn<QList<int>>("boxes");
    QTest::addColumn<QStringList>("expected");

    // A new operator's rows are numbered base + box number, where base is the highest row number
    // in the table, or 0 when it is empty. Example: an existing row 40 with boxes 1, 5 and 13
    // gives rows 41, 45 and 53.
    QTest::newRow("new, empty table") << QStringList{} << QStringList{} << "" << "0002" << QList<int>{1, 5, 13}
                                      << QStringList{"1|0002|数据备份", "5|0002|发货", "13|0002|导出记录"};
    QTest::newRow("new, base 40") << QStringList{"0003"} << QStringList{"40|0003|结款"} << "" << "0002"
                                  << QList<int>{1, 5, 13}
                                  << QStringList{"40|0003|结款", "41|0002|数据备份", "45|0002|发货",
                                                 "53|0002|导出记录"};
    // For a new number, rows left behind under the same number in any case still count in the base
    // and are then removed: base 61, box 5 gives 66, and the ab09 rows go.
    QTest::newRow("new over a deleted operator's rows, counted in the base")
        << QStringList{"0003"} << QStringList{"40|0003|结款", "60|ab09|数据初始化", "61|ab09|删除记录"} << ""
        << "AB09" << QList<int>{5} << QStringList{"40|0003|结款", "66|AB09|发货"};
    QTest::newRow("new, nothing ticked, leftovers still go")
        << QStringList{} << QStringList{"7|0002|发货"} << "" << "0002" << QList<int>{} << QStringList{};
    // When editing, the rows of the old and the new number are removed first, and then the base is
    // taken. Here 40 remains, so boxes 1 and 5 give 41 and 45 again.
    QTest::newRow("edit unchanged reuses the freed numbers")
        << QStringList{"0002", "0003"} << QStringList{"40|0003|结款", "41|0002|数据备份", "45|0002|发货"}
        << "0002" << "0002" << QList<int>{1, 5}
        << QStringList{"40|0003|结款", "41|0002|数据备份", "45|0002|发货"};
    QTest::newRow("edit renamed takes its grants along")
        << QStringList{"0002", "0003"} << QStringList{"40|0003|结款", "41|0002|数据备份", "45|0002|发货"}
        << "0002" << "0005" << QList<int>{1, 5}
        << QStringList{"40|0003|结款", "41|0005|数据备份", "45|0005|发货"};
    // Removing the rows of 0002 and 0009 leaves the table empty, so box 1 gets row 1.
    QTest::newRow("edit renamed onto a deleted operator's number gets only its ticks")
        << QStringList{"0002"} << QStringList{"41|0002|数据备份", "50|0009|数据初始化"} << "0002" << "0009"
        << QList<int>{1} << QStringList{"1|0009|数据备份"};
    QTest::newRow("edit unticks everything") << QStringList{"0002"} << QStringList{"41|0002|数据备份"} << "0002"
                                             << "0002" << QList<int>{} << QStringList{};
    QTest::newRow("edit changes only the case of its number")
        << QStringList{"ab02"} << QStringList{"3|ab02|数据初始化"} << "ab02" << "AB02" << QList<int>{3}
        << QStringList{"3|AB02|数据初始化"};
}

void TestAdmin::grantNumbering()
{
    QFETCH(QStringList, operators);
    QFETCH(QStringList, grants);
    QFETCH(QString, oldNumber);
    QFETCH(QString, number);
    QFETCH(QList<int>, boxes);
    QFETCH(QStringList, expected);
    Ledger l;
    for (const QString &op : operators)
        l.addOperator(op, "名" + op, "pw");
    for (const QString &g : grants)
        addGrantRow(l, g);

    // An empty oldNumber runs the add dialog, which stays open after saving; the edit dialog
    // closes after saving.
    if (oldNumber.isEmpty()) {
        OperatorDialog d(l.ledger(), OperatorDialog::Mode::Add);
        d.show();
        edit(&d, "operatorEdit")->setText(number);
        edit(&d, "nameEdit")->setText("新人");
        tick(&d, boxes);
        button(&d, "saveButton")->click();
        QCOMPARE(TestSupport::shownTexts(), QStringList{"提示|新增操作人员成功！"});
        QVERIFY(d.isVisible());
    } else {
        OperatorDialog d(l.ledger(), OperatorDialog::Mode::Edit);
        d.setOperator(oldNumber);
        d.show();
        QCOMPARE(edit(&d, "nameEdit")->text(), "名" + oldNumber);
        // The password entry stays empty; saving with it empty keeps the old password, as the
        // check on the "pw" verifier below shows.
        QCOMPARE(edit(&d, "passwordEdit")->text(), QString());  // never shown; left empty, kept
        edit(&d, "operatorEdit")->setText(number);
        tick(&d, boxes);
        button(&d, "saveButton")->click();
        QCOMPARE(TestSupport::shownTexts(), QStringList{"提示|修改操作人员信息成功！"});
        QVERIFY(!d.isVisible());
        QCOMPARE(l.scalar("select 操作员 from 操作员 where 操作员 = ?", {number}).toString(), number);
        // Plus one for operator 0001, which a fresh Ledger already holds.
        QCOMPARE(l.scalar("select count(*) from 操作员").toInt(), operators.size() + 1);
        QVERIFY(Operators::passwordMatches(l.scalar("select 密码 from 操作员 where 操作员 = ?", {number}).toString(), "pw"));
    }
    QCOMPARE(grantRows(l), expected);
}

void TestAdmin::saveRefusals_data()
{
    QTest::addColumn<bool>("editing");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("confirmation");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("entriesAfter");
    QTest::addColumn<QString>("focusAfter");

    // The new-operator dialog checks: empty number, passwords, number.
    QTest::newRow("new: empty number") << false << "" << "a" << "b" << "提示|操作人员编号不能为空！"
                                       << QStringList{"", "李四", "a", "b"} << "operatorEdit";
    QTest::newRow("new: passwords before the number") << false << "0001" << "a" << "A" << "提示|两次密码不一致！"
                                                      << QStringList{"0001", "李四", "a", "A"} << "passwordEdit";
    // When the number already exists, the add dialog clears all four entries, while the edit
    // dialog clears only the number.
    QTest::newRow("new: number exists") << false << "0001" << "a" << "a" << "提示|该操作人员编号已经存在！"
                                        << QStringList{"", "", "", ""} << "operatorEdit";
    // The number check ignores case, so ab03 clashes with AB03.
    QTest::newRow("new: number exists in another case") << false << "ab03" << "" << ""
                                                        << "提示|该操作人员编号已经存在！"
                                                        << QStringList{"", "", "", ""} << "operatorEdit";
    // The edit dialog checks: empty number, number, passwords.
    QTest::newRow("edit: empty number") << true << "" << "a" << "b" << "提示|操作人员编号不能为空！"
                                        << QStringList{"", "李四", "a", "b"} << "operatorEdit";
    QTest::newRow("edit: number before the passwords") << true << "0001" << "a" << "b"
                                                       << "提示|该操作人员编号已经存在！"
                                                       << QStringList{"", "李四", "a", "b"} << "operatorEdit";
    QTest::newRow("edit: another's number in another case") << true << "ab03" << "a" << "a"
                                                            << "提示|该操作人员编号已经存在！"
                                                            << QStringList{"", "李四", "a", "a"} << "operatorEdit";
    QTest::newRow("edit: own number, passwords differ") << true << "0002" << "a" << "b" << "提示|两次密码不一致！"
                                                        << QStringList{"0002", "李四", "a", "b"} << "passwordEdit";
}

void TestAdmin::saveRefusals()
{
    QFETCH(bool, editing);
    QFETCH(QString, number);
    QFETCH(QString, password);
    QFETCH(QString, confirmation);
    QFETCH(QString, message);
    QFETCH(QStringList, entriesAfter);
    QFETCH(QString, focusAfter);
    Ledger l;
    l.addOperator("0002", "张三", "old", {"发货"});
    l.addOperator("AB03", "王五", "x");
    const QStringList rowsBefore = grantRows(l);

    auto d = std::make_unique<OperatorDialog>(l.ledger(), editing ? OperatorDialog::Mode::Edit : OperatorDialog::Mode::Add);
    if (editing)
        d->setOperator("0002");
    showActive(d.get());
    // Focus starts on the save button, so the number box is never left while filling in. The
    // refusal seen therefore comes from saving, not from the check that runs when the number box
    // loses focus.
    button(d.get(), "saveButton")->setFocus();
    edit(d.get(), "operatorEdit")->setText(number);
    edit(d.get(), "nameEdit")->setText("李四");
    edit(d.get(), "passwordEdit")->setText(password);
    edit(d.get(), "confirmPasswordEdit")->setText(confirmation);
    tick(d.get(), {2, 9});
    // Clears anything shown while filling in, so last() and shownTexts() refer only to the save.
    Messages::Seam::clear();
    button(d.get(), "saveButton")->click();

    QCOMPARE(TestSupport::shownTexts(), QStringList{message});
    QCOMPARE(Messages::Seam::last().icon, Messages::Icon::Error);
    // Focus is checked as well: it goes to the entry at fault.
    QCOMPARE(entries(d.get()), entriesAfter);
    QCOMPARE(TestSupport::focused(), static_cast<QWidget *>(edit(d.get(), focusAfter)));
    QCOMPARE(ticked(d.get()), (QList<int>{2, 9}));
    QVERIFY(d->isVisible());
    // Operator 0001 is left out of the comparison; the other rows must be unchanged, passwords
    // included.
    QCOMPARE(l.scalar("select group_concat(操作员 || ':' || 姓名 || ':' || 密码, ',') from 操作员 "
                      "where 操作员 <> '0001'")
                 .toString(),
             QString("0002:张三:old,AB03:王五:x"));
    // Grant rows are also untouched, so a refused save writes nothing.
    QCOMPARE(grantRows(l), rowsBefore);
}

void TestAdmin::numberCheckOnLeavingOperatorEdit_data()
{
    QTest::addColumn<bool>("editing");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("leaveBy");  // Enter, Tab, Esc, or a click on Exit or Save
    QTest::addColumn<QStringList>("entriesAfter");
    QTest::addColumn<bool>("refused");

    // Leaving the number box with a free number moves on to the name without a message. Leaving it
    // with a taken one (in any case) gives one message, and entries are cleared as on save.
    QTest::newRow("new: free number, Enter") << false << "0009" << "Enter"
                                             << QStringList{"0009", "n", "p", "p"} << false;
    QTest::newRow("new: the administrator, Enter") << false << "0001" << "Enter"
                                                   << QStringList{"", "", "", ""} << true;
    QTest::newRow("new: existing in another case, Tab") << false << "AB03" << "Tab"
                                                        << QStringList{"", "", "", ""} << true;
    QTest::newRow("new: existing, clicking 退出 checks first") << false << "0002" << "Exit"
                                                               << QStringList{"", "", "", ""} << true;
    // The refusal cancels the click that was leaving the box: the button does
    // not act, and is not left drawn pressed.
    QTest::newRow("new: existing, clicking 保存") << false << "0002" << "Save" << QStringList{"", "", "", ""} << true;
    QTest::newRow("edit: another's number, clicking 保存") << true << "0001" << "Save"
                                                           << QStringList{"", "n", "p", "p"} << true;
    QTest::newRow("new: free number, clicking 退出 closes") << false << "0009" << "Exit"
                                                            << QStringList{"0009", "n", "p", "p"} << false;
    // Esc does not throw away what was typed.
    QTest::newRow("new: Esc keeps the dialog") << false << "0009" << "Esc" << QStringList{"0009", "n", "p", "p"}
                                               << false;
    QTest::newRow("edit: Esc keeps the dialog") << true << "0002" << "Esc" << QStringList{"0002", "n", "p", "p"}
                                                << false;
    // An empty number passes the check when leaving the box; only saving refuses it.
    QTest::newRow("new: empty is not refused here") << false << "" << "Enter"
                                                    << QStringList{"", "n", "p", "p"} << false;
    // While editing, the operator's own old number is not a clash.
    QTest::newRow("edit: own old number") << true << "0002" << "Enter" << QStringList{"0002", "n", "p", "p"}
                                          << false;
    QTest::newRow("edit: another's number") << true << "0001" << "Tab" << QStringList{"", "n", "p", "p"}
                                            << true;
    QTest::newRow("edit: another's number in another case") << true << "ab03" << "Enter"
                                                            << QStringList{"", "n", "p", "p"} << true;
}

void TestAdmin::numberCheckOnLeavingOperatorEdit()
{
    QFETCH(bool, editing);
    QFETCH(QString, typed);
    QFETCH(QString, leaveBy);
    QFETCH(QStringList, entriesAfter);
    QFETCH(bool, refused);
    Ledger l;
    l.addOperator("0002", "张三", "old");
    l.addOperator("AB03", "王五", "x");

    auto d = std::make_unique<OperatorDialog>(l.ledger(), editing ? OperatorDialog::Mode::Edit : OperatorDialog::Mode::Add);
    if (editing)
        d->setOperator("0002");
    showActive(d.get());
    edit(d.get(), "nameEdit")->setText("n");
    edit(d.get(), "passwordEdit")->setText("p");
    edit(d.get(), "confirmPasswordEdit")->setText("p");
    // Focus goes in first and the text is set after, so the key or click below is what leaves the
    // box.
    edit(d.get(), "operatorEdit")->setFocus();
    edit(d.get(), "operatorEdit")->setText(typed);
    Messages::Seam::clear();
    if (leaveBy == "Enter")
        QTest::keyClick(edit(d.get(), "operatorEdit"), Qt::Key_Return);
    else if (leaveBy == "Tab")
        QTest::keyClick(edit(d.get(), "operatorEdit"), Qt::Key_Tab);
    else if (leaveBy == "Esc")
        QTest::keyClick(edit(d.get(), "operatorEdit"), Qt::Key_Escape);
    else
        QTest::mouseClick(button(d.get(), leaveBy == "Save" ? "saveButton" : "closeButton"), Qt::LeftButton);

    QCOMPARE(TestSupport::shownTexts(),
             refused ? QStringList{"提示|该操作人员编号已经存在！"} : QStringList{});
    QCOMPARE(entries(d.get()), entriesAfter);
    // Only a click on 退出 past an accepted number closes the dialog.
    QCOMPARE(d->isVisible(), refused || leaveBy != "Exit");
    // Neither button may be left drawn pressed, whether or not the click went through.
    QVERIFY(!button(d.get(), "saveButton")->isDown() && !button(d.get(), "closeButton")->isDown());
    // After Exit or Esc, focus is not checked, since the dialog has closed or Esc does not move
    // it.
    if (leaveBy != "Exit" && leaveBy != "Esc")
        QCOMPARE(TestSupport::focused(), static_cast<QWidget *>(edit(d.get(), refused ? "operatorEdit" : "nameEdit")));
}

void TestAdmin::refusedNumberCancelsTheClickUnderARealBox()
{
    Ledger l;
    l.addOperator("0002", "张三", "old");
    OperatorDialog d(l.ledger(), OperatorDialog::Mode::Add);
    showActive(&d);
    edit(&d, "operatorEdit")->setFocus();
    edit(&d, "operatorEdit")->setText("0002");
    {
        // The real box runs its own event loop while the click's press waits.
        TestSupport::RealBoxes boxes;
        QTest::mouseClick(button(&d, "saveButton"), Qt::LeftButton);
        // The real box's text is recorded without the caption prefix that shownTexts adds.
        QCOMPARE(boxes.texts(), QStringList{"该操作人员编号已经存在！"});
    }
    QVERIFY(d.isVisible());
    QVERIFY(!button(&d, "saveButton")->isDown());
    // The dialog's focus is in the number box (it takes the keyboard again when
    // the dialog is active; the test platform does not reactivate it after the box).
    QCOMPARE(d.focusWidget(), static_cast<QWidget *>(edit(&d, "operatorEdit")));
}

void TestAdmin::newOperatorSaveClearsAndStaysOpen()
{
    Ledger l;
    OperatorDialog d(l.ledger(), OperatorDialog::Mode::Add);
    showActive(&d);
    QCOMPARE(button(&d, "selectAllButton")->text(), QString("全选"));
    QCOMPARE(TestSupport::focused(), static_cast<QWidget *>(edit(&d, "operatorEdit")));
    // The first click ticks all thirteen boxes and changes the caption to 全清.
    button(&d, "selectAllButton")->click();
    QCOMPARE(button(&d, "selectAllButton")->text(), QString("全清"));
    QCOMPARE(ticked(&d).size(), 13);
    // The toggle reads only its own caption, never the boxes.
    tick(&d, {});
    // The caption still says 全清, so this click clears the boxes and switches back to 全选.
    button(&d, "selectAllButton")->click();
    QCOMPARE(button(&d, "selectAllButton")->text(), QString("全选"));
    QCOMPARE(ticked(&d), QList<int>{});
    // Ticks all thirteen again for the save that follows.
    button(&d, "selectAllButton")->click();

    // Keyed in and saved from the keyboard.
    edit(&d, "operatorEdit")->setFocus();
    // Enter moves from number to name to password to confirmation and then onto the save button;
    // Enter there saves.
    TestSupport::typeText(&d, "0007");
    TestSupport::pressEnter(&d);
    TestSupport::typeText(&d, "赵六");
    TestSupport::pressEnter(&d);
    TestSupport::typeText(&d, "pw");
    TestSupport::pressEnter(&d);
    TestSupport::typeText(&d, "pw");
    TestSupport::pressEnter(&d);
    QCOMPARE(TestSupport::focused(), static_cast<QWidget *>(button(&d, "saveButton")));
    TestSupport::pressEnter(&d);

    QCOMPARE(TestSupport::shownTexts(), QStringList{"提示|新增操作人员成功！"});
    QCOMPARE(Messages::Seam::last().icon, Messages::Icon::Information);
    QCOMPARE(l.scalar("select 姓名 from 操作员 where 操作员='0007'").toString(), QString("赵六"));
    QVERIFY(keepsPassword(l, "0007", "pw"));
    // All thirteen boxes were ticked, so there are thirteen grant rows.
    QCOMPARE(l.scalar("select count(*) from 权限清单 where bianhao='0007'").toInt(), 13);
    QVERIFY(d.isVisible());
    QCOMPARE(entries(&d), (QStringList{"", "", "", ""}));
    QCOMPARE(ticked(&d), QList<int>{});
    // Saving clears the boxes but not the toggle's caption, which stays 全清.
    QCOMPARE(button(&d, "selectAllButton")->text(), QString("全清"));
    QCOMPARE(TestSupport::focused(), static_cast<QWidget *>(edit(&d, "operatorEdit")));

    // A second operator in the same showing; an empty name and password are allowed.
    edit(&d, "operatorEdit")->setText("0008");
    button(&d, "saveButton")->click();
    QCOMPARE(l.scalar("select 姓名 from 操作员 where 操作员='0008'").toString(), QString());
    // An empty password is also kept as a verifier.
    QVERIFY(keepsPassword(l, "0008", ""));
}

void TestAdmin::failedSaveLeavesNothingAndKeepsEntries()
{
    Ledger l;
    l.addOperator("0002", "张三", "old", {"发货"});
    // A leftover row under 0009, which a successful add of 0009 would remove.
    addGrantRow(l, "30|0009|数据初始化");
    // A grant row that the engine refuses makes the last statement of both saves fail.
    l.refuse("insert", "权限清单", "new.quanxianming = '导出记录'", "refused");

    OperatorDialog add(l.ledger(), OperatorDialog::Mode::Add);
    add.show();
    edit(&add, "operatorEdit")->setText("0009");
    edit(&add, "nameEdit")->setText("新人");
    tick(&add, {1, 13});
    button(&add, "saveButton")->click();
    // A failure raised by the database goes to the application-title box with no icon; the details
    // carry the engine's message.
    QCOMPARE(Messages::Seam::last().caption, Messages::AppTitle);
    QCOMPARE(Messages::Seam::last().icon, Messages::Icon::NoIcon);
    QVERIFY(Messages::Seam::last().details.contains("refused"));  // the engine's own text
    QCOMPARE(entries(&add), (QStringList{"0009", "新人", "", ""}));
    QCOMPARE(ticked(&add), (QList<int>{1, 13}));
    // Two operators means only 0001 and 0002: the new operator was not written.
    QCOMPARE(l.count("操作员"), 2);
    // Row 30 survives, so the removal of leftovers was undone along with the rest of the save.
    QCOMPARE(grantRows(l), (QStringList{"5|0002|发货", "30|0009|数据初始化"}));

    Messages::Seam::clear();
    OperatorDialog change(l.ledger(), OperatorDialog::Mode::Edit);
    change.setOperator("0002");
    change.show();
    edit(&change, "operatorEdit")->setText("0005");
    tick(&change, {13});
    button(&change, "saveButton")->click();
    QCOMPARE(Messages::Seam::last().caption, Messages::AppTitle);
    // The failed edit gives exactly one message.
    QCOMPARE(TestSupport::shownTexts().size(), 1);
    QVERIFY(change.isVisible());
    QCOMPARE(edit(&change, "operatorEdit")->text(), QString("0005"));
    // 0002 still exists, so the rename was undone.
    QCOMPARE(l.scalar("select count(*) from 操作员 where 操作员='0002'").toInt(), 1);
    QCOMPARE(grantRows(l), (QStringList{"5|0002|发货", "30|0009|数据初始化"}));
}

// The operator was deleted by another window after the edit dialog was filled:
// nothing is changed and no grants are written for a number no one holds.
void TestAdmin::editOfAnOperatorDeletedSince()
{
    Ledger l;
    l.addOperator("0002", "张三", "", {"发货"});
    OperatorDialog change(l.ledger(), OperatorDialog::Mode::Edit);
    change.setOperator("0002");
    change.show();
    // Deleted behind the dialog's back, after it loaded the operator.
    l.scalar("delete from 操作员 where 操作员='0002'");
    l.scalar("delete from 权限清单 where bianhao='0002'");
    tick(&change, {13});
    button(&change, "saveButton")->click();
    QCOMPARE(TestSupport::shownTexts(), QStringList{"提示|修改失败！操作人员“0002”已经不存在。"});
    QCOMPARE(Messages::Seam::last().icon, Messages::Icon::Error);
    // The dialog closes even though nothing was saved.
    QVERIFY(!change.isVisible());
    QCOMPARE(l.count("操作员"), 1);
    // No grant row is written for a number that no one holds.
    QCOMPARE(grantRows(l), QStringList());
}

void TestAdmin::typedValuesAreKeptExactly_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("quotes") << "O'Brien \"x\"";
    QTest::newRow("injection") << "'); delete from 操作员; --";
    QTest::newRow("blanks only") << "   ";
    // 1000 copies of one character, to test a long value.
    QTest::newRow("1000 characters") << QString(1000, QChar(0x6C49));
    QTest::newRow("emoji") << "👤🔑";
}

void TestAdmin::typedValuesAreKeptExactly()
{
    QFETCH(QString, value);
    Ledger l;
    {
        OperatorDialog d(l.ledger(), OperatorDialog::Mode::Add);
        showActive(&d);
        // The same value is typed into number, name, password and confirmation, with Enter moving
        // to the next entry each time.
        for (int n = 1; n <= 4; ++n) {
            TestSupport::typeText(&d, value);
            TestSupport::pressEnter(&d);
        }
        box(&d, 5)->setChecked(true);
        QCOMPARE(TestSupport::focused(), static_cast<QWidget *>(button(&d, "saveButton")));
        TestSupport::pressEnter(&d);
        QCOMPARE(TestSupport::shownTexts(), QStringList{"提示|新增操作人员成功！"});
    }
    QCOMPARE(l.count("操作员"), 2);
    // Matching with bound values shows the text was stored character for character.
    QCOMPARE(l.scalar("select count(*) from 操作员 where 操作员=? and 姓名=?", {value, value}).toInt(), 1);
    QVERIFY(keepsPassword(l, value, value));
    // The grant row carries the exact number: box 5 on an otherwise empty table gives row 5.
    QCOMPARE(grantRows(l), QStringList{"5|" + value + "|发货"});

    // The edit dialog reads it back as stored (the password never shown); the
    // password change takes it as typed.
    OperatorDialog change(l.ledger(), OperatorDialog::Mode::Edit);
    change.setOperator(value);
    change.show();
    QCOMPARE(entries(&change), (QStringList{value, value, "", ""}));
    QCOMPARE(ticked(&change), QList<int>{5});
    change.close();

    Messages::Seam::clear();
    // The session now holds that operator, so the password window works on that row.
    l.ledger().session() = Session{value, value, value};
    QMdiArea area;
    auto *window = new PasswordDialog(l.ledger());
    // The sub-window deletes itself when the password window closes.
    area.addSubWindow(window)->setAttribute(Qt::WA_DeleteOnClose);
    showActive(&area);
    edit(window, "oldPasswordEdit")->setText(value);
    edit(window, "newPasswordEdit")->setText(value + "2");
    edit(window, "confirmPasswordEdit")->setText(value + "2");
    button(window, "saveButton")->click();
    QCOMPARE(TestSupport::shownTexts(), QStringList{"提示|修改成功！"});
    // The stored value now matches the new password.
    QVERIFY(keepsPassword(l, value, value + "2"));
    QCOMPARE(l.count("操作员"), 2);
}

void TestAdmin::loginSeesGrantsSavedHere()
{
    Ledger l;
    {
        OperatorDialog d(l.ledger(), OperatorDialog::Mode::Add);
        d.show();
        edit(&d, "operatorEdit")->setText("ab01");
        edit(&d, "nameEdit")->setText("李四");
        edit(&d, "passwordEdit")->setText("Pw");
        edit(&d, "confirmPasswordEdit")->setText("Pw");
        tick(&d, {5, 7, 13});
        button(&d, "saveButton")->click();
    }
    QList<QAction *> items;
    for (int i = 0; i < 8; ++i)
        items << new QAction(this);
    QLabel pane;
    // Clears the session so login starts with nobody signed in.
    l.ledger().session() = Session{};
    LoginDialog login(l.ledger());
    login.setMainWindowParts(items, &pane);
    showActive(&login);
    auto *number = login.findChild<QComboBox *>("operatorCombo");
    auto *password = login.findChild<QLineEdit *>("passwordEdit");
    // The number typed in another case is the listed operator.
    number->setFocus();
    number->setEditText("AB01");
    // Emitting textEdited stands for a paste; the listed operator is expected to be found and
    // focus to move to the password.
    emit number->lineEdit()->textEdited("AB01");  // pasted
    QCOMPARE(TestSupport::focused(), static_cast<QWidget *>(password));
    // "pw" is accepted against the saved "Pw": login ignores the case of A-Z, as
    // passwordChange_data also shows.
    TestSupport::typeInto(password, "pw");
    QTest::keyClick(password, Qt::Key_Return);

    QCOMPARE(login.result(), int(QDialog::Accepted));
    QCOMPARE(l.ledger().session().operatorName, QString("李四"));
    QList<bool> enabled;
    for (QAction *item : items)
        enabled << item->isEnabled();
    // The fifth and seventh items are on, the same positions as ticked boxes 5 and 7. Box 13 is
    // checked through hasPermission below.
    QCOMPARE(enabled, (QList<bool>{false, false, false, false, true, false, true, false}));
    QVERIFY(Operators::hasPermission(l.ledger(), l.ledger().session().operatorNumber, "导出记录"));
    QVERIFY(!Operators::hasPermission(l.ledger(), l.ledger().session().operatorNumber, "删除记录"));
    qDeleteAll(items);
}

void TestAdmin::settingsListAndClickLoadsGrants()
{
    Ledger l;
    l.addOperator("0002", "张三", "pw2", {"发货"});
    l.addOperator("0003", "李四", "pw3", {"结款", "导出记录"});
    SettingsWindow w(l.ledger(), nullptr);
    showActive(&w);
    auto *grid = w.findChild<QTableView *>("operatorGrid");
    QCOMPARE(grid->model()->rowCount(), 2);
    // No password is listed (the ledger keeps none to show).
    QCOMPARE(grid->model()->columnCount(), 2);
    QStringList titles;
    for (int c = 0; c < 2; ++c)
        titles << grid->model()->headerData(c, Qt::Horizontal).toString();
    QCOMPARE(titles, (QStringList{"操作员编号", "姓名"}));
    QCOMPARE(listed(grid, 0, 0) + listed(grid, 0, 1), QString("0002张三"));
    // On opening, the boxes show the first listed operator: 发货 is box 5.
    QCOMPARE(ticked(&w), QList<int>{5});

    clickRow(grid, 1);
    // 0003 holds 结款 and 导出记录, boxes 7 and 13.
    QCOMPARE(ticked(&w), (QList<int>{7, 13}));
    // Moving through the list by keyboard does not reload the boxes.
    QTest::keyClick(grid, Qt::Key_Up);
    QCOMPARE(grid->currentIndex().row(), 0);
    QCOMPARE(ticked(&w), (QList<int>{7, 13}));
    clickRow(grid, 0);
    QCOMPARE(ticked(&w), QList<int>{5});
}

void TestAdmin::windowsOpenAfterTheServerRestarted()
{
    // Runs only when the ledger is on a database server.
    if (!TestSupport::onServer())
        QSKIP("about the ledger on the database server");
    Ledger l;
    l.addOperator("0002", "张三", "pw2", {"发货"});
    // A single audit entry, so the log window should list one row.
    AuditTrail::record(l.ledger(), AuditTrail::Entry{QStringLiteral("删除"), QStringLiteral("A1"), {}, {}});
    // Restarted while the program stood idle: each window opens and lists
    // without a word, on a connection made anew.
    TestSupport::serverRestarts(l, false);
    Messages::Seam::clear();
    {
        SettingsWindow w(l.ledger(), nullptr);
        showActive(&w);
        QCOMPARE(w.findChild<QTableView *>("operatorGrid")->model()->rowCount(), 1);
    }
    TestSupport::serverRestarts(l, false);
    {
        AuditLogWindow w(l.ledger());
        w.show();
        QCOMPARE(w.listedRows(), 1);
    }
    // Neither window showed any message after the restarts.
    QCOMPARE(TestSupport::shownTexts(), QStringList());
}

void TestAdmin::settingsEmptyListDoesNothing()
{
    Ledger l;
    SettingsWindow w(l.ledger(), nullptr);
    showActive(&w);
    // The list leaves out 0001, so it is empty while the table holds one operator.
    QCOMPARE(w.findChild<QTableView *>("operatorGrid")->model()->rowCount(), 0);
    QCOMPARE(ticked(&w), QList<int>{});
    bool opened = false;
    // Only five tries: no dialog is expected, so the wait is kept short.
    whenModal(&w, [&](QDialog *d) {
        opened = true;
        d->close();
    }, 5);
    // With no row picked, neither edit nor delete opens anything or asks anything.
    button(&w, "editOperatorButton")->click();
    button(&w, "deleteOperatorButton")->click();
    QVERIFY(!opened);
    QVERIFY(Messages::Seam::shown().isEmpty());
    QCOMPARE(l.count("操作员"), 1);
}

void TestAdmin::settingsReReadsAfterAddDialog()
{
    Ledger l;
    l.addOperator("0002", "张三", "pw2", {"发货"});
    l.addOperator("0003", "李四", "pw3", {"结款"});
    SettingsWindow w(l.ledger(), nullptr);
    showActive(&w);
    auto *grid = w.findChild<QTableView *>("operatorGrid");
    clickRow(grid, 1);
    QCOMPARE(ticked(&w), QList<int>{7});

    QString shownTitle;
    // Set up before the click, because the click blocks inside the dialog's exec; the lambda then
    // runs in that loop.
    whenModal(&w, [&](QDialog *d) {
        shownTitle = d->windowTitle();
        edit(d, "operatorEdit")->setText("0009");
        edit(d, "nameEdit")->setText("王五");
        box(d, 1)->setChecked(true);
        button(d, "saveButton")->click();
        // The add dialog stays open after saving, so it is closed explicitly.
        button(d, "closeButton")->click();
    });
    button(&w, "addOperatorButton")->click();

    QCOMPARE(shownTitle, QString("新增操作人员"));
    QCOMPARE(TestSupport::shownTexts(), QStringList{"提示|新增操作人员成功！"});
    // The list is read again after the dialog closes, so the new operator appears and the current
    // row goes back to 0.
    QCOMPARE(grid->model()->rowCount(), 3);
    QCOMPARE(listed(grid, 2, 0) + listed(grid, 2, 1), QString("0009王五"));
    QCOMPARE(grid->currentIndex().row(), 0);
    // The boxes keep the operator last clicked.
    QCOMPARE(ticked(&w), QList<int>{7});
}

void TestAdmin::settingsEditsClickedOperator()
{
    Ledger l;
    l.addOperator("0002", "张三", "pw2", {"发货"});
    l.addOperator("0003", "李四", "pw3", {"结款"});
    OperatorDialog change(l.ledger(), OperatorDialog::Mode::Edit);
    // The window is given this edit dialog, which it must use instead of making its own.
    SettingsWindow w(l.ledger(), &change);
    showActive(&w);
    auto *grid = w.findChild<QTableView *>("operatorGrid");
    clickRow(grid, 1);

    QStringList loaded;
    QList<int> loadedTicks;
    QDialog *shown = nullptr;
    whenModal(&w, [&](QDialog *d) {
        shown = d;
        // oldNumber records which operator was loaded, before the number entry is changed.
        loaded = entries(d) << qobject_cast<OperatorDialog *>(d)->oldNumber();
        loadedTicks = ticked(d);
        edit(d, "operatorEdit")->setText("0004");
        edit(d, "nameEdit")->setText("李四四");
        box(d, 5)->setChecked(true);
        button(d, "saveButton")->click();
        // The edit dialog closes itself after a successful save, so close is needed only if it is
        // still open.
        if (d->isVisible())
            d->close();
    });
    button(&w, "editOperatorButton")->click();

    // The edit dialog given to the window is the one used.
    QCOMPARE(shown, static_cast<QDialog *>(&change));
    QCOMPARE(shown->windowTitle(), QString("修改操作人员信息"));
    QCOMPARE(loaded, (QStringList{"0003", "李四", "", "", "0003"}));
    QCOMPARE(loadedTicks, QList<int>{7});
    QCOMPARE(TestSupport::shownTexts(), QStringList{"提示|修改操作人员信息成功！"});
    QCOMPARE(listed(grid, 1, 0) + listed(grid, 1, 1), QString("0004李四四"));
    QCOMPARE(grid->currentIndex().row(), 0);
    // Worked numbering: 0003's row 7 is removed, the base is the remaining 5, and boxes 5 and 7
    // give rows 10 and 12 under 0004.
    QCOMPARE(grantRows(l), (QStringList{"5|0002|发货", "10|0004|发货", "12|0004|结款"}));
}

void TestAdmin::settingsDelete_data()
{
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::addColumn<QString>("remaining");
    QTest::newRow("yes") << QMessageBox::Yes << "0001,0002";
    QTest::newRow("no") << QMessageBox::No << "0001,0002,0003";
}

void TestAdmin::settingsDelete()
{
    QFETCH(QMessageBox::StandardButton, answer);
    QFETCH(QString, remaining);
    Ledger l;
    l.addOperator("0002", "张三", "pw2", {"发货"});
    l.addOperator("0003", "李四", "pw3", {"结款"});
    SettingsWindow w(l.ledger(), nullptr);
    showActive(&w);
    auto *grid = w.findChild<QTableView *>("operatorGrid");
    clickRow(grid, 1);
    // The answer is queued before the click; in recording mode the question takes it from the
    // queue.
    Messages::Seam::queueAnswer(answer);
    button(&w, "deleteOperatorButton")->click();

    const auto asked = Messages::Seam::last();
    QCOMPARE(asked.text, QString("确实要删除该操作人员？！请谨慎操作！"));
    QCOMPARE(asked.caption, QString("删除询问"));
    QCOMPARE(asked.icon, Messages::Icon::Question);
    QCOMPARE(asked.buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(l.scalar("select group_concat(操作员, ',') from (select 操作员 from 操作员 order by 操作员) as t").toString(),
             remaining);
    // The number of commas equals the operator count minus one, which is the listed count, since
    // 0001 is not listed.
    QCOMPARE(grid->model()->rowCount(), remaining.count(',') );
    // The grant rows stay behind; the boxes still show the operator last clicked.
    QCOMPARE(grantRows(l), (QStringList{"5|0002|发货", "7|0003|结款"}));
    QCOMPARE(ticked(&w), QList<int>{7});
}

void TestAdmin::settingsReReadsWhenAnyDialogCloses()
{
    Ledger l;
    SettingsWindow w(l.ledger(), nullptr);
    showActive(&w);
    auto *grid = w.findChild<QTableView *>("operatorGrid");
    QCOMPARE(grid->model()->rowCount(), 0);
    // The operator is added behind the window's back, so only the re-read can show it.
    l.addOperator("0002", "张三", "pw2");
    QDialog other;
    other.show();
    // Closing an unrelated dialog is enough to trigger the re-read.
    other.close();
    QCoreApplication::sendPostedEvents();
    QCOMPARE(grid->model()->rowCount(), 1);
}

void TestAdmin::companyName_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("settingsRowGone");  // another tool emptied 系统设置 after the window read it
    // An empty name is refused and the stored default stays.
    QTest::newRow("empty") << "" << "提示|请填写公司名称！" << "Quorvel软件工作室" << false;
    QTest::newRow("quote") << "O'Brien's 小店" << "提示|修改成功！" << "O'Brien's 小店" << false;
    // Blank-only text is accepted and stored as typed.
    QTest::newRow("blanks") << "  " << "提示|修改成功！" << "  " << false;
    // With no settings row, the save fails with an error and no row is inserted.
    QTest::newRow("no settings row") << "新店名" << "错误|修改失败！" << QString() << true;
}

void TestAdmin::companyName()
{
    QFETCH(QString, typed);
    QFETCH(QString, message);
    QFETCH(QString, stored);
    QFETCH(bool, settingsRowGone);
    Ledger l;
    SettingsWindow w(l.ledger(), nullptr);
    showActive(&w);
    QCOMPARE(edit(&w, "companyEdit")->text(), QString("Quorvel软件工作室"));
    // The row is deleted after the window has read it.
    if (settingsRowGone)
        l.scalar("delete from 系统设置");
    edit(&w, "companyEdit")->setText(typed);
    button(&w, "saveCompanyButton")->click();
    QCOMPARE(TestSupport::shownTexts(), QStringList{message});
    QCOMPARE(l.count("系统设置"), settingsRowGone ? 0 : 1);
    QCOMPARE(l.scalar("select 店铺 from 系统设置").toString(), stored);
    // The entry keeps the typed text in every case, refused or not.
    QCOMPARE(edit(&w, "companyEdit")->text(), typed);
}

void TestAdmin::passwordChange_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("old");
    QTest::addColumn<QString>("new1");
    QTest::addColumn<QString>("new2");
    QTest::addColumn<bool>("operatorGone");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QVariant>("storedAfter");

    QTest::newRow("success") << QVariant("Secret") << "Secret" << "n'ew🔑" << "n'ew🔑" << false
                             << "提示|修改成功！" << QVariant("n'ew🔑");
    QTest::newRow("wrong old password") << QVariant("Secret") << "Secrex" << "a" << "a" << false
                                        << "错误|旧密码不正确！" << QVariant("Secret");
    // The old password is checked as the login checks it: the case of A-Z does not count.
    QTest::newRow("old password in another case") << QVariant("Secret") << "secret" << "a" << "a" << false
                                                  << "提示|修改成功！" << QVariant("a");
    QTest::newRow("new passwords differ") << QVariant("Secret") << "Secret" << "abc" << "abC" << false
                                          << "错误|两次密码不一致！" << QVariant("Secret");
    QTest::newRow("empty new password") << QVariant("Secret") << "Secret" << "" << "" << false
                                        << "提示|修改成功！" << QVariant("");
    // With no stored password, an empty old password is accepted.
    QTest::newRow("no stored password") << QVariant() << "" << "x" << "x" << false << "提示|修改成功！"
                                        << QVariant("x");
    // The operator is deleted after the window opens, so the change fails whatever old password is
    // typed.
    QTest::newRow("operator deleted meanwhile") << QVariant("Secret") << "" << "x" << "x" << true
                                                << "错误|修改失败！" << QVariant();
}

void TestAdmin::passwordChange()
{
    QFETCH(QVariant, stored);
    QFETCH(QString, old);
    QFETCH(QString, new1);
    QFETCH(QString, new2);
    QFETCH(bool, operatorGone);
    QFETCH(QString, message);
    QFETCH(QVariant, storedAfter);
    Ledger l;
    // stored may be a null QVariant, giving the operator no password.
    l.addOperator("0002", "张三", stored);
    l.ledger().session() = Session{"0002", "张三", "whatever"};
    QMdiArea area;
    auto *window = new PasswordDialog(l.ledger());
    QPointer<QMdiSubWindow> child = area.addSubWindow(window);
    child->setAttribute(Qt::WA_DeleteOnClose);
    showActive(&area);
    QCOMPARE(edit(window, "operatorEdit")->text() + edit(window, "nameEdit")->text(), QString("0002张三"));
    QCOMPARE(TestSupport::focused(), static_cast<QWidget *>(edit(window, "oldPasswordEdit")));
    if (operatorGone)
        l.scalar("delete from 操作员 where 操作员='0002'");

    // Old password, Enter, new, Enter, again, Enter (on 确认(F2)), Enter presses it.
    for (const QString &text : {old, new1, new2}) {
        TestSupport::typeText(window, text);
        TestSupport::pressEnter(window);
    }
    QCOMPARE(TestSupport::focused(), static_cast<QWidget *>(button(window, "saveButton")));
    TestSupport::pressEnter(window);
    // Runs deferred deletes, so the QPointer sees whether the sub-window was destroyed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QCOMPARE(TestSupport::shownTexts(), QStringList{message});
    const bool success = message.endsWith("修改成功！");
    // A null storedAfter means the operator row is expected to be gone.
    if (storedAfter.isNull())
        QCOMPARE(l.scalar("select count(*) from 操作员 where 操作员='0002'").toInt(), 0);
    else if (success)
        QVERIFY(keepsPassword(l, "0002", storedAfter.toString()));  // kept as its verifier
    else
        QCOMPARE(l.scalar("select 密码 from 操作员 where 操作员='0002'"), storedAfter);  // untouched
    // The window closes only on success.
    QCOMPARE(child.isNull(), success);
    if (!success) {
        QCOMPARE(QStringList({edit(window, "oldPasswordEdit")->text(), edit(window, "newPasswordEdit")->text(),
                              edit(window, "confirmPasswordEdit")->text()}),
                 (QStringList{old, new1, new2}));
        // After an ordinary refusal, focus stays on the save button; when the operator is gone, it
        // goes back to the old password.
        QCOMPARE(TestSupport::focused(),
                 operatorGone ? static_cast<QWidget *>(edit(window, "oldPasswordEdit")) : button(window, "saveButton"));
    }
}

void TestAdmin::passwordWindowKeys()
{
    Ledger l;
    l.addOperator("0002", "张三", "pw");
    l.ledger().session() = Session{"0002", "张三", "pw"};
    QMdiArea area;
    auto *window = new PasswordDialog(l.ledger());
    QPointer<QMdiSubWindow> child = area.addSubWindow(window);
    child->setAttribute(Qt::WA_DeleteOnClose);
    showActive(&area);

    // F2 anywhere in the window runs the change.
    edit(window, "newPasswordEdit")->setFocus();
    // F2 pressed in the new-password entry runs the change; the old password is still empty, so it
    // is refused.
    QTest::keyClick(edit(window, "newPasswordEdit"), Qt::Key_F2);
    QCOMPARE(TestSupport::shownTexts(), QStringList{"错误|旧密码不正确！"});
    // Esc closes the window without a question and writes nothing.
    edit(window, "oldPasswordEdit")->setText("pw");
    QTest::keyClick(edit(window, "oldPasswordEdit"), Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(child.isNull());
    // The count is still one, the message from F2, so Esc asked nothing.
    QCOMPARE(TestSupport::shownTexts().size(), 1);
    // The text given to addOperator is unchanged, so Esc wrote nothing.
    QCOMPARE(l.scalar("select 密码 from 操作员 where 操作员='0002'").toString(), QString("pw"));
}

LEDGER_TEST_MAIN(TestAdmin)
#include "tst_admin.moc"
