#include "app/startup.h"

#include "gui/widgets/errorreport.h"
#include "app/mainwindow.h"
#include "gui/widgets/messages.h"
#include "core/db/paths.h"
#include "gui/widgets/windowlook.h"
#include "core/backup/backupfile.h"
#include "core/db/ledgerconnection.h"
#include "core/db/ledgerlock.h"
#include "core/db/serverledger.h"
#include "gui/shell/maintenance.h"

#include <QDir>
#include <optional>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QLockFile>
#include <QScreen>
#include <QStandardPaths>
#include <QTranslator>

void loadChineseTranslations(LedgerApplication &app)
{
    // Dates, numbers and the texts of Qt's own dialogs in Chinese, whatever the
    // system's locale (an English desktop, or "C" under a service).
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    auto *translator = new QTranslator(&app);
    if (translator->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(translator);
}

namespace {
// The program's own icon, in every title bar and the task bar; the desktop
// entry of the installed program names the same icon.
void setProgramIcon()
{
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/quorvelpelorin-%1.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);
    QGuiApplication::setDesktopFileName(QStringLiteral("quorvelpelorin"));
}
}

int runLedger(LedgerApplication &app)
{
    app.setApplicationName(QStringLiteral("QuorvelPelorin"));
    setProgramIcon();
    QApplication::setQuitOnLastWindowClosed(true);

    // One instance per user. A lock left by a crashed run is stale and is taken over.
    QString lockDir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (lockDir.isEmpty())
        lockDir = QDir::tempPath();
    QLockFile lock(lockDir + QStringLiteral("/quorvelpelorin.lock"));
    lock.setStaleLockTime(0);
    // Only another running instance ends this one; a lock that cannot be
    // written at all (a read-only folder) does not keep the program from starting.
    if (!lock.tryLock(0) && lock.error() == QLockFile::LockFailedError)
        return 0;

    loadChineseTranslations(app);
    QApplication::setFont(WindowLook::songFont());

    // A program folder that cannot be written keeps its data in the user's folder.
    if (!AppPaths::prepareDataDir()) {
        Messages::error(QStringLiteral("无法连接到指定的数据库！请重试！\n\n程序所在的文件夹不能写入，"
                                       "也无法建立用户数据文件夹“%1”。")
                            .arg(QDir::toNativeSeparators(AppPaths::userDataDir())),
                        QStringLiteral("错误"));
        return 0;
    }
    // One program on one ledger file, whoever started it: a second one on the
    // same file would write to a file that the first may replace by a restore.
    // A ledger on a server is shared by design: no lock.
    const bool onServer = ServerLedger::configured(AppPaths::iniPath()).isSet();
    if (!onServer)
        QDir().mkpath(AppPaths::databaseDir());
    std::optional<LedgerLock> ledgerLock;
    if (!onServer)
        ledgerLock.emplace(AppPaths::databasePath());
    if (ledgerLock && ledgerLock->state() == LedgerLock::State::InUse) {
        Messages::error(QStringLiteral("数据库“%1”正在被另一个程序使用（可能是另一位用户或另一个登录打开的本软件）。\n"
                                       "请先退出那个程序，再启动本软件。")
                            .arg(QDir::toNativeSeparators(AppPaths::databasePath())),
                        QStringLiteral("错误"));
        return 0;
    }
    // What a killed backup or restore left in the folders of this program
    // (which, on a server, the single-instance rule keeps to this program).
    if (onServer || (ledgerLock && ledgerLock->state() == LedgerLock::State::Held))
        BackupFile::removeLeftovers();

    LedgerConnection ledger;
    MainWindow mainWindow(ledger);
    bool started = false;
    guarded([&] { started = mainWindow.start(); });
    if (!started)
        return 0;
    mainWindow.createStartupDialogs();
    // Without a window manager (xvfb-run) a maximised window keeps its designed
    // size; fill the screen ourselves so it looks the same either way.
    if (const QScreen *screen = mainWindow.screen())
        mainWindow.setGeometry(screen->availableGeometry());
    mainWindow.showMaximized();
    return app.exec();
}
