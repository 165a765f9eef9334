#include "app/startup.h"

#include "app/errorreport.h"
#include "app/mainfrm.h"
#include "app/messages.h"
#include "app/windowlook.h"
#include "data/dm1frm.h"

#include <QDir>
#include <QLibraryInfo>
#include <QLockFile>
#include <QScreen>
#include <QStandardPaths>
#include <QTranslator>

void loadChineseTranslations(LedgerApplication &app)
{
    auto *translator = new QTranslator(&app);
    if (translator->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(translator);
}

int runLedger(LedgerApplication &app)
{
    app.setApplicationName(QStringLiteral("QuorvelPelorin"));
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

    TDM1 dataModule;
    TMAIN mainWindow;
    bool started = false;
    guarded([&] { started = mainWindow.FormCreate(); });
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
