/*
 * Adds or edits one operator, depending on the mode fixed at construction. The constructor sets
 * the title, save caption and size for that mode, wires the Enter chain and watches operatorEdit's
 * focus-out. On each non-spontaneous show, resetForm empties the form (Add) or loads the operator
 * named by setOperator (Edit). save checks that the number is non-empty, the passwords agree and
 * the number is free, in a mode-dependent order. It then calls addOperator, which keeps the dialog
 * open and cleared, or changeOperator, which closes the dialog. The permission boxes come from
 * PermissionBoxes::of, and each box maps to a grant by its place.
 */
#include "gui/admin/operatordialog.h"
#include "core/db/ledgerconnection.h"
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
#include <exception>

OperatorDialog::OperatorDialog(LedgerConnection &ledger, Mode mode, QWidget *parent)
    : QDialog(parent), m_ledger(ledger), ui(new Ui::OperatorDialog), m_mode(mode)
{
    ui->setupUi(this);
    // Mode is const, so the captions and layout chosen here hold for the dialog's whole life.
    const bool adding = m_mode == Mode::Add;
    setWindowTitle(adding ? QStringLiteral("新增操作人员") : QStringLiteral("修改操作人员信息"));
    ui->saveButton->setText(adding ? QStringLiteral("保存") : QStringLiteral("确认修改"));
    WindowLook::apply(this);
    WindowLook::setTitleButtons(this, TitleButtons::Close);
    if (adding) {
        resize(566, 272);
    } else {
        // The stored password is never shown: empty boxes keep it as it is.
        for (QLineEdit *edit : {ui->passwordEdit, ui->confirmPasswordEdit})
            edit->setPlaceholderText(QStringLiteral("不修改请留空"));
        // The edit form's text boxes keep the dialog's own small sans-serif font.
        QFont editFont;
        editFont.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                              QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans CJK SC")});
        editFont.setPixelSize(11);
        for (QLineEdit *edit : {ui->operatorEdit, ui->nameEdit, ui->passwordEdit, ui->confirmPasswordEdit})
            edit->setFont(editFont);
        resize(557, 270);
    }
    // Box order follows permissionNames(); ticked and load rely on that order.
    m_boxes = PermissionBoxes::of(*ui);

    keepOpenOnEscape(this);
    m_chain = new EnterChain(this);
    m_chain->setOrder({ui->operatorEdit, ui->nameEdit, ui->passwordEdit, ui->confirmPasswordEdit, ui->saveButton});
    for (QPushButton *button : {ui->closeButton, ui->selectAllButton})
        m_chain->pressOnEnter(button);
    // Lets eventFilter see operatorEdit's focus-out, which triggers the number check.
    ui->operatorEdit->installEventFilter(this);

    connect(ui->saveButton, &QPushButton::clicked, this, &OperatorDialog::save);
    connect(ui->closeButton, &QPushButton::clicked, this, &QWidget::close);
    connect(ui->selectAllButton, &QPushButton::clicked, this, &OperatorDialog::toggleAll);
}

OperatorDialog::~OperatorDialog()
{
    delete ui;
}

void OperatorDialog::setOperator(const QString &number)
{
    // Must precede showing; resetForm reads the operator from operatorEdit, and changeOperator
    // keys the update on m_oldNumber.
    m_oldNumber = number;
    ui->operatorEdit->setText(number);
}

void OperatorDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Window-system shows, such as un-minimising, keep what was typed; show() or exec() resets the
    // form.
    if (!event->spontaneous()) {
        WindowLook::centre(this);
        guarded([this] { resetForm(); });
    }
}

bool OperatorDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->operatorEdit && event->type() == QEvent::FocusOut) {
        const auto *focus = static_cast<QFocusEvent *>(event);
        // A focus-out caused by the error box itself fails this test, so one refusal does not
        // start another check.
        if (PermissionBoxes::leftForAnotherControl(focus))
            checkNumber(focus->reason() == Qt::MouseFocusReason ? QApplication::focusWidget() : nullptr);
    }
    return QDialog::eventFilter(watched, event);
}

void OperatorDialog::clearEntries()
{
    // The select-all caption is reset separately in resetForm, so after a save it can still read
    // as the clearing caption while every box is empty.
    PermissionBoxes::setAll(m_boxes, false);
    for (QLineEdit *edit : {ui->operatorEdit, ui->nameEdit, ui->passwordEdit, ui->confirmPasswordEdit})
        edit->clear();
}

void OperatorDialog::loadGrants() { PermissionBoxes::load(m_ledger, ui->operatorEdit->text(), m_boxes); }

