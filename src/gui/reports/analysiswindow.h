#pragma once
#include "core/ledger/receivablesanalysis.h"

#include <QWidget>

class LedgerConnection;

class QChart;
class QTableWidget;
struct ExportTable;
namespace Ui {
class AnalysisWindow;
}

// The receivables analysis "应收款分析": what each carrier still owes and since
// when, the last twelve months, and where the refusals are; as charts and as
// the same figures in tables. A click on a bar or a cell asks for the enquiry
// listing the waybills behind it.
class AnalysisWindow : public QWidget {
    Q_OBJECT
public:
    explicit AnalysisWindow(LedgerConnection &ledger, QWidget *parent = nullptr);
    ~AnalysisWindow() override;

    // Reads the figures as of today and shows them.
    void refresh();
    const Receivables::Analysis &figures() const { return m_figures; }
    Ui::AnalysisWindow *form() const { return ui; }
    // The table of a tab as the exporters take it (0 ageing, 1 months, 2 refusals).
    ExportTable tableOf(int tab) const;
    // The picture of a tab's charts.
    QImage chartImage(int tab) const;

signals:
    void enquiryRequested(const WaybillFilter &filter);

protected:
    void showEvent(QShowEvent *event) override;

private slots:
    void saveChart();
    void exportFigures();
    void closeWindow();

private:
    void showAgeing();
    void showMonths();
    void showRefusals();
    void drillIntoAgeing(int row, int column);
    void drillIntoMonths(int row, int column);
    void drillIntoRefusals(int row, int column);

    LedgerConnection &m_ledger;

    Ui::AnalysisWindow *ui;
    Receivables::Analysis m_figures;
    bool m_shown = false;
};
