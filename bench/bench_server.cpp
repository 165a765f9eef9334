// The ledger file and the database server side by side, in one run, on the
// same 1,000,000 waybills (the server's copy restored from the generated file
// once and kept in the database "ledger_bench"):
//   BM_EnquiryOpen/0|1     the enquiry window opened: every waybill listed, sums shown
//   BM_SaveShipment/0|1    "保存" in the shipment entry: the number checked, the row
//                          inserted, the commit
//   BM_Settle150k/0|1      "确定结款" on every outstanding waybill (about 150,000):
//                          the updates and the commit
// /0 is the embedded file, /1 the server. The server is the one named by
// LEDGER_BENCH_SERVER ("host=/tmp/pg port=5432 user=postgres", as scripts/pgcluster
// prints it); without it only the file is measured.
#include "benchcommon.h"

#include "app/startup.h"
#include "core/db/ledgerconnection.h"
#include "core/backup/ledgercopy.h"
#include "core/db/ledgerstatement.h"
#include "core/db/paths.h"
#include "core/db/serverledger.h"
#include "core/db/transaction.h"
#include "gui/recording/shipmentwindow.h"
#include "core/ledger/waybills.h"
#include "gui/settlement/enquirywindow.h"
#include "gui/shell/logindialog.h"
#include "gui/widgets/errorreport.h"
#include "gui/widgets/messages.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QSqlError>
#include <QSqlQuery>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

// The ledger the benchmarks run on, opened by main().
static LedgerConnection *benchLedger = nullptr;

namespace {

constexpr int kWaybills = 1000000;
std::unique_ptr<LedgerConnection> fileLedger, serverLedger;
QString folder;

LedgerConnection *engine(benchmark::State &state)
{
    LedgerConnection *dm = state.range(0) == 0 ? fileLedger.get() : serverLedger.get();
    if (!dm)
        state.SkipWithError("no server: set LEDGER_BENCH_SERVER");
    benchLedger = dm;
    return dm;
}

void run(LedgerConnection *dm, const QString &sql)
{
    QSqlQuery q(dm->database());
    if (!q.exec(sql))
        std::fprintf(stderr, "%s: %s\n", qPrintable(sql), qPrintable(q.lastError().text()));
}

void BM_EnquiryOpen(benchmark::State &state)
{
    LedgerConnection *dm = engine(state);
    if (!dm)
        return;
    for (auto _ : state) {
        auto *w = new EnquiryWindow(*dm, nullptr);
        w->resize(1020, 622);
        w->show();
        QCoreApplication::processEvents();
        w->repaint();
        state.PauseTiming();
        state.counters["rows"] = w->result().rowCount();
        delete w;
        state.ResumeTiming();
    }
}

void BM_SaveShipment(benchmark::State &state)
{
    LedgerConnection *dm = engine(state);
    if (!dm)
        return;
    ShipmentWindow w(*benchLedger);
    w.show();
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        w.findChild<QLineEdit *>(QStringLiteral("numberEdit"))->setText(QStringLiteral("BENCH-%1").arg(++n));
        w.findChild<QLineEdit *>(QStringLiteral("customerEdit"))->setText(QStringLiteral("客户%1").arg(n % 50000));
        w.findChild<QLineEdit *>(QStringLiteral("amountEdit"))->setText(QStringLiteral("128.5"));
        w.findChild<QLineEdit *>(QStringLiteral("freightEdit"))->setText(QStringLiteral("12"));
        w.findChild<QComboBox *>(QStringLiteral("carrierCombo"))->setEditText(QStringLiteral("顺丰速运"));
        Messages::Seam::clear();
        state.ResumeTiming();
        w.findChild<QAbstractButton *>(QStringLiteral("saveButton"))->click();
    }
    if (Messages::Seam::last().text != QStringLiteral("发货录入成功！"))
        state.SkipWithError(qPrintable(Messages::Seam::last().text));
    run(dm, QStringLiteral("delete from 单据 where 货单号码 like 'BENCH-%'"));
}

