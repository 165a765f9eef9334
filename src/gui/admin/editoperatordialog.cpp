/*
 * Edits one operator's number, name, password and permission grants in a dialog that is made once
 * and reused. The first instance registers itself in the global xgcaozuo and clears it when
 * destroyed. The caller calls setOperator before showing the dialog; each non-spontaneous show
 * centres it and reloads the name, password and grants of the number in operatorEdit. The number
 * is checked when the focus leaves operatorEdit and again at save. save then compares the
 * passwords and writes through Operators::change, accepting on success and rejecting when no row
 * changed.
 */
#include "gui/admin/editoperatordialog.h"
#include "ui_editoperatordialog.h"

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

// Null until the first dialog is constructed; later dialogs leave it pointing at the first, and
// only that one's destructor resets it.
EditOperatorDialog *xgcaozuo = nullptr;

EditOperatorDialog::EditOperatorDialog(QWidget *parent) : QDialog(parent), ui(new Ui::EditOperatorDialog)
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("EditOperatorDialog"));
    WindowLook::apply(this);
    WindowLook::setTitleButtons(this, TitleButtons::Close);
    // The text boxes keep the dialog's own small sans-serif font.
    QFont editFont;
    editFont.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                          QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans CJK SC")});
    editFont.setPixelSize(11);
    // Only the four text boxes take this font; the rest of the dialog keeps the font given by
    // WindowLook::apply.
    for (QLineEdit *edit : {ui->operatorEdit, ui->nameEdit, ui->passwordEdit, ui->confirmPasswordEdit})
        edit->setFont(editFont);
    resize(557, 270);
    m_boxes = PermissionBoxes::find(this);
    if (!xgcaozuo)
        xgcaozuo = this;

    keepOpenOnEscape(this);
    m_chain = new EnterChain(this);
    m_chain->setOrder({ui->operatorEdit, ui->nameEdit, ui->passwordEdit, ui->confirmPasswordEdit, ui->saveButton});
    for (QPushButton *button : {ui->closeButton, ui->selectAllButton})
        m_chain->pressOnEnter(button);
    // Lets eventFilter see operatorEdit's focus-out, which triggers the number check.
    ui->operatorEdit->installEventFilter(this);

    connect(ui->saveButton, &QPushButton::clicked, this, &EditOperatorDialog::save);
    connect(ui->closeButton, &QPushButton::clicked, this, &QWidget::close);
    connect(ui->selectAllButton, &QPushButton::clicked, this, &EditOperatorDialog::toggleAll);
}

EditOperatorDialog::~EditOperatorDialog()
{
    if (xgcaozuo == this)
        xgcaozuo = nullptr;
    delete ui;
}

void EditOperatorDialog::setOperator(const QString &number)
{
    // Must come before the dialog is shown, because showEvent loads the form from operatorEdit.
    // OldNumber is also what refuseTakenNumber and save compare against.
    OldNumber = number;
    ui->operatorEdit->setText(number);
}

void EditOperatorDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Spontaneous shows come from the window system, such as restoring a minimised window; they
    // leave typed edits in place. A show from show() or exec() reloads the form.
    if (!event->spontaneous()) {
        WindowLook::centre(this);
        guarded([this] { resetForm(); });
    }
}

bool EditOperatorDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->operatorEdit && event->type() == QEvent::FocusOut) {
        const auto *focus = static_cast<QFocusEvent *>(event);
        // The error box shown by a refused number takes the focus from the whole window; that
        // focus-out is ignored here, so it does not start a second check.
        if (PermissionBoxes::leftForAnotherControl(focus))
            checkNumber(focus->reason() == Qt::MouseFocusReason ? QApplication::focusWidget() : nullptr);
    }
    return QDialog::eventFilter(watched, event);
}

void EditOperatorDialog::resetForm()
{
    ui->selectAllButton->setText(QStringLiteral("全选"));
    // Reads the operator whose number setOperator placed in operatorEdit.
    const Operators::Operator op = Operators::byNumber(ui->operatorEdit->text());
    ui->nameEdit->setText(op.name);
    ui->passwordEdit->setText(op.password);
    // Both boxes hold the stored password, so an untouched form passes the comparison in save.
    ui->confirmPasswordEdit->setText(op.password);
    loadGrants();
}

void EditOperatorDialog::loadGrants() { PermissionBoxes::load(ui->operatorEdit->text(), m_boxes); }

bool EditOperatorDialog::refuseTakenNumber()
{
    // The operator's own old number counts as free, so an unchanged number passes.
    if (!Operators::numberTakenByAnother(ui->operatorEdit->text(), OldNumber))
        return false;
    Messages::error(QStringLiteral("该操作人员编号已经存在！"), QStringLiteral("提示"));
    ui->operatorEdit->clear();
    ui->operatorEdit->setFocus(Qt::OtherFocusReason);
    return true;
}

void EditOperatorDialog::checkNumber(QWidget *clicked)
{
    guarded([&] {
        // A refused number cancels the click that was leaving it.
        if (refuseTakenNumber())
            cancelPressOn(clicked);
    });
}

void EditOperatorDialog::save()
{
    // An empty number is refused before any ledger read.
    if (ui->operatorEdit->text().isEmpty()) {
        Messages::error(QStringLiteral("操作人员编号不能为空！"), QStringLiteral("提示"));
        ui->operatorEdit->setFocus(Qt::OtherFocusReason);
        return;
    }
    bool refused = false;
    // Stops both when the check itself failed (guarded gives false) and when the number was
    // refused.
    if (!guarded([&] { refused = refuseTakenNumber(); }) || refused)
        return;
    if (ui->passwordEdit->text() != ui->confirmPasswordEdit->text()) {
        Messages::error(QStringLiteral("两次密码不一致！"), QStringLiteral("提示"));
        ui->passwordEdit->setFocus(Qt::OtherFocusReason);
        return;
    }

    bool changed = false;
    try {
        // The row to change is found by OldNumber; the new number, name and password and the
        // ticked grants replace it.
        changed = Operators::change(OldNumber,
                                    {ui->operatorEdit->text(), ui->nameEdit->text(), ui->passwordEdit->text()},
                                    PermissionBoxes::ticked(m_boxes));
    } catch (const std::exception &e) {
        // The dialog stays open with the entries as typed.
        reportFailedSave(e);
        return;
    }
    // Deleted by another window since the list was read: nothing was changed.
    if (!changed) {
        Messages::error(QStringLiteral("修改失败！操作人员“%1”已经不存在。").arg(OldNumber), QStringLiteral("提示"));
        reject();
        return;
    }
    Messages::information(QStringLiteral("修改操作人员信息成功！"), QStringLiteral("提示"));
    accept();
}

// The button's caption decides whether every box is ticked or cleared.
void EditOperatorDialog::toggleAll() { PermissionBoxes::toggle(ui->selectAllButton, m_boxes); }
