#include "gui/admin/passworddialog.h"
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

PasswordDialog::PasswordDialog(QWidget *parent) : QWidget(parent), ui(new Ui::PasswordDialog)
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("PasswordDialog"));
    WindowLook::apply(this);

    m_chain = new EnterChain(this);
    m_chain->setOrder({ui->Edit2, ui->Edit3, ui->Edit4, ui->BitBtn1});
    m_chain->pressOnEnter(ui->BitBtn2);

    // The window sees F2 and Esc before its controls; only while the focus is in it,
    // not in another child window.
    auto *f2 = new QShortcut(QKeySequence(Qt::Key_F2), this);
    f2->setContext(Qt::WidgetWithChildrenShortcut);
    connect(f2, &QShortcut::activated, ui->BitBtn1, &QPushButton::click);
    auto *esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    esc->setContext(Qt::WidgetWithChildrenShortcut);
    connect(esc, &QShortcut::activated, ui->BitBtn2, &QPushButton::click);

    connect(ui->BitBtn1, &QPushButton::clicked, this, &PasswordDialog::BitBtn1Click);
    connect(ui->BitBtn2, &QPushButton::clicked, this, &PasswordDialog::BitBtn2Click);
}

PasswordDialog::~PasswordDialog() { delete ui; }

void PasswordDialog::FormCreate()
{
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
    if (m_shown)
        return;
    m_shown = true;
    FormCreate();
    FormShow();
}

void PasswordDialog::FormShow()
{
    ui->Edit1->setText(loginState().LoginOperatorNumber);
    ui->Edit5->setText(loginState().LoginOperatorName);
    for (QLineEdit *edit : {ui->Edit2, ui->Edit3, ui->Edit4})
        edit->clear();
    ui->Edit2->setFocus(Qt::OtherFocusReason);
}

void PasswordDialog::BitBtn1Click()
{
    QString stored;
    if (!guarded([&] { stored = Operators::byNumber(ui->Edit1->text()).password; }))
        return;
    if (ui->Edit2->text() != stored) {
        Messages::error(QStringLiteral("旧密码不正确！"), QStringLiteral("错误"));
        return;
    }
    if (ui->Edit3->text() != ui->Edit4->text()) {
        Messages::error(QStringLiteral("两次密码不一致！"), QStringLiteral("错误"));
        return;
    }
    bool changed = false;
    try {
        changed = Operators::changePassword(ui->Edit1->text(), ui->Edit4->text());
    } catch (const std::exception &) {
        changed = false;
    }
    // No row changed: the operator is gone (deleted meanwhile); nothing was saved.
    if (!changed) {
        Messages::error(QStringLiteral("修改失败！"), QStringLiteral("错误"));
        ui->Edit2->setFocus(Qt::OtherFocusReason);
        return;
    }
    Messages::information(QStringLiteral("修改成功！"), QStringLiteral("提示"));
    BitBtn2Click();
}

void PasswordDialog::BitBtn2Click()
{
    if (auto child = qobject_cast<QMdiSubWindow *>(parentWidget()))
        child->close();
    else
        close();
}
