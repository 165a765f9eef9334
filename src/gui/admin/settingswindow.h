#pragma once
#include <QList>
#include <QWidget>

class LedgerConnection;
class LedgerRowsModel;
class OperatorDialog;

class QCheckBox;
namespace Ui {
class SettingsWindow;
}

// "系统设置", a child window of the main window: the operators other than the
// administrator with their permissions (add, edit, delete), and the company name.
class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    // editDialog: the operator dialog in its edit mode that the program keeps
    // for the whole run (none: the window makes one the first time it is needed).
    SettingsWindow(LedgerConnection &ledger, OperatorDialog *editDialog, QWidget *parent = nullptr);
    ~SettingsWindow() override;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void resetForm();
    void showGrants();
    void addOperator();
    void editOperator();
    void deleteOperator();
    void saveCompanyName();

private:
    void placeWindow();
    void loadGrants();
    // Re-reads the operator list as it is stored now and stands on
    // its first row. Runs whenever a dialog or message box over the window closes.
    void requeryList();
    void requeryLater();
    QString selectedNumber() const;
    void fitColumns();
    void colourTabs();

    LedgerConnection &m_ledger;
    OperatorDialog *m_editDialog;

    Ui::SettingsWindow *ui;
    LedgerRowsModel *m_list;  // the operators but the administrator
    QList<QCheckBox *> m_boxes;
    QList<int> m_widths{110, 100};
    bool m_shown = false;
    bool m_listOpen = false;
    bool m_requeryQueued = false;
    bool m_requerying = false;
    bool m_fitting = false;
};
