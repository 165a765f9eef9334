// Backup, restore, initialisation, the automatic backup at exit, and the small
// dialogs of the shell: background, screen lock, about box, help.
#include "testsupport.h"
#include "core/db/ledgerstatement.h"

#include "gui/admin/settingswindow.h"
#include "core/db/paths.h"
#include "core/backup/backupfile.h"
#include "core/db/dberror.h"
#include "core/db/ledgerconnection.h"
#include "core/db/schema.h"
#include "core/ledger/audittrail.h"
#include "core/db/values.h"
#include "formats/inifile.h"
#include "gui/shell/backgrounddialog.h"
#include "gui/shell/aboutdialog.h"
#include "gui/shell/lockdialog.h"
#include "gui/shell/help.h"
#include "gui/shell/logindialog.h"
#include "gui/shell/maintenance.h"
#include "gui/widgets/errorreport.h"
#include "core/ledger/initialise.h"
#include "core/ledger/waybills.h"
#include "core/ledger/operators.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryFile>
#include <QToolButton>

#include <sys/stat.h>

using Messages::Icon;
using TestSupport::Ledger;
using TestSupport::shownTexts;

namespace {

// The file filter that the backup and restore dialogs must receive, as label|pattern pairs; the
// tests compare it verbatim with what Messages::Seam::fileRequests() recorded.
const QString Filter = QStringLiteral("BAK文件|*.BAK|所有文件|*.*");
// The whole question asked after the automatic backup at exit, in the title|text form that
// shownTexts() entries take in the comparisons below.
const QString ExitQuestion = QStringLiteral(
    "提示|退出系统前软件已经自动进行数据备份！备份文件名称为当前日期，备份文件存放地址为软件安装目录下的“backup”"
    "文件夹下。您还需要再次手动备份，以便保留备份文件副本吗？点击“确定”再次进行备份，点击“取消”不再次备份！");
// The confirmation asked before every restore, in title|text form; a restore test checks it as the
// first message shown.
const QString RestoreQuestion = QStringLiteral("数据恢复|数据库恢复将要覆盖原来数据库中所有的数据，继续吗？");

// Every waybill, trail row and operator of a ledger, as text, in the order of their ids.
QString contentOf(const QSqlDatabase &db)
{
    // Builds one line per row, its columns joined by '|', and ends each query's rows with "--" so
    // that rows cannot move from one table to the next unnoticed. Trail rows of a restore are left
    // out, so a ledger that was restored still compares equal to the content it was restored from.
    QStringList out;
    for (const char *sql : {"select id, 货单号码, 客户名称, 代收金额, 运费, 发货日期, 退货标志, 结款标志, 结款说明 from 单据 order by id",
                            "select id, 操作, 操作员, 货单号码, 修改后 from 操作日志 where 操作 <> '数据恢复' order by id",
                            // The passwords: a restore keeps them as verifiers (checked on their own).
                            "select 操作员, 姓名 from 操作员 order by 操作员",
                            "select xuhao, bianhao, quanxianming from 权限清单 order by xuhao",
                            "select 店铺, 颜色1, 背景 from 系统设置"}) {
        QSqlQuery q(db);
        // A query that fails gives back a marker naming that query instead of throwing, so a
        // failed QCOMPARE shows which statement did not run.
        if (!q.exec(QString::fromUtf8(sql)))
            return QStringLiteral("failed: ") + QString::fromUtf8(sql);
        while (q.next()) {
            QStringList row;
            for (int i = 0; i < q.record().count(); ++i)
                row << (q.isNull(i) ? QStringLiteral("NULL") : Values::variantText(q.value(i)));
            out << row.join(QLatin1Char('|'));
        }
        out << QStringLiteral("--");
    }
    return out.join(QLatin1Char('\n'));
}

// Opens a database file on its own, read-only, and runs one query on it.
QVariant scalarIn(const QString &path, const QString &sql)
{
    QVariant result;
    {
        // Uses its own named connection, inside a block, so the handle and the query are gone
        // before removeDatabase runs. Opening read-only means a missing path fails to open instead
        // of being created, and the caller then gets an invalid QVariant.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery q(db);
            // On any failure result stays an invalid QVariant: toString() gives an empty string
            // and toInt() gives 0.
            if (q.exec(sql) && q.next())
                result = q.value(0);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    return result;
}

QString numbersIn(const QString &path)
{
    // The waybill numbers sorted and joined by commas, e.g. "A1,B2". With no rows, or no readable
    // file, the result is an empty string.
    return scalarIn(path, QStringLiteral("select group_concat(货单号码, ',') from (select 货单号码 from 单据 order by 1)"))
        .toString();
}

QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    // A file that cannot be read gives an empty array, so a comparison with the expected bytes
    // fails instead of throwing.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // QVERIFY inside a void helper returns only from writeFile; the failure is recorded and the
    // calling test goes on.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QStringList filesIn(const QString &dir)
{
    // Files only, hidden ones included, sorted by name, so a comparison with a fixed list does not
    // depend on the order of the directory. Subfolders are not listed.
    return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

}

// Each slot is one test; the slots ending in _data supply the rows that the test of the same name
// reads with QFETCH. Tests that need the database server call QSKIP or SKIP_ON_SERVER at the
// start.
class TestMaintenance : public QObject {
    Q_OBJECT
private slots:
    void ledgerReplacedOnAnotherPcEndsThisOne_data();
    void ledgerReplacedOnAnotherPcEndsThisOne();
    void shopsUserOnlyAddsToTheTrail();
    void backupHoldsEveryCommittedRow();
    void manualBackupAppendsBakAndProposesTheLastName();
    void restoreBringsBackTheBackup_data();
    void restoreBringsBackTheBackup();
    void restoreTakesTheLogOfALiveLedger();
    void restoreWithSettingsWindowOpen();
    void restoreRefusesWhatIsNoLedger_data();
    void restoreRefusesWhatIsNoLedger();
    void autoBackupIsNamedByTheDayAndOverwritten();
    void autoBackupQuestionRunsBackupAction_data();
    void autoBackupQuestionRunsBackupAction();
    void autoBackupWithoutFolderFails();
    void damagedLedgerNeverReplacesAGoodBackup_data();
    void damagedLedgerNeverReplacesAGoodBackup();
    void restoreChecksTheColumns_data();
    void restoreChecksTheColumns();
    void leftoversOfAKilledBackupAreRemovedAtStart();
    void initialiseLeavesTheSeedRows();
    void initialiseFailingHalfWayChangesNothing();
    void backgroundDialogSaves_data();
    void backgroundDialogSaves();
    void backgroundDialogRefusesAPipe();
    void lockWakesOnlyWithTheLoginPassword_data();
    void lockWakesOnlyWithTheLoginPassword();
    void lockCancelledByEnterOnCancel();
    void lockedWindowCannotBeClosed();
    void aboutBoxCloses_data();
    void aboutBoxCloses();
    void helpOpensOnlyAnExistingFile_data();
    void helpOpensOnlyAnExistingFile();
    void serverLedgerMovesToAFileAndBack();
    void restoreRefusedByTheServerSaysWhy();

    // QtTest calls cleanup after every test function and every data row; resetting the default
    // session here keeps a session set in one test out of the next.
    void cleanup() { Ledger::defaultSession() = Session{}; }
};

// The PCs log in as a shop's user (a member of ledger_pc), the tables owned
// by another: it saves, corrects, backs up and restores, but the trail it can
// only add to, whatever it sends the server; the owner is told once that its
// login could rewrite the trail.
void TestMaintenance::shopsUserOnlyAddsToTheTrail()
{
    if (!TestSupport::onServer())
        QSKIP("about the users of the server");
    Ledger l;
    // What a run before may have left (the ledger's grants go with its tables).
    // The roles stay in the throwaway cluster: the other tests' ledgers, made
    // meanwhile, grant ledger_pc their tables too.
    QVERIFY(TestSupport::serverSays(l, "do $$ begin"
                                       " if not exists (select 1 from pg_roles where rolname = 'ledger_pc') then"
                                       "  create role ledger_pc nologin; end if;"
                                       " if not exists (select 1 from pg_roles where rolname = 'pc_shop') then"
                                       "  create role pc_shop login in role ledger_pc; end if; end $$"));
    // The owner opens the ledger again: the shop's role gets its grants.
    ServerLedger::Address address = ServerLedger::configured(AppPaths::iniPath());
    // The stored owner_notice key is emptied so that the one-time notice to the owner is due again
    // in this run; the two opens that follow count it.
    IniFile::write(AppPaths::iniPath(), "数据库", "owner_notice", "");
    // Only messages shown from here on are counted.
    Messages::Seam::clear();
    QVERIFY(Maintenance::openServerAtStart(l.ledger(), address));
    QVERIFY(l.ledger().ownsServerLedger());
    QCOMPARE(Messages::Seam::shown().size(), 1);
    QVERIFY(Messages::Seam::last().text.contains("ledger_pc"));
    // A second open by the owner must not repeat the notice: the count stays at one.
    QVERIFY(Maintenance::openServerAtStart(l.ledger(), address));
    QCOMPARE(Messages::Seam::shown().size(), 1);  // once

    // Same server and ledger, but logging in as the shop's role, which is a member of ledger_pc
    // and does not own the tables.
    address.user = "pc_shop";
    LedgerConnection shop;
    QVERIFY2(shop.connectToServer(address), qPrintable(shop.serverError()));
    QVERIFY(!shop.ownsServerLedger());
    // Saving and correcting need a logged-in operator in the session; 0001 is the administrator
    // present in every fresh ledger.
    shop.session() = Session{"0001", "系统管理员", ""};
    Waybills::recordShipment(shop, {{}, "S1", {}, "客户", {}, {}, "10", "1", QDate(2008, 3, 15), "店员", {}});
    QCOMPARE(Waybills::correct(shop, {"S1", {}, {}, "客户改", {}, {}, "10", "1", QDate(2008, 3, 15), {}, 0}),
             Waybills::Change::Made);
    // The trail now holds at least the rows of the save and the correction; every attempt below
    // must leave this count as it is.
    const int trail = l.count("操作日志");
    QVERIFY(trail >= 1);
    // Each statement tries to change, empty or drop the trail, switch off its trigger, or drop a
    // column of 单据. Each must fail with an SQLSTATE of class 42, the PostgreSQL class for access
    // rule violations, insufficient privilege among them.
    for (const char *sql : {"update 操作日志 set 修改后 = 'x'", "delete from 操作日志", "truncate 操作日志",
                            "drop trigger \"操作日志_不能修改\" on 操作日志", "alter table 操作日志 disable trigger all",
                            "drop table 操作日志", "alter table 单据 drop column 行版本"}) {
        // A new query for each statement, so lastError() belongs to the statement just run.
        QSqlQuery q(shop.database());
        QVERIFY2(!q.exec(sql), sql);
        QCOMPARE(q.lastError().nativeErrorCode().left(2), QString("42"));
    }
    QCOMPARE(l.count("操作日志"), trail);

    // A restore by the shop's user keeps the trail and adds its own row.
    const QString backup = l.dir() + "/shop.bak";
    QCOMPARE(Maintenance::writeBackup(shop, backup).result, LedgerBackup::BackupResult::Written);
    // S2 exists only after the backup, so the restore has to remove it.
    Waybills::recordShipment(shop, {{}, "S2", {}, "客户", {}, {}, "10", "1", QDate(2008, 3, 15), "店员", {}});
    const Maintenance::RestoreOutcome restored = Maintenance::restoreLedger(shop, backup);
    QVERIFY2(restored.result == LedgerBackup::RestoreResult::Restored, qPrintable(restored.why + restored.details));
    QCOMPARE(l.scalar("select string_agg(货单号码, ',') from 单据").toString(), QString("S1"));
    // Exactly one more row than before: the restore kept the old trail and added its own row,
    // which contentOf leaves out elsewhere.
    QCOMPARE(l.count("操作日志"), trail + 1);
    QCOMPARE(l.scalar("select 操作 from 操作日志 order by id desc limit 1").toString(), QString("数据恢复"));
}

void TestMaintenance::ledgerReplacedOnAnotherPcEndsThisOne_data()
{
    QTest::addColumn<bool>("restore");
    QTest::newRow("initialised on another PC") << false;
    QTest::newRow("restored on another PC") << true;
}

// Another PC restores or initialises the server ledger: this PC's next save
// writes nothing into the ledger it no longer shows, says why, and the program
// ends; the PC that initialised goes on saving.
void TestMaintenance::ledgerReplacedOnAnotherPcEndsThisOne()
{
    // false: the other PC initialises the ledger and saves B1; true: it backs up and restores,
    // which puts A1 back.
    QFETCH(bool, restore);
    if (!TestSupport::onServer())
        QSKIP("about several PCs on one server ledger");
    Ledger l;
    l.addWaybill({{"货单号码", "A1"}});
    // A second connection to the same server ledger, acting as another PC.
    const std::unique_ptr<LedgerConnection> other = l.anotherPc();
    if (restore) {
        const QString backup = l.dir() + "/before.bak";
        QCOMPARE(Maintenance::writeBackup(*other, backup).result, LedgerBackup::BackupResult::Written);
        QCOMPARE(Maintenance::restoreLedger(*other, backup).result, LedgerBackup::RestoreResult::Restored);
    } else {
        initialiseLedger(*other);
        Waybills::recordShipment(*other, {{}, "B1", {}, {}, {}, {}, "1", "0", QDate(2008, 3, 15), "另一台电脑", {}});
    }
    bool ended = false;
    // The hook replaces the program's ending with a flag. The scope guard clears it on every way
    // out of the test, QFAIL and failed QVERIFYs included, so no later test sees the hook.
    setEndOnReplacedLedger([&ended] { ended = true; });
    const auto forget = qScopeGuard([] { setEndOnReplacedLedger({}); });
    Messages::Seam::clear();
    try {
        // This PC still shows the ledger it had before; the save must throw instead of writing
        // into the replaced one.
        Waybills::recordShipment(l.ledger(), {{}, "N1", {}, {}, {}, {}, "1", "0", QDate(2008, 3, 15), "这台电脑", {}});
        QFAIL("a save into a replaced ledger went through");
    } catch (const DbError &e) {
        QVERIFY(e.ledgerWasReplaced());
        // After the report, the end hook has run and the last message explains why the program
        // ends.
        reportFailedSave(e);
    }
    QVERIFY(ended);
    QVERIFY2(Messages::Seam::last().text.contains("数据库已在另一台电脑上恢复或初始化"), qPrintable(Messages::Seam::last().text));
    // N1 never reached the ledger.
    QCOMPARE(l.scalar("select count(*) from 单据 where 货单号码='N1'").toInt(), 0);
    // Only the other PC's rows remain: A1 brought back by the restore, or B1 saved after the
    // initialisation.
    QCOMPARE(l.scalar("select group_concat(货单号码, ',') from 单据").toString(), QString(restore ? "A1" : "B1"));
}

// The rows of the last commits sit in the write-ahead log, and a statement is
// open on the connection: the backup still holds them all, in one file.
void TestMaintenance::backupHoldsEveryCommittedRow()
{
    SKIP_ON_SERVER();
    Ledger l;
    for (const char *number : {"A1", "A2", "A3"})
        l.addWaybill({{"货单号码", number}, {"代收金额", 12.5}});
    // A non-empty -wal file shows that the last commits are still in the log and not yet in the
    // main file.
    QVERIFY(QFileInfo(AppPaths::databasePath() + "-wal").size() > 0);
    // The statement stays open on the same connection during the backup; it is reset only after
    // writeBackup returns.
    LedgerStatement open(l.ledger(), "select * from 单据 order by 货单号码");
    QVERIFY(open.next());
    QCOMPARE(open.text("货单号码"), QString("A1"));

    const QString target = l.dir() + "/copy.bak";
    // A file of that name already exists with other bytes; the backup must replace it.
    writeFile(target, "an older file of that name");
    QVERIFY(Maintenance::writeBackup(l.ledger(), target).ok());
    open.reset();

    // No -wal or -shm file beside the backup and no temporary: the directory holds copy.bak alone.
    QCOMPARE(filesIn(l.dir()), QStringList{"copy.bak"});  // no log, no temporary left
    QCOMPARE(numbersIn(target), QString("A1,A2,A3"));
    // All four tables of a ledger are in the copy: 4 of the 4 names match.
    QCOMPARE(scalarIn(target, "select count(*) from sqlite_master where type = 'table' and name in "
                              "('单据', '操作员', '权限清单', '系统设置')")
                 .toInt(),
             4);
    QCOMPARE(scalarIn(target, "select 姓名 from 操作员 where 操作员 = '0001'").toString(), QString("系统管理员"));
    QCOMPARE(filesIn(l.dir()), QStringList{"copy.bak"});  // reading it needed no companion files
}

void TestMaintenance::manualBackupAppendsBakAndProposesTheLastName()
{
    Ledger l;
    l.addWaybill({{"货单号码", "A1"}});
    // proposed is read and written by backup(): it is the name the save dialog proposes, and it
    // becomes the name chosen.
    QString proposed = "2008-03-15";
    const QString existing = l.dir() + "/old.bak";
    // The chosen name has no .bak ending; the backup goes to that name plus ".bak", and the file
    // of the chosen name keeps its bytes.
    writeFile(existing, "keep me");

    // The next file dialog returns this path as if the user had picked it.
    Messages::Seam::queueFile(existing);
    Maintenance::backup(l.ledger(), proposed);
    QCOMPARE(shownTexts(), QStringList{"提示！|备份数据成功！"});
    QCOMPARE(Messages::Seam::last().icon, Icon::Information);
    QCOMPARE(bytesOf(existing), QByteArray("keep me"));
    QCOMPARE(numbersIn(existing + ".bak"), QString("A1"));
    // The proposed name becomes the name as chosen, without the appended ".bak".
    QCOMPARE(proposed, existing);

    // Cancelled: nothing shown, nothing written; it proposed the name chosen last.
    Messages::Seam::clear();
    // Nothing is queued, so the dialog comes back cancelled.
    Maintenance::backup(l.ledger(), proposed);
    QVERIFY(shownTexts().isEmpty());
    QCOMPARE(proposed, existing);

    // A path inside a folder that does not exist: writing fails and the error message is shown.
    Messages::Seam::queueFile(l.dir() + "/no such folder/x");
    Maintenance::backup(l.ledger(), proposed);
    QCOMPARE(shownTexts(), QStringList{"错误！|备份数据失败，请重试！!"});
    QCOMPARE(Messages::Seam::last().icon, Icon::Error);

    // Counted since the clear: the cancelled request and the failing one. Both proposed the name
    // chosen by the first backup, because the cancel left it unchanged.
    const auto requests = Messages::Seam::fileRequests();
    QCOMPARE(requests.size(), 2);
    QVERIFY(requests[0].save);
    QCOMPARE(requests[0].filter, Filter);
    QCOMPARE(requests[0].proposed, existing);
    QCOMPARE(requests[1].proposed, existing);
}

void TestMaintenance::restoreBringsBackTheBackup_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("plain name") << "saved";
    // Blanks, '#', '?' and '%' followed by digits must all be taken as plain characters of a file
    // path.
    QTest::newRow("name with blanks, #, ? and %") << "数据 备份#1?%20";
}

void TestMaintenance::restoreBringsBackTheBackup()
{
    SKIP_ON_SERVER();
    QFETCH(QString, name);
    Ledger l;
    l.addWaybill({{"货单号码", "A1"}});
    // backup() saves to the chosen name plus ".bak", which is the name the restore picks below.
    QString saveName = "2008-03-15";
    const QString chosen = l.dir() + "/" + name + ".bak";
    Messages::Seam::queueFile(l.dir() + "/" + name);
    Maintenance::backup(l.ledger(), saveName);
    // B2 exists only in the live ledger; after the restore it must be gone.
    l.addWaybill({{"货单号码", "B2"}});

    Messages::Seam::clear();
    Messages::Seam::queueAnswer(QMessageBox::Ok);
    Messages::Seam::queueFile(chosen);
    QString openName;
    int ended = 0;
    // openName is read and written like the backup's proposed name; the callback is the program's
    // end, which must run exactly once after a successful restore.
    Maintenance::restore(l.ledger(), openName, [&] { ++ended; });

    // Enter at the question changes nothing: 取消 is its default.
    QCOMPARE(Messages::Seam::shown().constFirst().defaultButton, QMessageBox::Cancel);
    QCOMPARE(shownTexts().constFirst(), RestoreQuestion);
    QCOMPARE(Messages::Seam::last().icon, Icon::Information);
    QCOMPARE(ended, 1);
    QCOMPARE(openName, chosen);
    QCOMPARE(Messages::Seam::fileRequests().constFirst().filter, Filter);
    // After a restore the file ledger is left disconnected; only a restart connects it again.
    QVERIFY(!l.dm()->connected());
    // The ledger as it was before is kept beside, named with the time, and the
    // message says where.
    const QStringList files = filesIn(AppPaths::databaseDir());
    // The new database.db and the copy kept from before the restore. database.db sorts first
    // because after "database." the letter 'd' precedes '恢'.
    QCOMPARE(files.size(), 2);
    QCOMPARE(files.constFirst(), QString("database.db"));
    QVERIFY2(files.constLast().startsWith("database.恢复前-") && files.constLast().endsWith(".db"),
             qPrintable(files.constLast()));
    const QString kept = AppPaths::databaseDir() + "/" + files.constLast();
    QCOMPARE(shownTexts().constLast(), "提示|恢复数据成功！请重新启动软件！\n\n恢复前的数据库已另存为“" + kept + "”。");
    // The kept copy is the ledger just before the restore: A1 and B2.
    QCOMPARE(numbersIn(kept), QString("A1,B2"));

    // Connecting again, as a restart would, shows the backup's content: A1 alone.
    QVERIFY(l.dm()->connectTo(AppPaths::databasePath()));
    QCOMPARE(l.scalar("select group_concat(货单号码) from 单据").toString(), QString("A1"));
}

// The settings window open through a restore: the re-read of its operator list,
// queued when the file chooser closed, finds the ledger closed and says nothing;
// the data module connects again afterwards (as a restart does) without a crash.
void TestMaintenance::restoreWithSettingsWindowOpen()
{
    SKIP_ON_SERVER();
    Ledger l;
    // A second operator, so that two operators after the restore prove the backup's rows came
    // back.
    l.addOperator("0002", "张三", "");
    QString saveName;
    Messages::Seam::queueFile(l.dir() + "/saved");
    Maintenance::backup(l.ledger(), saveName);
    SettingsWindow settings(l.ledger(), nullptr);
    settings.show();
    QVERIFY(QTest::qWaitForWindowExposed(&settings));

    Messages::Seam::clear();
    Messages::Seam::queueAnswer(QMessageBox::Ok);
    Messages::Seam::queueFile(l.dir() + "/saved.bak");
    QDialog chooser;  // stands for the file chooser, which covered the window and closed
    // Showing and hiding a dialog over the settings window gives it the close of a covering window
    // that queues its re-read of the operator list.
    chooser.show();
    chooser.hide();
    QString openName;
    Maintenance::restore(l.ledger(), openName, [] {});
    // The queued re-read runs only now, after the restore has closed the ledger.
    QCoreApplication::processEvents();
    // The question and the success message, nothing more: the re-read found the ledger closed and
    // showed no error.
    QCOMPARE(shownTexts().size(), 2);
    QVERIFY(shownTexts().constLast().startsWith("提示|恢复数据成功！请重新启动软件！"));

    QVERIFY(l.dm()->connectTo(AppPaths::databasePath()));
    // 0001 and 0002, both from the backup.
    QCOMPARE(l.count("操作员"), 2);
}

// Another ledger still in use, its latest rows only in its write-ahead log.
void TestMaintenance::restoreTakesTheLogOfALiveLedger()
{
    SKIP_ON_SERVER();
    Ledger l;
    l.addWaybill({{"货单号码", "A1"}});
    QTemporaryDir otherDir;
    const QString other = otherDir.path() + "/database/database.db";
    LedgerConnection otherModule;
    // otherModule stays connected for the whole test, so its new rows stay in its -wal file and
    // are not moved into the main file.
    QVERIFY(otherModule.connectTo(other));
    QSqlQuery q(otherModule.database());
    QVERIFY(q.exec("insert into 单据(货单号码, 退货标志, 结款标志) values('W1', 0, 0), ('W2', 0, 0)"));
    QVERIFY(QFileInfo(other + "-wal").size() > 0);

    Messages::Seam::queueAnswer(QMessageBox::Ok);
    // The main file of the live ledger is chosen; its rows can only come from the log beside it.
    Messages::Seam::queueFile(other);
    QString openName;
    Maintenance::restore(l.ledger(), openName, [] {});
    // Seam::last().text is the message text alone, without the title that shownTexts() puts in
    // front.
    QVERIFY(Messages::Seam::last().text.startsWith("恢复数据成功！请重新启动软件！"));
    QVERIFY(l.dm()->connectTo(AppPaths::databasePath()));
    // W1 and W2, the rows that were only in the other ledger's log.
    QCOMPARE(l.scalar("select group_concat(货单号码) from 单据").toString(), QString("W1,W2"));
}

void TestMaintenance::restoreRefusesWhatIsNoLedger_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("text file") << "text";
    QTest::newRow("empty file") << "empty";
    QTest::newRow("database without the four tables") << "other database";
    QTest::newRow("backup cut short") << "truncated";
    QTest::newRow("backup damaged in the middle") << "damaged";
}

