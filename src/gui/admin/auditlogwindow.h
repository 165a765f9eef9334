#pragma once
#include <QStringList>
#include <QWidget>

class LedgerConnection;

class LedgerRowsModel;
namespace Ui {
class AuditLogWindow;
}

// "操作日志", a child window of the main window: the trail of changes, newest
// first, filtered by date range, operator, action and waybill number, and
// exported through the program's exporters. It only reads the trail.
class AuditLogWindow : public QWidget {
    Q_OBJECT
public:
    explicit AuditLogWindow(LedgerConnection &ledger, QWidget *parent = nullptr);
    ~AuditLogWindow() override;

    // The actions the trail records, for the action filter.
    static const QStringList &actions();
    // Runs the search of the filters as they stand.
    void search();
    int listedRows();  // every row of the search, read to the end
    // Room for the filters and a screenful of the trail when it opens.
    QSize sizeHint() const override { return QSize(900, 520); }

private slots:
    void exportList();
    void closeWindow();

private:
    LedgerConnection &m_ledger;
    Ui::AuditLogWindow *ui;
    LedgerRowsModel *m_model;
};
