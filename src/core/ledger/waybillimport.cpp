#include "core/ledger/waybillimport.h"

#include "core/db/dberror.h"
#include "core/db/ledgerconnection.h"
#include "core/db/transaction.h"
#include "core/db/values.h"
#include "core/ledger/amountrules.h"
#include "core/ledger/audittrail.h"
#include "core/ledger/importedrows.h"
#include "formats/xlsreader.h"

#include <optional>

namespace {

// The eleven columns a sheet must carry, in the order of the insert statement.
enum Column { Postcode, Number, Carrier, Customer, Address, Phone, Amount, Freight, ShipDate, Shipper, Goods, ColumnCount };
static_assert(ColumnCount == ImportedRows::Columns, "the sheet's columns are the insert's values");

const QString &columnName(int c)
{
    static const QString names[ColumnCount] = {
        QStringLiteral("邮编"),     QStringLiteral("货单号码"),   QStringLiteral("物流公司"),
        QStringLiteral("客户名称"), QStringLiteral("客户地址"),   QStringLiteral("客户电话"),
        QStringLiteral("代收金额"), QStringLiteral("运费"),       QStringLiteral("发货日期"),
        QStringLiteral("发货经手人"), QStringLiteral("货物名称")};
    return names[c];
}

// Imports of at least this many rows refresh the planner's statistics afterwards.
constexpr int LargeImport = 1000;

QString quoted(const QString &s) { return QStringLiteral("“") + s + QStringLiteral("”"); }

// "第 5 行的运费“12元”不是数字", or "第 5 行的运费是空的，不是数字" for an empty cell.
QString aboutCell(int sheetRow, const QString &column, const QString &value, const QString &complaint)
{
    if (value.isEmpty())
        return QStringLiteral("第 %1 行的%2是空的，%3").arg(sheetRow).arg(column, complaint);
    constexpr int Longest = 40;  // long texts cut short
    const QString shown = value.size() > Longest ? value.left(Longest) + QStringLiteral("…") : value;
    return QStringLiteral("第 %1 行的%2%3%4").arg(sheetRow).arg(column, quoted(shown), complaint);
}

// A sentence without its closing full stop, to go on with.
QString clause(QString sentence)
{
    while (sentence.endsWith(QStringLiteral("。")))
        sentence.chop(1);
    return sentence;
}


// The enquiry's export ends its list with a totals row: "合计" under 货单号码, the
// sums under the amounts and nothing in the other columns. It is no waybill: an
// exported workbook imported again passes over it. textOf gives a column's text.
template <typename TextOf>
bool isTotalsRow(const TextOf &textOf)
{
    if (textOf(Number) != QStringLiteral("合计"))
        return false;
    for (int c = 0; c < ColumnCount; ++c)
        if (c != Number && c != Amount && c != Freight && !textOf(c).isEmpty())
            return false;
    return true;
}

// Where and why a row stopped the import.
struct RowProblem {
    int sheetRow = 0;
    QString what;    // the sentence about the row
    QString engine;  // the engine's own text, if it refused the row
};

// The column of the eleven that the engine's text names ("单据.运费",
// "CHECK constraint failed: 发货日期 ..."), or -1.
int columnInEngineText(const QString &engine)
{
    for (int c = 0; c < ColumnCount; ++c)
        if (engine.contains(columnName(c)))
            return c;
    return -1;
}

}