void OperatorDialog::resetForm()
{
    if (m_mode == Mode::Add) {
        // An empty form.
        clearEntries();
        ui->operatorEdit->setFocus(Qt::OtherFocusReason);
        ui->selectAllButton->setText(QStringLiteral("全选"));
    } else {
        // The operator named by setOperator, as stored now.
        ui->selectAllButton->setText(QStringLiteral("全选"));
        // The password is never shown (the ledger keeps only its verifier):
        // the boxes start empty, and left empty they keep it as it is.
        const Operators::Operator op = Operators::byNumber(m_ledger, ui->operatorEdit->text());
        ui->nameEdit->setText(op.name);
        ui->passwordEdit->clear();
        ui->confirmPasswordEdit->clear();
        loadGrants();
    }
}

bool OperatorDialog::refuseTakenNumber()
{
    const QString number = ui->operatorEdit->text();
    // Adding refuses any existing number; editing lets the operator keep its own old number.
    const bool taken = m_mode == Mode::Add ? Operators::numberTaken(m_ledger, number)
                                           : Operators::numberTakenByAnother(m_ledger, number, m_oldNumber);
    if (!taken)
        return false;
    Messages::error(QStringLiteral("该操作人员编号已经存在！"), QStringLiteral("提示"));
    if (m_mode == Mode::Add) {
        // Adding clears the name and passwords as well, so the refused entry starts again from
        // scratch.
        for (QLineEdit *edit : {ui->operatorEdit, ui->nameEdit, ui->passwordEdit, ui->confirmPasswordEdit})
            edit->clear();
    } else {
        ui->operatorEdit->clear();
    }
    ui->operatorEdit->setFocus(Qt::OtherFocusReason);
    return true;
}

void OperatorDialog::checkNumber(QWidget *clicked)
{
    guarded([&] {
        // A refused number cancels the click that was leaving it.
        if (refuseTakenNumber())
            cancelPressOn(clicked);
    });
}

bool OperatorDialog::passwordsAgree()
{
    // Two empty boxes agree; in Edit mode that is how the stored password is kept.
    if (ui->passwordEdit->text() == ui->confirmPasswordEdit->text())
        return true;
    Messages::error(QStringLiteral("两次密码不一致！"), QStringLiteral("提示"));
    ui->passwordEdit->setFocus(Qt::OtherFocusReason);
    return false;
}

void OperatorDialog::save()
{
    if (ui->operatorEdit->text().isEmpty()) {
        Messages::error(QStringLiteral("操作人员编号不能为空！"), QStringLiteral("提示"));
        ui->operatorEdit->setFocus(Qt::OtherFocusReason);
        return;
    }
    // The add form compares the passwords before it checks the number, the
    // edit form after.
    if (m_mode == Mode::Add && !passwordsAgree())
        return;
    bool refused = false;
    // Stops both when the check failed (guarded gives false) and when the number was refused.
    if (!guarded([&] { refused = refuseTakenNumber(); }) || refused)
        return;
    if (m_mode == Mode::Edit && !passwordsAgree())
        return;

    if (m_mode == Mode::Add)
        addOperator();
    else
        changeOperator();
}

void OperatorDialog::addOperator()
{
    try {
        // The ticked boxes give the grants, numbered by box place.
        Operators::add(m_ledger, {ui->operatorEdit->text(), ui->nameEdit->text(), ui->passwordEdit->text()},
                       PermissionBoxes::ticked(m_boxes));
    } catch (const std::exception &e) {
        // On failure the typed entries stay, so the user can retry.
        reportFailedSave(e);
        return;
    }
    Messages::information(QStringLiteral("新增操作人员成功！"), QStringLiteral("提示"));
    // The form is emptied for the next operator, but the dialog stays open.
    clearEntries();
    ui->operatorEdit->setFocus(Qt::OtherFocusReason);
}

void OperatorDialog::changeOperator()
{
    bool changed = false;
    try {
        // m_oldNumber picks the stored row; the typed number may differ from it and replaces it.
        changed = Operators::change(m_ledger, m_oldNumber,
                                    {ui->operatorEdit->text(), ui->nameEdit->text(), ui->passwordEdit->text()},
                                    PermissionBoxes::ticked(m_boxes));
    } catch (const std::exception &e) {
        reportFailedSave(e);
        return;
    }
    // Deleted by another window since the list was read: nothing was changed.
    if (!changed) {
        Messages::error(QStringLiteral("修改失败！操作人员“%1”已经不存在。").arg(m_oldNumber), QStringLiteral("提示"));
        // Rejected, so the caller sees the dialog closed without a change.
        reject();
        return;
    }
    Messages::information(QStringLiteral("修改操作人员信息成功！"), QStringLiteral("提示"));
    accept();
}

void OperatorDialog::toggleAll() { PermissionBoxes::toggle(ui->selectAllButton, m_boxes); }
