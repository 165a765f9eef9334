// Start-up of the main window (a ledger that cannot be used, a read-only program
// folder, a second program on the ledger), the login and the gating of the menu items.
#include "testsupport.h"
#include "core/ledger/operators.h"

#include "app/mainwindow.h"
#include "ui_mainwindow.h"
#include "core/db/paths.h"
#include "core/db/ledgerconnection.h"
#include "core/db/serverledger.h"
#include "core/db/ledgerlock.h"
#include "formats/inifile.h"
#include "gui/admin/operatordialog.h"
#include "gui/admin/settingswindow.h"
#include "gui/recording/importdialog.h"
#include "gui/recording/returnwindow.h"
#include "gui/recording/correctiondialog.h"
#include "gui/recording/shipmentwindow.h"
#include "gui/shell/backgrounddialog.h"
#include "gui/shell/aboutdialog.h"
#include "gui/shell/lockdialog.h"
#include "gui/shell/logindialog.h"
#include "gui/shell/maintenance.h"
#include "gui/settlement/enquirywindow.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QSizeGrip>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QMessageBox>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlQuery>

#include <cmath>
#include <functional>

#include <sys/mount.h>
#include <sys/stat.h>

using TestSupport::Ledger;

namespace {

// A shown login window over a fresh main window.
struct LoginRig {
    // Declared before the login window, which takes it as parent. Members are destroyed in reverse
    // order, so the login goes first and the main window never deletes a member object.
    MainWindow main;
    LoginDialog login;
    // Starts each rig with an empty session, so no earlier login leaks in. The login is handed the
    // main window's gated actions and user label so it can enable them and write the name. It
    // waits until active so that typed keys reach the dialog.
    explicit LoginRig(const Ledger &l) : main(l.ledger()), login(l.ledger(), &main)
    {
        l.ledger().session() = Session{};
        login.setMainWindowParts(main.gatedActions(), main.findChild<QLabel *>("userStatus"));
        login.show();
        QApplication::setActiveWindow(&login);
        QVERIFY(QTest::qWaitForWindowActive(&login));
    }
    QComboBox *number() { return login.findChild<QComboBox *>("operatorCombo"); }
    QLineEdit *name() { return login.findChild<QLineEdit *>("operatorNameEdit"); }
    QLineEdit *password() { return login.findChild<QLineEdit *>("passwordEdit"); }
    // Picks the listed operator, types the password and presses Enter.
    void logIn(const QString &numberText, const QString &pass)
    {
        // Qt::MatchFixedString compares without regard to case, so a typed "ab02" finds the listed
        // "AB02".
        const int i = number()->findText(numberText, Qt::MatchFixedString);
        if (i >= 0) {
            number()->setCurrentIndex(i);
            // setCurrentIndex emits no activated signal, which only a user's choice raises. It is
            // emitted by hand so the dialog's pick handler runs and fills in the name.
            emit number()->activated(i);
        } else {
            // A number not in the list is typed into the editable box instead, so the dialog's
            // typing handlers run as they would for a user.
            number()->setFocus();
            number()->lineEdit()->selectAll();
            TestSupport::typeInto(number()->lineEdit(), numberText);
        }
        password()->setFocus();
        // Cleared first, so a second attempt in the same rig does not append to the last password.
        password()->clear();
        TestSupport::typeInto(password(), pass);
        QTest::keyClick(password(), Qt::Key_Return);
    }
};

// Gives an empty array when the file cannot be opened, so a file missing before and after still
// compares equal.
QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A folder of its own file system, made read-only once filled: what a CD or a
// system-wide install is to the program. Needs the right to mount (root).
class ReadOnlyFolder {
public:
    // Mounts a 16 MB tmpfs over the folder. Without the right to mount, the call fails and
    // m_mounted stays false, which callers check to skip.
    explicit ReadOnlyFolder(const QString &dir) : m_dir(dir)
    {
        QDir().mkpath(dir);
        m_mounted = ::mount("tmpfs", QFile::encodeName(dir).constData(), "tmpfs", 0, "size=16m") == 0;
    }
    ~ReadOnlyFolder()
    {
        // MNT_DETACH unmounts lazily, so the folder goes even while a file in it is still open.
        if (m_mounted)
            ::umount2(QFile::encodeName(m_dir).constData(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }
    bool makeReadOnly()
    {
        // Remounts the same file system read-only in place, keeping the files written while it was
        // writable.
        return ::mount(nullptr, QFile::encodeName(m_dir).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

private:
    QString m_dir;
    bool m_mounted = false;
};

// A ledger of a few hundred waybills made at path, closed.
void makeLedger(const QString &path, int waybills)
{
    // Every insert runs inside one transaction. Each address is 300 copies of a CJK character of
    // three UTF-8 bytes, about 900 bytes a row, so 200 waybills fill about 180 KB: some 44 pages
    // of 4096 bytes.
    LedgerConnection dm;
    QVERIFY(dm.connectTo(path));
    QSqlQuery q(dm.database());
    QVERIFY(q.exec("begin"));
    for (int i = 0; i < waybills; ++i)
        QVERIFY(q.exec(QString("insert into 单据(货单号码, 客户地址) values('W%1', '%2')").arg(i).arg(QString(300, QChar(0x5730)))));
    QVERIFY(q.exec("commit"));
}

// The page where a table of the ledger at path begins.
int rootPageOf(const QString &path, const QString &table)
{
    // Stays 0 when the file cannot be opened or has no such table.
    int page = 0;
    {
        // The inner scope ends the database and query objects before removeDatabase, which
        // otherwise warns that the connection is still in use. The connection is opened read-only,
        // so looking the page up leaves the file as it was.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "pages");
        db.setDatabaseName(path);
        db.setConnectOptions("QSQLITE_OPEN_READONLY");
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QString("select rootpage from sqlite_master where name = '%1'").arg(table)) && q.next())
                page = q.value(0).toInt();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase("pages");
    return page;
}

// Overwrites one page of the file with noise, the header left whole.
void damagePage(const QString &path, int page)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    // Pages count from 1 and page 1 starts at offset 0; 4096-byte pages are assumed. A page of 0,
    // when rootPageOf found nothing, seeks to -4096, which fails the QVERIFY.
    QVERIFY(f.seek(qint64(page - 1) * 4096));
    // A page number above 1 keeps the file header of page 1 whole, so the file still opens as a
    // database.
    QByteArray noise(4096, Qt::Uninitialized);
    for (char &c : noise)
        c = char(QRandomGenerator::global()->bounded(256));
    f.write(noise);
}

// The windows of the title-bar and box checks, by class name (and mode).
std::unique_ptr<QWidget> makeWindow(LedgerConnection &ledger, const QString &name)
{
    // The suffix after "/" picks the operator dialog's mode. Any name not listed gives nullptr.
    if (name == "LoginDialog") return std::make_unique<LoginDialog>(ledger);
    if (name == "BackgroundDialog") return std::make_unique<BackgroundDialog>(ledger);
    if (name == "AboutDialog") return std::make_unique<AboutDialog>();
    if (name == "LockDialog") return std::make_unique<LockDialog>(ledger);
    if (name == "ShipmentWindow") return std::make_unique<ShipmentWindow>(ledger);
    if (name == "ReturnWindow") return std::make_unique<ReturnWindow>(ledger);
    if (name == "CorrectionDialog") return std::make_unique<CorrectionDialog>(ledger);
    if (name == "ImportDialog") return std::make_unique<ImportDialog>(ledger);
    if (name == "OperatorDialog/add") return std::make_unique<OperatorDialog>(ledger, OperatorDialog::Mode::Add);
    if (name == "OperatorDialog/edit") return std::make_unique<OperatorDialog>(ledger, OperatorDialog::Mode::Edit);
    if (name == "SettingsWindow") return std::make_unique<SettingsWindow>(ledger, nullptr);
    return nullptr;
}

// Contrast ratio of two colours as the web's accessibility rules define it (1 to 21).
double contrast(const QColor &a, const QColor &b)
{
    // Each channel is linearised from sRGB before the weighted sum; pure white gives luminance 1
    // and black 0.
    const auto luminance = [](const QColor &c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    // The 0.05 added to both keeps the ratio finite. Black on white gives (1 + 0.05) / (0 + 0.05)
    // = 21, and equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}

// Each slot named with _data feeds its rows to the slot of the same name without it, as QTest runs
// data-driven tests.
class TestShell : public QObject {
    Q_OBJECT
private slots:
    void loginFirstStartEnterEnter();
    void login_data();
    void login();
    void fifthWrongPasswordEndsAcrossOperators();
    void emptyOperatorTableRefusesEveryLogin();
    void messageShowsTextAsWritten();
    void typedUnlistedNumberIsRefusedOnLeaving_data();
    void typedUnlistedNumberIsRefusedOnLeaving();
    void gating_data();
    void gating();
    void activateOpenChildKeepsOneOfEach();
    void childIsPlacedOnlyWhenMade_data();
    void childIsPlacedOnlyWhenMade();
    void enquiryWithoutTitleBarResizesByItsCorner();
    void startupReadsSettings_data();
    void startupReadsSettings();
    void startupWithALedgerItCannotUse_data();
    void startupWithALedgerItCannotUse();
    void startupRestoresTheNewestGoodBackup();
    void secondProgramOnTheSameLedgerIsKeptOff();
    void closingAsksFirst();
    void ungatedButtonsOpenTheirWindows();
    void lockHidesTheLedger();
    void fileChooserFilters_data();
    void fileChooserFilters();
    void dialogTitleBars_data();
    void dialogTitleBars();
    void shownBoxes_data();
    void shownBoxes();
    void fileChooserListsInChinese();
    void handlersReportTheLedgersErrorsThemselves_data();
    void handlersReportTheLedgersErrorsThemselves();
};

void TestShell::loginFirstStartEnterEnter()
{
    Ledger l;
    LoginRig rig(l);
    QCOMPARE(rig.number()->currentText(), QString("0001"));
    QCOMPARE(rig.name()->text(), QString("系统管理员"));
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(rig.number()));
    // The first Enter only moves the focus to the password; the second submits.
    TestSupport::pressEnter(&rig.login);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(rig.password()));
    TestSupport::pressEnter(&rig.login);
    QCOMPARE(rig.login.result(), int(QDialog::Accepted));
    QVERIFY(Messages::Seam::shown().isEmpty());
    QCOMPARE(l.ledger().session().operatorNumber, QString("0001"));
    QCOMPARE(l.ledger().session().operatorName, QString("系统管理员"));
    QCOMPARE(rig.main.findChild<QLabel *>("userStatus")->text(), QString("当前用户为:系统管理员"));
    // The administrator's login enables every gated item.
    for (QAction *item : rig.main.gatedActions())
        QVERIFY(item->isEnabled());
}

void TestShell::login_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("converted");  // the ledger keeps verifiers, not the passwords of an older one
    const struct {
        // Each row becomes two test rows: one with the password stored plainly and one after
        // conversion to a verifier.
        const char *name, *stored, *number, *typed;
        bool accepted;
    } rows[] = {
        {"right", "abc123", "0002", "abc123", true},
        {"case of letters differs", "abc123", "0002", "ABC123", true},
        {"wrong", "abc123", "0002", "abc124", false},
        {"non-latin case is exact", "Ä密", "0002", "ä密", false},
        {"empty stored, empty typed", "", "0002", "", true},
        {"quote and injection", "'); delete from 单据; --", "0002", "'); DELETE from 单据; --", true},
        {"emoji", "🔑", "0002", "🔑", true},
        {"number typed in other case", "pw", "ab02", "pw", true},
    };
    for (const bool converted : {false, true})
        for (const auto &r : rows)
            QTest::newRow(qPrintable(QString::fromUtf8(r.name) + (converted ? ", verifier" : ", plain")))
                << QString::fromUtf8(r.stored) << r.number << QString::fromUtf8(r.typed) << r.accepted
                << (r.accepted ? "" : "提示|密码错误，请重新输入！") << converted;
}

void TestShell::login()
{
    QFETCH(QString, stored);
    QFETCH(QString, number);
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    QFETCH(QString, message);
    QFETCH(bool, converted);
    Ledger l;
    l.addWaybill({{"货单号码", "W1"}});
    // For the lower-case row the operator is stored as "AB02", so the login must match the number
    // regardless of case.
    l.addOperator(number == "ab02" ? "AB02" : number, "张三", stored, {"发货"});
    if (converted) {
        // The first pass converts both plain passwords and the second finds none left, so
        // converting twice changes nothing.
        QCOMPARE(Operators::convertPlainPasswords(l.dm()->database()), 2);  // 张三's and the administrator's
        QCOMPARE(Operators::convertPlainPasswords(l.dm()->database()), 0);
        const QString kept = l.scalar("select 密码 from 操作员 where 操作员 <> '0001'").toString();
        // For an empty stored password the check looks for a newline instead, since any string
        // contains the empty one.
        QVERIFY(Operators::isVerifier(kept) && !kept.contains(stored.isEmpty() ? QString("\n") : stored));
    }
    LoginRig rig(l);
    rig.logIn(number, typed);
    QCOMPARE(rig.login.result(), int(accepted ? QDialog::Accepted : QDialog::Rejected));
    QCOMPARE(TestSupport::shownTexts().join("\n"), message);
    if (accepted) {
        QCOMPARE(l.ledger().session().operatorName, QString("张三"));
        // The session keeps the password as typed; the screen lock later checks against it.
        QCOMPARE(l.ledger().session().password, typed);
    } else {
        // A refused login empties the password box and leaves the dialog open for another try.
        QVERIFY(rig.password()->text().isEmpty());
        QVERIFY(rig.login.isVisible());
    }
    // Still one waybill, so neither the quoted password nor the login deleted anything.
    QCOMPARE(l.count("单据"), 1);
}

void TestShell::fifthWrongPasswordEndsAcrossOperators()
{
    Ledger l;
    l.addOperator("0002", "张三", "x");
    LoginRig rig(l);
    for (int attempt = 1; attempt <= 5; ++attempt) {
        // Odd attempts use the administrator and even ones 张三, so the count of failures is shared
        // by all operators rather than kept per operator.
        rig.logIn(attempt % 2 ? "0001" : "0002", "wrong");
        if (attempt < 5) {
            QVERIFY(rig.login.isVisible());
            QCOMPARE(Messages::Seam::last().text, QString("密码错误，请重新输入！"));
        }
    }
    // Only the fifth failure gives this error and closes the dialog as rejected.
    QCOMPARE(Messages::Seam::last().text, QString("密码错误超过五次，软件将被关闭！"));
    QCOMPARE(Messages::Seam::last().icon, Messages::Icon::Error);
    QCOMPARE(rig.login.result(), int(QDialog::Rejected));
    QVERIFY(!rig.login.isVisible());
}

void TestShell::emptyOperatorTableRefusesEveryLogin()
{
    Ledger l;
    // Deleting every operator leaves the number box with no entries.
    l.scalar("delete from 操作员");
    LoginRig rig(l);
    QCOMPARE(rig.number()->count(), 0);
    // F2 submits here, and with nothing listed it is refused without closing the dialog; Escape
    // then cancels.
    QTest::keyClick(&rig.login, Qt::Key_F2);
    QCOMPARE(TestSupport::shownTexts(), QStringList{"提示|不存在的用户！"});
    QVERIFY(rig.login.isVisible());
    QTest::keyClick(&rig.login, Qt::Key_Escape);
    QCOMPARE(rig.login.result(), int(QDialog::Rejected));
}

// A value in a message that looks like markup is shown as it was typed.
void TestShell::messageShowsTextAsWritten()
{
    // Recording is stopped so a real QMessageBox opens. The zero-delay timer fires inside the
    // box's own event loop, reads the label and details, and presses OK so that Messages::error
    // returns.
    Messages::Seam::stopRecording();
    // The markup-like <b> and &amp; would be drawn bold or turned into "&" if the label read the
    // text as rich text.
    const QString text = "第 2 行的代收金额“<b>12</b> &amp; 元”不是数字\n第二行";
    Qt::TextFormat format = Qt::AutoText;
    QString shown, details;
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        if (auto *label = box->findChild<QLabel *>("qt_msgbox_label")) {
            format = label->textFormat();
            shown = label->text();
        }
        details = box->detailedText();
        box->button(QMessageBox::Ok)->click();
    });
    // The engine's own English goes behind the box's details button.
    Messages::error(text, "提示", "attempt to write a readonly database");
    // Recording is turned back on so the later tests record their boxes again.
    Messages::Seam::startRecording();
    QCOMPARE(format, Qt::PlainText);
    QCOMPARE(shown, text);
    QCOMPARE(details, QString("attempt to write a readonly database"));
}

