/*
 * Runs the two-stage temporary lock. The dialog shows first as "暂时离开" with the leave and cancel
 * buttons; leaving switches it to "唤醒系统" with a password box and the wake button. While m_locked
 * is set, Esc, close requests and Alt+F4 are swallowed until the password matches the ledger
 * session's. lockedChanged reports each change of state, and the frameless window draws its own
 * border and mirrors its title in a caption label.
 */
#include "gui/shell/lockdialog.h"
#include "core/db/ledgerconnection.h"
#include "ui_lockdialog.h"

#include "gui/widgets/enterchain.h"
#include "gui/widgets/messages.h"
#include "gui/widgets/windowlook.h"
#include "gui/shell/logindialog.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QShowEvent>

LockDialog::LockDialog(LedgerConnection &ledger, QWidget *parent) : QDialog(parent), m_ledger(ledger), ui(new Ui::LockDialog)
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("LockDialog"));
    WindowLook::apply(this);
    // No title bar, so that no window manager offers to close, minimise or
    // maximise the lock; the caption stands inside the window, in a frame.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    ui->captionLabel->setFont(WindowLook::songFont(15, true));
    QPalette captionPalette = ui->captionLabel->palette();
    captionPalette.setColor(QPalette::WindowText, Qt::darkBlue);
    ui->captionLabel->setPalette(captionPalette);
    setWindowModality(Qt::ApplicationModal);
    ui->passwordEdit->setMaxLength(32767);
    // Keys as in the entry windows, with no default button: Enter on a focused
    // button presses that button (Enter on a focused 取消 never locks), Enter in
    // the password box wakes.
    auto *chain = new EnterChain(this);
    chain->setOrder({ui->passwordEdit});
    chain->setAction(ui->passwordEdit, [this] {
        wake();
        return false;
    });
    for (QPushButton *b : {ui->leaveButton, ui->cancelButton, ui->wakeButton})
        chain->pressOnEnter(b);
    connect(ui->leaveButton, &QPushButton::clicked, this, &LockDialog::lock);
    connect(ui->cancelButton, &QPushButton::clicked, this, &LockDialog::cancel);
    connect(ui->wakeButton, &QPushButton::clicked, this, &LockDialog::wake);
}

LockDialog::~LockDialog() { delete ui; }

void LockDialog::showEvent(QShowEvent *event)
{
    if (!event->spontaneous()) {
        // Every programmatic show starts unlocked, at the leave stage.
        resetForm();
        WindowLook::centre(this);
    }
    QDialog::showEvent(event);
}

void LockDialog::changeEvent(QEvent *event)
{
    // The caption follows each setWindowTitle call in resetForm and lock, since a frameless window
    // shows no title of its own.
    if (event->type() == QEvent::WindowTitleChange)
        ui->captionLabel->setText(windowTitle());
    QDialog::changeEvent(event);
}

void LockDialog::paintEvent(QPaintEvent *event)
{
    QDialog::paintEvent(event);
    QPainter p(this);
    p.setPen(QPen(QColor(110, 70, 30), 2));
    // A 2 px pen on a rect inset by 1 px keeps the whole border inside the window.
    p.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
}

void LockDialog::resetForm()
{
    m_locked = false;
    setWindowTitle(QStringLiteral("暂时离开"));
    ui->passwordEdit->clear();
    ui->passwordEdit->hide();
    ui->passwordLabel->hide();
    ui->wakeButton->hide();
    ui->leaveButton->show();
    ui->cancelButton->show();
    ui->leaveButton->setFocus(Qt::OtherFocusReason);
    // Hidden widgets take no room, so the window is resized to the buttons that remain.
    adjustSize();
}

void LockDialog::lock()
{
    ui->wakeButton->show();
    ui->passwordEdit->show();
    ui->passwordLabel->show();
    setWindowTitle(QStringLiteral("唤醒系统"));
    ui->cancelButton->hide();
    ui->leaveButton->hide();
    ui->passwordEdit->clear();
    ui->passwordEdit->setFocus(Qt::OtherFocusReason);
    // The flag is set only after the widgets have switched, and lockedChanged follows it.
    m_locked = true;
    adjustSize();
    WindowLook::centre(this);
    emit lockedChanged(true);
}

// Calls the base reject directly, past the locked check; the cancel button is hidden while locked.
void LockDialog::cancel() { QDialog::reject(); }

void LockDialog::wake()
{
    // A plain text comparison with the session's password.
    if (ui->passwordEdit->text() == m_ledger.session().password) {
        m_locked = false;
        emit lockedChanged(false);
        Messages::information(QStringLiteral("系统已被成功唤醒！"), QStringLiteral("提示"));
        accept();
        return;
    }
    Messages::error(QStringLiteral("对不起，密码错误！"), QStringLiteral("提示"));
    // A wrong password keeps the lock and leaves the text in the box for correction.
    ui->passwordEdit->setFocus(Qt::OtherFocusReason);
}

// Esc, the window manager's close and Alt+F4 all end up here or in closeEvent.
void LockDialog::reject()
{
    // Does nothing while locked, so the dialog stays open.
    if (!m_locked)
        QDialog::reject();
}

void LockDialog::closeEvent(QCloseEvent *event)
{
    if (m_locked) {
        // Ignoring the event keeps the window open.
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void LockDialog::keyPressEvent(QKeyEvent *event)
{
    // These keys are swallowed only while locked; otherwise Esc reaches the base class, which
    // calls the overridden reject.
    if (m_locked && (event->key() == Qt::Key_Escape || event->matches(QKeySequence::Close)
                     || (event->key() == Qt::Key_F4 && (event->modifiers() & Qt::AltModifier)))) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
