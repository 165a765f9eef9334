// Start-up of the main window, the login and the gating of the menu items.
#include "testsupport.h"

#include "app/mainfrm.h"
#include "app/paths.h"
#include "data/dm1frm.h"
#include "formats/inifile.h"
#include "shell/login.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QSizeGrip>
#include <QTimer>
#include <QToolButton>
#include <QMessageBox>

using TestSupport::Ledger;

namespace {

// A shown login window over a fresh main window.
struct LoginRig {
    TMAIN main;
    Tloginform login{&main};
    LoginRig()
    {
        loginState() = LoginState();
        login.setMainWindowParts(main.gatedItems(), main.findChild<QLabel *>("RzStatusPane1"));
        login.show();
        QApplication::setActiveWindow(&login);
        QVERIFY(QTest::qWaitForWindowActive(&login));
    }
    QComboBox *number() { return login.findChild<QComboBox *>("cbusername"); }
    QLineEdit *name() { return login.findChild<QLineEdit *>("Edit1"); }
    QLineEdit *password() { return login.findChild<QLineEdit *>("edtpassword"); }
    // Picks the listed operator, types the password and presses Enter.
    void logIn(const QString &numberText, const QString &pass)
    {
        const int i = number()->findText(numberText, Qt::MatchFixedString);
        if (i >= 0) {
            number()->setCurrentIndex(i);
            emit number()->activated(i);
        } else {
            number()->setFocus();
            number()->lineEdit()->selectAll();
            TestSupport::typeInto(number()->lineEdit(), numberText);
        }
        password()->setFocus();
        password()->clear();
        TestSupport::typeInto(password(), pass);
        QTest::keyClick(password(), Qt::Key_Return);
    }
};

}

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
    void enquiryWithoutTitleBarResizesByItsCorner();
    void startupReadsSettings_data();
    void startupReadsSettings();
    void closingAsksFirst();
    void ungatedButtonsOpenTheirWindows();
    void fileChooserFilters_data();
    void fileChooserFilters();
};

void TestShell::loginFirstStartEnterEnter()
{
    Ledger l;
    LoginRig rig;
    QCOMPARE(rig.number()->currentText(), QString("0001"));
    QCOMPARE(rig.name()->text(), QString("系统管理员"));
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(rig.number()));
    TestSupport::pressEnter(&rig.login);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(rig.password()));
    TestSupport::pressEnter(&rig.login);
    QCOMPARE(rig.login.result(), int(QDialog::Accepted));
    QVERIFY(Messages::Seam::shown().isEmpty());
    QCOMPARE(loginState().LoginOperatorNumber, QString("0001"));
    QCOMPARE(loginState().LoginOperatorName, QString("系统管理员"));
    QCOMPARE(rig.main.findChild<QLabel *>("RzStatusPane1")->text(), QString("当前用户为:系统管理员"));
    for (QAction *item : rig.main.gatedItems())
        QVERIFY(item->isEnabled());
}

void TestShell::login_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("message");
    QTest::newRow("right") << "abc123" << "0002" << "abc123" << true << "";
    QTest::newRow("case of letters differs") << "abc123" << "0002" << "ABC123" << true << "";
    QTest::newRow("wrong") << "abc123" << "0002" << "abc124" << false << "提示|密码错误，请重新输入！";
    QTest::newRow("non-latin case is exact") << "Ä密" << "0002" << "ä密" << false << "提示|密码错误，请重新输入！";
    QTest::newRow("empty stored, empty typed") << "" << "0002" << "" << true << "";
    QTest::newRow("quote and injection") << "'); delete from 单据; --" << "0002"
                                         << "'); DELETE from 单据; --" << true << "";
    QTest::newRow("emoji") << "🔑" << "0002" << "🔑" << true << "";
    QTest::newRow("number typed in other case") << "pw" << "ab02" << "pw" << true << "";
}