void TestShell::typedUnlistedNumberIsRefusedOnLeaving_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("no listed number starts with it") << "9";
    // The box completes nothing: "0001" in the box with the name of "0" (none)
    // would let the login through with an empty operator name.
    QTest::newRow("the start of the listed 0001") << "0";
}

void TestShell::typedUnlistedNumberIsRefusedOnLeaving()
{
    QFETCH(QString, typed);
    Ledger l;
    LoginRig rig(l);
    rig.number()->setFocus();
    rig.number()->lineEdit()->selectAll();
    // A typed character looks the name up and moves on to the password box,
    // where an unlisted number is refused and the focus comes back.
    QTest::keyClicks(rig.number()->lineEdit(), typed);
    // One error box, and no name is filled in for the unlisted number.
    QCOMPARE(TestSupport::shownTexts(), QStringList{"提示|不存在的用户！"});
    QCOMPARE(Messages::Seam::last().icon, Messages::Icon::Error);
    QVERIFY(rig.name()->text().isEmpty());
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(rig.number()));
    // The typed number stays in the box, selected, so the next key typed replaces it.
    QCOMPARE(rig.number()->currentText(), typed);
    QCOMPARE(rig.number()->lineEdit()->selectedText(), typed);
    QTest::keyClick(&rig.login, Qt::Key_F2);
    // F2 repeats the same refusal, making two boxes in all.
    QCOMPARE(Messages::Seam::shown().size(), 2);
    QVERIFY(rig.login.isVisible());
    // Enter, Enter: refused again, never let in without a name.
    TestSupport::pressEnter(&rig.login);
    TestSupport::pressEnter(&rig.login);
    QVERIFY(rig.login.isVisible());
    // No operator number ever reaches the session.
    QVERIFY(l.ledger().session().operatorNumber.isEmpty());
}

