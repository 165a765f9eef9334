/*
 * Builds the tables that export and print an enquiry's result, the handover slip and the three
 * analysis tabs. listed() takes a snapshot from WaybillResult::currentSums: the rows that still
 * exist and their three sums. footer(), exportSource() and printTable() all work from that
 * snapshot. The export source and the print table read each row's texts later, through lambdas
 * that hold the result and a pointer to Listed::rows, so both must outlive them. The analysis
 * tables go through withNumbers, which marks cells that look like numbers.
 */
#include "core/ledger/waybilltables.h"

#include "core/db/values.h"
#include "core/ledger/waybillresult.h"

#include <QRegularExpression>

#include <cmath>

namespace WaybillTables {

namespace {

// Where each sum of Listed::sums stands among the result's columns; -1 for none.
int sumSlot(int column)
{
    // Three slots, the same size as Listed::sums. sums[i] belongs to SummedColumns[i], so for a
    // column listed twice the first slot wins.
    for (int i = 0; i < 3; ++i)
        if (WaybillResult::SummedColumns[i] == column)
            return i;
    return -1;
}

}

double Listed::sumOf(int column) const
{
    const int slot = sumSlot(column);
    // An amount column that is not summed reads 0 here, so its footer cell shows the text for 0
    // and not a blank.
    return slot < 0 ? 0 : sums[slot];
}

Listed listed(WaybillResult &result)
{
    Listed out;
    // currentSums clears both outputs and scans the ledger again, so waybills deleted since the
    // search drop out of the rows and out of the sums alike.
    result.currentSums(out.sums, &out.rows);
    return out;
}

QStringList footer(const Listed &listed)
{
    QStringList out;
    // Gives one cell per column, ColumnCount in all. exportSource indexes this list by
    // columns().size(), so the two counts must agree.
    for (int c = 0; c < WaybillResult::ColumnCount; ++c) {
        if (c == WaybillResult::Number)
            out << QStringLiteral("合计");
        else if (WaybillResult::isAmountColumn(c))
            out << Values::sumText(listed.sumOf(c));
        else
            out << QString();
    }
    return out;
}

std::unique_ptr<ExportRowSource> exportSource(WaybillResult &result, const Listed &listed)
{
    const QStringList &columns = WaybillResult::columns();
    const QStringList sums = footer(listed);
    ExportRow foot;
    for (int c = 0; c < columns.size(); ++c)
        foot.append({sums.at(c), WaybillResult::isAmountColumn(c) && std::isfinite(listed.sumOf(c))});
    // A pointer to the caller's vector, not a copy: the lambda reads the Listed given, so it must
    // still exist when rows are exported.
    const std::vector<int> *rows = &listed.rows;
    return std::make_unique<ExportFunctionSource>(
        columns, int(rows->size()),
        [&result, &columns, rows](int i, ExportRow &out) {
            out.resize(columns.size());
            for (int c = 0; c < columns.size(); ++c) {
                out[c].text = result.text((*rows)[size_t(i)], c);
                // An empty amount cell stays a blank cell and does not become a number.
                out[c].number = WaybillResult::isAmountColumn(c) && !out[c].text.isEmpty();
                // Date columns are marked whatever their text, empty cells included.
                out[c].date = WaybillResult::isDateColumn(c);
            }
        },
        foot, QStringLiteral("应收款帐单"));
}

PrintTable printTable(WaybillResult &result, const Listed &listed, const QStringList &conditions)
{
    const QStringList &columns = WaybillResult::columns();
    // Short texts of a fixed form are never wrapped.
    static const QList<int> unwrapped = {WaybillResult::Number,   WaybillResult::Postcode,
                                         WaybillResult::Phone,    WaybillResult::ShipDate,
                                         WaybillResult::ReturnDate, WaybillResult::SettleDate};
    PrintTable t;
    t.title = QStringLiteral("应收款帐单");
    t.conditions = conditions;
    QStringList order;
    // For example, keys (运费 ascending, 发货日期 descending) give the line "排序：运费 升序，发货日期 降序".
    for (const WaybillResult::SortKey &k : result.sortKeys())
        order << columns.at(k.column) + (k.ascending ? QStringLiteral(" 升序") : QStringLiteral(" 降序"));
    if (!order.isEmpty())
        t.conditions << QStringLiteral("排序：") + order.join(QStringLiteral("，"));
    // Each column gets its title, a flag that is true for amount columns, and a wrap flag. The
    // wrap flag is set only for columns that are not amounts, not flags and not in unwrapped, so
    // 客户地址 wraps and 邮编 does not.
    for (int c = 0; c < columns.size(); ++c)
        t.columns.append({columns.at(c), WaybillResult::isAmountColumn(c),
                          !WaybillResult::isAmountColumn(c) && !WaybillResult::isFlagColumn(c)
                              && !unwrapped.contains(c)});
    t.rowCount = int(listed.rows.size());
    const std::vector<int> *rows = &listed.rows;
    // Called once per printed row. It reads texts through result.text, which gives an empty text
    // for an index out of range.
    t.row = [&result, rows, &columns](int i) {
        QStringList cells;
        cells.reserve(columns.size());
        for (int c = 0; c < columns.size(); ++c)
            cells << result.text((*rows)[size_t(i)], c);
        return cells;
    };
    t.footer = footer(listed);
    // The count is listed.rows.size(), not the result's row count, so the count and the sums both
    // leave out deleted waybills.
    t.summary << QStringLiteral("共 %1 笔；代收金额合计 %2 元，运费合计 %3 元，退货运费合计 %4 元。")
                     .arg(listed.rows.size())
                     .arg(Values::sumText(listed.sumOf(WaybillResult::Amount)),
                          Values::sumText(listed.sumOf(WaybillResult::Freight)),
                          Values::sumText(listed.sumOf(WaybillResult::ReturnFreight)));
    return t;
}

PrintTable handoverTable(const Receivables::Handover &handover, const QDate &day, const QString &carrier)
{
    using Receivables::moneyText;
    PrintTable t;
    t.title = QStringLiteral("发货交接单");
    t.conditions << QStringLiteral("物流公司：%1；发货日期：%2").arg(carrier, Values::dateText(day));
    // A numbered column first, then the handover's own.
    t.columns.append({QStringLiteral("序号"), true, false});
    const QStringList &titles = Receivables::Handover::titles();
    const QString amount = QStringLiteral("代收金额"), freight = QStringLiteral("运费");
    for (const QString &title : titles) {
        const bool wraps = title == QStringLiteral("客户名称") || title == QStringLiteral("客户地址")
                           || title == QStringLiteral("货物名称");
        t.columns.append({title, title == amount || title == freight, wraps});
    }
    QList<QStringList> rows;
    for (const QStringList &cells : handover.rows)
        rows << (QStringList{QString::number(rows.size() + 1)} + cells);
    t.footer = QStringList(t.columns.size(), QString());
    // The 1 + skips the 序号 column: a title at index 2 of titles sits in footer cell 3. The titles
    // must contain 货单号码, 代收金额 and 运费.
    t.footer[1 + titles.indexOf(QStringLiteral("货单号码"))] = QStringLiteral("合计");
    t.footer[1 + titles.indexOf(amount)] = moneyText(handover.amountCents);
    t.footer[1 + titles.indexOf(freight)] = moneyText(handover.freightCents);
    t.summary << QStringLiteral("共 %1 件；代收金额合计 %2 元，运费合计 %3 元。")
                     .arg(rows.size())
                     .arg(moneyText(handover.amountCents), moneyText(handover.freightCents));
    t.signatures << QStringLiteral("打包员签字") << QStringLiteral("交接日期") << QStringLiteral("快递员签字")
                 << QStringLiteral("交接时间");
    // The rows are built here from copies of the handover's cells and moved into the table.
    t.setRows(std::move(rows));
    return t;
}

}

