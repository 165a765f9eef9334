/*
 * Provides the Chinese-language commands around LedgerBackup: backup, restore, initialise, the
 * dated backup at exit, recovery of an unopenable ledger file at start and opening a server ledger
 * at start. Each command asks the user, runs writeBackup, restoreLedger or a LedgerBackup call,
 * and turns the outcome's result into a message. backup and restore write the chosen file name
 * back into the caller's proposedName, so the next dialog proposes it. recoverAtStart and
 * openServerAtStart loop until the ledger is connected, the user gives up or the tries run out,
 * and return whether the program may go on.
 */
#include "gui/shell/maintenance.h"

#include "gui/widgets/messages.h"
#include "core/ledger/audittrail.h"
#include "core/backup/backupfile.h"
#include "core/db/ledgerconnection.h"
#include "core/db/paths.h"
#include "core/db/schema.h"
#include "core/db/today.h"
#include "core/ledger/initialise.h"
#include "formats/inifile.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace Maintenance {

namespace {

const QString BackupFilter = QStringLiteral("BAK文件|*.BAK|所有文件|*.*");

// The missing columns are joined with the Chinese enumeration comma, so {"a", "b"} becomes "a、b";
// an empty list gives only the first sentence.
QString refusalText(const QStringList &missing)
{
    if (missing.isEmpty())
        return QStringLiteral("所选文件不是有效的备份文件，数据未恢复！");
    return QStringLiteral("所选文件不是有效的备份文件，数据未恢复！\n它的表缺少本软件需要的列：%1。")
        .arg(missing.join(QStringLiteral("、")));
}

QString nativePath(const QString &path) { return QDir::toNativeSeparators(path); }

}

// There is one name per day, so a second exit on the same day writes to the same path, which
// writeBackup replaces.
QString autoBackupPath()
{
    return AppPaths::backupDir() + QLatin1Char('/') + Today::date().toString(QStringLiteral("yyyy-MM-dd"))
           + QStringLiteral(".bak");
}

// A file ledger that is not connected returns a value-initialised outcome without touching target;
// a server ledger is passed on even when its connection is down.
BackupOutcome writeBackup(LedgerConnection &ledger, const QString &target)
{
    // (A server's connection that broke is made anew by its backup.)
    if (!ledger.isServer() && !ledger.connected())
        return {};
    return LedgerBackup::of(ledger)->write(target);
}

namespace {
// What the user reads when the ledger was found damaged at a backup.
QString damagedLedgerText(const BackupOutcome &outcome, const QString &target)
{
    // The text is built from three parts: where the damaged data went (or that it could not be
    // saved), whether an earlier backup at target was left as it was, and what to do next.
    QString text = QStringLiteral("数据库文件已经损坏，这次没有备份！\n\n");
    if (!outcome.damagedCopy.isEmpty())
        text += QStringLiteral("为了不覆盖完好的备份，损坏的数据已另存为“%1”").arg(nativePath(outcome.damagedCopy));
    else
        text += QStringLiteral("损坏的数据也没能另存");
    // target exists here only when an earlier backup at that name was left in place, because a
    // damaged ledger is not written over it.
    if (QFileInfo::exists(target))
        text += QStringLiteral("；原有的备份“%1”没有改动").arg(nativePath(target));
    text += QStringLiteral("。\n\n请用“数据恢复”恢复最近一次完好的备份（backup 文件夹中按日期命名的文件），"
                           "再补录那之后的货单；或者把数据库文件交给技术人员检查。");
    return text;
}
}

void backup(LedgerConnection &ledger, QString &proposedName)
{
    const QString chosen = Messages::saveFile(QString(), BackupFilter, proposedName, 1, nullptr, false);
    if (chosen.isEmpty())
        return;
    proposedName = chosen;
    // The suffix is added only to the path written, not to proposedName, so the next dialog
    // proposes the name without it.
    const QString target = chosen + QStringLiteral(".bak");
    const BackupOutcome outcome = writeBackup(ledger, target);
    if (outcome.result == BackupResult::Written)
        Messages::information(QStringLiteral("备份数据成功！"), QStringLiteral("提示！"));
    else if (outcome.result == BackupResult::LedgerDamaged)
        Messages::error(damagedLedgerText(outcome, target), QStringLiteral("错误！"));
    else
        Messages::error(QStringLiteral("备份数据失败，请重试！!"), QStringLiteral("错误！"));
}

