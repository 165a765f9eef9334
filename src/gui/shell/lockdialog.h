#pragma once
#include <QDialog>

class LedgerConnection;

namespace Ui {
class LockDialog;
}

// The screen lock "暂时离开". Offered: "离开" locks, "取消" closes. Locked: the
// caption reads "唤醒系统", only the password box and "唤醒" remain, and the
// window cannot be closed by any means until the password typed at login is
// given again (exactly, letter case counts). While it is open nothing else of
// the program can be reached; while locked, its opener hides what shows the
// ledger (lockedChanged).
class LockDialog : public QDialog {
    Q_OBJECT
public:
    explicit LockDialog(LedgerConnection &ledger, QWidget *parent = nullptr);
    ~LockDialog() override;

    bool isLocked() const { return m_locked; }

signals:
    // Locked (true): whatever shows the ledger is to be hidden until woken (false).
    void lockedChanged(bool locked);

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private slots:
    void resetForm();
    void lock();
    void cancel();
    void wake();

private:
    LedgerConnection &m_ledger;
    Ui::LockDialog *ui;
    bool m_locked = false;
};