void TestShell::gating_data()
{
    QTest::addColumn<QStringList>("grants");
    QTest::addColumn<QStringList>("enabled");
    QTest::newRow("none") << QStringList{} << QStringList{};
    QTest::newRow("发货 and 结款") << QStringList{"发货", "结款"} << QStringList{"shipmentAction", "settlementAction"};
    QTest::newRow("the maintenance three")
        << QStringList{"数据备份", "数据恢复", "数据初始化"}
        << QStringList{"backupAction", "restoreAction", "initialiseAction"};
    QTest::newRow("enquiry actions unlock no menu item")
        << QStringList{"详细记录查询", "撤消退货", "导出记录"} << QStringList{"enquiryAction"};
    QTest::newRow("settings and returns")
        << QStringList{"软件系统设置", "退货"} << QStringList{"settingsAction", "returnAction"};
}

void TestShell::gating()
{
    QFETCH(QStringList, grants);
    QFETCH(QStringList, enabled);
    Ledger l;
    // 李四's password is empty, so the login below needs none.
    l.addOperator("0002", "李四", "", grants);
    l.addOperator("0003", "王五", "", Operators::permissionNames());  // grants of another operator count for nothing
    LoginRig rig(l);
    rig.logIn("0002", "");
    QCOMPARE(rig.login.result(), int(QDialog::Accepted));
    QStringList actual;
    for (QAction *item : rig.main.gatedActions())
        if (item->isEnabled())
            actual << item->objectName();
    // Compared as an ordered list, so each row's enabled names must follow the order of
    // gatedActions().
    QCOMPARE(actual, enabled);
    const Ui::MainWindow *form = rig.main.form();
    // The analysis and the handover list go with the enquiry.
    for (QAction *item : {form->analysisAction, form->handoverAction})
        QCOMPARE(item->isEnabled(), enabled.contains("enquiryAction"));
    // Never gated.
    for (QAction *item : {form->exitAction, form->passwordAction, form->backgroundAction, form->helpAction,
                          form->aboutAction, form->lockAction})
        QVERIFY(item->isEnabled());
    // Statement matching goes with 结款.
    QCOMPARE(form->statementAction->isEnabled(), enabled.contains("settlementAction"));
    // A tool button runs its action, and nothing when the action is disabled;
    // 暂时离开 and 退出系统 are open to everyone (no permission).
    const struct {
        const char *button;
        QAction *item;
        const char *permission;
    } buttons[] = {{"shipmentToolButton", form->shipmentAction, "shipmentAction"},
                   {"returnToolButton", form->returnAction, "returnAction"},
                   {"settlementToolButton", form->settlementAction, "settlementAction"},
                   {"statementToolButton", form->statementAction, "settlementAction"},
                   {"enquiryToolButton", form->enquiryAction, "enquiryAction"},
                   {"lockToolButton", form->lockAction, nullptr},
                   {"exitToolButton", form->exitAction, nullptr}};
    for (const auto &b : buttons) {
        int runs = 0;
        // Only the connections from this action to the main window are cut, so the counting lambda
        // is the action's only receiver.
        QObject::disconnect(b.item, nullptr, &rig.main, nullptr);  // count the runs, open no window
        auto c = connect(b.item, &QAction::triggered, [&] { ++runs; });
        rig.main.findChild<QToolButton *>(b.button)->click();
        // Buttons without a permission run their action every time. The statement button follows
        // the settlement permission, as its action does.
        QCOMPARE(runs, !b.permission || enabled.contains(b.permission) ? 1 : 0);
        disconnect(c);
    }
}

