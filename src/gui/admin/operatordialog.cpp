#include "gui/admin/operatordialog.h"
#include "ui_operatordialog.h"

#include "gui/admin/permissionboxes.h"
#include "gui/widgets/enterchain.h"
#include "gui/widgets/errorreport.h"
#include "gui/widgets/messages.h"
#include "gui/widgets/windowlook.h"
#include "core/ledger/operators.h"

#include <QApplication>
#include <QCheckBox>
#include <QFocusEvent>
#include <QShowEvent>

OperatorDialog::OperatorDialog(QWidget *parent) : QDialog(parent), ui(new Ui::OperatorDialog)
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("AddOperatorDialog"));
    WindowLook::apply(this);
    WindowLook::setTitleButtons(this, TitleButtons::Close);
    resize(566, 272);
    m_boxes = PermissionBoxes::find(this);

    keepOpenOnEscape(this);
    m_chain = new EnterChain(this);
    m_chain->setOrder({ui->operatorEdit, ui->nameEdit, ui->passwordEdit, ui->confirmPasswordEdit, ui->saveButton});
    for (QPushButton *button : {ui->closeButton, ui->selectAllButton})
        m_chain->pressOnEnter(button);
    ui->operatorEdit->installEventFilter(this);

    connect(ui->saveButton, &QPushButton::clicked, this, &OperatorDialog::save);
    connect(ui->closeButton, &QPushButton::clicked, this, &QWidget::close);
    connect(ui->selectAllButton, &QPushButton::clicked, this, &OperatorDialog::toggleAll);
}

OperatorDialog::~OperatorDialog() { delete ui; }

void OperatorDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous()) {
        WindowLook::centre(this);
        resetForm();
    }
}

bool OperatorDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->operatorEdit && event->type() == QEvent::FocusOut) {
        const auto *focus = static_cast<QFocusEvent *>(event);
        if (PermissionBoxes::leftForAnotherControl(focus))
            checkNumber(focus->reason() == Qt::MouseFocusReason ? QApplication::focusWidget() : nullptr);
    }
    return QDialog::eventFilter(watched, event);
}

void OperatorDialog::clearEntries()
{
    PermissionBoxes::setAll(m_boxes, false);
    for (QLineEdit *edit : {ui->operatorEdit, ui->nameEdit, ui->passwordEdit, ui->confirmPasswordEdit})
        edit->clear();
}

void OperatorDialog::resetForm()
{
    clearEntries();
    ui->operatorEdit->setFocus(Qt::OtherFocusReason);
    ui->selectAllButton->setText(QStringLiteral("全选"));
}

bool OperatorDialog::refuseExistingNumber()
{
    if (!Operators::numberTaken(ui->operatorEdit->text()))
        return false;
    Messages::error(QStringLiteral("该操作人员编号已经存在！"), QStringLiteral("提示"));
    for (QLineEdit *edit : {ui->operatorEdit, ui->nameEdit, ui->passwordEdit, ui->confirmPasswordEdit})
        edit->clear();
    ui->operatorEdit->setFocus(Qt::OtherFocusReason);
    return true;
}

void OperatorDialog::checkNumber(QWidget *clicked)
{
    guarded([&] {
        // A refused number cancels the click that was leaving it.
        if (refuseExistingNumber())
            cancelPressOn(clicked);
    });
}

void OperatorDialog::save()
{
    if (ui->operatorEdit->text().isEmpty()) {
        Messages::error(QStringLiteral("操作人员编号不能为空！"), QStringLiteral("提示"));
        ui->operatorEdit->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (ui->passwordEdit->text() != ui->confirmPasswordEdit->text()) {
        Messages::error(QStringLiteral("两次密码不一致！"), QStringLiteral("提示"));
        ui->passwordEdit->setFocus(Qt::OtherFocusReason);
        return;
    }
    bool refused = false;
    if (!guarded([&] { refused = refuseExistingNumber(); }) || refused)
        return;

    try {
        Operators::add({ui->operatorEdit->text(), ui->nameEdit->text(), ui->passwordEdit->text()},
                       PermissionBoxes::ticked(m_boxes));
    } catch (const std::exception &e) {
        reportFailedSave(e);
        return;
    }
    Messages::information(QStringLiteral("新增操作人员成功！"), QStringLiteral("提示"));
    clearEntries();
    ui->operatorEdit->setFocus(Qt::OtherFocusReason);
}

void OperatorDialog::toggleAll() { PermissionBoxes::toggle(ui->selectAllButton, m_boxes); }