void TestShell::login()
{
    QFETCH(QString, stored);
    QFETCH(QString, number);
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    QFETCH(QString, message);
    Ledger l;
    l.addWaybill({{"货单号码", "W1"}});
    l.addOperator(number == "ab02" ? "AB02" : number, "张三", stored, {"发货"});
    LoginRig rig;
    rig.logIn(number, typed);
    QCOMPARE(rig.login.result(), int(accepted ? QDialog::Accepted : QDialog::Rejected));
    QCOMPARE(TestSupport::shownTexts().join("\n"), message);
    if (accepted) {
        QCOMPARE(loginState().LoginOperatorName, QString("张三"));
        QCOMPARE(loginState().LoginPassword, typed);
    } else {
        QVERIFY(rig.password()->text().isEmpty());
        QVERIFY(rig.login.isVisible());
    }
    QCOMPARE(l.count("单据"), 1);
}

void TestShell::fifthWrongPasswordEndsAcrossOperators()
{
    Ledger l;
    l.addOperator("0002", "张三", "x");
    LoginRig rig;
    for (int attempt = 1; attempt <= 5; ++attempt) {
        rig.logIn(attempt % 2 ? "0001" : "0002", "wrong");
        if (attempt < 5) {
            QVERIFY(rig.login.isVisible());
            QCOMPARE(Messages::Seam::last().text, QString("密码错误，请重新输入！"));
        }
    }
    QCOMPARE(Messages::Seam::last().text, QString("密码错误超过五次，软件将被关闭！"));
    QCOMPARE(Messages::Seam::last().icon, Messages::Icon::Error);
    QCOMPARE(rig.login.result(), int(QDialog::Rejected));
    QVERIFY(!rig.login.isVisible());
}

void TestShell::emptyOperatorTableRefusesEveryLogin()
{
    Ledger l;
    l.scalar("delete from 操作员");
    LoginRig rig;
    QCOMPARE(rig.number()->count(), 0);
    QTest::keyClick(&rig.login, Qt::Key_F2);
    QCOMPARE(TestSupport::shownTexts(), QStringList{"提示|不存在的用户！"});
    QVERIFY(rig.login.isVisible());
    QTest::keyClick(&rig.login, Qt::Key_Escape);
    QCOMPARE(rig.login.result(), int(QDialog::Rejected));
}

// A value in a message that looks like markup is shown as it was typed.
void TestShell::messageShowsTextAsWritten()
{
    Messages::Seam::stopRecording();
    const QString text = "第 2 行的代收金额“<b>12</b> &amp; 元”不是数字\n第二行";
    Qt::TextFormat format = Qt::AutoText;
    QString shown;
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        if (auto *label = box->findChild<QLabel *>("qt_msgbox_label")) {
            format = label->textFormat();
            shown = label->text();
        }
        box->button(QMessageBox::Ok)->click();
    });
    Messages::error(text, "提示");
    Messages::Seam::startRecording();
    QCOMPARE(format, Qt::PlainText);
    QCOMPARE(shown, text);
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
    LoginRig rig;
    rig.number()->setFocus();
    rig.number()->lineEdit()->selectAll();
    // A typed character looks the name up and moves on to the password box,
    // where an unlisted number is refused and the focus comes back.
    QTest::keyClicks(rig.number()->lineEdit(), typed);
    QCOMPARE(TestSupport::shownTexts(), QStringList{"提示|不存在的用户！"});
    QCOMPARE(Messages::Seam::last().icon, Messages::Icon::Error);
    QVERIFY(rig.name()->text().isEmpty());
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(rig.number()));
    QCOMPARE(rig.number()->currentText(), typed);
    QCOMPARE(rig.number()->lineEdit()->selectedText(), typed);
    QTest::keyClick(&rig.login, Qt::Key_F2);
    QCOMPARE(Messages::Seam::shown().size(), 2);
    QVERIFY(rig.login.isVisible());
    // Enter, Enter: refused again, never let in without a name.
    TestSupport::pressEnter(&rig.login);
    TestSupport::pressEnter(&rig.login);
    QVERIFY(rig.login.isVisible());
    QVERIFY(loginState().LoginOperatorNumber.isEmpty());
}

