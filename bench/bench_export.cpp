// The export writers on waybill lists read from a generated ledger, in the
// enquiry grid's 20 columns.
//  - 65,535 rows (one full sheet) held in memory, to each of the five formats,
//    written to a file; baseline: the sqlite3 shell writing the same rows as CSV.
//  - 1,000,000 rows to CSV, streamed from the ledger through the sqlite3 C API,
//    to a file and to /dev/null; baseline: the sqlite3 shell writing the same
//    statement with .mode csv, to a file and to /dev/null.
#include "benchcommon.h"

#include "data/values.h"
#include "formats/exportwriters.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <charconv>
#include <cmath>
#include <sqlite3.h>

namespace {

const char kColumns[] = "客户名称, 邮编, 货单号码, 物流公司, 客户地址, 客户电话, 代收金额, 运费, 发货日期, "
                        "货物名称, 发货经手人, 退货标志, 退货日期, 退货运费, 退货原因, 退货经手人, "
                        "结款标志, 结款日期, 结款说明, 结款经手人";

QString selectRows(int limit)
{
    QString sql = QStringLiteral("select ") + QString::fromUtf8(kColumns) + QStringLiteral(" from 单据");
    if (limit > 0)
        sql += QStringLiteral(" limit %1").arg(limit);
    return sql;
}

QStringList gridTitles()
{
    QStringList titles;
    for (const QString &t : QString::fromUtf8(kColumns).split(QLatin1Char(',')))
        titles << t.trimmed();
    return titles;
}

// Streams the rows of a statement as the grid shows them: REAL columns as numbers
// (shortest decimal), NULL as empty, everything else as its text. The cells'
// strings are decoded in place, so a row costs no allocation once the first few
// rows have sized them.
class LedgerRows : public ExportRowSource {
public:
    LedgerRows(const QString &path, const QString &sql) : m_decoder(QStringDecoder::Utf8)
    {
        sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
        sqlite3_stmt *count = nullptr;
        const QByteArray countSql = "select count(*) from (" + sql.toUtf8() + ")";
        sqlite3_prepare_v2(m_db, countSql.constData(), -1, &count, nullptr);
        if (sqlite3_step(count) == SQLITE_ROW)
            m_count = sqlite3_column_int(count, 0);
        sqlite3_finalize(count);
        const QByteArray s = sql.toUtf8();
        sqlite3_prepare_v2(m_db, s.constData(), -1, &m_stmt, nullptr);
    }
    ~LedgerRows() override
    {
        sqlite3_finalize(m_stmt);
        sqlite3_close(m_db);
    }
    QStringList titles() const override { return gridTitles(); }
    int rowCount() const override { return m_count; }
    void row(int, ExportRow &out) override
    {
        if (sqlite3_step(m_stmt) != SQLITE_ROW) {
            out.clear();
            return;
        }
        const int n = sqlite3_column_count(m_stmt);
        out.resize(n);
        for (int c = 0; c < n; ++c) {
            ExportCell &cell = out[c];
            switch (sqlite3_column_type(m_stmt, c)) {
            case SQLITE_NULL:
                cell.text.resize(0);
                cell.number = false;
                break;
            case SQLITE_FLOAT: {
                // The shortest decimal, as Values::numberText gives it, without a new string.
                const double v = sqlite3_column_double(m_stmt, c);
                char buf[32];
                const double a = std::fabs(v);
                const auto end = v == 0 ? (buf[0] = '0', buf + 1)
                                        : std::to_chars(buf, buf + sizeof buf, v,
                                                        a >= 1e-6 && a < 1e21 ? std::chars_format::fixed
                                                                              : std::chars_format::general)
                                              .ptr;
                cell.text.resize(end - buf);
                for (qsizetype k = 0; k < end - buf; ++k)
                    cell.text[k] = QLatin1Char(buf[k]);
                cell.number = true;
                break;
            }
            default: {
                const char *p = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, c));
                const int len = sqlite3_column_bytes(m_stmt, c);
                cell.text.resize(len);
                QChar *end = m_decoder.appendToBuffer(cell.text.data(), QByteArrayView(p, len));
                cell.text.resize(end - cell.text.constData());
                cell.number = false;
            }
            }
        }
    }

