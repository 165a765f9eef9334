// The waybill enquiry on a ledger of 1,000,000 waybills: opening the window, the
// sixteen searches, sorting, scrolling, find and delete. Baseline: QSqlQueryModel
// fetching every row, as a plain port of the grid would.
#include "benchcommon.h"

#include "gui/widgets/errorreport.h"
#include "core/db/paths.h"
#include "app/startup.h"
#include "core/db/ledgerconnection.h"
#include "core/ledger/waybillresult.h"
#include "gui/settlement/enquirywindow.h"
#include "gui/settlement/waybillgrid.h"
#include "gui/shell/logindialog.h"
#include "ui_enquirywindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QRadioButton>
#include <QScrollBar>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTest>
#include <benchmark/benchmark.h>

// The ledger the benchmarks run on, opened by main().
static LedgerConnection *benchLedger = nullptr;

namespace {

QString folder;

// Reads the VmRSS line of /proc/self/status, which is in kB, and turns it into MiB. For example,
// "VmRSS:   204800 kB" gives "204800" after the six-character prefix is dropped and the rest is
// trimmed and split, and 204800 / 1024 = 200. Returns 0 where the file cannot be opened or has no
// such line.
double residentMegabytes()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// Runs the queued events first, then paints at once, so a timed step includes drawing the window
// and not just the work it queued.
void settle(QWidget *w)
{
    QCoreApplication::processEvents();
    w->repaint();
}

// The loop fetches until canFetchMore is false, so the model holds every row of 单据. The resident
// size is read while the model is still alive.
void BM_Baseline_QSqlQueryModelFetchAll(benchmark::State &state)
{
    for (auto _ : state) {
        QSqlQueryModel model;
        model.setQuery(QStringLiteral("select * from 单据"), benchLedger->database());
        while (model.canFetchMore())
            model.fetchMore();
        benchmark::DoNotOptimize(model.rowCount());
        state.counters["rss_MB"] = residentMegabytes();
    }
}

void BM_OpenWindow(benchmark::State &state)
{
    for (auto _ : state) {
        // The window is made on the heap so that its destruction can happen while timing is
        // paused. A local would be destroyed at the end of the loop body, inside the timing.
        auto *w = new EnquiryWindow(*benchLedger, nullptr);
        w->resize(1020, 622);
        w->show();
        settle(w);
        // The counters, the /proc read and the delete are kept out of the timed figure.
        state.PauseTiming();
        state.counters["rows"] = w->result().rowCount();
        state.counters["rss_MB"] = residentMegabytes();
        delete w;
        state.ResumeTiming();
    }
}

void BM_Search(benchmark::State &state)
{
    // Bits 0 and 1 pick the state radio, bit 2 limits the dates to March 2025, and bit 3 limits
    // the value to 中通快递. For example, 13: 13 % 4 = 1 picks outstandingRadio, 13 & 4 unchecks
    // allDatesCheck, and 13 & 8 unchecks allValuesCheck.
    const int combination = int(state.range(0));
    auto *w = new EnquiryWindow(*benchLedger, nullptr);
    w->show();
    auto *f = w->form();
    QRadioButton *states[] = {f->allStatesRadio, f->outstandingRadio, f->settledRadio, f->returnedRadio};
    states[combination % 4]->setChecked(true);
    f->allDatesCheck->setChecked(!(combination & 4));
    f->allValuesCheck->setChecked(!(combination & 8));
    f->fromDatePicker->setDate(QDate(2025, 3, 1));
    f->toDatePicker->setDate(QDate(2025, 3, 31));
    f->valueCombo->setCurrentText(QStringLiteral("中通快递"));
    // The form is set once before the loop, so each iteration repeats the same search.
    for (auto _ : state) {
        w->search();
        settle(w);
    }
    state.counters["rows"] = w->result().rowCount();
    delete w;
}

void BM_Sort(benchmark::State &state)
{
    auto *w = new EnquiryWindow(*benchLedger, nullptr);
    w->show();
    // range(0) is the first column passed to sortByTitle, and range(1) is a second column sorted
    // with the flag true, or -1 for none. For example, {3, 6} sorts by 3 and then by 6.
    const int first = int(state.range(0));
    const int second = int(state.range(1));
    for (auto _ : state) {
        w->grid()->sortByTitle(first, false);
        if (second >= 0)
            w->grid()->sortByTitle(second, true);
        settle(w);
    }
    delete w;
}

void BM_ScrollToLastRow(benchmark::State &state)
{
    auto *w = new EnquiryWindow(*benchLedger, nullptr);
    w->show();
    for (auto _ : state) {
        // Going back to row 0 is untimed, so each timed jump covers the whole list from its top to
        // its last row.
        state.PauseTiming();
        w->grid()->selectRow(0);
        settle(w);
        state.ResumeTiming();
        w->grid()->selectRow(w->result().rowCount() - 1);
        settle(w);
    }
    delete w;
}

// Picking a search attribute fills the value list with every value recorded:
// 1,000,000 for 货单号码 (argument 5), 50,000 for 客户地址 (3).
void BM_PickAttribute(benchmark::State &state)
{
    auto *w = new EnquiryWindow(*benchLedger, nullptr);
    w->show();
    const int attribute = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        // Refilling with attribute 0 while paused puts every timed refill back at the same
        // starting point.
        w->refillValues(0);
        settle(w);
        state.ResumeTiming();
        w->refillValues(attribute);
        settle(w);
    }
    // The count is taken after the last refill, so it is the size of the list for this argument.
    state.counters["items"] = w->findChild<QComboBox *>(QStringLiteral("valueCombo"))->count();
    state.counters["rss_MB"] = residentMegabytes();
    delete w;
}

