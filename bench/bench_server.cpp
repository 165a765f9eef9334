// The ledger file and the database server side by side, in one run, on the
// same 1,000,000 waybills (the server's copy restored from the generated file
// once and kept in the database "ledger_bench"):
//   BM_EnquiryOpen/0|1|2   the enquiry window opened: every waybill listed, sums shown
//   BM_SaveShipment/0|1|2  "保存" in the shipment entry: the number checked, the row
//                          inserted, the commit
//   BM_Settle150k/0|1|2    "确定结款" on every outstanding waybill (about 150,000):
//                          the updates and the commit
//   BM_Login/0|1|2         the program's start up to the operator logged in: the
//                          ledger opened, the shop's settings read, the login window
//                          shown, a clerk (0009, three grants) chosen from its list,
//                          the password typed, "登录" and the clerk's grants read
//   BM_MatchStatement/0|1|2  "开始核对" on a 顺丰速运 statement of 20,000 lines (as
//                          bench_statement makes it): the lookups and the lists filled
//   BM_OpenAnalysis/0|1|2  统计分析 (receivables analysis) opened: every figure read
//                          and drawn, as of 2026-11-30
// /0 is the embedded file; /1 the server over its Unix socket; /2 the same server
// as a shop's PC reaches it, over TCP through a relay (DelayRelay) that delays
// every chunk 1 ms each way, a 2 ms round trip. /2 reports "round_trips": the
// turns of the conversation per iteration, counted by the relay in the timed part
// only; /1 sends the same statements but is not counted (a relay of its own would
// no longer be the bare socket). The server is the one named by LEDGER_BENCH_SERVER
// ("host=/tmp/pg port=5432 user=postgres", as scripts/pgcluster prints it; the host
// must be the socket's folder); without it only the file is measured.
#include "benchcommon.h"

#include "delayrelay.h"

#include "app/mainwindow.h"
#include "app/startup.h"
#include "core/db/ledgerconnection.h"
#include "core/backup/ledgercopy.h"
#include "core/db/ledgerstatement.h"
#include "core/db/paths.h"
#include "core/db/serverledger.h"
#include "core/db/today.h"
#include "core/db/transaction.h"
#include "core/ledger/operators.h"
#include "core/ledger/receivablesanalysis.h"
#include "core/ledger/statementmatch.h"
#include "formats/inifile.h"
#include "gui/reports/analysiswindow.h"
#include "gui/recording/shipmentwindow.h"
#include "core/ledger/waybills.h"
#include "gui/settlement/enquirywindow.h"
#include "gui/settlement/statementwindow.h"
#include "gui/shell/logindialog.h"
#include "gui/widgets/errorreport.h"
#include "gui/widgets/messages.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

// The ledger the benchmarks run on, opened by main().
static LedgerConnection *benchLedger = nullptr;

namespace {

constexpr int kWaybills = 1000000;
// The clerk who logs in: a packer's grants, so the login reads them.
const Operators::Operator kClerk{QStringLiteral("0009"), QStringLiteral("包装员"), QStringLiteral("8866")};
std::unique_ptr<DelayRelay> relay;  // the 2 ms round trip of /2
// The server as /1 and /2 reach it.
ServerLedger::Address socketAddress, relayAddress;
std::unique_ptr<LedgerConnection> fileLedger, serverLedger, relayLedger;
QString folder;
QString statementPath;

LedgerConnection *engine(benchmark::State &state)
{
    LedgerConnection *dm = state.range(0) == 0 ? fileLedger.get() : state.range(0) == 1 ? serverLedger.get() : relayLedger.get();
    if (!dm)
        state.SkipWithError("no server: set LEDGER_BENCH_SERVER");
    benchLedger = dm;
    return dm;
}

// The relay's turns in the timed part of a /2 case: pause() and resume() stand
// for the state's PauseTiming() and ResumeTiming(); report() after the loop sets
// the counter "round_trips" per iteration.
class Turns {
public:
    explicit Turns(benchmark::State &state) : m_state(state), m_relay(state.range(0) == 2 ? relay.get() : nullptr)
    {
        m_from = now();
    }
    void pause()
    {
        m_state.PauseTiming();
        m_taken += now() - m_from;
    }
    void resume()
    {
        m_from = now();
        m_state.ResumeTiming();
    }
    void report()
    {
        m_taken += now() - m_from;
        m_from = now();
        if (m_relay)
            m_state.counters["round_trips"] = benchmark::Counter(double(m_taken), benchmark::Counter::kAvgIterations);
    }

private:
    std::uint64_t now() const { return m_relay ? m_relay->turns() : 0; }
    benchmark::State &m_state;
    DelayRelay *m_relay;
    std::uint64_t m_from = 0, m_taken = 0;
};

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
    Turns turns(state);
    for (auto _ : state) {
        auto *w = new EnquiryWindow(*dm, nullptr);
        w->resize(1020, 622);
        w->show();
        QCoreApplication::processEvents();
        w->repaint();
        turns.pause();
        state.counters["rows"] = w->result().rowCount();
        delete w;
        turns.resume();
    }
    turns.report();
}

