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
    for (QLineEdit *edit : {ui->Edit1, ui->Edit2, ui->Edit3, ui->Edit4})
        edit->setFont(editFont);
    resize(557, 270);
    m_boxes = PermissionBoxes::find(this);
    if (!xgcaozuo)
        xgcaozuo = this;

    keepOpenOnEscape(this);
    m_chain = new EnterChain(this);
    m_chain->setOrder({ui->Edit1, ui->Edit2, ui->Edit3, ui->Edit4, ui->BitBtn1});
    for (QPushButton *button : {ui->BitBtn2, ui->BitBtn3})
        m_chain->pressOnEnter(button);
    ui->Edit1->installEventFilter(this);

    connect(ui->BitBtn1, &QPushButton::clicked, this, &EditOperatorDialog::BitBtn1Click);
    connect(ui->BitBtn2, &QPushButton::clicked, this, &EditOperatorDialog::BitBtn2Click);
    connect(ui->BitBtn3, &QPushButton::clicked, this, &EditOperatorDialog::BitBtn3Click);
}

EditOperatorDialog::~EditOperatorDialog()
{
    if (xgcaozuo == this)
        xgcaozuo = nullptr;
    delete ui;
}

void EditOperatorDialog::setOperator(const QString &number)
{
    OldNumber = number;
    ui->Edit1->setText(number);
}

void EditOperatorDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous()) {
        WindowLook::centre(this);
        guarded([this] { FormShow(); });
    }
}

bool EditOperatorDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->Edit1 && event->type() == QEvent::FocusOut) {
        const auto *focus = static_cast<QFocusEvent *>(event);
        if (PermissionBoxes::leftForAnotherControl(focus))
            Edit1Exit(focus->reason() == Qt::MouseFocusReason ? QApplication::focusWidget() : nullptr);
    }
    return QDialog::eventFilter(watched, event);
}

void EditOperatorDialog::FormShow()
{
    ui->BitBtn3->setText(QStringLiteral("全选"));
    const Operators::Operator op = Operators::byNumber(ui->Edit1->text());
    ui->Edit2->setText(op.name);
    ui->Edit3->setText(op.password);
    ui->Edit4->setText(op.password);
    LoadGrants();
}

void EditOperatorDialog::LoadGrants() { PermissionBoxes::load(ui->Edit1->text(), m_boxes); }

bool EditOperatorDialog::refuseTakenNumber()
{
    if (!Operators::numberTakenByAnother(ui->Edit1->text(), OldNumber))
        return false;
    Messages::error(QStringLiteral("该操作人员编号已经存在！"), QStringLiteral("提示"));
    ui->Edit1->clear();
    ui->Edit1->setFocus(Qt::OtherFocusReason);
    return true;
}

void EditOperatorDialog::Edit1Exit(QWidget *clicked)
{
    guarded([&] {
        // A refused number cancels the click that was leaving it.
        if (refuseTakenNumber())
            cancelPressOn(clicked);
    });
}

void EditOperatorDialog::BitBtn1Click()
{
    if (ui->Edit1->text().isEmpty()) {
        Messages::error(QStringLiteral("操作人员编号不能为空！"), QStringLiteral("提示"));
        ui->Edit1->setFocus(Qt::OtherFocusReason);
        return;
    }
    bool refused = false;
    if (!guarded([&] { refused = refuseTakenNumber(); }) || refused)
        return;
    if (ui->Edit3->text() != ui->Edit4->text()) {
        Messages::error(QStringLiteral("两次密码不一致！"), QStringLiteral("提示"));
        ui->Edit3->setFocus(Qt::OtherFocusReason);
        return;
    }

    bool changed = false;
    try {
        changed = Operators::change(OldNumber, {ui->Edit1->text(), ui->Edit2->text(), ui->Edit3->text()},
                                    PermissionBoxes::ticked(m_boxes));
    } catch (const std::exception &e) {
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

void EditOperatorDialog::BitBtn2Click() { close(); }

void EditOperatorDialog::BitBtn3Click() { PermissionBoxes::toggle(ui->BitBtn3, m_boxes); }