// This is the same guard as writeBackup: a file ledger that is not connected gets a
// value-initialised outcome and nothing is read from source.
RestoreOutcome restoreLedger(LedgerConnection &ledger, const QString &source)
{
    if (!ledger.isServer() && !ledger.connected())
        return {};
    return LedgerBackup::of(ledger)->restore(source);
}

void restore(LedgerConnection &ledger, QString &proposedName, const std::function<void()> &endProgram)
{
    if (!Messages::questionCancelFirst(QStringLiteral("数据库恢复将要覆盖原来数据库中所有的数据，继续吗？"),
                                       QStringLiteral("数据恢复")))
        return;
    const QString chosen = Messages::openFile(QString(), BackupFilter, proposedName);
    if (chosen.isEmpty())
        return;
    proposedName = chosen;
    const RestoreOutcome outcome = restoreLedger(ledger, chosen);
    // NotABackup returns at once and leaves the program running on its ledger; Restored and Failed
    // both go on to endProgram.
    switch (outcome.result) {
    case RestoreResult::NotABackup:
        Messages::error(refusalText(outcome.missing), QStringLiteral("提示"));
        return;
    case RestoreResult::Restored:
        Messages::information(QStringLiteral("恢复数据成功！请重新启动软件！\n\n恢复前的数据库已另存为“%1”。")
                                  .arg(nativePath(outcome.keptAs)),
                              QStringLiteral("提示"));
        break;
    case RestoreResult::Failed: {
        QString text = QStringLiteral("恢复数据失败，请重新启动软件后重试！!");
        // why is added only when non-empty, and details go to the message box separately from the
        // main text.
        if (!outcome.why.isEmpty())
            text += QStringLiteral("\n\n") + outcome.why;  // the server's refusal (a full disk)
        Messages::error(text, QStringLiteral("错误"), outcome.details);
        break;
    }
    }
    if (endProgram)
        endProgram();
}

void initialise(LedgerConnection &ledger)
{
    if (!Messages::questionCancelFirst(
            QStringLiteral("确实进行数据初始化？该操作将清空数据库的全部内容，该操作不可恢复！请谨慎操作！"),
            QStringLiteral("数据初始化")))
        return;
    initialiseLedger(ledger);
    // Reached only when initialiseLedger returns; an error thrown there skips this message.
    Messages::information(QStringLiteral("初始化成功！"), QStringLiteral("提示"));
}

void autoBackupOnExit(LedgerConnection &ledger, const std::function<void()> &manualBackup)
{
    const QString target = autoBackupPath();
    const BackupOutcome outcome = writeBackup(ledger, target);
    // A damaged ledger and any other failure both return without offering the manual copy; only a
    // result of Written reaches the question.
    if (outcome.result == BackupResult::LedgerDamaged) {
        Messages::error(damagedLedgerText(outcome, target), QStringLiteral("错误"));
        return;
    }
    if (outcome.result != BackupResult::Written) {
        Messages::error(QStringLiteral("备份数据失败，请重试！"), QStringLiteral("错误"));
        return;
    }
    // The manual backup runs only when the user answers yes and a callback was given.
    if (Messages::question(QStringLiteral("退出系统前软件已经自动进行数据备份！备份文件名称为当前日期，备份文件存放地址为软件安装目录下的“backup”文件夹下。您还需要再次手动备份，以便保留备份文件副本吗？点击“确定”再次进行备份，点击“取消”不再次备份！"),
                           QStringLiteral("提示"))
        && manualBackup)
        manualBackup();
}