void TestMaintenance::restoreRefusesWhatIsNoLedger()
{
    QFETCH(QString, kind);
    Ledger l;
    l.addWaybill({{"货单号码", "A1"}});
    const QString folder = l.dir() + "/chosen";
    QDir().mkpath(folder);
    const QString chosen = folder + "/file.bak";
    if (kind == "text") {
        // Comma-separated text encoded in GBK: readable content, but no database.
        writeFile(chosen, IniFile::encodeGbk("货单号码,代收金额\r\nA1,12.5\r\n"));
    } else if (kind == "empty") {
        writeFile(chosen, {});
    } else if (kind == "truncated" || kind == "damaged") {
        // 200 waybills with 200-character addresses make the backup large, so that its middle lies
        // well past the header and the table definitions at its start.
        for (int i = 0; i < 200; ++i)
            l.addWaybill({{"货单号码", QString("T%1").arg(i)}, {"客户地址", QString(200, QChar(0x5730))}});
        QVERIFY(Maintenance::writeBackup(l.ledger(), chosen).ok());
        // The extra rows leave the live ledger again, so that it holds only A1 for the comparison
        // after the refusal.
        l.scalar("delete from 单据 where 货单号码 like 'T%'");
        QByteArray whole = bytesOf(chosen);
        if (kind == "truncated")
            whole = whole.left(whole.size() / 2);
        else  // its tables are there, its pages in the middle are not
            whole.replace(whole.size() / 2, 8192, QByteArray(8192, char(0xA5)));
        writeFile(chosen, whole);
    } else {
        {
            // A real SQLite database, but with only two of the four tables of a ledger.
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "other");
            db.setDatabaseName(chosen);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec("create table 单据 (货单号码 text)"));
            QVERIFY(q.exec("create table 操作员 (操作员 text)"));
            db.close();
        }
        QSqlDatabase::removeDatabase("other");
    }
    // The chosen file must come out of a refused restore byte for byte as it went in.
    const QByteArray before = bytesOf(chosen);

    Messages::Seam::queueAnswer(QMessageBox::Ok);
    Messages::Seam::queueFile(chosen);
    QString openName;
    int ended = 0;
    Maintenance::restore(l.ledger(), openName, [&] { ++ended; });

    // The question, then the refusal; no success message.
    QCOMPARE(shownTexts(), QStringList({RestoreQuestion, "提示|所选文件不是有效的备份文件，数据未恢复！"}));
    QCOMPARE(Messages::Seam::last().icon, Icon::Error);
    // The program is not ended after a refusal.
    QCOMPARE(ended, 0);
    QCOMPARE(openName, chosen);
    QVERIFY(l.dm()->connected());
    QCOMPARE(l.scalar("select group_concat(货单号码) from 单据").toString(), QString("A1"));
    for (const QString &f : filesIn(AppPaths::databaseDir()))
        QVERIFY2(f.startsWith("database.db") && f.size() <= 15, qPrintable(f));
    // No temporary is left beside the chosen file.
    QCOMPARE(filesIn(folder), QStringList{"file.bak"});
    QCOMPARE(bytesOf(chosen), before);
}

