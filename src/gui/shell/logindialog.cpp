#include "gui/shell/logindialog.h"
#include "ui_logindialog.h"

#include "gui/widgets/enterchain.h"
#include "gui/widgets/messages.h"
#include "gui/widgets/windowlook.h"
#include "core/ledger/audittrail.h"
#include "core/db/ledgerconnection.h"
#include "core/ledger/operators.h"
#include "core/db/values.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QShowEvent>

LoginState &loginState()
{
    static LoginState state;
    // The trail of changes names whoever is logged in.
    static const bool named = [] {
        AuditTrail::setOperatorSource([] {
            return std::pair<QString, QString>(state.LoginOperatorNumber, state.LoginOperatorName);
        });
        return true;
    }();
    Q_UNUSED(named);
    return state;
}

std::function<void()> &LoginDialog::shownHook()
{
    static std::function<void()> hook;
    return hook;
}

LoginDialog::LoginDialog(QWidget *parent) : QDialog(parent), ui(new Ui::LoginDialog)
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("LoginDialog"));
    WindowLook::apply(this);
    WindowLook::setTitleButtons(this, TitleButtons::Close);
    // Which ledger the operator is entering: the file, or the server's "host/database".
    ui->ledgerName->setText(DM1 && DM1->connected() ? DM1->ledgerName() : QString());
    ui->cbusername->lineEdit()->setMaxLength(32767);
    ui->edtpassword->setMaxLength(32767);

    m_chain = new EnterChain(this);
    // The number box completes nothing as it is typed into: a completed number
    // would be shown with the name looked up for what was typed (none).
    ui->cbusername->setCompleter(nullptr);
    m_chain->setOrder({ui->cbusername, ui->edtpassword, ui->button1});
    m_chain->pressOnEnter(ui->button2);
    m_chain->setAction(ui->edtpassword, [this] {
        button1Click();
        return false;
    });

    // The window sees F2 and Esc before its controls.
    auto f2 = new QShortcut(QKeySequence(Qt::Key_F2), this);
    connect(f2, &QShortcut::activated, this, &LoginDialog::button1Click);
    auto esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(esc, &QShortcut::activated, this, &LoginDialog::button2Click);

    connect(ui->button1, &QPushButton::clicked, this, &LoginDialog::button1Click);
    connect(ui->button2, &QPushButton::clicked, this, &LoginDialog::button2Click);
    connect(ui->cbusername->lineEdit(), &QLineEdit::textEdited, this, [this] {
        m_selected = -1;
        cbusernameChange();
    });
    connect(ui->cbusername, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        m_selected = index;
        cbusernameChange();
    });
    connect(qApp, &QApplication::focusChanged, this, &LoginDialog::focusChanged);
}

LoginDialog::~LoginDialog() { delete ui; }

void LoginDialog::setMainWindowParts(const QList<QAction *> &gatedItems, QLabel *statusPane)
{
    m_gated = gatedItems;
    m_statusPane = statusPane;
}

void LoginDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous()) {
        WindowLook::centre(this);
        FormShow();
        if (shownHook())
            shownHook()();
    }
}

void LoginDialog::LoadOperators()
{
    ui->cbusername->clear();
    PasswordList.clear();
    QStringList numbers;
    for (const Operators::Operator &op : Operators::all()) {
        numbers << op.number;
        PasswordList << op.password;
    }
    ui->cbusername->addItems(numbers);
    ui->cbusername->setCurrentIndex(numbers.isEmpty() ? -1 : 0);
    m_selected = numbers.isEmpty() ? -1 : 0;
    ui->edtpassword->clear();
}

void LoginDialog::FormShow()
{
    LoadOperators();
    ui->cbusername->setFocus(Qt::OtherFocusReason);
    ui->cbusername->lineEdit()->selectAll();
    ui->Edit1->clear();
    lookUpName();
}

void LoginDialog::lookUpName()
{
    ui->Edit1->setText(Operators::byNumber(ui->cbusername->currentText()).name);
}

void LoginDialog::cbusernameChange()
{
    lookUpName();
    ui->edtpassword->setFocus(Qt::OtherFocusReason);
}

bool LoginDialog::isInUserBox(QWidget *w) const
{
    return w && (w == ui->cbusername || w == ui->cbusername->lineEdit());
}

void LoginDialog::refuseUser()
{
    Messages::error(QStringLiteral("不存在的用户！"), QStringLiteral("提示"));
    ui->cbusername->setFocus(Qt::OtherFocusReason);
    ui->cbusername->lineEdit()->selectAll();
}

void LoginDialog::focusChanged(QWidget *old, QWidget *now)
{
    if (!isVisible() || !isInUserBox(old) || isInUserBox(now))
        return;
    if (now && ui->cbusername->view() && now->window() == ui->cbusername->view()->window())
        return;  // the drop-down list opened
    const QString text = ui->cbusername->currentText();
    for (int i = 0; i < ui->cbusername->count(); ++i) {
        if (Values::equalsIgnoringAsciiCase(ui->cbusername->itemText(i), text)) {
            ui->cbusername->setCurrentIndex(i);
            m_selected = i;
            return;
        }
    }
    if (now == ui->edtpassword)
        refuseUser();
}

void LoginDialog::button1Click()
{
    if (m_selected < 0 || m_selected >= PasswordList.size()) {
        refuseUser();
        return;
    }
    if (!Values::equalsIgnoringAsciiCase(ui->edtpassword->text(), PasswordList.at(m_selected))) {
        ++FailedAttempts;
        if (FailedAttempts > 4) {
            Messages::error(QStringLiteral("密码错误超过五次，软件将被关闭！"), QStringLiteral("提示"));
            reject();
            return;
        }
        Messages::error(QStringLiteral("密码错误，请重新输入！"), QStringLiteral("提示"));
        ui->edtpassword->clear();
        return;
    }
    LoginState &state = loginState();
    state.LoginOperatorName = ui->Edit1->text();
    state.LoginOperatorNumber = ui->cbusername->currentText();
    state.LoginPassword = ui->edtpassword->text();
    if (m_statusPane)
        m_statusPane->setText(QStringLiteral("当前用户为:") + state.LoginOperatorName);
    for (QAction *item : std::as_const(m_gated))
        item->setEnabled(false);
    const QStringList &names = permissionNames();
    for (int i = 0; i < m_gated.size() && i < names.size(); ++i)
        m_gated.at(i)->setEnabled(hasPermission(state.LoginOperatorNumber, names.at(i)));
    accept();
}

void LoginDialog::button2Click() { reject(); }