ImportOutcome importWaybills(LedgerConnection &ledger, const QString &path, const QString &sheetName,
                             const std::function<void(int, int)> &progress)
{
    ImportOutcome out;

    // The workbook and its sheet are read whole before anything is written.
    Xls::Sheet sheet;
    QString bookName;
    try {
        const Xls::Workbook book = Xls::Workbook::open(path);
        bookName = book.fileName();
        sheet = book.sheet(sheetName);
    } catch (const Xls::Error &e) {
        out.message = e.message();
        return out;
    }

    int col[ColumnCount];
    QStringList missing;
    for (int c = 0; c < ColumnCount; ++c) {
        col[c] = sheet.findColumn(columnName(c));
        if (col[c] < 0)
            missing << quoted(columnName(c));
    }
    if (!missing.isEmpty()) {
        QStringList all;
        for (int c = 0; c < ColumnCount; ++c)
            all << columnName(c);
        out.message = QStringLiteral("工作簿%1的工作表%2的第一行没有%3列，无法导入，没有导入任何记录。\n"
                                     "第一行应有这十一列（顺序不限）：%4。")
                          .arg(quoted(bookName), quoted(sheet.name()), missing.join(QStringLiteral("、")),
                               all.join(QStringLiteral("、")));
        return out;
    }

    const int rows = sheet.rowCount();
    const int total = std::max(rows - 1, 0);
    int stored = 0;
    std::optional<RowProblem> problem;
    QString commitError;
    try {
        // One statement, prepared once and bound per row, inside one transaction:
        // a row the ledger refuses stops the import there, and the rows before it
        // are committed together.
        std::optional<ImportedRows> insert(std::in_place, ledger.database());
        // A sheet of customers from all over touches pages all through the
        // indexes on name, address, telephone and post code; kept in memory until
        // the commit, they are not written into the log early and read back.
        const RoomyPageCache cache(ledger.database(), 256);
        Transaction transaction(ledger);
        if (progress)
            progress(0, total);
        QString values[ColumnCount];  // the row's texts, bound as they stand
        for (int r = 1; r < rows && !problem; ++r) {
            if (progress && (r & 511) == 0)
                progress(r - 1, total);
            const QString number = sheet.text(r, col[Number]);
            if (number.isEmpty() || isTotalsRow([&](int c) { return sheet.text(r, col[c]); }))
                continue;
            const int sheetRow = Xls::Sheet::sheetRowNumber(r);
            for (int c = 0; c < ColumnCount; ++c) {
                const Xls::Cell cell = sheet.cell(r, col[c]);
                if (c == Amount || c == Freight) {
                    // A number cell counts as the sheet shows it, to 15 significant
                    // digits (a formula's 0.1+0.2 is 0.3); a text cell as written.
                    const bool numberCell = cell.kind == Xls::CellKind::Number;
                    const QString amount =
                        numberCell ? QString::number(cell.number, 'g', 15) : cell.text;
                    const AmountCheck::Verdict verdict = AmountCheck::judge(amount);
                    // Text that is no number at all ("12元", an empty cell) is left to the
                    // ledger, which refuses it; but text such as "1e999" it would keep as
                    // infinity, which no window can save again. (A number cell is never
                    // infinite: the reader shows one as "#NUM!".)
                    if (verdict == AmountCheck::Verdict::TooLarge || verdict == AmountCheck::Verdict::TooPrecise
                        || (verdict == AmountCheck::Verdict::NotANumber && Values::beyondEngineRange(cell.text))) {
                        problem = RowProblem{
                            sheetRow, aboutCell(sheetRow, columnName(c), cell.text, AmountCheck::complaint(verdict)), {}};
                        break;
                    }
                    if (numberCell) {
                        insert->bindNumber(c, amount.toDouble());
                        continue;
                    }
                }
                if (c == ShipDate && cell.kind != Xls::CellKind::Date) {
                    const std::optional<QDate> date = cell.kind == Xls::CellKind::Text
                                                          ? Xls::parseTextDate(cell.text)
                                                          : std::nullopt;
                    if (!date) {
                        problem = RowProblem{sheetRow,
                                             aboutCell(sheetRow, columnName(ShipDate), cell.text,
                                                       QStringLiteral("不是日期（应写作“2008-3-1”这样的日期）")),
                                             {}};
                        break;
                    }
                    values[c] = Values::dateText(*date);
                } else {
                    values[c] = cell.text;  // a date cell reads as yyyy-MM-dd
                }
                insert->bindText(c, values[c]);
            }
            if (problem)
                break;
            const std::optional<DbError> refusal = insert->run();
            if (!refusal) {
                ++stored;
                continue;
            }
            const DbError &e = *refusal;
            int c = columnInEngineText(e.engineText());
            // The server names no column for a text that is no number: it is
            // the amount or the freight, whichever is not a number.
            const bool notANumber = e.kind() == DbError::Kind::WrongType;
            if (c < 0 && notANumber)
                c = AmountCheck::judge(sheet.text(r, col[Amount])) == AmountCheck::Verdict::NotANumber ? Amount : Freight;
            QString what;
            if (c == Number && e.kind() == DbError::Kind::Duplicate) {
                // Twice in this sheet, or recorded before? The rows above are all stored.
                int earlier = -1;
                for (int before = 1; before < r && earlier < 0; ++before)
                    if (Values::equalsIgnoringAsciiCase(sheet.text(before, col[Number]), number))
                        earlier = Xls::Sheet::sheetRowNumber(before);
                what = earlier > 0 ? QStringLiteral("第 %1 行的货单号码%2与第 %3 行的货单号码重复")
                                         .arg(sheetRow)
                                         .arg(quoted(number))
                                         .arg(earlier)
                                   : QStringLiteral("第 %1 行的货单号码%2已经录入过").arg(sheetRow).arg(quoted(number));
            } else if ((c == Amount || c == Freight) && notANumber) {
                what = aboutCell(sheetRow, columnName(c), sheet.text(r, col[c]), QStringLiteral("不是数字"));
            } else if (c >= 0) {
                what = aboutCell(sheetRow, columnName(c), sheet.text(r, col[c]),
                                 QStringLiteral("无法保存：") + clause(e.userText()));
            } else {
                what = QStringLiteral("第 %1 行无法保存：%2").arg(sheetRow).arg(clause(e.userText()));
            }
            problem = RowProblem{sheetRow, what, e.engineText()};
        }
        insert.reset();
        if (progress)
            progress(total, total);
        try {
            // The trail row goes with the rows it tells of.
            if (stored > 0) {
                QString after = QStringLiteral("文件：%1；工作表：%2；导入 %3 行").arg(path, sheet.name()).arg(stored);
                if (problem)
                    after += QStringLiteral("；在第 %1 行停止：%2").arg(problem->sheetRow).arg(problem->what);
                AuditTrail::record(ledger, AuditTrail::Entry{QStringLiteral("批量导入"), {}, {}, after});
            }
            transaction.commit();
        } catch (const DbError &e) {
            stored = 0;  // rolled back
            commitError = e.userText();
            out.details = e.engineText();
        }
    } catch (const DbError &e) {
        // The ledger could not be written at all (busy, read-only): nothing stored.
        out.message = QStringLiteral("无法写入数据库，没有导入任何记录。\n") + e.userText();
        out.details = e.engineText();
        return out;
    }

    if (stored >= LargeImport)
        ledger.refreshStatistics();

    out.stored = stored;
    if (!problem && commitError.isEmpty()) {
        out.ok = true;
        return out;
    }
    QStringList lines;
    if (problem) {
        lines << problem->what + QStringLiteral("，导入在此行停止。");
        if (stored > 0)
            lines << QStringLiteral("此行之前的 %1 条记录已经导入；第 %2 行及以后的行没有导入。")
                         .arg(stored)
                         .arg(problem->sheetRow);
    }
    if (!commitError.isEmpty())
        lines << QStringLiteral("保存到数据库时出错：") + commitError;
    if (stored == 0)
        lines << QStringLiteral("没有导入任何记录。");
    if (problem && !problem->engine.isEmpty())
        out.details = problem->engine;
    out.message = lines.join(QLatin1Char('\n'));
    return out;
}

