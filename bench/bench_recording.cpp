// Shipment entry on the 1,000,000-waybill ledger: leaving the number box (the
// duplicate check), Enter in the customer box (the lookup), dropping down the
// 物流公司 and 货物名称 lists, and saving one shipment (WAL, synchronous=FULL,
// commit included). Each figure stands beside the same statement run through
// the sqlite3 C API on its own connection to the same file.
#include "benchcommon.h"

#include "gui/widgets/dropdowncombo.h"
#include "gui/widgets/errorreport.h"
#include "gui/widgets/messages.h"
#include "core/db/paths.h"
#include "core/ledger/customerhistory.h"
#include "core/db/ledgerconnection.h"
#include "gui/recording/shipmentwindow.h"
#include "gui/shell/logindialog.h"

#include <QDateEdit>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTest>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <string>

// The ledger the benchmarks run on, opened by main().
static LedgerConnection *benchLedger = nullptr;

namespace {

QString folder;
std::unique_ptr<LedgerConnection> dataModule;
std::unique_ptr<ShipmentWindow> window;
sqlite3 *raw = nullptr;
// Shared by every benchmark that makes a waybill number, so each iteration's number differs from
// all earlier ones in the run. For example, BM_LeaveNumberBox alone takes 2000 × 5 = 10000 values.
// The prefixes NEW, BENCH and RAW keep the window's numbers apart from the baseline's.
int serial = 0;

// Finds a widget of the shipment window by object name, so prepareWindow must have run first. Qt's
// findChild returns null when no such widget exists, and callers use the result directly.
template <typename T>
T *child(const char *name)
{
    return window->findChild<T *>(QString::fromLatin1(name));
}

// A customer of the generated ledger (the generator's names: surname, two given
// names, a number).
const QString Customer = QStringLiteral("王伟伟0");

// Builds the window only on the first call. Later benchmarks reuse it, so text left in its boxes
// carries from one benchmark to the next.
void prepareWindow()
{
    if (window)
        return;
    window = std::make_unique<ShipmentWindow>(*benchLedger);
    window->show();
    // Focus changes and key clicks need an active window. A failure is only printed, and the
    // benchmarks still run.
    if (!QTest::qWaitForWindowActive(window.get()))
        std::fprintf(stderr, "the shipment window did not become active\n");
}

// One statement through the C API: prepare once, bind, step the rows, reset.
struct RawStatement {
    sqlite3_stmt *stmt = nullptr;
    explicit RawStatement(const char *sql)
    {
        // On failure stmt stays null and the error is printed; sqlite3_finalize on a null
        // statement does nothing.
        if (sqlite3_prepare_v2(raw, sql, -1, &stmt, nullptr) != SQLITE_OK)
            std::fprintf(stderr, "prepare: %s\n", sqlite3_errmsg(raw));
    }
    ~RawStatement() { sqlite3_finalize(stmt); }
    // Binds text to parameter 1 and steps the rows, reading each column. With allRows false it
    // stops after the first row, as a duplicate check or lookup needs only one. It returns the
    // number of rows read.
    int run(const std::string &text = {}, bool allRows = true)
    {
        // SQLITE_TRANSIENT makes SQLite copy the text, because callers pass temporaries such as
        // "NEW" + to_string(...).
        if (!text.empty() || sqlite3_bind_parameter_count(stmt) > 0)
            sqlite3_bind_text(stmt, 1, text.c_str(), int(text.size()), SQLITE_TRANSIENT);
        int rows = 0;
        // Stops on SQLITE_DONE or on any error, so an error ends the loop like the end of the
        // rows.
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            // Read every column, as the window reads the fields it needs.
            for (int c = 0; c < sqlite3_column_count(stmt); ++c)
                benchmark::DoNotOptimize(sqlite3_column_text(stmt, c));
            ++rows;
            if (!allRows)
                break;
        }
        // Resetting lets the same prepared statement run again and ends its read. The bound value
        // stays until the next bind.
        sqlite3_reset(stmt);
        return rows;
    }
};

void BM_LeaveNumberBox(benchmark::State &state)
{
    prepareWindow();
    auto *number = child<QLineEdit>("numberEdit");
    auto *freight = child<QLineEdit>("freightEdit");
    for (auto _ : state) {
        // Focusing the box and typing the number are kept out of the timing. Only the focus move
        // that triggers the check is measured.
        state.PauseTiming();
        number->setFocus();
        number->setText(QStringLiteral("NEW%1").arg(++serial));
        state.ResumeTiming();
        freight->setFocus(Qt::TabFocusReason);  // the duplicate check runs here
    }
    // Drops whatever messages the checks recorded, so later benchmarks that read
    // Messages::Seam::last() start empty.
    Messages::Seam::clear();
}