private:
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_stmt = nullptr;
    int m_count = 0;
    QStringDecoder m_decoder;
};

QString ledger() { return Bench::ledgerWith(1000000); }

// The first 65,535 waybills, read once.
const ExportTable &sheetOfRows()
{
    static const ExportTable table = [] {
        ExportTable t;
        LedgerRows rows(ledger(), selectRows(65535));
        t.titles = rows.titles();
        for (int i = 0; i < rows.rowCount(); ++i) {
            ExportRow r;
            rows.row(i, r);
            t.rows.append(r);
        }
        double sums[3] = {0, 0, 0};
        for (const ExportRow &r : t.rows) {
            sums[0] += r.at(6).text.toDouble();
            sums[1] += r.at(7).text.toDouble();
            sums[2] += r.at(13).text.toDouble();
        }
        t.footer = ExportRow(t.titles.size());
        t.footer[2].text = QStringLiteral("合计");
        t.footer[6] = ExportCell{Values::sumText(sums[0]), true};
        t.footer[7] = ExportCell{Values::sumText(sums[1]), true};
        t.footer[13] = ExportCell{Values::sumText(sums[2]), true};
        return t;
    }();
    return table;
}

// The sqlite3 shell writing the rows as CSV to a file, or to /dev/null when
// toNull (then only the shell's own work is timed, not the disk).
void sqliteShell(benchmark::State &state, int limit, bool toNull)
{
    QTemporaryDir dir;
    const QString out = toNull ? QProcess::nullDevice() : dir.path() + QStringLiteral("/shell.csv");
    for (auto _ : state) {
        QProcess p;
        p.setStandardOutputFile(out);
        p.start(QStringLiteral("sqlite3"), {QStringLiteral("-csv"), ledger(), selectRows(limit)});
        if (!p.waitForFinished(600000) || p.exitCode() != 0) {
            state.SkipWithError("the sqlite3 shell failed");
            return;
        }
    }
    if (!toNull)
        state.counters["MB"] = double(QFileInfo(out).size()) / 1e6;
}

void BM_SqliteShellCsv65k(benchmark::State &state) { sqliteShell(state, 65535, false); }
void BM_SqliteShellCsv1M(benchmark::State &state) { sqliteShell(state, 0, state.range(0) == 1); }

void BM_Export65k(benchmark::State &state)
{
    const auto format = ExportFormat(state.range(0));
    const ExportTable &table = sheetOfRows();
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/file1.") + Export::extension(format);
    for (auto _ : state) {
        const ExportResult r = Export::exportToFile(path, format, table);
        if (!r.ok()) {
            state.SkipWithError(qPrintable(r.errorText));
            return;
        }
    }
    state.SetLabel(Export::extension(format).toStdString());
    state.counters["MB"] = double(QFileInfo(path).size()) / 1e6;
}

// Arg 0: through exportToFile into a file (QSaveFile, synced to disk on commit);
// arg 1: writeCsv to /dev/null.
void BM_ExportCsv1MStreamed(benchmark::State &state)
{
    QTemporaryDir dir;
    const bool toNull = state.range(0) == 1;
    const QString path = dir.path() + QStringLiteral("/file1.csv");
    for (auto _ : state) {
        LedgerRows rows(ledger(), selectRows(0));
        ExportResult r;
        if (toNull) {
            QFile null(QProcess::nullDevice());
            null.open(QIODevice::WriteOnly);
            r = Export::writeCsv(&null, rows);
        } else {
            r = Export::exportToFile(path, ExportFormat::Csv, rows);
        }
        if (!r.ok()) {
            state.SkipWithError(qPrintable(r.errorText));
            return;
        }
    }
    if (!toNull)
        state.counters["MB"] = double(QFileInfo(path).size()) / 1e6;
}

}

BENCHMARK(BM_SqliteShellCsv65k)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3)->ReportAggregatesOnly();
BENCHMARK(BM_Export65k)
    ->DenseRange(int(ExportFormat::Text), int(ExportFormat::Xls))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(3)
    ->ReportAggregatesOnly();
BENCHMARK(BM_SqliteShellCsv1M)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly();
BENCHMARK(BM_ExportCsv1MStreamed)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ledger();        // made once, outside the timings
    sheetOfRows();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