// The date comes from the date seam; a second exit the same day replaces the file.
void TestMaintenance::autoBackupIsNamedByTheDayAndOverwritten()
{
    // The ledger's date seam is set to 2011-07-09, so the automatic backup is named
    // 2011-07-09.bak.
    Ledger l(QDate(2011, 7, 9));
    // The backup folder must exist already; autoBackupWithoutFolderFails shows that the backup at
    // exit does not create it.
    QVERIFY(QDir().mkpath(AppPaths::backupDir()));
    l.addWaybill({{"货单号码", "A1"}});
    int manualBackups = 0;
    // The callback is the manual backup offered by the question; it runs only when the question is
    // answered with OK.
    Maintenance::autoBackupOnExit(l.ledger(), [&] { ++manualBackups; });
    QCOMPARE(shownTexts(), QStringList{ExitQuestion});
    QCOMPARE(Messages::Seam::last().icon, Icon::Question);
    const QString file = AppPaths::backupDir() + "/2011-07-09.bak";
    QCOMPARE(numbersIn(file), QString("A1"));

    l.addWaybill({{"货单号码", "B2"}});
    Maintenance::autoBackupOnExit(l.ledger(), [&] { ++manualBackups; });
    // A second exit on the same day writes over the same file, which now holds B2 as well.
    QCOMPARE(numbersIn(file), QString("A1,B2"));
    QCOMPARE(filesIn(AppPaths::backupDir()), QStringList{"2011-07-09.bak"});
    QCOMPARE(manualBackups, 0);  // the question was answered with Cancel
}

