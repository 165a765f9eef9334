/*
 * Builds a benchmark carrier statement from the ledger database. It takes unsettled and already
 * settled 顺丰速运 waybills plus unsettled 中通快递 ones, adds 500 made-up numbers, shuffles the lines
 * with a fixed seed and writes them as an Xls table through Export::exportToFile. The returned
 * list holds each waybill number exactly as written to the sheet, in sheet order, including its
 * altered case. With the same ledger and the same seed, each run writes the same statement.
 */
#include "benchcommon.h"

#include "core/ledger/statementmatch.h"
#include "formats/exportwriters.h"

#include <QLocale>

#include <algorithm>
#include <random>
#include <sqlite3.h>
#include <utility>
#include <vector>

namespace Bench {

// The caller keeps ownership of db. A failed write ends the process through qFatal rather than
// returning a partial list.
QStringList writeCarrierStatement(sqlite3 *db, const QString &path)
{
    struct Pick {
        const char *sql;
        int count;
    } const picks[] = {
        {"select 货单号码, 代收金额 from 单据 where 物流公司='顺丰速运' and 结款标志=0 and 退货标志=0 "
         "order by 发货日期 limit 18000", 18000},
        {"select 货单号码, 代收金额 from 单据 where 物流公司='顺丰速运' and 结款标志=1 limit 1000", 1000},
        {"select 货单号码, 代收金额 from 单据 where 物流公司='中通快递' and 结款标志=0 and 退货标志=0 limit 500", 500},
    };
    // Each entry pairs a waybill number with its collected amount in yuan, in the order the three
    // queries return them.
    std::vector<std::pair<QString, double>> lines;
    for (const Pick &p : picks) {
        sqlite3_stmt *s = nullptr;
        sqlite3_prepare_v2(db, p.sql, -1, &s, nullptr);
        while (sqlite3_step(s) == SQLITE_ROW)
            lines.emplace_back(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, 0))),
                               sqlite3_column_double(s, 1));
        sqlite3_finalize(s);
    }
    // Extra lines numbered XX900000000 to XX900000499, each for 99.5, none of them coming from the
    // queries above.
    for (int i = 0; i < 500; ++i)
        lines.emplace_back(QStringLiteral("XX%1").arg(900000000 + i), 99.5);
    // The fixed seed 17 makes the shuffled order repeat from run to run over the same rows.
    std::mt19937 rng(17);
    std::shuffle(lines.begin(), lines.end(), rng);

    QStringList numbers;
    ExportTable table;
    table.titles = QStringList{QStringLiteral("顺丰速运 代收货款回款明细")};
    table.rows << ExportRow{{QStringLiteral("序号"), false}, {QStringLiteral("运单号"), false},
                           {QStringLiteral("签收日期"), false}, {QStringLiteral("代收金额"), false},
                           {QStringLiteral("手续费"), false}};
    for (size_t i = 0; i < lines.size(); ++i) {
        const QString number = i % 7 == 0 ? lines[i].first.toLower() : lines[i].first;
        numbers << number;
        // The amount is rounded to whole cents before formatting, so 99.5 becomes 9950.
        const qint64 cents = qRound64(lines[i].second * 100);
        // Every fifth line (0, 5, 10 and so on) writes its amount as text such as "¥1,234.50" with
        // English digit grouping. Its cell flag is false, while the other lines use centsText with
        // a true flag.
        const bool marked = i % 5 == 0;
        const QString amount = marked ? QStringLiteral("¥%1.%2")
                                            .arg(QLocale(QLocale::English).toString(cents / 100))
                                            .arg(cents % 100, 2, 10, QLatin1Char('0'))
                                      : Statement::centsText(cents);
        table.rows << ExportRow{{QString::number(i + 1), true},
                                {number, false},
                                {QStringLiteral("2026-12-01"), false},
                                {amount, !marked},
                                {Statement::centsText(cents / 100), true}};
    }
    if (!Export::exportToFile(path, ExportFormat::Xls, table).ok())
        qFatal("cannot write the statement");
    return numbers;
}

}
