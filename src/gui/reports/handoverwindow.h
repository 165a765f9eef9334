#pragma once
#include <memory>
#include "gui/reports/tableprint.h"

#include <QDialog>

class LedgerConnection;

namespace Ui {
class HandoverWindow;
}

// The handover list "发货交接单": the waybills shipped on a chosen day by a
// chosen carrier, with their count and sums and places for the packer and the
// courier to sign.
class HandoverWindow : public QDialog {
    Q_OBJECT
public:
    explicit HandoverWindow(LedgerConnection &ledger, QWidget *parent = nullptr);
    ~HandoverWindow() override;

    // The list for the day and carrier chosen now.
    PrintTable handoverTable() const;
    Ui::HandoverWindow *form() const { return ui.get(); }

private slots:
    void printList();
    void showSummary();

private:
    LedgerConnection &m_ledger;
    // Owned from the first line of the constructor, which reads the ledger and
    // may throw: the form is freed then too.
    std::unique_ptr<Ui::HandoverWindow> ui;
};