void TestMaintenance::autoBackupQuestionRunsBackupAction_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("backupEnabled");
    QTest::addColumn<bool>("saveDialogShown");
    QTest::newRow("OK") << int(QMessageBox::Ok) << true << true;
    // OK is answered, but the 数据备份 action is disabled, as it is without that permission.
    QTest::newRow("OK, no 数据备份 permission") << int(QMessageBox::Ok) << false << false;
    QTest::newRow("Cancel") << int(QMessageBox::Cancel) << true << false;
}

void TestMaintenance::autoBackupQuestionRunsBackupAction()
{
    QFETCH(int, answer);
    QFETCH(bool, backupEnabled);
    QFETCH(bool, saveDialogShown);
    Ledger l;
    QVERIFY(QDir().mkpath(AppPaths::backupDir()));
    QString proposed = "2008-03-15";
    // A disabled QAction ignores trigger() and emits nothing, so without the permission no save
    // dialog opens even after OK.
    QAction backupAction;
    backupAction.setEnabled(backupEnabled);
    connect(&backupAction, &QAction::triggered, [&] { Maintenance::backup(l.ledger(), proposed); });

    Messages::Seam::queueAnswer(QMessageBox::StandardButton(answer));
    // The question's OK triggers the action, just as the menu item would.
    Maintenance::autoBackupOnExit(l.ledger(), [&] { backupAction.trigger(); });
    QCOMPARE(Messages::Seam::fileRequests().size(), saveDialogShown ? 1 : 0);
    if (saveDialogShown)
        QCOMPARE(Messages::Seam::fileRequests().constFirst().proposed, QString("2008-03-15"));
}

void TestMaintenance::autoBackupWithoutFolderFails()
{
    Ledger l;
    int manualBackups = 0;
    Maintenance::autoBackupOnExit(l.ledger(), [&] { ++manualBackups; });
    // The error text of the automatic backup, which has no trailing "!" unlike the manual one.
    QCOMPARE(shownTexts(), QStringList{"错误|备份数据失败，请重试！"});
    QCOMPARE(Messages::Seam::last().icon, Icon::Error);
    QCOMPARE(manualBackups, 0);
    // A failed backup does not create the folder either.
    QVERIFY(!QFileInfo::exists(AppPaths::backupDir()));
}

void TestMaintenance::damagedLedgerNeverReplacesAGoodBackup_data()
{
    QTest::addColumn<bool>("atExit");
    QTest::newRow("automatic backup at exit") << true;
    QTest::newRow("数据备份") << false;
}

