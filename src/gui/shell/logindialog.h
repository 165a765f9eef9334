#pragma once
#include <QDialog>
#include <QList>
#include <QStringList>
#include <functional>

class LedgerConnection;

class QAction;
class QLabel;
class EnterChain;
namespace Ui {
class LoginDialog;
}


// The login window "进入系统": operator number, name and password.
class LoginDialog : public QDialog {
    Q_OBJECT
public:
    explicit LoginDialog(LedgerConnection &ledger, QWidget *parent = nullptr);
    ~LoginDialog() override;

    // The eight gated menu items in permission order (数据备份 ... 详细记录查询) and the
    // status pane that shows who is logged in.
    void setMainWindowParts(const QList<QAction *> &gatedItems, QLabel *statusPane);

    int failedAttempts = 0;

    // Called each time the window has been shown (start-up benchmark).
    static std::function<void()> &shownHook();

protected:
    void showEvent(QShowEvent *event) override;

private slots:
    void resetForm();
    void lookUpOperator();
    void logIn();
    void checkOperatorOnLeaving(QWidget *old, QWidget *now);

private:
    void loadOperators();
    void lookUpName();
    bool isInOperatorBox(QWidget *w) const;
    void refuseUser();

    LedgerConnection &m_ledger;

    Ui::LoginDialog *ui;
    EnterChain *m_chain;
    QList<QAction *> m_gated;
    QLabel *m_statusPane = nullptr;
    int m_selected = -1;  // the listed operator chosen, -1 when the typed text is none
};