// From the first row, the first press of "查找下一个" for the last row's number:
// the matches are searched anew each time.
void timeFirstFindOfLastRow(benchmark::State &state, EnquiryWindow *w)
{
    // The number is read once, before any timing.
    const QString last = w->result().field(w->result().rowCount() - 1, QStringLiteral("货单号码"));
    for (auto _ : state) {
        state.PauseTiming();
        // invalidate runs while paused, so its own cost is kept out of each press's figure.
        w->result().invalidate();
        state.ResumeTiming();
        w->grid()->selectRow(0);
        // A press that finds nothing marks the whole benchmark as failed rather than timing an
        // empty search.
        if (!w->findNext(last))
            state.SkipWithError("not found");
        settle(w);
    }
}

// The first press on the 1,000,000-row list: the whole list is searched.
void BM_FindLastRow(benchmark::State &state)
{
    auto *w = new EnquiryWindow(*benchLedger, nullptr);
    w->show();
    timeFirstFindOfLastRow(state, w);
    delete w;
}

// The next presses for the same text, on the 1,000,000-row list.
void BM_FindNextSameText(benchmark::State &state)
{
    auto *w = new EnquiryWindow(*benchLedger, nullptr);
    w->show();
    const QString customer = w->result().field(0, QStringLiteral("客户名称"));
    w->grid()->selectRow(0);
    // An untimed first press for the same text, so the loop times only the presses after it.
    w->findNext(customer);
    for (auto _ : state) {
        if (!w->findNext(customer))
            state.SkipWithError("not found");
        settle(w);
    }
    delete w;
}

// A first press on a short list (one customer's waybills): its rows are read by id.
void BM_FindInShortList(benchmark::State &state)
{
    auto *w = new EnquiryWindow(*benchLedger, nullptr);
    w->show();
    const QString customer = w->result().field(0, QStringLiteral("客户名称"));
    // The result is reopened on the first row's customer. The rows counter records how long that
    // short list is.
    w->result().open(QStringLiteral("select * from 单据 where 客户名称=?"), {customer});
    state.counters["rows"] = w->result().rowCount();
    timeFirstFindOfLastRow(state, w);
    delete w;
}

void BM_DeleteSelectedRow(benchmark::State &state)
{
    auto *w = new EnquiryWindow(*benchLedger, nullptr);
    w->show();
    for (auto _ : state) {
        // Each iteration selects and deletes whatever row 1 is at that time.
        w->grid()->selectRow(1);
        w->result().deleteRow(1);
        settle(w);
    }
    delete w;
}

}

BENCHMARK(BM_OpenWindow)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3)->ReportAggregatesOnly(true);
// Runs all sixteen combinations, 0 to 15.
BENCHMARK(BM_Search)->DenseRange(0, 15)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Sort)
    ->Args({0, -1})->Args({2, -1})->Args({6, -1})->Args({8, -1})->Args({16, -1})->Args({19, -1})
    ->Args({3, 6})->Args({0, 8})
    ->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ScrollToLastRow)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PickAttribute)->Arg(3)->Arg(5)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FindLastRow)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FindNextSameText)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_FindInShortList)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_DeleteSelectedRow)->Unit(benchmark::kMillisecond)->Iterations(20);
// Last: its memory stays with the process.
BENCHMARK(BM_Baseline_QSqlQueryModelFetchAll)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char **argv)
{
    // The offscreen platform lets the windows show and paint without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    LedgerApplication app(argc, argv);
    loadChineseTranslations(app);
    folder = Bench::programFolderWith(1000000);
    AppPaths::setProgramDir(folder);
    LedgerConnection dm;
    benchLedger = &dm;
    // Nothing is benchmarked when the ledger cannot be opened.
    if (!dm.connectTo(AppPaths::databasePath()))
        return 1;
    // The operator session is set before any window is made.
    benchLedger->session() = Session{QStringLiteral("0001"), QStringLiteral("系统管理员"), QString()};
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    dm.disconnect();
    // The generated program folder, with its ledger, is removed once the benchmarks end.
    QDir(folder).removeRecursively();
    return 0;
}
