// The trail of changes: opening the 操作日志 window on a trail of 1,000,000
// rows (newest first), beside the first page of the same list stepped through
// the sqlite3 C API, and the enquiry's opening on 1,000,000 waybills (as in
// bench_enquiry) for the figure it should match. Also what the trail adds to
// a correction and a delete: one row written with the change.
#include "core/db/ledgerstatement.h"
#include "benchcommon.h"

#include "gui/admin/auditlogwindow.h"
#include "core/ledger/audittrail.h"
#include "core/db/ledgerconnection.h"
#include "core/db/paths.h"
#include "core/db/transaction.h"
#include "gui/settlement/enquirywindow.h"
#include "gui/shell/logindialog.h"
#include "gui/widgets/errorreport.h"
#include "gui/widgets/messages.h"

#include <QDir>
#include <QSqlQuery>
#include <QTableView>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>

// The ledger the benchmarks run on, opened by main().
static LedgerConnection *benchLedger = nullptr;

namespace {

QString folder;
constexpr int kTrailRows = 1000000;

// A million rows of trail, as three years of a busy shop would leave.
void fillTrail(LedgerConnection &dm)
{
    sqlite3 *db = dm.handle();
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *s = nullptr;
    sqlite3_prepare_v2(db,
                       "insert into 操作日志(时间, 操作员, 姓名, 操作, 货单号码, 修改前, 修改后) "
                       "values(?, '0001', '系统管理员', ?, ?, ?, ?)",
                       -1, &s, nullptr);
    const char *actions[] = {"修改记录", "撤消退货", "撤消结款", "删除记录"};
    const QDateTime start(QDate(2024, 1, 1), QTime(8, 0));
    for (int i = 0; i < kTrailRows; ++i) {
        const QByteArray when = start.addSecs(qint64(i) * 90).toString("yyyy-MM-dd HH:mm:ss").toUtf8();
        const QByteArray number = QByteArray("SF") + QByteArray::number(100000000 + i);
        sqlite3_bind_text(s, 1, when.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 2, actions[i % 4], -1, SQLITE_STATIC);
        sqlite3_bind_text(s, 3, number.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 4, "代收金额：120", -1, SQLITE_STATIC);
        sqlite3_bind_text(s, 5, "代收金额：125", -1, SQLITE_STATIC);
        sqlite3_step(s);
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

void BM_OpenLogWindow(benchmark::State &state)
{
    for (auto _ : state) {
        AuditLogWindow w(*benchLedger);  // searches as it is made: the whole trail's newest rows
        w.show();
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(w.findChild<QTableView *>("logGrid")->model()->rowCount());
    }
}

void BM_OpenLogWindow_Baseline(benchmark::State &state)
{
    sqlite3 *db = benchLedger->handle();
    for (auto _ : state) {
        sqlite3_stmt *s = nullptr;
        sqlite3_prepare_v2(db,
                           "select 时间, 操作员, 姓名, 操作, 货单号码, 修改前, 修改后 from 操作日志 "
                           "where 时间 >= '2000-01-01' order by 时间 desc, id desc",
                           -1, &s, nullptr);
        for (int i = 0; i < 256 && sqlite3_step(s) == SQLITE_ROW; ++i)
            benchmark::DoNotOptimize(sqlite3_column_text(s, 6));
        sqlite3_finalize(s);
    }
}

void BM_OpenEnquiry_ForComparison(benchmark::State &state)
{
    for (auto _ : state) {
        EnquiryWindow w(*benchLedger, nullptr);
        w.show();
        QCoreApplication::processEvents();
    }
}

// A correction's update alone, and with its trail row (the fields read before
// and after, the row written), each in its own transaction.
void correction(benchmark::State &state, bool trail)
{
    static const QStringList fields = {QStringLiteral("代收金额"), QStringLiteral("客户名称")};
    int i = 0;
    for (auto _ : state) {
        const QString number = QStringLiteral("W%1").arg(++i % 1000 + 1);
        Transaction t(*benchLedger);
        const QStringList before = trail ? AuditTrail::fieldTexts(*benchLedger, number, fields) : QStringList();
        LedgerStatement::exec(*benchLedger, QStringLiteral("update 单据 set 代收金额 = 代收金额 + 1 where 货单号码 = ?"), {number});
        if (trail) {
            AuditTrail::Entry e{QStringLiteral("修改记录"), number, {}, {}};
            AuditTrail::changedFields(fields, before, AuditTrail::fieldTexts(*benchLedger, number, fields), &e.before, &e.after);
            AuditTrail::record(*benchLedger, e);
        }
        t.commit();
    }
}
void BM_Correction_WithoutTrail(benchmark::State &state) { correction(state, false); }
void BM_Correction_WithTrail(benchmark::State &state) { correction(state, true); }

}

BENCHMARK(BM_OpenLogWindow_Baseline)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_OpenLogWindow)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_OpenEnquiry_ForComparison)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Correction_WithoutTrail)->Unit(benchmark::kMillisecond)->Iterations(200)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Correction_WithTrail)->Unit(benchmark::kMillisecond)->Iterations(200)->Repetitions(5)->ReportAggregatesOnly(true);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    LedgerApplication app(argc, argv);
    folder = Bench::programFolderWith(1000000);
    AppPaths::setProgramDir(folder);
    Messages::Seam::startRecording();
    LedgerConnection dm;
    benchLedger = &dm;
    if (!dm.connectTo(AppPaths::databasePath()))
        return 1;
    benchLedger->session() = Session{QStringLiteral("0001"), QStringLiteral("系统管理员"), QString()};
    fillTrail(dm);
    {
        // The correction benchmark's waybills W1..W1000.
        QSqlQuery q(dm.database());
        q.exec(QStringLiteral("update 单据 set 货单号码 = 'W' || id where id <= 1000"));
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    dm.disconnect();
    QDir(folder).removeRecursively();
    return 0;
}