void TestShell::enquiryWithoutTitleBarResizesByItsCorner()
{
    Ledger l;
    // An administrator session is set by hand, since no login runs in this test.
    l.ledger().session() = Session{"0001", "系统管理员", ""};
    MainWindow main(l.ledger());
    main.resize(1400, 1000);  // room for the window to grow
    main.show();
    // Enabled directly, as the gating would only enable it through a login.
    main.form()->enquiryAction->setEnabled(true);
    main.form()->enquiryAction->trigger();
    auto *child = main.findChild<QMdiArea *>("mdiArea")->activeSubWindow();
    QVERIFY(child);
    QVERIFY(child->windowFlags() & Qt::FramelessWindowHint);
    auto *grip = child->findChild<QSizeGrip *>();
    QVERIFY(grip);
    QVERIFY(grip->isVisible());
    const QSize before = child->size();
    // Dragging the corner grip resizes the window, as a sizing border would.
    const QPoint from = grip->rect().center(), to = from + QPoint(80, 40);
    QTest::mousePress(grip, Qt::LeftButton, {}, from);
    // QTest cannot move the mouse while a button is held, so a move event with the left button
    // held is sent straight to the grip.
    QMouseEvent move(QEvent::MouseMove, QPointF(to), grip->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(grip, &move);
    QTest::mouseRelease(grip, Qt::LeftButton, {}, to);
    // The window grows by exactly the drag of 80 by 40 pixels.
    QCOMPARE(child->size(), before + QSize(80, 40));
    // The grip keeps to the corner.
    QCOMPARE(grip->geometry().bottomRight(), child->widget()->rect().bottomRight());
}

void TestShell::activateOpenChildKeepsOneOfEach()
{
    Ledger l;
    MainWindow main(l.ledger());
    main.show();
    auto *area = main.findChild<QMdiArea *>("mdiArea");
    // Nothing is open yet, so there is nothing to bring forward.
    QVERIFY(!main.activateOpenChild("应收款结帐"));
    int made = 0;
    auto make = [&] {
        ++made;
        auto *w = new QWidget;
        w->setWindowTitle("结款");  // the designed caption gives way to the key
        return w;
    };
    QMdiSubWindow *first = main.openChild("应收款结帐", make);
    // The child's caption becomes the key passed to openChild, not the title the widget set for
    // itself.
    QCOMPARE(first->windowTitle(), QString("应收款结帐"));
    main.openChild("修改操作员密码", [] { return new QWidget; });
    first->showMinimized();
    // The same key finds the minimised window: the maker does not run again, and the window comes
    // back restored and active.
    QMdiSubWindow *again = main.openChild("应收款结帐", make);
    QCOMPARE(made, 1);
    QCOMPARE(again, first);
    QVERIFY(!first->isMinimized());
    QCOMPARE(area->activeSubWindow(), first);
    QVERIFY(!main.activateOpenChild("应收款结帐 "));  // exact caption only
    first->close();
    // close() only schedules the deletion, so the deferred deletes are flushed before counting;
    // only the password window is left.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(area->subWindowList().size(), 1);
    // Once the first window is gone, the same key makes a new one, and the maker runs a second
    // time.
    main.openChild("应收款结帐", make);
    QCOMPARE(made, 2);
}

void TestShell::childIsPlacedOnlyWhenMade_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QSize>("size");  // invalid: the window keeps its own size
    QTest::newRow("settlement") << "settlement" << "应收款结帐" << QSize();
    QTest::newRow("analysis") << "analysis" << "应收款分析" << QSize(1020, 660);
}

// A window made by its menu item starts at the top left (the analysis at its
// size); asked for again, it is brought forward where the user left it.
void TestShell::childIsPlacedOnlyWhenMade()
{
    QFETCH(QString, item);
    QFETCH(QString, title);
    QFETCH(QSize, size);
    Ledger l;
    l.ledger().session() = Session{"0001", "系统管理员", ""};
    MainWindow main(l.ledger());
    main.resize(1400, 1000);
    main.show();
    QAction *action = item == "settlement" ? main.form()->settlementAction : main.form()->analysisAction;
    action->setEnabled(true);
    action->trigger();
    auto *area = main.findChild<QMdiArea *>("mdiArea");
    QMdiSubWindow *child = area->activeSubWindow();
    QVERIFY(child);
    QCOMPARE(child->windowTitle(), title);
    // A window made by its item is placed at the area's top left corner.
    QCOMPARE(child->pos(), QPoint(0, 0));
    if (size.isValid())
        QCOMPARE(child->size(), size);
    // The move and resize stand for what a user might do; asking again must not put the window
    // back at its first place and size.
    child->move(40, 30);
    child->resize(child->size() + QSize(60, 40));
    const QRect left = child->geometry();
    action->trigger();
    QCOMPARE(area->activeSubWindow(), child);
    QCOMPARE(area->subWindowList().size(), 1);
    QCOMPARE(child->geometry(), left);
}

void TestShell::startupReadsSettings_data()
{
    QTest::addColumn<QString>("shop");
    QTest::addColumn<QString>("colour1");
    QTest::addColumn<QString>("colour2");
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QColor>("toolbar");
    QTest::addColumn<QColor>("labels");
    QTest::addColumn<QString>("marquee");
    QTest::addColumn<bool>("pipes");
    // Yellow and navy are the colours the program falls back to when a stored colour cannot be
    // read.
    const QColor yellow(Qt::yellow), navy(0, 0, 128);
    // Each colour number holds red in its low byte, then green, then blue. 65535 is 0x00FFFF: red
    // 255, green 255, blue 0, which is yellow. 16744576 is 0xFF8080: red 128, green 128, blue 255.
    QTest::newRow("seed row") << "Quorvel软件工作室" << "65535" << "16744576"
                              << IniFile::encodeGbk("[程序参数]\r\n广告语=货到付款，放心购物\r\n")
                              << "Quorvel软件工作室PelorinV5.0" << yellow << QColor(128, 128, 255)
                              << "货到付款，放心购物" << false;
    // A text that is no number and a number too large for a colour each give that colour's
    // fallback. With no ini file the scrolling line is empty.
    QTest::newRow("colours that are not numbers") << "小店" << "abc" << "99999999999" << QByteArray()
                                                  << "小店PelorinV5.0" << yellow << navy << "" << false;
    // The ini file is read whether it is GBK or UTF-8. An empty shop name leaves only the
    // program's name in the caption.
    QTest::newRow("utf-8 ini, red and green") << "" << "255" << "65280"
                                              << QByteArray("[程序参数]\n广告语=新品上架\n") << "PelorinV5.0"
                                              << QColor(255, 0, 0) << QColor(0, 255, 0) << "新品上架" << false;
    // The scrolling line is one line, whatever breaks the file holds.
    QTest::newRow("line breaks in the scrolling line")
        << "小店" << "255" << "65280" << IniFile::encodeGbk("[程序参数]\r\n广告语=货到付款\r放心购物\r\n")
        << "小店PelorinV5.0" << QColor(255, 0, 0) << QColor(0, 255, 0) << "货到付款 放心购物" << false;
    // A picture and a myini.ini that are pipes would be waited on forever.
    QTest::newRow("picture and ini are pipes") << "小店" << "255" << "65280" << QByteArray() << "小店PelorinV5.0"
                                               << QColor(255, 0, 0) << QColor(0, 255, 0) << "" << true;
}

