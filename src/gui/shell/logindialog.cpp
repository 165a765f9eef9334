/*
 * Runs the login window: it fills an editable combo with the ledger's operator numbers, shows the
 * name for the number typed or picked, checks the password against the ledger, and on success
 * stores the session, names the operator in the status pane, enables the gated menu items the
 * operator holds and accepts. m_selected is the shared state: typing sets it to -1, picking an
 * item sets it, and leaving the box with text that matches an item (ignoring ASCII case) sets it
 * too; logIn refuses unless it points at an item. Work that reads the ledger runs inside guarded.
 */
#include "gui/shell/logindialog.h"
#include "ui_logindialog.h"

#include "gui/widgets/enterchain.h"
#include "gui/widgets/errorreport.h"
#include "gui/widgets/messages.h"
#include "gui/widgets/windowlook.h"
#include "core/db/ledgerconnection.h"
#include "core/ledger/operators.h"
#include "core/db/values.h"

#include <algorithm>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QShowEvent>

// A function-local static, so one hook is shared by every LoginDialog; it stays empty until
// assigned, and showEvent calls it only when set.
std::function<void()> &LoginDialog::shownHook()
{
    static std::function<void()> hook;
    return hook;
}

LoginDialog::LoginDialog(LedgerConnection &ledger, QWidget *parent) : QDialog(parent), m_ledger(ledger), ui(new Ui::LoginDialog)
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("LoginDialog"));
    WindowLook::apply(this);
    WindowLook::setTitleButtons(this, TitleButtons::Close);
    // Which ledger the operator is entering: the file, or the server's "host/database".
    ui->ledgerName->setText(m_ledger.connected() ? m_ledger.ledgerName() : QString());
    ui->operatorCombo->lineEdit()->setMaxLength(32767);
    ui->passwordEdit->setMaxLength(32767);

    m_chain = new EnterChain(this);
    // The number box completes nothing as it is typed into: a completed number
    // would be shown with the name looked up for what was typed (none).
    ui->operatorCombo->setCompleter(nullptr);
    m_chain->setOrder({ui->operatorCombo, ui->passwordEdit, ui->loginButton});
    m_chain->pressOnEnter(ui->closeButton);
    // Besides F2 and the login button, logIn is also the chain's action for the password box.
    m_chain->setAction(ui->passwordEdit, [this] {
        logIn();
        return false;
    });

    // The window sees F2 and Esc before its controls.
    auto f2 = new QShortcut(QKeySequence(Qt::Key_F2), this);
    connect(f2, &QShortcut::activated, this, &LoginDialog::logIn);
    auto esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(esc, &QShortcut::activated, this, &QDialog::reject);

    connect(ui->loginButton, &QPushButton::clicked, this, &LoginDialog::logIn);
    connect(ui->closeButton, &QPushButton::clicked, this, &QDialog::reject);
    // Typing sets the choice to -1, so the typed text counts as no operator until
    // checkOperatorOnLeaving matches it to an item or an item is picked.
    connect(ui->operatorCombo->lineEdit(), &QLineEdit::textEdited, this, [this] {
        m_selected = -1;
        lookUpOperator();
    });
    connect(ui->operatorCombo, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        m_selected = index;
        lookUpOperator();
    });
    connect(qApp, &QApplication::focusChanged, this, &LoginDialog::checkOperatorOnLeaving);
}

LoginDialog::~LoginDialog()
{
    // Disconnected before ui is deleted, because checkOperatorOnLeaving reads ui and focus can
    // still change while the window's widgets are taken down.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    delete ui;
}

void LoginDialog::setMainWindowParts(const QList<QAction *> &gatedItems, QLabel *statusPane)
{
    m_gated = gatedItems;
    m_statusPane = statusPane;
}

void LoginDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Spontaneous shows come from the window system, for example restoring a minimised window;
    // only shows made by the program centre the window, reset the form and call the hook. When
    // guarded returns false, the hook is skipped.
    if (!event->spontaneous()) {
        WindowLook::centre(this);
        if (!guarded([this] { resetForm(); }))
            return;
        if (shownHook())
            shownHook()();
    }
}

void LoginDialog::loadOperators()
{
    // The numbers only: the password is checked by the ledger when it is typed.
    ui->operatorCombo->clear();
    QStringList numbers;
    for (const Operators::Operator &op : Operators::all(m_ledger))
        numbers << op.number;
    ui->operatorCombo->addItems(numbers);
    ui->operatorCombo->setCurrentIndex(numbers.isEmpty() ? -1 : 0);
    // Kept equal to the combo's current index: 0 when there is at least one number, -1 for an
    // empty list.
    m_selected = numbers.isEmpty() ? -1 : 0;
    ui->passwordEdit->clear();
}

