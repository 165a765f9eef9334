// The receivables analysis and printing on a ledger of 1,000,000 waybills.
// Opening the analysis window (every figure read and drawn) beside its
// baseline, the same grouped counts through the sqlite3 shell; printing a
// 10,000-row enquiry list to PDF beside its baseline, the same list exported
// as an HTML page.
#include "benchcommon.h"

#include "app/startup.h"
#include "core/db/ledgerconnection.h"
#include "core/db/paths.h"
#include "core/ledger/receivablesanalysis.h"
#include "core/db/today.h"
#include "core/db/values.h"
#include "core/ledger/waybillresult.h"
#include "formats/exporttable.h"
#include "formats/exportwriters.h"
#include "gui/reports/analysiswindow.h"
#include "gui/reports/tableprint.h"
#include "gui/settlement/enquirywindow.h"
#include "gui/shell/logindialog.h"
#include "gui/widgets/errorreport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

// The ledger the benchmarks run on, opened by main().
static LedgerConnection *benchLedger = nullptr;

namespace {

// The program folder holding the generated 1,000,000-waybill ledger; main() fills it and deletes
// it after the runs.
QString folder;
// The last day the generated ledger ships on: its outstanding waybills fall in every bucket.
const QDate kToday(2026, 11, 30);

// Runs the pending events, then forces a synchronous repaint, so the timed part includes the
// window's drawing instead of leaving paint events queued.
void settle(QWidget *w)
{
    QCoreApplication::processEvents();
    w->repaint();
}

void BM_OpenAnalysisWindow(benchmark::State &state)
{
    for (auto _ : state) {
        // A new window each iteration, so every figure is read and drawn again each time.
        auto *w = new AnalysisWindow(*benchLedger);
        w->resize(1020, 660);
        w->show();
        settle(w);
        // Reading the counter and deleting the window are kept out of the timing.
        state.PauseTiming();
        state.counters["outstanding"] = double(w->figures().ageing.total().count);
        delete w;
        state.ResumeTiming();
    }
}

void BM_ReadFigures(benchmark::State &state)
{
    // The figures alone, without the window, to separate reading from drawing; DoNotOptimize keeps
    // the result from being discarded.
    for (auto _ : state)
        benchmark::DoNotOptimize(Receivables::read(*benchLedger, kToday));
}

// The same grouped counts as literal SQL through the sqlite3 shell, process start included.
void BM_Baseline_Sqlite3ShellGroupedCounts(benchmark::State &state)
{
    // Only used for windowStart() and windowEnd() as of kToday.
    Receivables::Analysis a;
    a.today = kToday;
    // Wraps a date in single quotes so it becomes an SQL literal.
    auto day = [](const QDate &d) { return QLatin1Char('\'') + Values::dateText(d) + QLatin1Char('\''); };
    QString buckets;
    // One "when" branch per bucket except the last, which the "else" takes. The case tests
    // branches in order, so a date falls into the first bucket whose first day it is on or after.
    for (int b = 0; b < Receivables::BucketCount - 1; ++b)
        buckets += QStringLiteral(" when 发货日期>=%1 then %2").arg(day(Receivables::bucketFirstDay(b, kToday))).arg(b);
    const QString window = QStringLiteral("发货日期 between %1 and %2").arg(day(a.windowStart()), day(a.windowEnd()));
    // The two-argument arg() fills %1 with the bucket branches and every %2 with the window
    // condition, which three of the four statements share.
    const QString sql =
        QStringLiteral("select 物流公司, case%1 else 4 end, count(*), sum(cast(round(代收金额*100) as integer)) "
                       "from 单据 where 退货标志=0 and 结款标志=0 and 发货日期 is not null group by 1, 2;\n"
                       "select substr(发货日期,1,7), count(*), sum(退货标志), sum(结款标志=1 and 退货标志=0) "
                       "from 单据 where %2 group by 1;\n"
                       "select 物流公司, count(*), sum(退货标志) from 单据 where %2 group by 1;\n"
                       "select 货物名称, count(*), sum(退货标志) from 单据 where %2 group by 1 "
                       "order by 3 desc limit 10;\n")
            .arg(buckets, window);
    const QString db = AppPaths::databasePath();
    for (auto _ : state) {
        QProcess p;
        // Read-only, and started inside the loop, so each iteration pays for the shell's start as
        // well as the queries.
        p.start(QStringLiteral("sqlite3"), {QStringLiteral("-readonly"), db});
        p.write(sql.toUtf8());
        // Closing stdin lets the shell finish after the last statement; without it, the untimed
        // wait would never return.
        p.closeWriteChannel();
        p.waitForFinished(-1);
        benchmark::DoNotOptimize(p.readAllStandardOutput());
    }
}

// An enquiry list of about 10,000 waybills (all states, eleven days of shipments).
EnquiryWindow *enquiryOfTenThousand()
{
    // Shown before the search, as a user would open it, so the list is filled into a visible
    // window.
    auto *w = new EnquiryWindow(*benchLedger, nullptr);
    w->show();
    WaybillFilter f;
    f.from = QDate(2025, 3, 1);
    f.to = QDate(2025, 3, 11);
    w->searchFor(f);
    return w;
}

void BM_PrintTenThousandRowsToPdf(benchmark::State &state)
{
    EnquiryWindow *w = enquiryOfTenThousand();
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("list.pdf"));
    // Printing goes to this PDF file instead of a preview; it is cleared after the loop so later
    // printing is not redirected.
    TablePrint::Seam::setPreviewTarget(pdf);
    for (auto _ : state)
        w->printWaybills();
    TablePrint::Seam::setPreviewTarget(QString());
    state.counters["rows"] = w->result().rowCount();
    // File size in bytes divided by 1e6, so 2,500,000 bytes reports 2.5.
    state.counters["pdf_MB"] = double(QFile(pdf).size()) / 1e6;
    delete w;
}

