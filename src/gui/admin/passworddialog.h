#pragma once
#include <QWidget>

class LedgerConnection;

class EnterChain;
namespace Ui {
class PasswordDialog;
}

// "修改操作员密码", a child window of the main window: the logged-in operator
// changes the own password, typing the old one and the new one twice.
class PasswordDialog : public QWidget {
    Q_OBJECT
public:
    explicit PasswordDialog(LedgerConnection &ledger, QWidget *parent = nullptr);
    ~PasswordDialog() override;

protected:
    void showEvent(QShowEvent *event) override;

private slots:
    void resetForm();
    void save();
    void closeWindow();

private:
    void placeWindow();

    LedgerConnection &m_ledger;

    Ui::PasswordDialog *ui;
    EnterChain *m_chain;
    bool m_shown = false;
};