void TestShell::startupReadsSettings()
{
    QFETCH(QString, shop);
    QFETCH(QString, colour1);
    QFETCH(QString, colour2);
    QFETCH(QByteArray, ini);
    QFETCH(QString, caption);
    QFETCH(QColor, toolbar);
    QFETCH(QColor, labels);
    QFETCH(QString, marquee);
    QFETCH(bool, pipes);
    // On the server a FIFO in place of the ini file would hide the server section the connection
    // needs.
    if (pipes && TestSupport::onServer())
        QSKIP("myini.ini names the test server here");
    Ledger l;
    // In the other rows the picture path names no file, which makes it unreadable as well.
    const QString picture = l.dir() + (pipes ? "/picture.bmp" : "/no such picture.bmp");
    if (pipes) {
        // A FIFO has no content, and opening one to read blocks until a writer comes. The startup
        // must still finish with the built-in picture and no scrolling line.
        QCOMPARE(::mkfifo(QFile::encodeName(picture).constData(), 0600), 0);
        QCOMPARE(::mkfifo(QFile::encodeName(AppPaths::iniPath()).constData(), 0600), 0);
    }
    // Binds the shop name, both colours and the picture path into the ledger's one settings row.
    l.scalar("update 系统设置 set 店铺=?, 颜色1=?, 颜色2=?, 背景=?", {shop, colour1, colour2, picture});
    if (!ini.isEmpty()) {
        if (TestSupport::onServer()) {
            // The file still names the test server, in the file's own encoding.
            const ServerLedger::Address a = l.dm()->server();
            // Prepended in the same encoding as the rest of the file, so the program still finds
            // the server.
            const QString section = QStringLiteral("[数据库]\r\nhost=%1\r\nport=%2\r\ndatabase=%3\r\nuser=%4\r\n"
                                                   "owner_notice=shown\r\n")
                                        .arg(a.host)
                                        .arg(a.port)
                                        .arg(a.database, a.user);
            // Bytes that are not valid UTF-8 change when decoded and encoded again, so a
            // byte-exact round trip marks the file as UTF-8.
            const bool utf8 = QString::fromUtf8(ini).toUtf8() == ini;
            ini.prepend(utf8 ? section.toUtf8() : IniFile::encodeGbk(section));
        }
        QFile f(AppPaths::iniPath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(ini);
    }
    MainWindow main(l.ledger());
    // Settings that cannot be read raise no box; each falls back on its own.
    QVERIFY(main.connectAndApplySettings());
    QVERIFY(Messages::Seam::shown().isEmpty());
    QCOMPARE(main.windowTitle(), caption);
    QCOMPARE(main.findChild<QLabel *>("shopNameLabel")->text(), shop);
    QCOMPARE(main.findChild<QLabel *>("programNameLabel")->text(), QString("Pelorin"));
    QCOMPARE(main.toolbarCaptionColour(), toolbar);
    QCOMPARE(main.labelColour(), labels);
    QWidget *line = main.findChild<QWidget *>("marqueeStatus");
    QCOMPARE(line->property("text").toString(), marquee);
    // The line fits its 22 px bar: nothing of it is cut off at the bottom.
    main.show();
    // Polled, because the status bar takes its final height only once the shown window has been
    // laid out.
    QTRY_VERIFY(main.statusBar()->height() == 22 && line->geometry().bottom() < 22);
    QCOMPARE(main.backupFileName, QString("2008-03-15"));
    // An unreadable picture leaves the built-in one.
    QVERIFY(!main.backgroundPicture().isNull());
    // The built-in picture is 1024 by 768.
    QCOMPARE(main.backgroundPicture().size(), QSize(1024, 768));
}

void TestShell::startupWithALedgerItCannotUse_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("withBackup");
    QTest::addColumn<bool>("readOnlyFolder");
    QTest::addColumn<bool>("connects");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("offered");
    // The restore choice is offered only when a backup checks as good, and it comes first.
    const QStringList pick{"选择备份文件…", "退出"};
    const QStringList restore{"恢复这个备份", "选择备份文件…", "退出"};
    QTest::newRow("random bytes, no backup") << "random" << false << false << false << "已损坏，无法打开" << pick;
    QTest::newRow("random bytes, a good backup") << "random" << true << false << false << "找到 2008-03-14 的完好备份"
                                                 << restore;
    // The header is left whole, so the file opens as a database; the damage shows in the operator
    // table, and the good backup is still offered.
    QTest::newRow("operator table's page damaged") << "damaged" << true << false << false << "已损坏，无法打开" << restore;
    QTest::newRow("a database of another program") << "other" << false << false << false
                                                   << "不是本软件的数据库文件" << pick;
    QTest::newRow("waybill table without its numbers") << "columns" << false << false << false
                                                       << "缺少本软件需要的列（单据.id、单据.货单号码）" << pick;
    // Both of these connect without any box: the ledger is used, or made, in the user's folder.
    QTest::newRow("WAL ledger in a read-only folder") << "wal" << false << true << true << "" << QStringList();
    QTest::newRow("no ledger in a read-only folder") << "none" << false << true << true << "" << QStringList();
}

// The program says in Chinese what is wrong with the ledger and what it offers,
// and never changes the file it could not use; a read-only program folder is
// no fault: the ledger is used from the user's own folder.
void TestShell::startupWithALedgerItCannotUse()
{
    QFETCH(QString, kind);
    QFETCH(bool, withBackup);
    QFETCH(bool, readOnlyFolder);
    QFETCH(bool, connects);
    QFETCH(QString, message);
    QFETCH(QStringList, offered);
    QTemporaryDir root;
    // The program and user folders sit under one temporary root, so they are removed after the
    // test.
    const QString program = root.path() + "/program";
    const QString user = root.path() + "/user";
    std::unique_ptr<ReadOnlyFolder> medium;
    if (readOnlyFolder) {
        medium = std::make_unique<ReadOnlyFolder>(program);
        // The mount happens before any file is written, so the files land on the tmpfs that is
        // later made read-only.
        if (!medium->mounted())
            QSKIP("a read-only folder needs the right to mount a file system (root)");
    }
    QDir().mkpath(program + "/database");
    QDir().mkpath(program + "/backup");
    // The program and user folders are pointed here for the length of this test and reset
    // afterwards.
    AppPaths::setProgramDir(program);
    AppPaths::setUserDataDir(user);
    const QString ledger = program + "/database/database.db";
    if (kind == "random") {
        QFile f(ledger);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // 64 KiB of random bytes with no database header.
        QByteArray noise(65536, Qt::Uninitialized);
        for (char &c : noise)
            c = char(QRandomGenerator::global()->bounded(256));
        f.write(noise);
    } else if (kind == "damaged" || kind == "wal") {
        makeLedger(ledger, 200);
        if (kind == "damaged") {
            damagePage(ledger, rootPageOf(ledger, "操作员"));
        } else {
            LedgerConnection dm;
            QVERIFY(dm.connectTo(ledger));
            // Puts the ledger in WAL mode, which a read-only folder could not serve in place.
            QSqlQuery(dm.database()).exec("PRAGMA journal_mode=WAL");
            dm.database().close();  // keeps the log's mark in the file's header
        }
    } else if (kind == "other" || kind == "columns") {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "other");
            db.setDatabaseName(ledger);
            QVERIFY(db.open());
            QSqlQuery q(db);
            if (kind == "other") {
                QVERIFY(q.exec("create table 客户 (名称 text)"));
            } else {
                QVERIFY(q.exec("create table 单据 (邮编 text, 物流公司 text, 客户名称 text, 客户地址 text, 客户电话 text,"
                               " 代收金额 real, 运费 real, 发货日期 text, 发货经手人 text, 货物名称 text, 退货标志 int,"
                               " 退货原因 text, 退货日期 text, 退货经手人 text, 退货运费 real, 结款标志 int, 结款日期 text,"
                               " 结款经手人 text, 结款说明 text)"));
                QVERIFY(q.exec("create table 操作员 (操作员 text, 姓名 text, 密码 text)"));
                QVERIFY(q.exec("create table 权限清单 (xuhao int, bianhao text, quanxianming text)"));
                QVERIFY(q.exec("create table 系统设置 (店铺 text, 背景 text, 颜色1 text, 颜色2 text)"));
            }
            // Closed inside the scope so the database object is gone before removeDatabase.
            db.close();
        }
        QSqlDatabase::removeDatabase("other");
    }
    if (withBackup)
        makeLedger(program + "/backup/2008-03-14.bak", 3);
    if (medium)
        QVERIFY(medium->makeReadOnly());
    // Snapshots of the ledger's bytes and the folder's file names, taken before startup, so any
    // write or new file shows up.
    const QByteArray before = bytesOf(ledger);
    const QStringList filesBefore = QDir(program + "/database").entryList(QDir::Files);

    Messages::Seam::startRecording();
    bool connected = false;
    {
        LedgerConnection dm;
        MainWindow main(dm);
        // The connection runs only if the user data folder could be prepared. The inner scope
        // destroys the window and the connection before the boxes are read.
        connected = AppPaths::prepareDataDir() && main.connectAndApplySettings();
    }
    const QList<Messages::Seam::Shown> shown = Messages::Seam::shown();
    Messages::Seam::stopRecording();
    // Resets the folder overrides so later tests use the defaults again.
    AppPaths::setProgramDir({});
    AppPaths::setUserDataDir({});

    QCOMPARE(connected, connects);
    if (message.isEmpty()) {
        QVERIFY(shown.isEmpty());
    } else {
        QCOMPARE(shown.size(), 1);  // 退出, the default answer of the recording
        QVERIFY2(shown.first().text.contains(message), qPrintable(shown.first().text));
        QCOMPARE(shown.first().icon, Messages::Icon::Error);
        QCOMPARE(shown.first().buttonTexts, offered);
    }
    // Nothing in the program folder was touched.
    QCOMPARE(bytesOf(ledger), before);
    QCOMPARE(QDir(program + "/database").entryList(QDir::Files), filesBefore);
    if (readOnlyFolder) {
        const QString moved = user + "/database/database.db";
        QVERIFY(QFileInfo::exists(moved));
        LedgerConnection dm;
        QVERIFY(dm.connectTo(moved));
        QSqlQuery q(dm.database());
        QVERIFY(q.exec("select count(*) from 单据") && q.next());
        // The WAL ledger was copied with its 200 waybills; with no ledger at all, an empty one is
        // made in the user folder.
        QCOMPARE(q.value(0).toInt(), kind == "wal" ? 200 : 0);
        QVERIFY(QFileInfo(user + "/backup").isDir());
    }
}