void BM_LeaveNumberBox_Baseline(benchmark::State &state)
{
    // One row is enough to show that a number exists. The window's check is measured the same way.
    RawStatement s("select * from 单据 where 货单号码 =?");
    for (auto _ : state)
        benchmark::DoNotOptimize(s.run("NEW" + std::to_string(++serial), false));
}

void BM_CustomerLookup(benchmark::State &state)
{
    prepareWindow();
    auto *name = child<QLineEdit>("customerEdit");
    for (auto _ : state) {
        state.PauseTiming();
        name->setFocus();
        name->setText(Customer);
        state.ResumeTiming();
        QTest::keyClick(name, Qt::Key_Return);
    }
    // Only the state after the last key click is checked. An empty address box means the lookup
    // filled nothing.
    if (child<QLineEdit>("addressEdit")->text().isEmpty())
        state.SkipWithError("the customer was not found");
}

void BM_CustomerLookup_Baseline(benchmark::State &state)
{
    RawStatement s("select * from 单据 where 客户名称=?");
    const std::string name = Customer.toStdString();
    for (auto _ : state)
        benchmark::DoNotOptimize(s.run(name, false));
}

// The customer's record shown on leaving the name or the phone box: by name and,
// separately, by every way the phone is written.
void BM_CustomerHistory(benchmark::State &state)
{
    // The phone is read once, outside the timing, in the form the ledger stores it. If the
    // customer has no row, it stays empty.
    QString phone;
    {
        QSqlQuery q(dataModule->database());
        q.prepare(QStringLiteral("select 客户电话 from 单据 where 客户名称 = ? limit 1"));
        q.bindValue(0, Customer);
        if (q.exec() && q.next())
            phone = q.value(0).toString();
    }
    CustomerHistory::Line line;
    for (auto _ : state)
        benchmark::DoNotOptimize(line = CustomerHistory::describe(*benchLedger, Customer, phone));
    // Only the last result is checked.
    if (line.text.isEmpty())
        state.SkipWithError("the customer has no record");
}

// A bare indexed lookup of the name: the floor for any lookup of a customer.
void BM_CustomerHistory_Baseline(benchmark::State &state)
{
    // count(*) always yields exactly one row, so run reads one row whatever the match count.
    RawStatement s("select count(*) from 单据 where 客户名称=?");
    const std::string name = Customer.toStdString();
    for (auto _ : state)
        benchmark::DoNotOptimize(s.run(name, false));
}

void dropDown(benchmark::State &state, const char *box)
{
    prepareWindow();
    // The items counter reports the list's size after the last popup.
    auto *combo = child<DropDownComboBox>(box);
    for (auto _ : state) {
        combo->showPopup();  // fills the list, then shows it
        combo->hidePopup();
    }
    state.counters["items"] = combo->count();
}

void BM_DropDownCarriers(benchmark::State &state) { dropDown(state, "carrierCombo"); }
void BM_DropDownGoods(benchmark::State &state) { dropDown(state, "goodsCombo"); }

void BM_DropDownCarriers_Baseline(benchmark::State &state)
{
    RawStatement s("select distinct 物流公司 from 单据");
    // run reads every distinct value. The counter is overwritten each iteration and ends as the
    // row count of the last run.
    for (auto _ : state)
        state.counters["items"] = s.run();
}

void BM_DropDownGoods_Baseline(benchmark::State &state)
{
    RawStatement s("select distinct 货物名称 from 单据");
    for (auto _ : state)
        state.counters["items"] = s.run();
}

void BM_SaveShipment(benchmark::State &state)
{
    prepareWindow();
    // Every box is filled again before each click, because a save clears the form.
    auto *save = child<QPushButton>("saveButton");
    for (auto _ : state) {
        state.PauseTiming();
        Messages::Seam::clear();
        child<QLineEdit>("postcodeEdit")->setText(QStringLiteral("310000"));
        child<QLineEdit>("customerEdit")->setText(Customer);
        child<QLineEdit>("addressEdit")->setText(QStringLiteral("杭州市西湖区1号1栋101室"));
        child<QLineEdit>("phoneEdit")->setText(QStringLiteral("13900000000"));
        child<QLineEdit>("amountEdit")->setText(QStringLiteral("128.5"));
        child<DropDownComboBox>("goodsCombo")->setEditText(QStringLiteral("保温杯"));
        child<QLineEdit>("numberEdit")->setText(QStringLiteral("BENCH%1").arg(++serial));
        child<QLineEdit>("freightEdit")->setText(QStringLiteral("12"));
        child<DropDownComboBox>("carrierCombo")->setEditText(QStringLiteral("圆通速递"));
        state.ResumeTiming();
        save->click();  // duplicate check, insert, commit, notice, clearing
    }
    // Only the notice from the last save is compared with the success text.
    if (Messages::Seam::last().text != QStringLiteral("发货录入成功！"))
        state.SkipWithError("the shipment was not saved");
    Messages::Seam::clear();
}