bool recoverAtStart(LedgerConnection &ledger)
{
    const QString ledgerFile = ledger.path();
    QString fault;
    // Passed to replaceUnopenableFile as the reason for keeping the old file; only the Damaged
    // case changes it.
    QString why = QStringLiteral("无法打开");
    switch (ledger.openFault()) {
    case LedgerConnection::OpenFault::None:
        return true;
    case LedgerConnection::OpenFault::ServerUnreachable:
    case LedgerConnection::OpenFault::PasswordNeeded:
    case LedgerConnection::OpenFault::ServerRefused:
        return false;  // a server's ledger is not replaced from a backup at start (openServerAtStart says why)
    case LedgerConnection::OpenFault::CannotCreate:
        Messages::error(QStringLiteral("无法连接到指定的数据库！请重试！\n\n无法在“%1”建立数据库文件：%2")
                            .arg(nativePath(QFileInfo(ledgerFile).absolutePath()),
                                 ledger.creationError().isEmpty() ? QStringLiteral("这个文件夹不能写入。")
                                                                  : ledger.creationError()),
                        QStringLiteral("错误"));
        return false;
    case LedgerConnection::OpenFault::Damaged:
        fault = QStringLiteral("数据库文件“%1”已损坏，无法打开。").arg(nativePath(ledgerFile));
        why = QStringLiteral("已损坏");
        break;
    case LedgerConnection::OpenFault::Unreadable:
        fault = QStringLiteral("无法读取数据库文件“%1”：没有读写它的权限，或者它不是一个普通文件。").arg(nativePath(ledgerFile));
        break;
    case LedgerConnection::OpenFault::NotALedger:
        fault = ledger.missingColumns().isEmpty()
                    ? QStringLiteral("“%1”不是本软件的数据库文件，无法打开。").arg(nativePath(ledgerFile))
                    : QStringLiteral("数据库文件“%1”缺少本软件需要的列（%2），无法打开。")
                          .arg(nativePath(ledgerFile), ledger.missingColumns().join(QStringLiteral("、")));
        break;
    }
    const QString kept = QStringLiteral("恢复时，原来的数据库文件会改名保留在原处，不会删除。");
    // Each pass looks for the newest good backup again. A cancelled file dialog, a refused file, a
    // failed copy or a ledger still unopenable all start another pass, and the loop is left only
    // by a return.
    for (;;) {
        const std::optional<BackupFile::GoodBackup> newest = BackupFile::newestGoodBackup();
        QString source;
        if (newest) {
            const QMessageBox::StandardButton answer = Messages::choose(
                QStringLiteral("%1\n\n找到 %2 的完好备份“%3”。\n点击“恢复这个备份”用它恢复数据；点击“选择备份文件”恢复另一个备份；"
                               "点击“退出”结束本软件。\n\n%4")
                    .arg(fault, newest->day.toString(QStringLiteral("yyyy-MM-dd")), nativePath(newest->path), kept),
                QStringLiteral("错误"), Messages::Icon::Error,
                {{QMessageBox::Yes, QStringLiteral("恢复这个备份")},
                 {QMessageBox::No, QStringLiteral("选择备份文件…")},
                 {QMessageBox::Cancel, QStringLiteral("退出")}},
                QMessageBox::Yes);
            // Yes takes the newest backup; No leaves source empty so the file dialog follows; any
            // other answer, including Cancel, ends the program.
            if (answer == QMessageBox::Yes)
                source = newest->path;
            else if (answer != QMessageBox::No)
                return false;
        } else {
            const QMessageBox::StandardButton answer = Messages::choose(
                QStringLiteral("%1\n\n在“%2”中没有找到完好的备份。可以选择另一个备份文件来恢复数据，或者退出本软件。\n\n%3")
                    .arg(fault, nativePath(AppPaths::backupDir()), kept),
                QStringLiteral("错误"), Messages::Icon::Error,
                {{QMessageBox::No, QStringLiteral("选择备份文件…")}, {QMessageBox::Cancel, QStringLiteral("退出")}},
                QMessageBox::Cancel);
            if (answer != QMessageBox::No)
                return false;
        }
        // Cancelling the file dialog goes back to the question instead of ending the program.
        if (source.isEmpty()) {
            source = Messages::openFile(QStringLiteral("选择备份文件"), BackupFilter, AppPaths::backupDir());
            if (source.isEmpty())
                continue;
        }
        const RestoreOutcome outcome = LedgerBackup::replaceUnopenableFile(source, ledgerFile, why);
        if (outcome.result == RestoreResult::NotABackup) {
            Messages::error(refusalText(outcome.missing), QStringLiteral("提示"));
            continue;
        }
        if (outcome.result == RestoreResult::Failed) {
            Messages::error(QStringLiteral("恢复数据失败：无法把备份放到“%1”。请检查这个文件夹能否写入。")
                                .arg(nativePath(QFileInfo(ledgerFile).absolutePath())),
                            QStringLiteral("错误"));
            continue;
        }
        // A backup that was copied into place but still cannot be opened is refused here, and the
        // user is asked to choose again.
        if (!ledger.connectTo(ledgerFile)) {
            Messages::error(QStringLiteral("恢复后的数据库仍然无法打开，请选择另一个备份。"), QStringLiteral("错误"));
            continue;
        }
        Messages::information(
            QStringLiteral("已用备份“%1”恢复数据。\n原来的数据库文件已改名为“%2”保留。\n这个备份之后录入的货单需要重新录入。")
                .arg(nativePath(source), nativePath(outcome.keptAs)),
            QStringLiteral("提示"));
        return true;
    }
}