// The newest backup that checks as good is offered, not a newer damaged one;
// taking it puts it in place and keeps the damaged ledger beside, renamed.
void TestShell::startupRestoresTheNewestGoodBackup()
{
    QTemporaryDir program;
    QDir().mkpath(program.path() + "/backup");
    AppPaths::setProgramDir(program.path());
    // The ledger's path is derived from the program folder set just before.
    const QString ledger = AppPaths::databasePath();
    makeLedger(ledger, 50);
    // The current ledger is damaged in its operator table, with its header kept whole.
    damagePage(ledger, rootPageOf(ledger, "操作员"));
    const QByteArray damaged = bytesOf(ledger);
    const QString good = program.path() + "/backup/2008-03-13.bak";
    const QString broken = program.path() + "/backup/2008-03-14.bak";
    makeLedger(good, 7);
    makeLedger(broken, 300);
    // The 300-waybill backup loses a page twenty past the waybill table's root, which leaves its
    // header and schema page whole. It still opens, and only a deeper check finds the damage.
    damagePage(broken, rootPageOf(broken, "单据") + 20);
    // The broken backup is made a day newer than the good one, so being newest alone would pick
    // it.
    for (const auto &[file, day] : {std::pair{good, 13}, std::pair{broken, 14}}) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(QDateTime(QDate(2008, 3, day), QTime(18, 0)), QFileDevice::FileModificationTime));
    }

    Messages::Seam::startRecording();
    // The queued Yes answers the offer to restore.
    Messages::Seam::queueAnswer(QMessageBox::Yes);
    {
        LedgerConnection dm;
        MainWindow main(dm);
        QVERIFY(main.connectAndApplySettings());
        QSqlQuery q(dm.database());
        QVERIFY(q.exec("select count(*) from 单据") && q.next());
        // Seven waybills: the ledger now in use is the good backup.
        QCOMPARE(q.value(0).toInt(), 7);
    }
    const QList<Messages::Seam::Shown> shown = Messages::Seam::shown();
    Messages::Seam::stopRecording();
    AppPaths::setProgramDir({});

    // Two boxes: the offer to restore, with Yes as its default, then a notice that the backup was
    // used.
    QCOMPARE(shown.size(), 2);
    QVERIFY2(shown[0].text.contains("找到 2008-03-13 的完好备份"), qPrintable(shown[0].text));
    QCOMPARE(shown[0].defaultButton, QMessageBox::Yes);
    QVERIFY2(shown[1].text.startsWith("已用备份"), qPrintable(shown[1].text));
    QCOMPARE(shown[1].icon, Messages::Icon::Information);
    // The damaged ledger is kept once, renamed, with its bytes unchanged.
    const QStringList kept = QDir(program.path() + "/database").entryList({"database.已损坏-*.db"}, QDir::Files);
    QCOMPARE(kept.size(), 1);
    QCOMPARE(bytesOf(program.path() + "/database/" + kept.first()), damaged);
}

// Two programs on one ledger, whoever started them: the second is kept off
// while the first runs, and a program on another ledger is not.
void TestShell::secondProgramOnTheSameLedgerIsKeptOff()
{
    QTemporaryDir dir;
    const QString ledger = dir.path() + "/database.db";
    const QString other = dir.path() + "/other.db";
    // Another process asks for the lock as a second program would.
    const auto otherProcessGets = [](const QString &path) {
        // flock -n gives up at once if the lock is held and runs true, exiting 0, only when it
        // gets the lock on the ".lock" file beside the ledger.
        return QProcess::execute("flock", {"-n", path + ".lock", "true"}) == 0;
    };
    {
        LedgerLock first(ledger);
        QCOMPARE(first.state(), LedgerLock::State::Held);
        // A second lock on the same ledger sees it in use even within this process.
        QCOMPARE(LedgerLock(ledger).state(), LedgerLock::State::InUse);
        QVERIFY(!otherProcessGets(ledger));
        // A lock is per ledger, so another file is not blocked.
        QCOMPARE(LedgerLock(other).state(), LedgerLock::State::Held);
        // Open to every user, whoever made it.
        QCOMPARE(QFileInfo(first.lockPath()).permissions() & QFileDevice::WriteOther, QFileDevice::WriteOther);
    }
    // The lock is released when the first LedgerLock goes out of scope, and other processes can
    // take it again.
    QVERIFY(otherProcessGets(ledger));
    QCOMPARE(LedgerLock(ledger).state(), LedgerLock::State::Held);
}

void TestShell::closingAsksFirst()
{
    Ledger l;
    MainWindow main(l.ledger());
    main.show();
    // Cancel keeps the window open; the queued Ok lets the second close go through.
    Messages::Seam::queueAnswer(QMessageBox::Cancel);
    QVERIFY(!main.close());
    QCOMPARE(Messages::Seam::last().caption, QString("系统提示"));
    QCOMPARE(Messages::Seam::last().text, QString("确实要退出本系统吗？"));
    QCOMPARE(Messages::Seam::last().icon, Messages::Icon::Question);
    QVERIFY(main.isVisible());
    Messages::Seam::queueAnswer(QMessageBox::Ok);
    QVERIFY(main.close());
}

