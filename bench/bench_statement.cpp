// Statement matching on the 1,000,000-waybill ledger: a carrier's statement of
// 20,000 lines (18,000 of its outstanding waybills at their amounts, 1,000 it
// settled before, 500 of other carriers, 500 numbers the ledger does not hold)
// matched from its rows to the filled lists, beside the baseline of the same
// numbers looked up one at a time through QSqlQuery; reading the statement's
// .xls; and settling the 18,000 matched waybills with "确定结款", beside the same
// updates through a prepared sqlite3 statement.
#include "benchcommon.h"

#include "core/db/ledgerconnection.h"
#include "core/db/paths.h"
#include "core/db/today.h"
#include "core/ledger/statementmatch.h"
#include "gui/settlement/statementwindow.h"
#include "gui/shell/logindialog.h"
#include "gui/widgets/errorreport.h"
#include "gui/widgets/messages.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QSqlQuery>
#include <QTest>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>

// The ledger the benchmarks run on, opened by main().
static LedgerConnection *benchLedger = nullptr;

namespace {

constexpr int kWaybills = 1000000;
const char *const kCarrier = "顺丰速运";

QString readFolder;
QString statementPath;
QStringList statementNumbers;  // the numbers of the statement's lines, in order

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

// Writes the statement as an .xls beside the ledger copy.
void writeStatement(sqlite3 *db)
{
    statementPath = readFolder + QStringLiteral("/statement.xls");
    statementNumbers = Bench::writeCarrierStatement(db, statementPath);
}

// A window with the statement read and the carrier chosen.
std::unique_ptr<StatementWindow> openWindow()
{
    auto w = std::make_unique<StatementWindow>(*benchLedger);
    w->show();
    QCoreApplication::processEvents();
    w->openStatement(statementPath);
    auto *carriers = w->findChild<QComboBox *>(QStringLiteral("carrierCombo"));
    carriers->setCurrentIndex(carriers->findText(QString::fromUtf8(kCarrier)));
    return w;
}

void BM_ReadStatementXls(benchmark::State &state)
{
    int rows = 0;
    for (auto _ : state)
        rows = int(Statement::readFile(statementPath).rows.size());
    state.counters["rows"] = rows;
}

// "开始核对": the lookups, the groups and the eight lists filled.
void BM_MatchStatement(benchmark::State &state)
{
    auto dm = connect(readFolder);
    auto w = openWindow();
    auto *button = w->findChild<QAbstractButton *>(QStringLiteral("matchButton"));
    for (auto _ : state) {
        button->click();
        benchmark::DoNotOptimize(w->result().lines.size());
    }
    const Statement::Result &r = w->result();
    state.counters["matched"] = double(r.groups[size_t(Statement::Group::Matched)].size());
    state.counters["unlisted"] = double(r.groups[size_t(Statement::Group::NotListed)].size());
    w.reset();
}

// The same numbers, one select each through the program's QtSql connection.
void BM_Baseline_LookUpOneByOne(benchmark::State &state)
{
    auto dm = connect(readFolder);
    int found = 0;
    for (auto _ : state) {
        QSqlQuery q(dm->database());
        q.prepare(QStringLiteral("select * from 单据 where 货单号码=?"));
        found = 0;
        for (const QString &number : std::as_const(statementNumbers)) {
            q.bindValue(0, number.trimmed());
            q.exec();
            if (q.next()) {
                ++found;
                benchmark::DoNotOptimize(q.value(QStringLiteral("代收金额")));
                benchmark::DoNotOptimize(q.value(QStringLiteral("结款标志")));
            }
        }
    }
    state.counters["found"] = found;
}

// "确定结款" on the matched waybills, answered OK: the recheck, the updates, the commit.
void BM_SettleMatched(benchmark::State &state)
{
    int settled = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString folder = Bench::programFolderWith(kWaybills);
        {
            auto dm = connect(folder);
            auto w = openWindow();
            w->findChild<QAbstractButton *>(QStringLiteral("matchButton"))->click();
            settled = w->result().tickedCount();
            Messages::Seam::clear();
            Messages::Seam::queueAnswer(QMessageBox::Ok);
            auto *settle = w->findChild<QAbstractButton *>(QStringLiteral("settleButton"));
            state.ResumeTiming();
            settle->click();
            state.PauseTiming();
            if (Messages::Seam::last().text != QStringLiteral("结款操作成功！"))
                state.SkipWithError("the settlement did not succeed");
        }
        QDir(folder).removeRecursively();
        state.ResumeTiming();
    }
    state.counters["rows"] = settled;
}

// The same 18,000 updates by number, one prepared statement, one transaction.
void BM_Baseline_SettleSqlite(benchmark::State &state)
{
    int rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString folder = Bench::programFolderWith(kWaybills);
        sqlite3 *db = nullptr;
        sqlite3_open((folder + "/database/database.db").toUtf8().constData(), &db);
        sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA cache_size=-32768;", nullptr,
                     nullptr, nullptr);
        std::vector<std::string> numbers;
        sqlite3_stmt *s = nullptr;
        sqlite3_prepare_v2(db, "select 货单号码 from 单据 where 物流公司='顺丰速运' and 结款标志=0 and 退货标志=0 "
                               "order by 发货日期 limit 18000", -1, &s, nullptr);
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
            sqlite3_bind_text(s, 3, "对账单 statement.xls", -1, SQLITE_STATIC);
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

// Medians of several repetitions, each beside its baseline from the same run.
BENCHMARK(BM_ReadStatementXls)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Baseline_LookUpOneByOne)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_MatchStatement)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_Baseline_SettleSqlite)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_SettleMatched)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    LedgerApplication app(argc, argv);
    Messages::Seam::startRecording();
    Today::set(QDate(2026, 12, 11));
    Bench::ledgerWith(kWaybills);  // made once, outside the timings
    readFolder = Bench::programFolderWith(kWaybills);
    {
        sqlite3 *db = nullptr;
        sqlite3_open_v2((readFolder + "/database/database.db").toUtf8().constData(), &db, SQLITE_OPEN_READONLY,
                        nullptr);
        writeStatement(db);
        sqlite3_close(db);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    QDir(readFolder).removeRecursively();
    return 0;
}
