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
    // one number the number check lets Edit1 hold.
    QString OldNumber;

    // The caller's part before each showing: OldNumber and Edit1 both take number.
    void setOperator(const QString &number);

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void FormShow();
    // The number check as the focus leaves Edit1; clicked is the control a
    // mouse press is moving the focus to, if any.
    void Edit1Exit(QWidget *clicked);
    void BitBtn1Click();
    void BitBtn2Click();
    void BitBtn3Click();

private:
    void LoadGrants();
    // True when another operator holds the number in Edit1; then says so,
    // empties Edit1 and puts the focus into it.
    bool refuseTakenNumber();

    Ui::EditOperatorDialog *ui;
    EnterChain *m_chain;
    QList<QCheckBox *> m_boxes;
};

// The edit dialog made at start-up, kept for the whole run.
extern EditOperatorDialog *xgcaozuo;