void TestShell::ungatedButtonsOpenTheirWindows()
{
    Ledger l;
    MainWindow main(l.ledger());
    main.show();
    // "暂时离开" offers the lock; its "取消" closes it again.
    QString shown;
    // The timer is queued before the click, because the click does not return until the modal
    // dialog's loop ends.
    QTimer::singleShot(0, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        QVERIFY(modal);
        shown = modal->objectName();
        QTest::mouseClick(modal->findChild<QPushButton *>("cancelButton"), Qt::LeftButton);
    });
    main.findChild<QToolButton *>("lockToolButton")->click();
    QCOMPARE(shown, QString("LockDialog"));
    QTimer::singleShot(0, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        QVERIFY(modal);
        shown = modal->objectName();
        modal->close();
    });
    main.form()->aboutAction->trigger();
    QCOMPARE(shown, QString("AboutDialog"));
}

// While 暂时离开 is locked nothing of the ledger shows: the enquiry open in the
// main window is hidden, and comes back as it was after the password.
void TestShell::lockHidesTheLedger()
{
    Ledger l;
    l.addWaybill({{"货单号码", "SECRET1"}, {"客户名称", "王秘密"}});
    MainWindow main(l.ledger());
    main.show();
    main.form()->enquiryAction->trigger();
    QMdiSubWindow *enquiry = main.findChild<QMdiArea *>("mdiArea")->activeSubWindow();
    QVERIFY(enquiry && enquiry->isVisible());
    // The ledger counts as shown when any visible item view holds at least one row.
    const auto ledgerShown = [&main] {
        for (QAbstractItemView *view : main.findChildren<QAbstractItemView *>())
            if (view->isVisible() && view->model() && view->model()->rowCount() > 0)
                return true;
        return false;
    };
    QVERIFY(ledgerShown());
    bool hiddenWhileLocked = false;
    QTimer::singleShot(0, [&] {
        QWidget *lock = QApplication::activeModalWidget();
        QVERIFY(lock);
        // Leave locks the screen; the check runs while the lock is up, before the session's
        // password is entered and wake is pressed.
        QTest::mouseClick(lock->findChild<QPushButton *>("leaveButton"), Qt::LeftButton);
        hiddenWhileLocked = !enquiry->isVisible() && !ledgerShown();
        lock->findChild<QLineEdit *>("passwordEdit")->setText(l.ledger().session().password);
        QTest::mouseClick(lock->findChild<QPushButton *>("wakeButton"), Qt::LeftButton);
    });
    // Trigger returns only once the lock dialog has closed.
    main.form()->lockAction->trigger();
    QVERIFY(hiddenWhileLocked);
    QVERIFY(enquiry->isVisible());
    QVERIFY(ledgerShown());
}

void TestShell::fileChooserFilters_data()
{
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("shown");
    // Each description and pattern pair, split by "|", becomes "description (pattern)", and pairs
    // are joined by ";;".
    QTest::newRow("plain") << "文本|*.TXT|CSV|*.CSV" << "文本 (*.TXT);;CSV (*.CSV)";
    // A description that already holds its patterns in brackets is used as it stands.
    QTest::newRow("patterns already in the description") << "Excel(*.xls)|*.xls" << "Excel(*.xls)";
    // "*.*" becomes "*" so that names without a dot are listed too; ";" between patterns becomes a
    // space.
    QTest::newRow("every file, dotless names too") << "备份文件|*.BAK|所有文件|*.*" << "备份文件 (*.BAK);;所有文件 (*)";
    QTest::newRow("several patterns") << "图片|*.bmp;*.BMP" << "图片 (*.bmp *.BMP)";
}

void TestShell::fileChooserFilters()
{
    QFETCH(QString, written);
    QFETCH(QString, shown);
    QCOMPARE(Messages::qtFilter(written), shown);
}

void TestShell::dialogTitleBars_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<bool>("titleBar");
    QTest::addColumn<bool>("minimise");
    QTest::newRow("login") << "LoginDialog" << true << false;
    QTest::newRow("background") << "BackgroundDialog" << true << false;
    QTest::newRow("about") << "AboutDialog" << true << false;
    QTest::newRow("shipment") << "ShipmentWindow" << true << true;
    QTest::newRow("return") << "ReturnWindow" << true << true;
    QTest::newRow("correction") << "CorrectionDialog" << true << false;
    QTest::newRow("import") << "ImportDialog" << true << false;
    QTest::newRow("new operator") << "OperatorDialog/add" << true << false;
    QTest::newRow("edit operator") << "OperatorDialog/edit" << true << false;
    // A window manager may offer its own buttons on any title bar, so the lock has none.
    QTest::newRow("screen lock") << "LockDialog" << false << false;
}

// Every dialog keeps its size and offers no maximise; close and minimise as
// each window has them.
void TestShell::dialogTitleBars()
{
    QFETCH(QString, window);
    QFETCH(bool, titleBar);
    QFETCH(bool, minimise);
    Ledger l;
    // Each window is made on its own, with no parent.
    const std::unique_ptr<QWidget> w = makeWindow(l.ledger(), window);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    const Qt::WindowFlags flags = w->windowFlags();
    // A window has a title bar exactly when it is not frameless, and a close button exactly when
    // it has a title bar.
    QCOMPARE(!(flags & Qt::FramelessWindowHint), titleBar);
    QCOMPARE(bool(flags & Qt::WindowCloseButtonHint), titleBar);
    QCOMPARE(bool(flags & Qt::WindowMinimizeButtonHint), minimise);
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    // Equal minimum and maximum sizes fix the size, so the window cannot be resized.
    QCOMPARE(w->minimumSize(), w->maximumSize());
    // The fixed size is not below what the layout needs.
    QVERIFY(w->width() >= w->minimumSizeHint().width() && w->height() >= w->minimumSizeHint().height());
    w->hide();
}

void TestShell::shownBoxes_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("box");
    QTest::addColumn<bool>("tickable");
    QTest::newRow("settings: a grant") << "SettingsWindow" << "shipmentCheck" << false;
    QTest::newRow("correction: returned") << "CorrectionDialog" << "returnedCheck" << false;
    QTest::newRow("correction: settled") << "CorrectionDialog" << "settledCheck" << false;
    QTest::newRow("new operator: a grant") << "OperatorDialog/add" << "shipmentCheck" << true;
    QTest::newRow("edit operator: a grant") << "OperatorDialog/edit" << "shipmentCheck" << true;
}

// Boxes that only show a state cannot be ticked by a click and read as plainly
// as the boxes that can.
void TestShell::shownBoxes()
{
    QFETCH(QString, window);
    QFETCH(QString, box);
    QFETCH(bool, tickable);
    Ledger l;
    const std::unique_ptr<QWidget> w = makeWindow(l.ledger(), window);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    auto *b = w->findChild<QCheckBox *>(box);
    QVERIFY(b);
    const bool before = b->isChecked();
    // On its caption, at whichever side the caption stands.
    const int half = b->sizeHint().width() / 2;
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(b->isRightToLeft() ? b->width() - half : half, b->height() / 2));
    // The ticked state changes only for boxes a user may tick.
    QCOMPARE(b->isChecked() != before, tickable);
    // The text colour is taken from the group the box is drawn with, so a disabled box is measured
    // in its disabled colour.
    const QPalette::ColorGroup group = b->isEnabled() ? QPalette::Active : QPalette::Disabled;
    // 4.5 to 1 is the least contrast accepted between the box's text and the window's background.
    QVERIFY2(contrast(b->palette().color(group, QPalette::WindowText), w->palette().color(QPalette::Window)) >= 4.5,
             qPrintable(b->palette().color(group, QPalette::WindowText).name()));
}