namespace AnalysisTables {

namespace {

// For example, a rate of 0.1234 gives "12.3%".
QString percent(double rate) { return QString::number(rate * 100, 'f', 1) + QLatin1Char('%'); }

ExportTable withNumbers(const QString &caption, const QStringList &titles, const QList<QStringList> &rows)
{
    // Only an optional minus, digits and an optional fraction match. Texts such as "12.3%" or a
    // number with thousands separators stay text.
    static const QRegularExpression number(QStringLiteral("^-?[0-9]+(\\.[0-9]+)?$"));
    ExportTable out;
    out.caption = caption;
    out.titles = titles;
    for (const QStringList &cells : rows) {
        ExportRow row;
        for (int c = 0; c < titles.size(); ++c) {
            // value() gives an empty text past the end of a short row, so every row gets as many
            // cells as there are titles.
            const QString text = cells.value(c);
            // Column 0, the name column, is never a number, even when a name is all digits.
            row.append({text, c > 0 && number.match(text).hasMatch()});
        }
        out.rows.append(row);
    }
    return out;
}

ExportTable ageing(const Receivables::Ageing &a)
{
    QStringList titles{QStringLiteral("物流公司")};
    // Each bucket adds a count column and an amount column. With B buckets the table has 1 + 2B +
    // 2 columns, so 4 buckets give 11.
    for (const QString &l : Receivables::bucketLabels())
        titles << l + QStringLiteral("笔数") << l + QStringLiteral("金额");
    titles << QStringLiteral("合计笔数") << QStringLiteral("合计金额");
    const auto cellTexts = [](const Receivables::Tally &t) {
        return QStringList{QString::number(t.count), Receivables::moneyText(t.cents)};
    };
    QList<QStringList> rows;
    for (int c = 0; c < a.carriers.size(); ++c) {
        QStringList row{carrierName(a.carriers.at(c))};
        for (int b = 0; b < Receivables::BucketCount; ++b)
            row << cellTexts(a.cells.at(c)[size_t(b)]);
        row << cellTexts(a.rowTotal(c));
        rows << row;
    }
    // The totals row comes last. Its first cell 合计 is text, like the carriers' names.
    QStringList total{QStringLiteral("合计")};
    for (int b = 0; b < Receivables::BucketCount; ++b)
        total << cellTexts(a.columnTotal(b));
    total << cellTexts(a.total());
    rows << total;
    return withNumbers(QStringLiteral("应收账龄"), titles, rows);
}

ExportTable months(const QList<Receivables::Month> &months)
{
    QList<QStringList> rows;
    for (const Receivables::Month &m : months)
        rows << QStringList{m.first.toString(QStringLiteral("yyyy-MM")), QString::number(m.shipped),
                            QString::number(m.returned), QString::number(m.settled), percent(m.refusalRate())};
    return withNumbers(QStringLiteral("近十二个月"),
                       {QStringLiteral("发货月份"), QStringLiteral("发货笔数"), QStringLiteral("其中退货"),
                        QStringLiteral("其中结款"), QStringLiteral("拒收率")},
                       rows);
}

ExportTable refusals(const Receivables::Analysis &a)
{
    QList<QStringList> rows;
    // Carriers come first, then goods, each row led by its category. Only a carrier's empty name
    // becomes （未填）; a goods name is shown as it is.
    for (const Receivables::Refusal &r : a.carriers)
        rows << QStringList{QStringLiteral("物流公司"), carrierName(r.name), QString::number(r.shipped),
                            QString::number(r.returned), percent(r.rate())};
    for (const Receivables::Refusal &r : a.goods)
        rows << QStringList{QStringLiteral("货物名称"), r.name, QString::number(r.shipped), QString::number(r.returned),
                            percent(r.rate())};
    return withNumbers(QStringLiteral("拒收率"),
                       {QStringLiteral("分类"), QStringLiteral("名称"), QStringLiteral("发货笔数"),
                        QStringLiteral("退货笔数"), QStringLiteral("拒收率")},
                       rows);
}

}

QString carrierName(const QString &name) { return name.isEmpty() ? QStringLiteral("（未填）") : name; }

ExportTable table(const Receivables::Analysis &analysis, Tab tab)
{
    // TabCount, or any value outside the enum, falls back to the ageing table.
    switch (tab) {
    case Months:
        return months(analysis.months);
    case Refusal:
        return refusals(analysis);
    case Ageing:
    default:
        return ageing(analysis.ageing);
    }
}

}
