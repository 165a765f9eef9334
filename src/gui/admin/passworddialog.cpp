/*
 * Lets the logged-in operator change their own password in a child window. On the first show the
 * form is filled from the session's operator number and name. F2 and Esc press save and close
 * while the focus is within the window. save reads the stored password, checks the old one with
 * Operators::passwordMatches, compares the two new ones and writes through changePassword. A
 * failure or an unchanged row is reported and the window stays open; success closes it.
 */
#include "gui/admin/passworddialog.h"
#include "core/db/ledgerconnection.h"
#include "ui_passworddialog.h"

#include "gui/widgets/enterchain.h"
#include "gui/widgets/errorreport.h"
#include "gui/widgets/messages.h"
#include "gui/widgets/windowlook.h"
#include "core/ledger/operators.h"
#include "gui/shell/logindialog.h"

#include <QMdiSubWindow>
#include <QShortcut>
#include <QShowEvent>

PasswordDialog::PasswordDialog(LedgerConnection &ledger, QWidget *parent) : QWidget(parent), m_ledger(ledger), ui(new Ui::PasswordDialog)
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("PasswordDialog"));
    WindowLook::apply(this);

    m_chain = new EnterChain(this);
    m_chain->setOrder({ui->oldPasswordEdit, ui->newPasswordEdit, ui->confirmPasswordEdit, ui->saveButton});
    m_chain->pressOnEnter(ui->closeButton);

    // The window sees F2 and Esc before its controls; only while the focus is in it,
    // not in another child window.
    auto *f2 = new QShortcut(QKeySequence(Qt::Key_F2), this);
    // WidgetWithChildrenShortcut limits both keys to this widget and its children.
    f2->setContext(Qt::WidgetWithChildrenShortcut);
    connect(f2, &QShortcut::activated, ui->saveButton, &QPushButton::click);
    auto *esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    esc->setContext(Qt::WidgetWithChildrenShortcut);
    connect(esc, &QShortcut::activated, ui->closeButton, &QPushButton::click);

    connect(ui->saveButton, &QPushButton::clicked, this, &PasswordDialog::save);
    connect(ui->closeButton, &QPushButton::clicked, this, &PasswordDialog::closeWindow);
}

PasswordDialog::~PasswordDialog() { delete ui; }

void PasswordDialog::placeWindow()
{
    // Inside an MDI area the sub-window frame is sized and moved; a standalone widget is only
    // resized.
    if (auto child = qobject_cast<QMdiSubWindow *>(parentWidget())) {
        child->resize(328, 302);
        child->move(350, 150);
    } else {
        resize(328, 302);
    }
}

void PasswordDialog::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The form is filled only on the first show, so restoring a minimised window keeps what was
    // typed.
    if (m_shown)
        return;
    m_shown = true;
    placeWindow();
    resetForm();
}

void PasswordDialog::resetForm()
{
    // Number and name come from the session, not from the ledger, so the window always edits the
    // logged-in operator.
    ui->operatorEdit->setText(m_ledger.session().operatorNumber);
    ui->nameEdit->setText(m_ledger.session().operatorName);
    for (QLineEdit *edit : {ui->oldPasswordEdit, ui->newPasswordEdit, ui->confirmPasswordEdit})
        edit->clear();
    ui->oldPasswordEdit->setFocus(Qt::OtherFocusReason);
}

void PasswordDialog::save()
{
    // Checked as the login checks it. An operator deleted meanwhile has no
    // password to check: the change below then finds nothing to change.
    QString stored;
    // Stops when reading the stored password fails.
    if (!guarded([&] { stored = Operators::byNumber(m_ledger, ui->operatorEdit->text()).password; }))
        return;
    if (!Operators::passwordMatches(stored, ui->oldPasswordEdit->text())) {
        Messages::error(QStringLiteral("旧密码不正确！"), QStringLiteral("错误"));
        return;
    }
    if (ui->newPasswordEdit->text() != ui->confirmPasswordEdit->text()) {
        Messages::error(QStringLiteral("两次密码不一致！"), QStringLiteral("错误"));
        return;
    }
    bool changed = false;
    try {
        // By this point the confirm box equals the new-password box, so either text gives the same
        // value.
        changed = Operators::changePassword(m_ledger, ui->operatorEdit->text(), ui->confirmPasswordEdit->text());
    } catch (const std::exception &) {
        // A thrown error ends in the same message as a change that touched no row.
        changed = false;
    }
    // No row changed: the operator is gone (deleted meanwhile); nothing was saved.
    if (!changed) {
        Messages::error(QStringLiteral("修改失败！"), QStringLiteral("错误"));
        ui->oldPasswordEdit->setFocus(Qt::OtherFocusReason);
        return;
    }
    Messages::information(QStringLiteral("修改成功！"), QStringLiteral("提示"));
    closeWindow();
}

void PasswordDialog::closeWindow()
{
    // Closes the MDI frame around this widget when there is one, so no empty frame is left behind.
    if (auto child = qobject_cast<QMdiSubWindow *>(parentWidget()))
        child->close();
    else
        close();
}