void BM_SaveShipment_Baseline(benchmark::State &state)
{
    RawStatement check("select * from 单据 where 货单号码 =?");
    // BEGIN IMMEDIATE takes the write lock at once. The busy_timeout set in main lets it wait up
    // to 5 s if the other connection holds the lock.
    RawStatement begin("BEGIN IMMEDIATE");
    // The fixed values copy what BM_SaveShipment types in, with the operator name main sets for
    // the window, so both benchmarks insert the same row apart from the number.
    RawStatement insert(
        "insert into 单据 ([邮编],[货单号码],[物流公司],[客户名称],[客户地址],[客户电话],[代收金额],[运费],"
        "[发货日期],[发货经手人],[货物名称],[退货标志],[结款标志]) "
        "values ('310000',?,'圆通速递','王伟伟0','杭州市西湖区1号1栋101室','13900000000',128.5,12,"
        "'2026-01-01','张小红','保温杯',false,false)");
    RawStatement commit("COMMIT");
    for (auto _ : state) {
        const std::string number = "RAW" + std::to_string(++serial);
        // Like the window, the baseline checks the number first and then inserts and commits it in
        // a separate write transaction.
        check.run(number, false);
        begin.run();
        insert.run(number);
        commit.run();
    }
}

}

// Fixed iteration counts keep serial's consumption predictable. Only the mean, median and spread
// of the five repetitions are reported.
BENCHMARK(BM_LeaveNumberBox)->Unit(benchmark::kMillisecond)->Iterations(2000)->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_LeaveNumberBox_Baseline)->Unit(benchmark::kMillisecond)->Iterations(2000)->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_CustomerLookup)->Unit(benchmark::kMillisecond)->Iterations(2000)->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_CustomerLookup_Baseline)->Unit(benchmark::kMillisecond)->Iterations(2000)->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_CustomerHistory)->Unit(benchmark::kMillisecond)->Iterations(500)->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_CustomerHistory_Baseline)->Unit(benchmark::kMillisecond)->Iterations(500)->Repetitions(5)
    ->ReportAggregatesOnly(true);
// Far fewer iterations, since each popup scans the distinct values of a 1,000,000-row table.
BENCHMARK(BM_DropDownCarriers)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_DropDownCarriers_Baseline)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_DropDownGoods)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_DropDownGoods_Baseline)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_SaveShipment)->Unit(benchmark::kMillisecond)->Iterations(50)->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_SaveShipment_Baseline)->Unit(benchmark::kMillisecond)->Iterations(50)->Repetitions(5)
    ->ReportAggregatesOnly(true);

int main(int argc, char **argv)
{
    // Runs without a display unless the caller has already chosen a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    LedgerApplication app(argc, argv);
    folder = Bench::programFolderWith(1000000);  // made once, outside the timings
    AppPaths::setProgramDir(folder);
    // From here on, messages are recorded and answered from the seam instead of being shown as
    // dialogs.
    Messages::Seam::startRecording();
    dataModule = std::make_unique<LedgerConnection>();
    if (!dataModule->connectTo(AppPaths::databasePath())) {
        std::fprintf(stderr, "cannot open the ledger\n");
        return 1;
    }
    // Must be set before any benchmark runs, because prepareWindow and CustomerHistory::describe
    // use it.
    benchLedger = dataModule.get();
    benchLedger->session().operatorName = QStringLiteral("张小红");
    // The baseline's own connection, with the program's durability settings.
    sqlite3_open(AppPaths::databasePath().toUtf8().constData(), &raw);
    // A negative cache_size is in KiB, so 65536 gives a 64 MiB page cache.
    sqlite3_exec(raw, "PRAGMA synchronous=FULL; PRAGMA cache_size=-65536; PRAGMA busy_timeout=5000", nullptr,
                 nullptr, nullptr);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // The window goes first, while the ledger it was built on still exists. Both connections are
    // closed before the folder is deleted.
    window.reset();
    sqlite3_close(raw);
    dataModule.reset();
    Messages::Seam::stopRecording();
    // Clears the program folder setting before the folder itself is removed.
    AppPaths::setProgramDir({});
    QDir(folder).removeRecursively();
    return 0;
}
