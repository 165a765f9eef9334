#pragma once
#include <QDialog>
#include <QList>

class QCheckBox;
class EnterChain;
namespace Ui {
class EditOperatorDialog;
}

// "修改操作人员信息": changes one operator's number, name, password and grants.
// Made once at start-up and reused; the system settings window names the
// operator (setOperator) and shows it modally. Closes after a save.
class EditOperatorDialog : public QDialog {
    Q_OBJECT
public:
    explicit EditOperatorDialog(QWidget *parent = nullptr);
    ~EditOperatorDialog() override;

    // The number of the operator being edited, as stored before the edit. It
    // identifies the row to update and the grant rows to remove, and it is the
    // one number the number check lets operatorEdit hold.
    QString OldNumber;

    // The caller's part before each showing: OldNumber and operatorEdit both take number.
    void setOperator(const QString &number);

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void resetForm();
    // The number check as the focus leaves operatorEdit; clicked is the control a
    // mouse press is moving the focus to, if any.
    void checkNumber(QWidget *clicked);
    void save();
    void toggleAll();

private:
    void loadGrants();
    // True when another operator holds the number in operatorEdit; then says so,
    // empties operatorEdit and puts the focus into it.
    bool refuseTakenNumber();

    Ui::EditOperatorDialog *ui;
    EnterChain *m_chain;
    QList<QCheckBox *> m_boxes;
};

// The edit dialog made at start-up, kept for the whole run.
extern EditOperatorDialog *xgcaozuo;