// Pages in the middle of the ledger broken, its header whole: the login works,
// but the copy is no backup. The good backup of that name stays as it was, the
// damaged ledger goes beside it under a name that says so, and the user is told.
void TestMaintenance::damagedLedgerNeverReplacesAGoodBackup()
{
    SKIP_ON_SERVER();
    QFETCH(bool, atExit);
    Ledger l;
    QVERIFY(QDir().mkpath(AppPaths::backupDir()));
    // 300 waybills with 300-character addresses make the ledger large, so the page broken below
    // lies far from its header.
    for (int i = 0; i < 300; ++i)
        l.addWaybill({{"货单号码", QString("W%1").arg(i)}, {"客户地址", QString(300, QChar(0x5730))}});
    // At exit the target is the automatic backup's own path; the manual case saves to 手动.bak,
    // chosen through the dialog as 手动.
    const QString target = atExit ? Maintenance::autoBackupPath() : AppPaths::backupDir() + "/手动.bak";
    // The good backup that the damaged ledger must not replace.
    QVERIFY(Maintenance::writeBackup(l.ledger(), target).ok());
    const QByteArray good = bytesOf(target);

    const QString ledger = AppPaths::databasePath();
    // Disconnected first, so the bytes written below are not overwritten by the connection.
    l.dm()->disconnect();
    {
        QFile f(ledger);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // Half the file size rounded down to a multiple of 4096; e.g. a 1,000,000-byte file gives
        // 500,000, which becomes 122 × 4096 = 499,712, and 4096 bytes are overwritten from there.
        QVERIFY(f.seek(f.size() / 2 / 4096 * 4096));
        f.write(QByteArray(4096, char(0xA5)));
    }
    // Connecting still succeeds because the header is whole; the damage shows only when the backup
    // reads the broken pages.
    QVERIFY(l.dm()->connectTo(ledger));

    int manualBackups = 0;
    if (atExit) {
        Maintenance::autoBackupOnExit(l.ledger(), [&] { ++manualBackups; });
    } else {
        QString proposed;
        Messages::Seam::queueFile(AppPaths::backupDir() + "/手动");
        Maintenance::backup(l.ledger(), proposed);
    }
    QCOMPARE(manualBackups, 0);  // no question about a second copy
    QCOMPARE(Messages::Seam::shown().size(), 1);
    QCOMPARE(Messages::Seam::last().icon, Icon::Error);
    // The target without its last four characters, ".bak", plus ".已损坏.bak": ".../手动.bak" becomes
    // ".../手动.已损坏.bak".
    const QString damagedCopy = target.left(target.size() - 4) + ".已损坏.bak";
    const QString text = Messages::Seam::last().text;
    QVERIFY2(text.startsWith("数据库文件已经损坏，这次没有备份！") && text.contains("“" + damagedCopy + "”")
                 && text.contains("原有的备份“" + target + "”没有改动") && text.contains("数据恢复"),
             qPrintable(text));
    QCOMPARE(bytesOf(target), good);
    // 299 commas mean all 300 waybill numbers are still in the good backup.
    QCOMPARE(numbersIn(target).count(','), 299);
    QVERIFY(QFileInfo(damagedCopy).size() > 0);
    // Exactly these two files; the target sorts first because after the shared stem and dot, 'b'
    // precedes '已'.
    QCOMPARE(filesIn(AppPaths::backupDir()), QStringList({QFileInfo(target).fileName(), QFileInfo(damagedCopy).fileName()}));
}

void TestMaintenance::restoreChecksTheColumns_data()
{
    QTest::addColumn<QString>("waybillTable");
    QTest::addColumn<QString>("refusal");
    // The waybill columns without an id column.
    const QString fields = "货单号码 TEXT UNIQUE, 邮编 TEXT, 物流公司 TEXT, 客户名称 TEXT, 客户地址 TEXT, 客户电话 TEXT,"
                           " 代收金额 REAL, 运费 REAL, 发货日期 TEXT, 发货经手人 TEXT, 货物名称 TEXT, 退货标志 INTEGER,"
                           " 退货原因 TEXT, 退货日期 TEXT, 退货经手人 TEXT, 退货运费 REAL, 结款标志 INTEGER,"
                           " 结款日期 TEXT, 结款经手人 TEXT, 结款说明 TEXT";
    // Old layout: no id column, and the flags are left NULL in the rows inserted below; it is
    // converted, not refused.
    QTest::newRow("earlier layout: no id, flags left empty") << fields << "";
    QString noNumbers = fields;
    // Without the number column, and with no id either, the refusal names both 单据.id and 单据.货单号码.
    noNumbers.remove("货单号码 TEXT UNIQUE, ");
    QTest::newRow("no waybill numbers") << noNumbers << "单据.id、单据.货单号码";
    // An id column of type TEXT is present but is no key, so only 单据.id is named.
    QTest::newRow("id that is no key") << "id TEXT, " + fields << "单据.id";
}

// A ledger the program knows how to bring up to date is converted in the
// restored copy; any other is refused before it replaces the ledger.
void TestMaintenance::restoreChecksTheColumns()
{
    SKIP_ON_SERVER();
    QFETCH(QString, waybillTable);
    QFETCH(QString, refusal);
    Ledger l;
    l.addWaybill({{"货单号码", "A1"}});
    const QString chosen = l.dir() + "/old.bak";
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "old");
        db.setDatabaseName(chosen);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec("create table 单据 (" + waybillTable + ")"));
        QVERIFY(q.exec("create table 操作员 (操作员 TEXT UNIQUE, 姓名 TEXT, 密码 TEXT)"));
        QVERIFY(q.exec("create table 权限清单 (xuhao INTEGER, bianhao TEXT, quanxianming TEXT)"));
        QVERIFY(q.exec("create table 系统设置 (店铺 TEXT, 背景 TEXT, 颜色1 TEXT, 颜色2 TEXT)"));
        QVERIFY(q.exec("insert into 操作员 values('0001', '系统管理员', NULL)"));
        if (refusal.isEmpty()) {
            // Z9 is inserted before B2 although it sorts after it, and each row has one NULL flag,
            // so the conversion's ids and flag values can be checked.
            QVERIFY(q.exec("insert into 单据(货单号码, 代收金额, 发货日期, 退货标志, 结款标志) values"
                           "('Z9', 10, '2008-03-01', NULL, 1), ('B2', 20.5, '2008-03-02', 1, NULL)"));
        }
        db.close();
    }
    QSqlDatabase::removeDatabase("old");
    const QByteArray before = bytesOf(chosen);

    Messages::Seam::queueAnswer(QMessageBox::Ok);
    Messages::Seam::queueFile(chosen);
    QString openName;
    int ended = 0;
    Maintenance::restore(l.ledger(), openName, [&] { ++ended; });
    QCOMPARE(bytesOf(chosen), before);  // the chosen file itself is never changed
    if (!refusal.isEmpty()) {
        // The refusal message adds the missing columns, joined by "、".
        QCOMPARE(shownTexts().constLast(), "提示|所选文件不是有效的备份文件，数据未恢复！\n它的表缺少本软件需要的列：" + refusal + "。");
        QCOMPARE(ended, 0);
        QVERIFY(l.dm()->connected());
        // A refused backup leaves no kept pre-restore copy in the database folder.
        QCOMPARE(filesIn(AppPaths::databaseDir()).filter("恢复前").size(), 0);
        return;
    }
    QVERIFY2(ended == 1, qPrintable(shownTexts().join('\n')));
    QVERIFY(l.dm()->connectTo(AppPaths::databasePath()));
    // Ids follow the order of insertion, Z9 first, and NULL flags become 0: Z9 gets 退货标志 0 and
    // 结款标志 1, B2 gets 1 and 0. If a flag were still NULL, the || with it would make the row NULL
    // and drop it from the list.
    QCOMPARE(l.scalar("select group_concat(id || ':' || 货单号码 || ':' || 退货标志 || 结款标志, ' ') from 单据").toString(),
             QString("1:Z9:01 2:B2:10"));
    // The converted ledger also gained the index 单据_物流公司.
    QCOMPARE(l.scalar("select count(*) from sqlite_master where type = 'index' and name = '单据_物流公司'").toInt(), 1);
}

