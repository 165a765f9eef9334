// Backup and restore of the ledger of 1,000,000 waybills. Baseline: a plain
// copy of the same ledger file with QFile::copy (no consistency, no sync to
// disk), measured in the same run. Targets: a manual or automatic backup under
// 2 s, a restore of that backup (check and replace) under 3 s.
#include "benchcommon.h"

#include "gui/widgets/messages.h"
#include "core/db/paths.h"
#include "core/db/ledgerconnection.h"
#include "gui/shell/maintenance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <benchmark/benchmark.h>

namespace {

QString folder;  // program folder holding a copy of the large ledger
LedgerConnection *dm = nullptr;

QString backupFile() { return folder + QStringLiteral("/manual.bak"); }

void BM_PlainFileCopy_Baseline(benchmark::State &state)
{
    const QString target = folder + QStringLiteral("/backup/plain.bak");
    for (auto _ : state) {
        QFile::remove(target);
        if (!QFile::copy(AppPaths::databasePath(), target)) {
            state.SkipWithError("the copy failed");
            return;
        }
    }
    QFile::remove(target);
}

void BM_ManualBackup(benchmark::State &state)
{
    QString proposed = folder + QStringLiteral("/manual");
    for (auto _ : state) {
        Messages::Seam::clear();
        Messages::Seam::queueFile(folder + QStringLiteral("/manual"));
        Maintenance::backup(*dm, proposed);
        if (Messages::Seam::last().text != QStringLiteral("备份数据成功！")) {
            state.SkipWithError("the backup failed");
            return;
        }
    }
}

void BM_AutomaticBackup(benchmark::State &state)
{
    for (auto _ : state) {
        Messages::Seam::clear();  // the question after it takes Cancel
        Maintenance::autoBackupOnExit(*dm, {});
        if (Messages::Seam::last().icon != Messages::Icon::Question) {
            state.SkipWithError("the automatic backup failed");
            return;
        }
    }
}

void BM_Restore(benchmark::State &state)
{
    if (!QFile::exists(backupFile()) && !Maintenance::writeBackup(*dm, backupFile()).ok()) {
        state.SkipWithError("no backup to restore");
        return;
    }
    QString proposed;
    for (auto _ : state) {
        Messages::Seam::clear();
        Messages::Seam::queueAnswer(QMessageBox::Ok);
        Messages::Seam::queueFile(backupFile());
        bool ended = false;
        Maintenance::restore(*dm, proposed, [&] { ended = true; });
        state.PauseTiming();
        const bool restored = ended && Messages::Seam::last().icon == Messages::Icon::Information;
        // The program would end here; the next start opens the restored ledger.
        if (!restored || !dm->connectTo(AppPaths::databasePath())) {
            state.SkipWithError("the restore failed");
            return;
        }
        state.ResumeTiming();
    }
}

}

BENCHMARK(BM_PlainFileCopy_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_ManualBackup)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_AutomaticBackup)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_Restore)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(7)->ReportAggregatesOnly(true);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    folder = Bench::programFolderWith(1000000);  // made outside the timings
    AppPaths::setProgramDir(folder);
    Messages::Seam::startRecording();
    LedgerConnection module;
    dm = &module;
    if (!module.connectTo(AppPaths::databasePath()))
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    module.disconnect();
    QDir(folder).removeRecursively();
    return 0;
}