void TestShell::gating_data()
{
    QTest::addColumn<QStringList>("grants");
    QTest::addColumn<QStringList>("enabled");
    QTest::newRow("none") << QStringList{} << QStringList{};
    QTest::newRow("发货 and 结款") << QStringList{"发货", "结款"} << QStringList{"N7", "N13"};
    QTest::newRow("the maintenance three")
        << QStringList{"数据备份", "数据恢复", "数据初始化"} << QStringList{"N3", "N12", "N4"};
    QTest::newRow("enquiry actions unlock no menu item")
        << QStringList{"详细记录查询", "撤消退货", "导出记录"} << QStringList{"N16"};
    QTest::newRow("settings and returns") << QStringList{"软件系统设置", "退货"} << QStringList{"N44", "N9"};
}

void TestShell::gating()
{
    QFETCH(QStringList, grants);
    QFETCH(QStringList, enabled);
    Ledger l;
    l.addOperator("0002", "李四", "", grants);
    l.addOperator("0003", "王五", "", permissionNames());  // grants of another operator count for nothing
    LoginRig rig;
    rig.logIn("0002", "");
    QCOMPARE(rig.login.result(), int(QDialog::Accepted));
    QStringList actual;
    for (QAction *item : rig.main.gatedItems())
        if (item->isEnabled())
            actual << item->objectName();
    QCOMPARE(actual, enabled);
    // Never gated.
    for (const char *name : {"N8", "N11", "N24", "N27", "N28"})
        QVERIFY(rig.main.action(name)->isEnabled());
    // A tool button runs its menu item, and nothing when the item is disabled.
    const struct {
        const char *button, *item;
    } buttons[] = {{"RzToolButton1", "N7"}, {"RzToolButton2", "N9"}, {"RzToolButton3", "N13"},
                   {"RzToolButton4", "N16"}};
    for (const auto &b : buttons) {
        int runs = 0;
        QAction *item = rig.main.action(b.item);
        QObject::disconnect(item, nullptr, &rig.main, nullptr);  // count the runs, open no window
        auto c = connect(item, &QAction::triggered, [&] { ++runs; });
        rig.main.findChild<QToolButton *>(b.button)->click();
        QCOMPARE(runs, enabled.contains(b.item) ? 1 : 0);
        disconnect(c);
    }
}

