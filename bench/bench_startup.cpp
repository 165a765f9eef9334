// From process start to the login window shown, with an empty ledger and with
// 1,000,000 waybills. Start-up must not read the waybill table, so both figures
// should be close. Baseline: a bare Qt program that shows an empty dialog.
#include "benchcommon.h"

#include "gui/widgets/errorreport.h"
#include "core/db/paths.h"
#include "app/startup.h"
#include "gui/shell/logindialog.h"

#include <QDialog>
#include <QDir>
#include <QProcess>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <unistd.h>

namespace {

QString self;

void runChild(benchmark::State &state, const QStringList &args)
{
    for (auto _ : state) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p.setProcessEnvironment(env);
        p.start(self, args);
        if (!p.waitForFinished(30000) || p.exitCode() != 0) {
            state.SkipWithError("the program did not reach its login window");
            return;
        }
    }
}

void BM_BareQtDialog(benchmark::State &state) { runChild(state, {QStringLiteral("--bare")}); }

void BM_StartupToLogin(benchmark::State &state)
{
    const int n = int(state.range(0));
    const QString folder = Bench::programFolderWith(n);
    runChild(state, {QStringLiteral("--child"), folder});
    QDir(folder).removeRecursively();
}

}

BENCHMARK(BM_BareQtDialog)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_StartupToLogin)->Arg(0)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(5)->ReportAggregatesOnly(true);

int main(int argc, char **argv)
{
    if (argc >= 2 && QByteArray(argv[1]) == "--bare") {
        LedgerApplication app(argc, argv);
        QDialog d;
        QTimer::singleShot(0, [] { _exit(0); });
        d.show();
        return app.exec();
    }
    if (argc >= 3 && QByteArray(argv[1]) == "--child") {
        LedgerApplication app(argc, argv);
        AppPaths::setProgramDir(QString::fromLocal8Bit(argv[2]));
        LoginDialog::shownHook() = [] { _exit(0); };
        runLedger(app);
        return 3;  // the login was never shown
    }
    QCoreApplication app(argc, argv);
    self = QCoreApplication::applicationFilePath();
    Bench::ledgerWith(1000000);  // made once, outside the timings
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