void BM_Baseline_ExportTenThousandRowsToHtml(benchmark::State &state)
{
    EnquiryWindow *w = enquiryOfTenThousand();
    QTemporaryDir dir;
    WaybillResult &r = w->result();
    const QStringList &columns = WaybillResult::columns();
    for (auto _ : state) {
        // Inside the timed loop, so each measured export includes invalidate() and whatever
        // reading follows it.
        r.invalidate();
        // The source pulls row i on demand: the row is sized to the column count, then each cell
        // takes the result's text.
        ExportFunctionSource source(columns, r.rowCount(), [&r, &columns](int i, ExportRow &out) {
            out.resize(columns.size());
            for (int c = 0; c < columns.size(); ++c)
                out[c].text = r.text(i, c);
        });
        Export::exportToFile(dir.filePath(QStringLiteral("list.htm")), ExportFormat::Html, source);
    }
    state.counters["rows"] = r.rowCount();
    delete w;
}

}

BENCHMARK(BM_OpenAnalysisWindow)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_ReadFigures)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_Baseline_Sqlite3ShellGroupedCounts)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3)->ReportAggregatesOnly(true);
// One iteration per repetition, since each is a full 10,000-row output.
BENCHMARK(BM_PrintTenThousandRowsToPdf)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_Baseline_ExportTenThousandRowsToHtml)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

int main(int argc, char **argv)
{
    // Set before the application object is made, so windows can be shown without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    LedgerApplication app(argc, argv);
    loadChineseTranslations(app);
    folder = Bench::programFolderWith(1000000);
    AppPaths::setProgramDir(folder);
    // Pins the program's today to kToday, the same date the baseline SQL buckets by.
    Today::set(kToday);
    LedgerConnection dm;
    benchLedger = &dm;
    if (!dm.connectTo(AppPaths::databasePath()))
        return 1;
    // The session is filled before any window opens.
    benchLedger->session() = Session{QStringLiteral("0001"), QStringLiteral("系统管理员"), QString()};
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The connection is closed before its folder is deleted.
    dm.disconnect();
    QDir(folder).removeRecursively();
    return 0;
}