void LoginDialog::resetForm()
{
    loadOperators();
    ui->operatorCombo->setFocus(Qt::OtherFocusReason);
    ui->operatorCombo->lineEdit()->selectAll();
    ui->operatorNameEdit->clear();
    lookUpName();
}

void LoginDialog::lookUpName()
{
    ui->operatorNameEdit->setText(Operators::byNumber(m_ledger, ui->operatorCombo->currentText()).name);
}

void LoginDialog::lookUpOperator()
{
    guarded([this] {
        lookUpName();
        ui->passwordEdit->setFocus(Qt::OtherFocusReason);
    });
}

bool LoginDialog::isInOperatorBox(QWidget *w) const
{
    return w && (w == ui->operatorCombo || w == ui->operatorCombo->lineEdit());
}

void LoginDialog::refuseUser()
{
    Messages::error(QStringLiteral("不存在的用户！"), QStringLiteral("提示"));
    ui->operatorCombo->setFocus(Qt::OtherFocusReason);
    ui->operatorCombo->lineEdit()->selectAll();
}

void LoginDialog::checkOperatorOnLeaving(QWidget *old, QWidget *now)
{
    // Acts only when the visible window's focus moves from the operator box, its combo or line
    // edit, to something outside it.
    if (!isVisible() || !isInOperatorBox(old) || isInOperatorBox(now))
        return;
    // Opening the drop-down moves focus into the popup's own window, so that is not treated as
    // leaving the box.
    if (now && ui->operatorCombo->view() && now->window() == ui->operatorCombo->view()->window())
        return;  // the drop-down list opened
    const QString text = ui->operatorCombo->currentText();
    for (int i = 0; i < ui->operatorCombo->count(); ++i) {
        // The first item equal to the text ignoring ASCII case wins: typed "ab01" selects a listed
        // "AB01", and the listed spelling becomes the current text.
        if (Values::equalsIgnoringAsciiCase(ui->operatorCombo->itemText(i), text)) {
            ui->operatorCombo->setCurrentIndex(i);
            m_selected = i;
            return;
        }
    }
    // Only a move to the password box is refused; moving to the close button leaves m_selected at
    // -1, and logIn refuses it later.
    if (now == ui->passwordEdit)
        refuseUser();
}

void LoginDialog::logIn()
{
    guarded([this] {
        // Covers both -1 (typed text never matched) and an index past the end of a list that has
        // since been reloaded.
        if (m_selected < 0 || m_selected >= ui->operatorCombo->count()) {
            refuseUser();
            return;
        }
        if (!Operators::checkPassword(m_ledger, ui->operatorCombo->itemText(m_selected), ui->passwordEdit->text())) {
            ++failedAttempts;
            // The count is kept across calls and never reset here: the first four failures clear
            // the password, while the fifth makes the count 5, which is over 4, and rejects the
            // dialog.
            if (failedAttempts > 4) {
                Messages::error(QStringLiteral("密码错误超过五次，软件将被关闭！"), QStringLiteral("提示"));
                reject();
                return;
            }
            Messages::error(QStringLiteral("密码错误，请重新输入！"), QStringLiteral("提示"));
            ui->passwordEdit->clear();
            return;
        }
        Session &session = m_ledger.session();
        // Assigned through the reference, so the ledger's own session now holds the number, name
        // and password.
        session = Session{ui->operatorCombo->currentText(), ui->operatorNameEdit->text(), ui->passwordEdit->text()};
        if (m_statusPane)
            m_statusPane->setText(QStringLiteral("当前用户为:") + session.operatorName);
        // Every gated item is disabled first, so any item without a matching permission name, or
        // whose permission is not held, stays disabled.
        for (QAction *item : std::as_const(m_gated))
            item->setEnabled(false);
        const QStringList &names = Operators::permissionNames();
        const QStringList held = Operators::permissionsOf(m_ledger, session.operatorNumber);
        // Item i is paired with permission name i, and the loop stops at the shorter list; an item
        // is enabled when any held permission equals its name ignoring ASCII case.
        for (int i = 0; i < m_gated.size() && i < names.size(); ++i)
            m_gated.at(i)->setEnabled(std::any_of(held.begin(), held.end(), [&](const QString &p) {
                return Values::equalsIgnoringAsciiCase(p, names.at(i));
            }));
        accept();
    });
}
