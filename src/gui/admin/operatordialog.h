#pragma once
#include <QDialog>
#include <QList>

class QCheckBox;
class EnterChain;
namespace Ui {
class OperatorDialog;
}

// "新增操作人员": adds one operator (number, name, password) and grants it the
// ticked permissions. Created for one showing by the system settings window;
// stays open, cleared, after each save so that several operators can be added.
class OperatorDialog : public QDialog {
    Q_OBJECT
public:
    explicit OperatorDialog(QWidget *parent = nullptr);
    ~OperatorDialog() override;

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
    void clearEntries();
    // True when an operator with the number in operatorEdit exists; then says so,
    // empties the four boxes and puts the focus back into operatorEdit.
    bool refuseExistingNumber();

    Ui::OperatorDialog *ui;
    EnterChain *m_chain;
    QList<QCheckBox *> m_boxes;
};