// The file chooser lists folders, sizes and dates in Chinese and in the program's
// date format, whatever the system's locale (the tests run under C.UTF-8).
void TestShell::fileChooserListsInChinese()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("子文件夹"));
    QFile file(dir.path() + "/单据.xls");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(2048, 'x'));
    QVERIFY(file.flush());
    QVERIFY(file.setFileTime(QDateTime(QDate(2008, 3, 15), QTime(10, 20)), QFileDevice::FileModificationTime));
    file.close();

    // Recording is stopped so a real QFileDialog opens, and the timer inspects it inside its own
    // loop.
    Messages::Seam::stopRecording();
    QStringList titles, folderRow, fileRow;
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        auto *view = dialog->findChild<QTreeView *>("treeView");
        QAbstractItemModel *model = view ? view->model() : nullptr;
        // Collects the size, type and date columns, 1 to 3, of the row whose name matches.
        const auto rowOf = [&](const QString &name) {
            QStringList texts;
            const QModelIndex root = view->rootIndex();
            for (int r = 0; r < model->rowCount(root); ++r)
                if (model->index(r, 0, root).data().toString() == name)
                    for (int c = 1; c < 4; ++c)
                        texts << model->index(r, c, root).data().toString();
            return texts;
        };
        // The file system model fills in the background, so the test waits for its two entries:
        // the folder and the file.
        if (model && QTest::qWaitFor([&] { return model->rowCount(view->rootIndex()) == 2; })) {
            for (int c = 0; c < 4; ++c)
                titles << model->headerData(c, Qt::Horizontal).toString();
            folderRow = rowOf("子文件夹");
            fileRow = rowOf("单据.xls");
        }
        // Rejected, so openFile returns and the test continues.
        dialog->reject();
    });
    // The starting name "x" in the temporary folder opens the chooser in that folder.
    Messages::openFile("请选择相应的Excel文件", "Excel(*.xls)|*.xls", dir.path() + "/x");
    Messages::Seam::startRecording();
    QCOMPARE(titles, QStringList({"名称", "大小", "类型", "修改日期"}));
    QCOMPARE(folderRow.value(1), QString("文件夹"));
    // 2048 bytes are shown as "2.0 kB". The row holds size, type and date at 0, 1 and 2, so this
    // is the size and value(2) is the date.
    QCOMPARE(fileRow.value(0), QString("2.0 kB"));
    QCOMPARE(fileRow.value(2), QString("2008-03-15 10:20"));
}

void TestShell::handlersReportTheLedgersErrorsThemselves_data()
{
    // What the handler does with the ledger closed under it, and how many boxes
    // it shows in all: the last is the error report, and nothing follows it.
    QTest::addColumn<QString>("handler");
    QTest::addColumn<int>("boxes");
    QTest::newRow("enquiry 查询") << "search" << 1;
    QTest::newRow("enquiry 修改记录") << "correct" << 1;
    QTest::newRow("shipment: a typed number, then a click on 保存") << "shipment" << 1;
    QTest::newRow("return: Enter in the number") << "return" << 1;
    // Deleting first asks for confirmation, answered Yes below, so two boxes are shown before the
    // error.
    QTest::newRow("settings: 删除 an operator") << "deleteOperator" << 2;
    QTest::newRow("login shown") << "login" << 1;
    QTest::newRow("background 保存") << "saveBackground" << 1;
    QTest::newRow("main window 背景设置") << "backgroundAction" << 1;
    QTest::newRow("main window 发货交接单") << "handoverAction" << 1;
}

void TestShell::handlersReportTheLedgersErrorsThemselves()
{
    QFETCH(QString, handler);
    QFETCH(int, boxes);
    Ledger l;
    l.addWaybill({{"货单号码", "A1"}, {"客户名称", "王伟"}, {"代收金额", 15}, {"运费", 0}, {"发货日期", "2008-03-01"}});
    l.addOperator("0002", "李四", "1");
    // caughtInNotify() counts the exceptions that reached the application's notify; comparing its
    // value before and after shows whether any escaped a handler.
    const auto *app = static_cast<LedgerApplication *>(qApp);
    const int caughtBefore = app->caughtInNotify();

    // The window is shown while the ledger is open; the handler runs once it is closed.
    std::unique_ptr<QWidget> window;
    std::unique_ptr<MainWindow> main;
    std::function<void()> act;
    const auto showActive = [](QWidget *w) {
        w->show();
        QApplication::setActiveWindow(w);
        QVERIFY(QTest::qWaitForWindowActive(w));
    };
    if (handler == "search" || handler == "correct") {
        auto *enquiry = new EnquiryWindow(l.ledger(), nullptr);
        window.reset(enquiry);
        enquiry->show();
        // The enquiry lists the one waybill while the ledger is still open.
        QCOMPARE(enquiry->result().rowCount(), 1);
        const char *button = handler == "search" ? "searchButton" : "correctButton";
        act = [enquiry, button] { QTest::mouseClick(enquiry->findChild<QToolButton *>(button), Qt::LeftButton); };
    } else if (handler == "shipment") {
        window = std::make_unique<ShipmentWindow>(l.ledger());
        showActive(window.get());
        auto *number = window->findChild<QLineEdit *>("numberEdit");
        number->setFocus();
        QTest::keyClicks(number, "N1");
        // The lambdas capture window by reference; that is sound here because act runs before this
        // function returns.
        act = [&] { QTest::mouseClick(window->findChild<QPushButton *>("saveButton"), Qt::LeftButton); };
    } else if (handler == "return") {
        window = std::make_unique<ReturnWindow>(l.ledger());
        showActive(window.get());
        // The waybill's number is typed first; act then presses Enter in the number box.
        QTest::keyClicks(window->findChild<QLineEdit *>("numberEdit"), "A1");
        act = [&] { TestSupport::pressEnter(window.get()); };
    } else if (handler == "deleteOperator") {
        window = std::make_unique<SettingsWindow>(l.ledger(), nullptr);
        window->show();
        act = [&] {
            Messages::Seam::queueAnswer(QMessageBox::Yes);
            QTest::mouseClick(window->findChild<QPushButton *>("deleteOperatorButton"), Qt::LeftButton);
        };
    } else if (handler == "login") {
        window = std::make_unique<LoginDialog>(l.ledger());
        // For the login the act is showing it, as loading the operators reaches the ledger.
        act = [&] { window->show(); };
    } else if (handler == "saveBackground") {
        window = std::make_unique<BackgroundDialog>(l.ledger());
        window->show();
        act = [&] { QTest::mouseClick(window->findChild<QPushButton *>("saveButton"), Qt::LeftButton); };
    } else {
        main = std::make_unique<MainWindow>(l.ledger());
        main->show();
        QAction *item = handler == "backgroundAction" ? main->form()->backgroundAction : main->form()->handoverAction;
        // Enabled by hand, since no login has set the gating.
        item->setEnabled(true);
        act = [item] {
            // A dialog that opens all the same is closed again.
            QTimer::singleShot(0, [] {
                if (QWidget *modal = QApplication::activeModalWidget())
                    modal->close();
            });
            item->trigger();
        };
    }
    QVERIFY(Messages::Seam::shown().isEmpty());

    // Closes the ledger under the open window, so the handler's next use of it fails.
    l.dm()->disconnect();
    act();
    const QList<Messages::Seam::Shown> shown = Messages::Seam::shown();
    QCOMPARE(shown.size(), boxes);
    // The last box is the error report, under the program's own caption.
    QCOMPARE(shown.last().caption, QString("QuorvelPelorin"));
    QCOMPARE(shown.last().icon, Messages::Icon::Error);
    QVERIFY(!shown.last().text.isEmpty());
    // Reported where it was thrown: nothing reached the application's last resort.
    QCOMPARE(app->caughtInNotify(), caughtBefore);
}

LEDGER_TEST_MAIN(TestShell)
#include "tst_shell.moc"