void BM_SaveShipment(benchmark::State &state)
{
    LedgerConnection *dm = engine(state);
    if (!dm)
        return;
    ShipmentWindow w(*benchLedger);
    w.show();
    int n = 0;
    Turns turns(state);
    for (auto _ : state) {
        turns.pause();
        w.findChild<QLineEdit *>(QStringLiteral("numberEdit"))->setText(QStringLiteral("BENCH-%1").arg(++n));
        w.findChild<QLineEdit *>(QStringLiteral("customerEdit"))->setText(QStringLiteral("客户%1").arg(n % 50000));
        w.findChild<QLineEdit *>(QStringLiteral("amountEdit"))->setText(QStringLiteral("128.5"));
        w.findChild<QLineEdit *>(QStringLiteral("freightEdit"))->setText(QStringLiteral("12"));
        w.findChild<QComboBox *>(QStringLiteral("carrierCombo"))->setEditText(QStringLiteral("顺丰速运"));
        Messages::Seam::clear();
        turns.resume();
        w.findChild<QAbstractButton *>(QStringLiteral("saveButton"))->click();
    }
    turns.report();
    if (Messages::Seam::last().text != QStringLiteral("发货录入成功！"))
        state.SkipWithError(qPrintable(Messages::Seam::last().text));
    run(dm, QStringLiteral("delete from 单据 where 货单号码 like 'BENCH-%'"));
}

void BM_Settle150k(benchmark::State &state)
{
    LedgerConnection *dm = engine(state);
    if (!dm)
        return;
    Turns turns(state);
    for (auto _ : state) {
        turns.pause();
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
        turns.resume();
        {
            Transaction t(*dm);
            const QStringList skipped = Waybills::settle(*dm, ticked, QStringLiteral("2026-12-13"),
                                                               QStringLiteral("系统管理员"), QStringLiteral("bench-settle"));
            t.commit();
            benchmark::DoNotOptimize(skipped.size());
        }
        turns.pause();
        run(dm, QStringLiteral("update 单据 set 结款标志=0, 结款日期=NULL, 结款经手人=NULL, 结款说明=NULL "
                               "where 结款说明='bench-settle'"));
        turns.resume();
    }
    turns.report();
}

// The main window of the login being measured; the login window, once shown,
// is answered as the clerk would.
MainWindow *starting = nullptr;

void answerLogin()
{
    LoginDialog *login = starting ? starting->loginDialog() : nullptr;
    if (!login)
        return;
    auto *operators = login->findChild<QComboBox *>(QStringLiteral("operatorCombo"));
    const int index = operators->findText(kClerk.number);
    operators->setCurrentIndex(index);
    emit operators->activated(index);  // chosen from the list: the name looked up
    login->findChild<QLineEdit *>(QStringLiteral("passwordEdit"))->setText(kClerk.password);
    login->findChild<QAbstractButton *>(QStringLiteral("loginButton"))->click();
}

// myini.ini as the PC's: the server's section for /1 and /2, none for the file.
void writeIni(int variant)
{
    const QString ini = AppPaths::iniPath();
    QFile::remove(ini);
    if (variant == 0)
        return;
    const ServerLedger::Address &a = variant == 1 ? socketAddress : relayAddress;
    const QString section = QStringLiteral("数据库");
    IniFile::write(ini, section, QStringLiteral("host"), a.host);
    IniFile::write(ini, section, QStringLiteral("port"), QString::number(a.port));
    IniFile::write(ini, section, QStringLiteral("database"), a.database);
    IniFile::write(ini, section, QStringLiteral("user"), a.user);
}

void BM_Login(benchmark::State &state)
{
    if (!engine(state))
        return;
    writeIni(int(state.range(0)));
    Turns turns(state);
    for (auto _ : state) {
        turns.pause();
        auto ledger = std::make_unique<LedgerConnection>();
        auto main = std::make_unique<MainWindow>(*ledger);
        starting = main.get();
        Messages::Seam::clear();
        turns.resume();
        const bool in = main->start();
        turns.pause();
        if (!in || ledger->session().operatorNumber != kClerk.number)
            state.SkipWithError("the clerk was not logged in");
        starting = nullptr;
        main.reset();
        ledger.reset();
        turns.resume();
    }
    turns.report();
    writeIni(0);
}