// A backup killed half way leaves its temporary beside the target: in the
// backup folder, beside a chosen file, beside the ledger. The next start takes
// them away, and nothing else.
void TestMaintenance::leftoversOfAKilledBackupAreRemovedAtStart()
{
    SKIP_ON_SERVER();
    Ledger l;
    QVERIFY(QDir().mkpath(AppPaths::backupDir()));
    const QString chosenDir = l.dir() + "/U盘";
    QVERIFY(QDir().mkpath(chosenDir));
    // Kept: other backups, a .bak.txt file, the ledger itself, and a file in a chosen folder that
    // only looks like a temporary; it is not on the list of unfinished files, so it stays.
    const QStringList kept = {AppPaths::backupDir() + "/2008-03-14.bak", AppPaths::backupDir() + "/说明.bak.txt",
                              chosenDir + "/旧.bak.Ab12Cd", AppPaths::databasePath()};
    for (const QString &f : kept.mid(0, 3))
        writeFile(f, "keep");
    // Leftovers by their names alone: a backup name or database.db followed by a six-character
    // suffix, in the backup folder and in the database folder.
    const QStringList left = {AppPaths::backupDir() + "/2008-03-15.bak.Q7xZ2k",
                              AppPaths::databaseDir() + "/database.db.k3J9aa"};
    for (const QString &f : left)
        writeFile(f, "half a backup");

    // A backup of a chosen file, killed while its temporary was being written:
    // the temporary is made and listed, then the program dies before it is renamed.
    const QString chosen = chosenDir + "/今天.bak";
    QVERIFY(Maintenance::writeBackup(l.ledger(), chosen).ok());
    QCOMPARE(filesIn(chosenDir), QStringList({"今天.bak", "旧.bak.Ab12Cd"}));
    // A finished write leaves no list of unfinished files behind.
    QVERIFY(!QFileInfo::exists(AppPaths::dataDir() + "/.unfinished-files"));  // nothing listed after a finished write
    // A temporary with the same name pattern. autoRemove is off, so it stays after the object is
    // gone, as after a killed process.
    QTemporaryFile killed(chosen + ".XXXXXX");
    killed.setAutoRemove(false);
    QVERIFY(killed.open());
    // The list the write would have left, one path per line.
    writeFile(AppPaths::dataDir() + "/.unfinished-files", (killed.fileName() + "\n").toUtf8());

    // The clean-up that runs at start.
    BackupFile::removeLeftovers();
    for (const QString &f : left)
        QVERIFY2(!QFileInfo::exists(f), qPrintable(f));
    QVERIFY(!QFileInfo::exists(killed.fileName()));
    for (const QString &f : kept)
        QVERIFY2(QFileInfo::exists(f), qPrintable(f));
    // The finished backup in the chosen folder is not touched.
    QVERIFY(QFileInfo::exists(chosen));
}

void TestMaintenance::initialiseLeavesTheSeedRows()
{
    Ledger l;
    // An operator with two permissions, so 权限清单 holds rows before the initialisation.
    l.addOperator("0002", "张三", "pw", {"发货", "结款"});
    l.addWaybill({{"货单号码", "A1"}});
    // A plain password on the administrator; afterwards it must have become a verifier of the
    // empty password.
    l.scalar("update 操作员 set 密码 = 'admin' where 操作员 = '0001'");
    l.scalar("update 系统设置 set 店铺 = '小店', 背景 = 'x.bmp'");

    Messages::Seam::queueAnswer(QMessageBox::Ok);
    Maintenance::initialise(l.ledger());
    QCOMPARE(shownTexts(),
             QStringList({"数据初始化|确实进行数据初始化？该操作将清空数据库的全部内容，该操作不可恢复！请谨慎操作！",
                          "提示|初始化成功！"}));
    // Enter at the warning changes nothing: 取消 is its default button.
    QCOMPARE(Messages::Seam::shown().constFirst().defaultButton, QMessageBox::Cancel);
    // The administrator alone, his empty password kept as its verifier.
    QCOMPARE(l.scalar("select group_concat(操作员 || '|' || 姓名) from 操作员").toString(), QString("0001|系统管理员"));
    const QString stored = l.scalar("select 密码 from 操作员").toString();
    QVERIFY(Operators::isVerifier(stored) && Operators::passwordMatches(stored, ""));
    QCOMPARE(l.scalar("select group_concat(店铺 || '|' || 颜色1 || '|' || 颜色2 || '|' || ifnull(背景, 'NULL')) "
                      "from 系统设置")
                 .toString(),
             QString("Quorvel软件工作室|65535|16744576|NULL"));
    QCOMPARE(l.count("单据"), 0);
    // No permission rows remain, not even those of the administrator.
    QCOMPARE(l.count("权限清单"), 0);
}

// Stopping half way would leave a ledger without its administrator.
void TestMaintenance::initialiseFailingHalfWayChangesNothing()
{
    Ledger l;
    l.addOperator("0002", "张三", "pw", {"发货"});
    l.addWaybill({{"货单号码", "A1"}});
    // Inserting into 系统设置 now fails with a disk I/O error; whatever steps of the initialisation
    // ran before it, the counts below show that none of them stayed.
    l.refuse("insert", "系统设置", "", "disk I/O error");

    Messages::Seam::queueAnswer(QMessageBox::Ok);
    // The DbError reaches the caller of initialise.
    QVERIFY_THROWS_EXCEPTION(DbError, Maintenance::initialise(l.ledger()));
    // As before: two operators, one waybill, one permission row (发货) and one settings row.
    QCOMPARE(l.count("操作员"), 2);
    QCOMPARE(l.count("单据"), 1);
    QCOMPARE(l.count("权限清单"), 1);
    QCOMPARE(l.count("系统设置"), 1);
    QVERIFY(!shownTexts().contains("提示|初始化成功！"));
}

void TestMaintenance::backgroundDialogSaves_data()
{
    QTest::addColumn<bool>("iniExists");
    QTest::addColumn<int>("answer");
    QTest::newRow("INI present, restart now") << true << int(QMessageBox::Ok);
    QTest::newRow("no INI yet, restart later") << false << int(QMessageBox::Cancel);
}

void TestMaintenance::backgroundDialogSaves()
{
    QFETCH(bool, iniExists);
    QFETCH(int, answer);
    Ledger l;
    const QString ini = AppPaths::iniPath();
    // An INI file in GBK with other sections and keys, which saving the dialog must keep.
    if (iniExists)
        writeFile(ini, IniFile::encodeGbk("[窗口]\r\n标题=货到付款\r\n[程序参数]\r\n广告语=旧的字幕\r\n其它=保留\r\n"));
    l.scalar("update 系统设置 set 背景 = '/图片/旧.bmp'");

    BackgroundDialog d(l.ledger());
    // terminateRequested is what the dialog emits when the user agrees to restart.
    QSignalSpy terminate(&d, &BackgroundDialog::terminateRequested);
    d.show();
    QCOMPARE(d.windowTitle(), QString("更改背景图片"));
    auto edit = [&](const char *name) { return d.findChild<QLineEdit *>(name); };
    QCOMPARE(edit("pictureEdit")->text(), QString("/图片/旧.bmp"));
    // The colours are shown as decimal numbers taken from the settings row.
    QCOMPARE(edit("captionColourEdit")->text(), QString("65535"));
    QCOMPARE(edit("labelColourEdit")->text(), QString("16744576"));
    // The scrolling text is read from the INI file; with no file the box is empty.
    QCOMPARE(edit("marqueeEdit")->text(), iniExists ? QString("旧的字幕") : QString());

    Messages::Seam::queueFile("/图片/新.bmp");
    // Browse opens a file dialog restricted to BMP files and fills in the chosen path.
    d.findChild<QToolButton *>("browseButton")->click();
    QCOMPARE(Messages::Seam::fileRequests().constFirst().filter, QString("BMP文件|*.bmp"));
    // One colour dialog for both boxes, opening with the colour chosen last.
    Messages::Seam::queueColor(QColor(255, 128, 0));
    d.findChild<QToolButton *>("captionColourButton")->click();
    // std::nullopt makes the colour dialog come back cancelled; the label colour stays as it was.
    Messages::Seam::queueColor(std::nullopt);
    d.findChild<QToolButton *>("labelColourButton")->click();
    Messages::Seam::queueColor(QColor(0, 0, 255));
    d.findChild<QToolButton *>("labelColourButton")->click();
    // The first dialog opens with black, because nothing was chosen yet; the next two open with
    // the orange chosen last, even after the cancel.
    QCOMPARE(Messages::Seam::colourRequests(),
             QList<QColor>({Qt::black, QColor(255, 128, 0), QColor(255, 128, 0)}));
    edit("marqueeEdit")->setText("新字幕：货到付款，欢迎惠顾");

    Messages::Seam::queueAnswer(QMessageBox::StandardButton(answer));
    d.findChild<QPushButton *>("saveButton")->click();

    QCOMPARE(shownTexts(),
             QStringList{"询问|背景图片更换后的效果需要重新启动软件才能看到，您马上重新启动软件吗？"});
    // Only OK asks for the program to end.
    QCOMPARE(terminate.count(), answer == QMessageBox::Ok ? 1 : 0);
    // The dialog closes after saving, whatever the answer.
    QVERIFY(!d.isVisible());
    QCOMPARE(l.scalar("select 背景 || '|' || 颜色1 || '|' || 颜色2 from 系统设置").toString(),
             QString("/图片/新.bmp|33023|16711680"));
    const QByteArray bytes = bytesOf(ini);
    // The key is written in GBK, as the rest of the file is.
    QVERIFY(bytes.contains(IniFile::encodeGbk("广告语=新字幕：货到付款，欢迎惠顾")));
    QCOMPARE(IniFile::read(ini, "程序参数", "广告语"), QString("新字幕：货到付款，欢迎惠顾"));
    // Other sections and keys of an existing INI file survive the save.
    if (iniExists) {
        QCOMPARE(IniFile::read(ini, "程序参数", "其它"), QString("保留"));
        QCOMPARE(IniFile::read(ini, "窗口", "标题"), QString("货到付款"));
    }
}