void BM_Settle150k(benchmark::State &state)
{
    LedgerConnection *dm = engine(state);
    if (!dm)
        return;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<Waybills::Ticked> ticked;
        {
            // With the amounts as listed, as the settlement window settles them.
            LedgerStatement list(dm->database(),
                                 "select id, 货单号码, 代收金额, 运费 from 单据 where 结款标志=0 and 退货标志=0");
            const auto amount = [&list](int c) { return list.isNull(c) ? QVariant() : QVariant(list.real(c)); };
            while (list.next())
                ticked.push_back({list.int64(0), list.text(1), Waybills::Ticked::Amounts{amount(2), amount(3)}});
        }
        state.counters["waybills"] = double(ticked.size());
        // Every run from a fresh checkpoint: the server then writes each page it
        // changes whole into its log once, as the first settlement after one does.
        if (dm->isServer())
            run(dm, QStringLiteral("CHECKPOINT"));
        state.ResumeTiming();
        {
            Transaction t(*dm);
            const QStringList skipped = Waybills::settle(*dm, ticked, QStringLiteral("2026-12-13"),
                                                               QStringLiteral("系统管理员"), QStringLiteral("bench-settle"));
            t.commit();
            benchmark::DoNotOptimize(skipped.size());
        }
        state.PauseTiming();
        run(dm, QStringLiteral("update 单据 set 结款标志=0, 结款日期=NULL, 结款经手人=NULL, 结款说明=NULL "
                               "where 结款说明='bench-settle'"));
        state.ResumeTiming();
    }
}

// The server's copy of the generated ledger, restored once into "ledger_bench".
std::unique_ptr<LedgerConnection> openServer()
{
    const QString given = qEnvironmentVariable("LEDGER_BENCH_SERVER");
    if (given.isEmpty())
        return nullptr;
    ServerLedger::Address a = ServerLedger::addressFromText(given);
    a.database = QStringLiteral("ledger_bench");
    {
        QSqlDatabase admin = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("bench_admin"));
        admin.setHostName(a.host);
        admin.setPort(a.port);
        admin.setUserName(a.user);
        admin.setDatabaseName(QStringLiteral("postgres"));
        if (admin.open()) {
            QSqlQuery q(admin);
            q.exec(QStringLiteral("SELECT 1 FROM pg_database WHERE datname = 'ledger_bench'"));
            if (!q.next())
                QSqlQuery(admin).exec(QStringLiteral("CREATE DATABASE ledger_bench"));
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench_admin"));
    auto dm = std::make_unique<LedgerConnection>();
    if (!dm->connectToServer(a)) {
        std::fprintf(stderr, "server: %s\n", qPrintable(dm->serverError()));
        return nullptr;
    }
    QSqlQuery count(dm->database());
    if (!count.exec(QStringLiteral("select count(*) from 单据")) || !count.next() || count.value(0).toInt() != kWaybills) {
        std::fprintf(stderr, "restoring %d waybills into the server...\n", kWaybills);
        LedgerCopy::fileToServer(Bench::ledgerWith(kWaybills), dm->database());
        run(dm.get(), QStringLiteral("VACUUM ANALYZE"));
    }
    return dm;
}

}

BENCHMARK(BM_EnquiryOpen)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_SaveShipment)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(200)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_Settle150k)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    LedgerApplication app(argc, argv);
    loadChineseTranslations(app);
    Messages::Seam::startRecording();
    folder = Bench::programFolderWith(kWaybills);
    AppPaths::setProgramDir(folder);
    fileLedger = std::make_unique<LedgerConnection>();
    if (!fileLedger->connectTo(AppPaths::databasePath()))
        return 1;
    try {
        serverLedger = openServer();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "server: %s\n", e.what());
    }
    for (LedgerConnection *dm : {fileLedger.get(), serverLedger.get()})
        if (dm)
            dm->session() = Session{QStringLiteral("0001"), QStringLiteral("系统管理员"), QString()};
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    benchLedger = nullptr;
    serverLedger.reset();
    fileLedger.reset();
    QDir(folder).removeRecursively();
    return 0;
}