void TestShell::enquiryWithoutTitleBarResizesByItsCorner()
{
    Ledger l;
    loginState() = {"0001", "系统管理员", ""};
    TMAIN main;
    main.resize(1400, 1000);  // room for the window to grow
    main.show();
    main.action("N16")->setEnabled(true);
    main.action("N16")->trigger();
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
    QMouseEvent move(QEvent::MouseMove, QPointF(to), grip->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(grip, &move);
    QTest::mouseRelease(grip, Qt::LeftButton, {}, to);
    QCOMPARE(child->size(), before + QSize(80, 40));
    // The grip keeps to the corner.
    QCOMPARE(grip->geometry().bottomRight(), child->widget()->rect().bottomRight());
}

void TestShell::activateOpenChildKeepsOneOfEach()
{
    Ledger l;
    TMAIN main;
    main.show();
    auto *area = main.findChild<QMdiArea *>("mdiArea");
    QVERIFY(!main.ActivateOpenChild("应收款结帐"));
    int made = 0;
    auto make = [&] {
        ++made;
        auto *w = new QWidget;
        w->setWindowTitle("结款");  // the designed caption gives way to the key
        return w;
    };
    QMdiSubWindow *first = main.openChild("应收款结帐", make);
    QCOMPARE(first->windowTitle(), QString("应收款结帐"));
    main.openChild("修改操作员密码", [] { return new QWidget; });
    first->showMinimized();
    QMdiSubWindow *again = main.openChild("应收款结帐", make);
    QCOMPARE(made, 1);
    QCOMPARE(again, first);
    QVERIFY(!first->isMinimized());
    QCOMPARE(area->activeSubWindow(), first);
    QVERIFY(!main.ActivateOpenChild("应收款结帐 "));  // exact caption only
    first->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(area->subWindowList().size(), 1);
    main.openChild("应收款结帐", make);
    QCOMPARE(made, 2);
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
    const QColor yellow(Qt::yellow), navy(0, 0, 128);
    QTest::newRow("seed row") << "Quorvel软件工作室" << "65535" << "16744576"
                              << IniFile::encodeGbk("[程序参数]\r\n广告语=货到付款，放心购物\r\n")
                              << "Quorvel软件工作室PelorinV5.0" << yellow << QColor(128, 128, 255)
                              << "货到付款，放心购物";
    QTest::newRow("colours that are not numbers") << "小店" << "abc" << "99999999999" << QByteArray()
                                                  << "小店PelorinV5.0" << yellow << navy << "";
    QTest::newRow("utf-8 ini, red and green") << "" << "255" << "65280"
                                              << QByteArray("[程序参数]\n广告语=新品上架\n") << "PelorinV5.0"
                                              << QColor(255, 0, 0) << QColor(0, 255, 0) << "新品上架";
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
    Ledger l;
    l.scalar("update 系统设置 set 店铺=?, 颜色1=?, 颜色2=?, 背景=?",
             {shop, colour1, colour2, l.dir() + "/no such picture.bmp"});
    if (!ini.isEmpty()) {
        QFile f(AppPaths::iniPath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(ini);
    }
    TMAIN main;
    QVERIFY(main.connectAndApplySettings());
    QVERIFY(Messages::Seam::shown().isEmpty());
    QCOMPARE(main.windowTitle(), caption);
    QCOMPARE(main.findChild<QLabel *>("Label1")->text(), shop);
    QCOMPARE(main.findChild<QLabel *>("Label2")->text(), QString("Pelorin"));
    QCOMPARE(main.toolbarCaptionColour(), toolbar);
    QCOMPARE(main.labelColour(), labels);
    QCOMPARE(main.findChild<QWidget *>("RzMarqueeStatus1")->property("text").toString(), marquee);
    QCOMPARE(main.SaveDialog1FileName, QString("2008-03-15"));
    // An unreadable picture leaves the built-in one.
    QVERIFY(!main.backgroundPicture().isNull());
    QCOMPARE(main.backgroundPicture().size(), QSize(1024, 768));
}

void TestShell::closingAsksFirst()
{
    Ledger l;
    TMAIN main;
    main.show();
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
    TMAIN main;
    main.show();
    // "暂时离开" offers the lock; its "取消" closes it again.
    QString shown;
    QTimer::singleShot(0, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        QVERIFY(modal);
        shown = modal->objectName();
        QTest::mouseClick(modal->findChild<QPushButton *>("BitBtn2"), Qt::LeftButton);
    });
    main.findChild<QToolButton *>("RzToolButton7")->click();
    QCOMPARE(shown, QString("Tguaqi"));
    QTimer::singleShot(0, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        QVERIFY(modal);
        shown = modal->objectName();
        modal->close();
    });
    main.action("N28")->trigger();
    QCOMPARE(shown, QString("Tguanyu"));
}

void TestShell::fileChooserFilters_data()
{
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << "文本|*.TXT|CSV|*.CSV" << "文本 (*.TXT);;CSV (*.CSV)";
    QTest::newRow("patterns already in the description") << "Excel(*.xls)|*.xls" << "Excel(*.xls)";
    QTest::newRow("every file, dotless names too") << "备份文件|*.BAK|所有文件|*.*" << "备份文件 (*.BAK);;所有文件 (*)";
    QTest::newRow("several patterns") << "图片|*.bmp;*.BMP" << "图片 (*.bmp *.BMP)";
}

void TestShell::fileChooserFilters()
{
    QFETCH(QString, written);
    QFETCH(QString, shown);
    QCOMPARE(Messages::qtFilter(written), shown);
}

LEDGER_TEST_MAIN(TestShell)
#include "tst_shell.moc"