// The picture is read at every start: a pipe named there would hold it forever.
void TestMaintenance::backgroundDialogRefusesAPipe()
{
    Ledger l;
    const QString pipe = l.dir() + "/背景.bmp";
    // mkfifo creates a named pipe at that path and returns 0 on success.
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    l.scalar("update 系统设置 set 背景 = '/图片/旧.bmp'");
    BackgroundDialog d(l.ledger());
    d.show();
    d.findChild<QLineEdit *>("pictureEdit")->setText(pipe);
    QTest::mouseClick(d.findChild<QPushButton *>("saveButton"), Qt::LeftButton);
    // The refusal names the path that was typed.
    QCOMPARE(shownTexts(), QStringList{"QuorvelPelorin|“" + pipe + "”不是一个图片文件，背景设置没有保存！"});
    QCOMPARE(l.scalar("select 背景 from 系统设置").toString(), QString("/图片/旧.bmp"));
    // Nothing is saved and the dialog stays open.
    QVERIFY(d.isVisible());
}

void TestMaintenance::lockWakesOnlyWithTheLoginPassword_data()
{
    QTest::addColumn<QString>("loginPassword");
    QTest::addColumn<QString>("storedNow");  // the operator's password in the ledger by now
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("woken");
    QTest::newRow("right password") << "Abc1" << "Abc1" << "Abc1" << true;
    // Letter case counts: "abc1" does not wake a lock made with "Abc1".
    QTest::newRow("other letter case") << "Abc1" << "Abc1" << "abc1" << false;
    QTest::newRow("empty login, empty box") << "" << "" << "" << true;
    // A single blank is not the empty password.
    QTest::newRow("empty login, something typed") << "" << "" << " " << false;
    QTest::newRow("changed since login, new one") << "old" << "new" << "new" << false;
    // Waking checks the password of the login held in the session, not the one stored in the
    // ledger now.
    QTest::newRow("changed since login, login one") << "old" << "new" << "old" << true;
}

void TestMaintenance::lockWakesOnlyWithTheLoginPassword()
{
    QFETCH(QString, loginPassword);
    QFETCH(QString, storedNow);
    QFETCH(QString, typed);
    QFETCH(bool, woken);
    Ledger l;
    // The stored password is bound to the placeholder, so the empty string and the blank of the
    // rows go in unchanged.
    l.scalar("update 操作员 set 密码 = ? where 操作员 = '0001'", {storedNow});
    // The session keeps the password typed at login; the lock compares against this one.
    l.ledger().session() = Session{"0001", "系统管理员", loginPassword};

    LockDialog d(l.ledger());
    d.show();
    auto button = [&](const char *name) { return d.findChild<QPushButton *>(name); };
    auto *box = d.findChild<QLineEdit *>("passwordEdit");
    QCOMPARE(d.windowTitle(), QString("暂时离开"));
    // Before locking, only 离开 and 取消 are shown.
    QVERIFY(!box->isVisible() && !button("wakeButton")->isVisible());
    QVERIFY(button("leaveButton")->isVisible() && button("cancelButton")->isVisible());

    // All by keys, in an active window: Enter on the focused "离开" locks.
    QApplication::setActiveWindow(&d);
    QVERIFY(QTest::qWaitForWindowActive(&d));
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(button("leaveButton")));
    QTest::keyClick(button("leaveButton"), Qt::Key_Return);
    // Locked: the title changes and the focus moves to the password box.
    QCOMPARE(d.windowTitle(), QString("唤醒系统"));
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(box));
    QVERIFY(box->isVisible() && button("wakeButton")->isVisible());
    QVERIFY(!button("leaveButton")->isVisible() && !button("cancelButton")->isVisible());
    QCOMPARE(box->echoMode(), QLineEdit::Password);

    // Each character is typed as a key; the empty row types nothing.
    QTest::keyClicks(box, typed);
    QTest::keyClick(box, Qt::Key_Return);  // the same as pressing "唤醒"
    if (woken) {
        QCOMPARE(shownTexts(), QStringList{"提示|系统已被成功唤醒！"});
        QCOMPARE(Messages::Seam::last().icon, Icon::Information);
        QVERIFY(!d.isVisible());
    } else {
        QCOMPARE(shownTexts(), QStringList{"提示|对不起，密码错误！"});
        QCOMPARE(Messages::Seam::last().icon, Icon::Error);
        QVERIFY(d.isVisible() && d.isLocked());
        // A wrong password leaves the window locked and the typed text in the box.
        QCOMPARE(box->text(), typed);
    }
}

// Enter on a focused "取消" closes the window; nothing is locked.
void TestMaintenance::lockCancelledByEnterOnCancel()
{
    Ledger l;
    LockDialog d(l.ledger());
    d.show();
    QApplication::setActiveWindow(&d);
    QVERIFY(QTest::qWaitForWindowActive(&d));
    // Tab moves the focus from 离开, the first button, to 取消.
    QTest::keyClick(&d, Qt::Key_Tab);
    auto *cancel = d.findChild<QPushButton *>("cancelButton");
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(cancel));
    QTest::keyClick(cancel, Qt::Key_Return);
    QVERIFY(!d.isVisible());
    QVERIFY(!d.isLocked());
    QCOMPARE(d.windowTitle(), QString("暂时离开"));
}

void TestMaintenance::lockedWindowCannotBeClosed()
{
    Ledger l;
    l.ledger().session() = Session{"0001", "系统管理员", "pw"};
    LockDialog d(l.ledger());
    // The window has no close button in its title bar and blocks the whole application.
    QVERIFY(!(d.windowFlags() & Qt::WindowCloseButtonHint));
    QCOMPARE(d.windowModality(), Qt::ApplicationModal);
    d.show();
    // Clicking 离开 locks the window.
    d.findChild<QPushButton *>("leaveButton")->click();
    QWidget *box = d.findChild<QLineEdit *>("passwordEdit");

    // Escape, Alt+F4, close() and reject() are all ignored while the window is locked, and none of
    // them shows a message.
    QTest::keyClick(box, Qt::Key_Escape);
    QTest::keyClick(box, Qt::Key_F4, Qt::AltModifier);
    QVERIFY(!d.close());  // what the window manager's close does
    d.reject();
    QVERIFY(d.isVisible() && d.isLocked());
    QVERIFY(shownTexts().isEmpty());
}

void TestMaintenance::aboutBoxCloses_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("closes");
    QTest::newRow("title") << "titleLabel" << true;
    QTest::newRow("version") << "versionLabel" << true;
    // The dialog's own background, clicked in a corner.
    QTest::newRow("background") << "AboutDialog" << true;
    QTest::newRow("picture") << "pictureLabel" << false;
    // Clicking the group frame's own area does not close the box, nor does clicking the picture.
    QTest::newRow("frame") << "titleGroup" << false;
}

