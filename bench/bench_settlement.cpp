// The settlement window on the 1,000,000-waybill ledger (about 150,000 of them
// outstanding): opening it (search, list filled, totals shown), a toggle,
// "全选" and "全清" over the full list, and settling every listed waybill in one
// transaction (and, apart, with the write-ahead log's copy into the file that
// follows it on its own thread). Baselines from the same run: the same select stepped through the
// sqlite3 C API and fetched whole by QSqlQueryModel, and the same updates
// through a prepared sqlite3 statement.
#include "benchcommon.h"

#include "gui/widgets/errorreport.h"
#include "gui/widgets/messages.h"
#include "core/db/paths.h"
#include "core/db/today.h"
#include "core/ledger/audittrail.h"
#include "core/db/ledgerconnection.h"
#include "core/db/walcheckpointer.h"
#include "gui/settlement/settlementmodel.h"
#include "gui/settlement/settlementwindow.h"
#include "gui/shell/logindialog.h"

#include <QAbstractButton>
#include <QDir>
#include <QLineEdit>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTableView>
#include <QTest>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>
#include <vector>

// The ledger the benchmarks run on, opened by main().
static LedgerConnection *benchLedger = nullptr;

namespace {

const char *const kOutstanding = "select * from 单据 where (结款标志=0)and (退货标志=0)";
constexpr int kWaybills = 1000000;

// One program folder holding a copy of the ledger, for the benchmarks that only read.
QString readFolder;

struct Opened {
    std::unique_ptr<LedgerConnection> dm;
    std::unique_ptr<SettlementWindow> window;
};

std::unique_ptr<LedgerConnection> connect(const QString &folder)
{
    AppPaths::setProgramDir(folder);
    auto dm = std::make_unique<LedgerConnection>();
    if (!dm->connectTo(AppPaths::databasePath()))
        return nullptr;
    benchLedger = dm.get();
    benchLedger->session().operatorName = QStringLiteral("系统管理员");
    return dm;
}

std::unique_ptr<SettlementWindow> openWindow()
{
    auto w = std::make_unique<SettlementWindow>(*benchLedger);
    w->show();  // the list is filled as the window first appears
    QCoreApplication::processEvents();
    return w;
}

void BM_OpenWindow(benchmark::State &state)
{
    auto dm = connect(readFolder);
    if (!dm) {
        state.SkipWithError("cannot open the ledger");
        return;
    }
    int rows = 0;
    for (auto _ : state) {
        auto w = openWindow();
        rows = w->listModel()->rowCount();
        state.PauseTiming();
        w.reset();
        state.ResumeTiming();
    }
    state.counters["rows"] = rows;
}

void BM_Baseline_SqliteStep(benchmark::State &state)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2((readFolder + "/database/database.db").toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    int rows = 0;
    for (auto _ : state) {
        sqlite3_stmt *s = nullptr;
        sqlite3_prepare_v2(db, kOutstanding, -1, &s, nullptr);
        rows = 0;
        while (sqlite3_step(s) == SQLITE_ROW) {
            for (int c = 0; c < 10; ++c)
                benchmark::DoNotOptimize(sqlite3_column_text(s, c));
            ++rows;
        }
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    state.counters["rows"] = rows;
}

void BM_Baseline_QSqlQueryModel(benchmark::State &state)
{
    auto dm = connect(readFolder);
    int rows = 0;
    for (auto _ : state) {
        QSqlQueryModel model;
        model.setQuery(QString::fromUtf8(kOutstanding), dm->database());
        while (model.canFetchMore())
            model.fetchMore();
        rows = model.rowCount();
    }
    state.counters["rows"] = rows;
}

// The window stays open across the iterations of the list benchmarks.
Opened &opened()
{
    static Opened o;
    if (!o.window) {
        o.dm = connect(readFolder);
        o.window = openWindow();
    }
    return o;
}

void BM_ToggleBySpace(benchmark::State &state)
{
    SettlementWindow &w = *opened().window;
    auto *view = w.findChild<QTableView *>("waybillGrid");
    view->setCurrentIndex(view->model()->index(view->model()->rowCount() / 2, 3));
    for (auto _ : state) {
        QTest::keyClick(view, Qt::Key_Space);
        benchmark::DoNotOptimize(w.findChild<QLineEdit *>("tickedAmountEdit")->text());
    }
    state.counters["rows"] = w.listModel()->rowCount();
}

void tickAllBench(benchmark::State &state, bool tick)
{
    SettlementWindow &w = *opened().window;
    auto *button = w.findChild<QAbstractButton *>(tick ? "selectAllButton" : "clearAllButton");
    for (auto _ : state) {
        state.PauseTiming();
        w.listModel()->setAllChecked(!tick);
        state.ResumeTiming();
        button->click();
        benchmark::DoNotOptimize(w.findChild<QLineEdit *>("tickedAmountEdit")->text());
    }
    state.counters["rows"] = w.listModel()->rowCount();
}

void BM_SelectAll(benchmark::State &state) { tickAllBench(state, true); }
void BM_ClearAll(benchmark::State &state) { tickAllBench(state, false); }

// The click on "确定结款": the updates, the commit synced to the write-ahead
// log, the message. With logCopied, also the wait for the log's copy into the
// ledger file, which otherwise runs on its own thread after the click.
void settleEveryListedWaybill(benchmark::State &state, bool logCopied)
{
    int rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString folder = Bench::programFolderWith(kWaybills);
        {
            auto dm = connect(folder);
            auto w = openWindow();
            rows = w->listModel()->rowCount();
            Messages::Seam::clear();
            Messages::Seam::queueAnswer(QMessageBox::Ok);
            auto *settle = w->findChild<QAbstractButton *>("settleButton");
            state.ResumeTiming();
            settle->click();
            if (logCopied)
                dm->checkpointer()->checkpointNow();
            state.PauseTiming();
            if (Messages::Seam::last().text != QStringLiteral("结款操作成功！"))
                state.SkipWithError("the settlement did not succeed");
        }
        QDir(folder).removeRecursively();
        state.ResumeTiming();
    }
    state.counters["rows"] = rows;
}

// What the trail adds to the settlement of every listed waybill: its one row
// (the count, the sums, the note and every number settled) made and written
// inside a transaction, then rolled back.
void BM_SettlementTrailRow(benchmark::State &state)
{
    auto dm = connect(readFolder);
    auto w = openWindow();
    const SettlementModel &model = *w->listModel();
    for (auto _ : state) {
        QSqlQuery(dm->database()).exec(QStringLiteral("BEGIN"));
        AuditTrail::record(*benchLedger, SettlementSlip::listTrailEntry(model.checkedNumbers(), model.amountSum(),
                                                                        model.freightSum(), {}, QStringLiteral("三月")));
        state.PauseTiming();
        QSqlQuery(dm->database()).exec(QStringLiteral("ROLLBACK"));
        state.ResumeTiming();
    }
    state.counters["rows"] = model.checkedCount();
}

void BM_SettleEveryListedWaybill(benchmark::State &state) { settleEveryListedWaybill(state, false); }
void BM_SettleEveryListedWaybill_LogCopied(benchmark::State &state) { settleEveryListedWaybill(state, true); }

// The same updates, one prepared statement bound per row, in one transaction,
// with the connection set up as the program sets it up.
void BM_Baseline_SettleSqlite(benchmark::State &state)
{
    int rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString folder = Bench::programFolderWith(kWaybills);
        sqlite3 *db = nullptr;
        sqlite3_open((folder + "/database/database.db").toUtf8().constData(), &db);
        sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA cache_size=-65536;", nullptr,
                     nullptr, nullptr);
        std::vector<std::string> numbers;
        sqlite3_stmt *s = nullptr;
        sqlite3_prepare_v2(db, "select 货单号码 from 单据 where (结款标志=0)and (退货标志=0)", -1, &s, nullptr);
        while (sqlite3_step(s) == SQLITE_ROW)
            numbers.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(s, 0)));
        sqlite3_finalize(s);
        rows = int(numbers.size());
        state.ResumeTiming();
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(db,
                           "update 单据 set 结款标志=1,结款日期=?,结款经手人=?,结款说明=? where 货单号码=? "
                           "and 结款标志=0 and 退货标志=0",
                           -1, &s, nullptr);
        for (const std::string &n : numbers) {
            sqlite3_bind_text(s, 1, "2026-12-11", -1, SQLITE_STATIC);
            sqlite3_bind_text(s, 2, "系统管理员", -1, SQLITE_STATIC);
            sqlite3_bind_text(s, 3, "", -1, SQLITE_STATIC);
            sqlite3_bind_text(s, 4, n.c_str(), int(n.size()), SQLITE_STATIC);
            if (sqlite3_step(s) != SQLITE_DONE)
                state.SkipWithError("update failed");
            sqlite3_reset(s);
        }
        sqlite3_finalize(s);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        state.PauseTiming();
        sqlite3_close(db);
        QDir(folder).removeRecursively();
        state.ResumeTiming();
    }
    state.counters["rows"] = rows;
}

}

// Medians of several repetitions: the machine's speed drifts, so each figure
// stands beside its baseline from the same run.
BENCHMARK(BM_Baseline_SqliteStep)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_Baseline_QSqlQueryModel)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_OpenWindow)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_ToggleBySpace)->Unit(benchmark::kMicrosecond)->Iterations(200)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_SelectAll)->Unit(benchmark::kMicrosecond)->Iterations(50)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ClearAll)->Unit(benchmark::kMicrosecond)->Iterations(50)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Baseline_SettleSqlite)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_SettlementTrailRow)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_SettleEveryListedWaybill)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_SettleEveryListedWaybill_LogCopied)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    LedgerApplication app(argc, argv);
    Messages::Seam::startRecording();
    Today::set(QDate(2026, 12, 11));
    Bench::ledgerWith(kWaybills);  // made once, outside the timings
    readFolder = Bench::programFolderWith(kWaybills);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    opened() = Opened();
    QDir(readFolder).removeRecursively();
    return 0;
}
