/*
 * Dialog for adding one operator: it collects a number (Edit1), a second value (Edit2), a password
 * typed twice (Edit3 and Edit4) and a set of permission check boxes, then saves them with
 * Operators::add. The number is checked against existing operators at two points: when focus
 * leaves Edit1 for another control, and again just before saving. Each non-spontaneous show
 * centres the dialog and clears the form.
 */
#include "gui/admin/addoperatordialog.h"
#include "ui_addoperatordialog.h"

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

AddOperatorDialog::AddOperatorDialog(QWidget *parent) : QDialog(parent), ui(new Ui::AddOperatorDialog)
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("AddOperatorDialog"));
    WindowLook::apply(this);
    WindowLook::setTitleButtons(this, TitleButtons::Close);
    resize(566, 272);
    // The boxes are looked up once here and then shared by reset, save and the toggle button.
    m_boxes = PermissionBoxes::find(this);

    keepOpenOnEscape(this);
    m_chain = new EnterChain(this);
    // Enter moves from Edit1 through Edit4 and then presses BitBtn1.
    m_chain->setOrder({ui->Edit1, ui->Edit2, ui->Edit3, ui->Edit4, ui->BitBtn1});
    for (QPushButton *button : {ui->BitBtn2, ui->BitBtn3})
        m_chain->pressOnEnter(button);
    ui->Edit1->installEventFilter(this);

    connect(ui->BitBtn1, &QPushButton::clicked, this, &AddOperatorDialog::BitBtn1Click);
    connect(ui->BitBtn2, &QPushButton::clicked, this, &AddOperatorDialog::BitBtn2Click);
    connect(ui->BitBtn3, &QPushButton::clicked, this, &AddOperatorDialog::BitBtn3Click);
}

AddOperatorDialog::~AddOperatorDialog() { delete ui; }

void AddOperatorDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Spontaneous shows come from the window system, such as restoring a minimised window, so they
    // skip the reset and keep what was typed.
    if (!event->spontaneous()) {
        WindowLook::centre(this);
        FormShow();
    }
}

bool AddOperatorDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->Edit1 && event->type() == QEvent::FocusOut) {
        const auto *focus = static_cast<QFocusEvent *>(event);
        if (PermissionBoxes::leftForAnotherControl(focus))
            Edit1Exit(focus->reason() == Qt::MouseFocusReason ? QApplication::focusWidget() : nullptr);
    }
    return QDialog::eventFilter(watched, event);
}

void AddOperatorDialog::ResetEntry()
{
    PermissionBoxes::setAll(m_boxes, false);
    for (QLineEdit *edit : {ui->Edit1, ui->Edit2, ui->Edit3, ui->Edit4})
        edit->clear();
}

void AddOperatorDialog::FormShow()
{
    ResetEntry();
    ui->Edit1->setFocus(Qt::OtherFocusReason);
    ui->BitBtn3->setText(QStringLiteral("全选"));
}

// Returns true, clears all four edits and refocuses Edit1 when the number is already taken;
// otherwise returns false and changes nothing.
bool AddOperatorDialog::refuseExistingNumber()
{
    if (!Operators::numberTaken(ui->Edit1->text()))
        return false;
    Messages::error(QStringLiteral("该操作人员编号已经存在！"), QStringLiteral("提示"));
    for (QLineEdit *edit : {ui->Edit1, ui->Edit2, ui->Edit3, ui->Edit4})
        edit->clear();
    ui->Edit1->setFocus(Qt::OtherFocusReason);
    return true;
}

void AddOperatorDialog::Edit1Exit(QWidget *clicked)
{
    guarded([&] {
        // A refused number cancels the click that was leaving it.
        if (refuseExistingNumber())
            cancelPressOn(clicked);
    });
}

void AddOperatorDialog::BitBtn1Click()
{
    if (ui->Edit1->text().isEmpty()) {
        Messages::error(QStringLiteral("操作人员编号不能为空！"), QStringLiteral("提示"));
        ui->Edit1->setFocus(Qt::OtherFocusReason);
        return;
    }
    // Two empty fields compare equal and pass this check.
    if (ui->Edit3->text() != ui->Edit4->text()) {
        Messages::error(QStringLiteral("两次密码不一致！"), QStringLiteral("提示"));
        ui->Edit3->setFocus(Qt::OtherFocusReason);
        return;
    }
    bool refused = false;
    // The save goes ahead only when guarded returns true and the number was not refused.
    if (!guarded([&] { refused = refuseExistingNumber(); }) || refused)
        return;

    try {
        // Edit4 is only used for the comparison above; just Edit3 is stored.
        Operators::add({ui->Edit1->text(), ui->Edit2->text(), ui->Edit3->text()}, PermissionBoxes::ticked(m_boxes));
    } catch (const std::exception &e) {
        // Returning here skips ResetEntry, so the entries stay for another try.
        reportFailedSave(e);
        return;
    }
    Messages::information(QStringLiteral("新增操作人员成功！"), QStringLiteral("提示"));
    // After a successful save the dialog stays open and is cleared for the next operator.
    ResetEntry();
    ui->Edit1->setFocus(Qt::OtherFocusReason);
}

void AddOperatorDialog::BitBtn2Click() { close(); }

void AddOperatorDialog::BitBtn3Click() { PermissionBoxes::toggle(ui->BitBtn3, m_boxes); }