void TestMaintenance::aboutBoxCloses()
{
    QFETCH(QString, target);
    QFETCH(bool, closes);
    AboutDialog d;
    d.show();
    QCOMPARE(d.windowTitle(), QString("关于本系统"));
    QCOMPARE(d.findChild<QLabel *>("titleLabel")->text(), QString("QuorvelPelorin"));
    QCOMPARE(d.findChild<QLabel *>("versionLabel")->text(), QString("版本：5.0"));
    QCOMPARE(d.findChild<QLabel *>("pictureLabel")->pixmap().size(), QSize(140, 158));
    // "AboutDialog" stands for the dialog itself; any other name is looked up among its children.
    QWidget *w = target == "AboutDialog" ? &d : d.findChild<QWidget *>(target);
    QVERIFY(w);
    // A corner of the window or the frame is its own background; a label's middle is the label.
    const QPoint at = (w == &d || target == "titleGroup") ? QPoint(4, 4) : w->rect().center();
    // The click must land on w itself and not on one of its children.
    QVERIFY(w->childAt(at) == nullptr);
    QTest::mouseClick(w, Qt::LeftButton, {}, at);
    // Closed when, and only when, the row expects it.
    QCOMPARE(!d.isVisible(), closes);
}

void TestMaintenance::helpOpensOnlyAnExistingFile_data()
{
    QTest::addColumn<bool>("present");
    QTest::newRow("help.chm beside the program") << true;
    QTest::newRow("no help.chm") << false;
}

void TestMaintenance::helpOpensOnlyAnExistingFile()
{
    QFETCH(bool, present);
    Ledger l;
    // Only whether the file exists matters; its few bytes are never read by the test.
    if (present)
        writeFile(AppPaths::helpPath(), "ITSF");
    QStringList shown;
    // The viewer is replaced by a recorder of the paths it is asked to show; it is reset right
    // after the single open.
    Help::setViewer([&](const QString &file) { shown << file; });
    Help::open();
    Help::setViewer({});
    // The viewer is called with the help path when the file exists, and not at all otherwise.
    QCOMPARE(shown, present ? QStringList{AppPaths::helpPath()} : QStringList{});
}

LEDGER_TEST_MAIN(TestMaintenance)
#include "tst_maintenance.moc"

// A shop moves its ledger to the server and back: the server's backup is a
// ledger file holding the same rows (ids, amounts, NULLs, the trail), and
// restoring it into the server brings back exactly those rows in one go, the
// server's former content kept in a backup of its own, new ids following on.
void TestMaintenance::serverLedgerMovesToAFileAndBack()
{
    if (!TestSupport::onServer())
        QSKIP("about the ledger on the database server");
    Ledger l;
    l.addOperator("0002", "张三", "pw", {"发货", "结款"});
    // Quotes of both kinds, the inexact 0.1 + 0.2, a lower-case number and, on the next line, 1e9
    // + 0.01 and a NULL-free settlement: values that must make the round trip unchanged.
    l.addWaybill({{"货单号码", "A1"}, {"客户名称", "王五 \"引号\" '单引号'"}, {"代收金额", 0.1 + 0.2}, {"运费", 12.5},
                  {"发货日期", "2008-03-01"}});
    l.addWaybill({{"货单号码", "b2"}, {"代收金额", 1e9 + 0.01}, {"结款标志", 1}, {"结款说明", "三月"}});
    // A1 is deleted and entered again, so it gets a higher id and a gap is left; the ids must come
    // back as they are.
    l.scalar("delete from 单据 where 货单号码 = 'A1'");
    l.addWaybill({{"货单号码", "A1"}, {"客户名称", "重录"}});
    AuditTrail::record(l.ledger(), AuditTrail::Entry{QStringLiteral("删除"), QStringLiteral("A1"), {}, {}});
    // The content the backup has to hold and any restore of it has to give back.
    const QString before = contentOf(l.dm()->database());

    const QString backup = l.dir() + "/server.bak";
    // Written also when the server was restarted while the program stood (the
    // backup at exit after a night): on a connection made anew.
    TestSupport::serverRestarts(l, false);
    QVERIFY(Maintenance::writeBackup(l.ledger(), backup).ok());
    {
        // The server's backup is opened as a plain SQLite file.
        QSqlDatabase file = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bak"));
        file.setDatabaseName(backup);
        QVERIFY(file.open());
        QCOMPARE(contentOf(file), before);
        file.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bak"));

    // Back to one PC: the server's backup restored into a fresh ledger file
    // gives the same rows.
    {
        QTemporaryDir pc;
        QDir().mkpath(pc.path() + "/database");
        LedgerConnection file;
        // A fresh file ledger in an empty folder, the target of the restore.
        QVERIFY(file.connectTo(pc.path() + "/database/database.db"));
        const Maintenance::RestoreOutcome back = Maintenance::restoreLedger(file, backup);
        QVERIFY(back.result == Maintenance::RestoreResult::Restored);
        // The file ledger is left disconnected after a restore, so it is connected again before
        // reading.
        QVERIFY(file.connectTo(pc.path() + "/database/database.db"));
        QCOMPARE(contentOf(file.database()), before);
        // The backup's passwords came back as their verifiers.
        QSqlQuery q(file.database());
        QVERIFY(q.exec("select 操作员, 密码 from 操作员 order by 操作员"));
        // Ordered by operator: 0001 with the empty password, then 0002 with "pw".
        for (const char *password : {"", "pw"}) {
            QVERIFY(q.next());
            QVERIFY2(Operators::isVerifier(q.value(1).toString())
                         && Operators::passwordMatches(q.value(1).toString(), password),
                     qPrintable(q.value(0).toString()));
        }
        // The query is released before disconnecting, so it no longer holds the connection.
        q = QSqlQuery();
        file.disconnect();
    }

    // Changed after the backup, then restored: the backup's rows and a trail
    // row of the restore.
    l.addWaybill({{"货单号码", "C3"}});
    // What the server holds just before the restore, C3 included; the kept copy must match it.
    const QString changed = contentOf(l.dm()->database());
    const Maintenance::RestoreOutcome outcome = Maintenance::restoreLedger(l.ledger(), backup);
    QVERIFY(outcome.result == Maintenance::RestoreResult::Restored);
    // On the server the connection stays open after the restore, unlike with a file ledger.
    QVERIFY(l.dm()->connected());
    // Exactly one trail row of the restore; contentOf leaves it out, so the comparison with before
    // holds.
    QCOMPARE(l.scalar("select count(*) from 操作日志 where 操作 = '数据恢复'").toInt(), 1);
    QCOMPARE(contentOf(l.dm()->database()), before);
    l.addWaybill({{"货单号码", "D4"}});
    // D4's id lies above every id the restore brought back, so new ids follow on after the
    // restored ones.
    QVERIFY(l.scalar("select id from 单据 where 货单号码 = 'D4'").toLongLong()
            > l.scalar("select max(id) from 单据 where 货单号码 <> 'D4'").toLongLong());
    // What the server held before the restore is in the backup folder.
    QVERIFY(QFileInfo(outcome.keptAs).isFile());
    {
        QSqlDatabase file = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("kept"));
        file.setDatabaseName(outcome.keptAs);
        QVERIFY(file.open());
        QCOMPARE(contentOf(file), changed);
        file.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("kept"));
}

void TestMaintenance::restoreRefusedByTheServerSaysWhy()
{
    if (!TestSupport::onServer())
        QSKIP("about the ledger on the database server");
    Ledger l;
    l.addWaybill({{"货单号码", "A1"}});
    const QString backup = l.dir() + "/server.bak";
    QVERIFY(Maintenance::writeBackup(l.ledger(), backup).ok());
    l.addWaybill({{"货单号码", "B2"}});
    const QString before = contentOf(l.dm()->database());
    // The server's disk fills while the backup's rows go in.
    l.refuse("insert", "单据", "", "could not extend file", "53100");
    Messages::Seam::clear();
    Messages::Seam::queueAnswer(QMessageBox::Ok);
    Messages::Seam::queueFile(backup);
    QString proposed;
    bool ended = false;
    // Here the end callback is expected to run even though the restore fails.
    Maintenance::restore(l.ledger(), proposed, [&ended] { ended = true; });
    const auto last = Messages::Seam::last();
    // The failure message names the full disk of the server.
    QVERIFY2(last.text.startsWith("恢复数据失败") && last.text.contains("数据库服务器的磁盘已满"), qPrintable(last.text));
    QCOMPARE(last.icon, Icon::Error);
    QVERIFY(ended);
    l.stopRefusing();
    // The failed restore changed nothing: B2, added after the backup, is still there.
    QCOMPARE(contentOf(l.dm()->database()), before);
}
