#pragma once
#include "core/ledger/printtable.h"
#include "core/ledger/receivablesanalysis.h"
#include "formats/exporttable.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class WaybillResult;

// The tables that the enquiry's export and print and the handover slip write:
// which columns they have, which cells are amounts or dates, the footer of sums
// and the lines of totals. Made from the rows given; nothing here shows anything.
namespace WaybillTables {

// The rows of an enquiry's result as the ledger holds them now: those whose
// waybill still exists, in the list's order, and the sums of their 代收金额, 运费
// and 退货运费 (WaybillResult::SummedColumns). The rows' texts are read when the
// table asks for them.
struct Listed {
    std::vector<int> rows;
    double sums[3] = {0, 0, 0};
    double sumOf(int column) const;  // 0 for a column that is not summed
};
// Reads them (WaybillResult::currentSums). Throws DbError when the ledger cannot be read.
Listed listed(WaybillResult &result);

// The footer under the result's columns: "合计" under 货单号码, each sum under its amount.
QStringList footer(const Listed &listed);

// The export of the result: every column, an amount's cell as a number, a date's
// as a date, and the footer with its sums as numbers (those that are finite).
// The result and the listed rows must outlive the source.
std::unique_ptr<ExportRowSource> exportSource(WaybillResult &result, const Listed &listed);

// The printed list 应收款帐单: the conditions given, then the sort when there is
// one; the footer of sums and a line of totals. The shop and the date are the
// caller's. The rows are read as they are printed: the result and the listed
// rows must outlive the table.
PrintTable printTable(WaybillResult &result, const Listed &listed, const QStringList &conditions);

// The handover slip 发货交接单 of a day's parcels for a carrier: numbered rows,
// the sums of 代收金额 and 运费, and places to sign.
PrintTable handoverTable(const Receivables::Handover &handover, const QDate &day, const QString &carrier);

}

// The tables of the analysis' three tabs, as shown and exported.
namespace AnalysisTables {

enum Tab { Ageing, Months, Refusal, TabCount };
// The tab's caption, titles and rows (each cell as shown). A cell after the
// first column that reads as a plain decimal is a number; the ageing table ends
// with its row of totals (合计).
ExportTable table(const Receivables::Analysis &analysis, Tab tab);
// A carrier as the tables and charts name it: "（未填）" for none.
QString carrierName(const QString &name);

}
