// The export writers on waybill lists read from a generated ledger, in the
// enquiry grid's 20 columns.
//  - 65,535 rows (one full sheet) held in memory, to each of the six formats,
//    written to a file; baseline: the sqlite3 shell writing the same rows as CSV.
//  - 1,000,000 rows to CSV, streamed from the ledger through the sqlite3 C API,
//    to a file and to /dev/null; baseline: the sqlite3 shell writing the same
//    statement with .mode csv, to a file and to /dev/null.
//  - 1,000,000 rows to .xlsx, streamed the same way, in a child process (this
//    program run with --write-xlsx) that reports its peak resident size (VmHWM:
//    the wait status's ru_maxrss would also count this process, whose memory
//    the child has until it executes); baseline: python's openpyxl in its
//    write-only mode writing the same rows (dates as dates), run and measured
//    the same way.
#include "benchcommon.h"

#include "core/db/values.h"
#include "formats/exportwriters.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <charconv>
#include <cmath>
#include <cstring>
#include <spawn.h>
#include <sqlite3.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <vector>

extern char **environ;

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

bool isDateTitle(const QString &title)
{
    return title == QStringLiteral("发货日期") || title == QStringLiteral("退货日期") || title == QStringLiteral("结款日期");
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
        for (const QString &t : gridTitles())
            m_dates.push_back(isDateTitle(t));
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
            cell.date = m_dates[size_t(c)];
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
    std::vector<bool> m_dates;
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

// A program run to its end: the seconds it took and the peak resident size it
// printed last ("VmHWM: <n> kB", from /proc/self/status).
struct ChildRun {
    bool ok = false;
    double seconds = 0;
    double peakMB = 0;
};

ChildRun runChild(const QStringList &argv)
{
    std::vector<QByteArray> args;
    for (const QString &a : argv)
        args.push_back(a.toUtf8());
    std::vector<char *> ptrs;
    for (QByteArray &a : args)
        ptrs.push_back(a.data());
    ptrs.push_back(nullptr);
    ChildRun run;
    QTemporaryDir dir;
    const QByteArray report = QFile::encodeName(dir.path() + QStringLiteral("/report"));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, report.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    QElapsedTimer timer;
    timer.start();
    pid_t pid;
    const int spawned = posix_spawn(&pid, ptrs[0], &actions, nullptr, ptrs.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return run;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return run;
    run.seconds = double(timer.nsecsElapsed()) / 1e9;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    QFile f(QFile::decodeName(report));
    if (f.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> words = f.readAll().trimmed().split('\n').last().simplified().split(' ');
        if (words.size() == 3 && words.at(0) == "VmHWM:")
            run.peakMB = words.at(1).toDouble() / 1024.0;
    }
    run.ok = run.ok && run.peakMB > 0;
    return run;
}

void childBenchmark(benchmark::State &state, const QStringList &argv, const QString &out)
{
    double peak = 0;
    for (auto _ : state) {
        const ChildRun run = runChild(argv);
        if (!run.ok) {
            state.SkipWithError("the writing process failed");
            return;
        }
        state.SetIterationTime(run.seconds);
        peak = std::max(peak, run.peakMB);
    }
    state.counters["peak_MB"] = peak;
    state.counters["MB"] = double(QFileInfo(out).size()) / 1e6;
}

// This program, run with --write-xlsx, writes the million rows as the enquiry does.
void BM_ExportXlsx1M(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString out = dir.path() + QStringLiteral("/file1.xlsx");
    childBenchmark(state, {QCoreApplication::applicationFilePath(), QStringLiteral("--write-xlsx"), ledger(), out},
                   out);
}

void printPeak()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:"))
                std::printf("%s\n", line.simplified().constData());
}

int writeXlsxChild(const char *ledgerPath, const char *out)
{
    LedgerRows rows(QString::fromLocal8Bit(ledgerPath), selectRows(0));
    const ExportResult r = Export::exportToFile(QString::fromLocal8Bit(out), ExportFormat::Xlsx, rows);
    if (!r.ok())
        std::fprintf(stderr, "%s\n", qPrintable(r.errorText));
    printPeak();
    return r.ok() ? 0 : 1;
}

// The same rows by openpyxl in its write-only mode: texts as texts, amounts as
// numbers, the flags as the grid shows them, dates as dates.
void BM_OpenpyxlWriteOnly1M(benchmark::State &state)
{
    static const char script[] = R"PY(
import datetime, sqlite3, sys, openpyxl
db = sqlite3.connect('file:' + sys.argv[1] + '?mode=ro', uri=True)
titles = sys.argv[3].split(',')
dates = [i for i, t in enumerate(titles) if t in ('发货日期', '退货日期', '结款日期')]
book = openpyxl.Workbook(write_only=True)
sheet = book.create_sheet('Sheet1')
sheet.append(titles)
fromiso = datetime.date.fromisoformat
for row in db.execute(sys.argv[4]):
    row = [str(v) if type(v) is int else v for v in row]
    for i in dates:
        if row[i]:
            row[i] = fromiso(row[i])
    sheet.append(row)
book.save(sys.argv[2])
print([l for l in open('/proc/self/status') if l.startswith('VmHWM:')][0].strip())
)PY";
    QTemporaryDir dir;
    const QString out = dir.path() + QStringLiteral("/file1.xlsx");
    childBenchmark(state,
                   {QStringLiteral("/usr/bin/python3"), QStringLiteral("-c"), QString::fromUtf8(script), ledger(), out,
                    gridTitles().join(QLatin1Char(',')), selectRows(0)},
                   out);
}

}

BENCHMARK(BM_SqliteShellCsv65k)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3)->ReportAggregatesOnly();
BENCHMARK(BM_Export65k)
    ->DenseRange(int(ExportFormat::Text), int(ExportFormat::Xlsx))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(3)
    ->ReportAggregatesOnly();
BENCHMARK(BM_SqliteShellCsv1M)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly();
BENCHMARK(BM_ExportCsv1MStreamed)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly();
BENCHMARK(BM_OpenpyxlWriteOnly1M)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(3)->ReportAggregatesOnly();
BENCHMARK(BM_ExportXlsx1M)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(3)->ReportAggregatesOnly();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 4 && std::strcmp(argv[1], "--write-xlsx") == 0)
        return writeXlsxChild(argv[2], argv[3]);
    ledger();        // made once, outside the timings
    sheetOfRows();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