namespace {
// Once per PC: logged in as the owner of the server ledger's tables, a PC (or
// anyone with its password) can rewrite the trail; the README's two roles
// keep the PCs from it.
void adviseOwnerLogin(const LedgerConnection &ledger)
{
    const QString key = QStringLiteral("owner_notice");
    // Shown only to a PC that owns the server ledger, and only until the ini file records "shown"
    // under this key.
    if (!ledger.ownsServerLedger()
        || IniFile::read(AppPaths::iniPath(), QStringLiteral("数据库"), key) == QLatin1String("shown"))
        return;
    Messages::information(
        QStringLiteral("这台电脑用数据库的所有者“%1”登录服务器：用这个用户名和密码，任何人都能改写操作日志。\n\n"
                       "更安全的做法：为各台电脑另建一个属于 ledger_pc 角色的用户，只让所有者建立和更新账本"
                       "（见软件附带的 README 中“Several PCs on one ledger”一节）。")
            .arg(ledger.server().user.isEmpty() ? QStringLiteral("（本机用户）") : ledger.server().user),
        QStringLiteral("提示"));
    IniFile::write(AppPaths::iniPath(), QStringLiteral("数据库"), key, QStringLiteral("shown"));
}
}

bool openServerAtStart(LedgerConnection &ledger, ServerLedger::Address address)
{
    const QString name = address.displayName();
    // The loop runs for PasswordNeeded, and for ServerRefused only when a password was already
    // given. Traced: tries 0 asks with the first wording, tries 1 and 2 say the password was
    // wrong, and a failure at tries 3 breaks, so there are at most three prompts. ServerRefused
    // with an empty password, or any other fault, breaks at once.
    for (int tries = 0;; ++tries) {
        if (ledger.connectToServer(address)) {
            adviseOwnerLogin(ledger);
            return true;
        }
        const LedgerConnection::OpenFault fault = ledger.openFault();
        if (fault == LedgerConnection::OpenFault::PasswordNeeded
            || (fault == LedgerConnection::OpenFault::ServerRefused && !address.password.isEmpty() && tries < 3)) {
            if (tries >= 3)
                break;
            const QString ask = tries == 0
                                    ? QStringLiteral("请输入数据库服务器“%1”的用户“%2”的密码：").arg(name, address.user)
                                    : QStringLiteral("密码不对，请重新输入数据库服务器“%1”的用户“%2”的密码：")
                                          .arg(name, address.user);
            const std::optional<QString> typed = Messages::password(ask, QStringLiteral("连接数据库服务器"));
            // Cancelling the password prompt ends without the error message below.
            if (!typed)
                return false;
            address.password = *typed;
            continue;
        }
        break;
    }
    QString text;
    // The fault left by the last attempt picks the text: an unreachable server gets its own
    // advice, and every other fault gets the refusal text. The server's error goes along as
    // details.
    switch (ledger.openFault()) {
    case LedgerConnection::OpenFault::ServerUnreachable:
        text = QStringLiteral("无法连接到数据库服务器“%1”！\n\n请检查服务器是否开着、网络是否连通，"
                              "以及软件目录下 myini.ini 中[数据库]一节的设置（host、port、database、user）。")
                   .arg(name);
        break;
    case LedgerConnection::OpenFault::PasswordNeeded:
    case LedgerConnection::OpenFault::ServerRefused:
    default:
        text = QStringLiteral("数据库服务器“%1”拒绝了连接或者无法在它上面建立账本！\n\n请检查用户名、密码和这个用户在服务器上的权限。")
                   .arg(name);
        break;
    }
    Messages::show(text, QStringLiteral("错误"), Messages::Icon::Error, QMessageBox::Ok, QMessageBox::Ok,
                   ledger.serverError());
    return false;
}

}
