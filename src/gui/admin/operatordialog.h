#pragma once
#include <QDialog>
#include <QList>

class LedgerConnection;

class QCheckBox;
class EnterChain;
namespace Ui {
class OperatorDialog;
}

// One operator's number, name, password and grants, in one of two modes.
// Add, "新增操作人员": adds one operator and grants it the ticked permissions.
// Created for one showing by the system settings window; stays open, cleared,
// after each save so that several operators can be added.
// Edit, "修改操作人员信息": changes one operator. Made once at start-up and
// reused; the system settings window names the operator (setOperator) and
// shows it modally. Closes after a save.
class OperatorDialog : public QDialog {
    Q_OBJECT
public:
    enum class Mode { Add, Edit };

    OperatorDialog(LedgerConnection &ledger, Mode mode, QWidget *parent = nullptr);
    ~OperatorDialog() override;

    Mode mode() const { return m_mode; }

    // Edit mode: the number of the operator being edited, as stored before the
    // edit. It identifies the row to update and the grant rows to remove, and
    // it is the one taken number the number check lets operatorEdit hold.
    QString oldNumber() const { return m_oldNumber; }
    // Edit mode, the caller's part before each showing: the old number and
    // operatorEdit both take number.
    void setOperator(const QString &number);

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void resetForm();
    // The number check as the focus leaves operatorEdit; clicked is the control
    // a mouse press is moving the focus to, if any.
    void checkNumber(QWidget *clicked);
    void save();
    void toggleAll();

private:
    void clearEntries();
    void loadGrants();
    // True when the number in operatorEdit is taken (adding: by any operator;
    // editing: by another than the one edited); then says so, empties the text
    // boxes (adding: all four; editing: operatorEdit only) and puts the focus
    // into operatorEdit.
    bool refuseTakenNumber();
    // False, after saying so, when the two passwords differ.
    bool passwordsAgree();
    void addOperator();
    void changeOperator();

    LedgerConnection &m_ledger;

    Ui::OperatorDialog *ui;
    const Mode m_mode;
    QString m_oldNumber;
    EnterChain *m_chain;
    QList<QCheckBox *> m_boxes;
};