// "开始核对" on the statement, the carrier chosen.
void BM_MatchStatement(benchmark::State &state)
{
    LedgerConnection *dm = engine(state);
    if (!dm)
        return;
    StatementWindow w(*dm);
    w.show();
    QCoreApplication::processEvents();
    w.openStatement(statementPath);
    auto *carriers = w.findChild<QComboBox *>(QStringLiteral("carrierCombo"));
    carriers->setCurrentIndex(carriers->findText(QStringLiteral("顺丰速运")));
    auto *button = w.findChild<QAbstractButton *>(QStringLiteral("matchButton"));
    Turns turns(state);
    for (auto _ : state) {
        button->click();
        benchmark::DoNotOptimize(w.result().lines.size());
    }
    turns.report();
    const Statement::Result &r = w.result();
    state.counters["matched"] = double(r.groups[size_t(Statement::Group::Matched)].size());
}

// The analysis window opened: every figure read, the charts and tables drawn.
void BM_OpenAnalysis(benchmark::State &state)
{
    LedgerConnection *dm = engine(state);
    if (!dm)
        return;
    // The last day the generated ledger ships on: its outstanding waybills fall in every bucket.
    Today::set(QDate(2026, 11, 30));
    Turns turns(state);
    for (auto _ : state) {
        auto *w = new AnalysisWindow(*dm);
        w->resize(1020, 660);
        w->show();
        QCoreApplication::processEvents();
        w->repaint();
        turns.pause();
        state.counters["outstanding"] = double(w->figures().ageing.total().count);
        delete w;
        turns.resume();
    }
    turns.report();
    Today::reset();
}

// The server's copy of the generated ledger, restored once into "ledger_bench".
std::unique_ptr<LedgerConnection> openServer()
{
    const QString given = qEnvironmentVariable("LEDGER_BENCH_SERVER");
    if (given.isEmpty())
        return nullptr;
    ServerLedger::Address a = ServerLedger::addressFromText(given);
    a.database = QStringLiteral("ledger_bench");
    socketAddress = a;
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
        // The restore raised the ledger's generation: this connection follows it.
        dm->followGeneration();
    }
    return dm;
}

// The same server through the relay, as a PC of the shop reaches it.
std::unique_ptr<LedgerConnection> openThroughRelay()
{
    const QString socket = QStringLiteral("%1/.s.PGSQL.%2").arg(socketAddress.host).arg(socketAddress.port);
    relay = std::make_unique<DelayRelay>(socket.toStdString(), std::chrono::microseconds(1000));
    if (!relay->listening()) {
        std::fprintf(stderr, "relay: %s\n", relay->error().c_str());
        relay.reset();
        return nullptr;
    }
    relayAddress = socketAddress;
    relayAddress.host = QStringLiteral("127.0.0.1");
    relayAddress.port = relay->port();
    auto dm = std::make_unique<LedgerConnection>();
    if (!dm->connectToServer(relayAddress)) {
        std::fprintf(stderr, "relay: %s\n", qPrintable(dm->serverError()));
        return nullptr;
    }
    return dm;
}

// The clerk of the login, made once in each ledger.
void addClerk(LedgerConnection &dm)
{
    if (!Operators::byNumber(dm, kClerk.number).number.isEmpty())
        return;
    Operators::add(dm, kClerk,
                   {Operators::Grant{5, QStringLiteral("发货")}, Operators::Grant{6, QStringLiteral("退货")},
                    Operators::Grant{8, QStringLiteral("详细记录查询")}});
}

}

BENCHMARK(BM_EnquiryOpen)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_SaveShipment)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(200)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_Settle150k)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_Login)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_MatchStatement)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_OpenAnalysis)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3)->ReportAggregatesOnly(true);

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
        if (serverLedger)
            relayLedger = openThroughRelay();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "server: %s\n", e.what());
    }
    for (LedgerConnection *dm : {fileLedger.get(), serverLedger.get(), relayLedger.get()})
        if (dm)
            dm->session() = Session{QStringLiteral("0001"), QStringLiteral("系统管理员"), QString()};
    bool ready = true;
    try {
        for (LedgerConnection *dm : {fileLedger.get(), serverLedger.get()})
            if (dm)
                addClerk(*dm);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "clerk: %s\n", e.what());
        ready = false;
    }
    statementPath = folder + QStringLiteral("/statement.xls");
    Bench::writeCarrierStatement(fileLedger->handle(), statementPath);
    LoginDialog::shownHook() = [] { QTimer::singleShot(0, [] { answerLogin(); }); };
    if (ready) {
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    benchLedger = nullptr;
    relayLedger.reset();
    relay.reset();
    serverLedger.reset();
    fileLedger.reset();
    QDir(folder).removeRecursively();
    return ready ? 0 : 1;
}
