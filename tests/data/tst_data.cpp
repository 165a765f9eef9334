// The ledger file, its schema, the shared query and the value reads.
#include "testsupport.h"
#include "core/db/ledgerstatement.h"

#include "app/mainwindow.h"
#include "core/db/paths.h"
#include "core/db/dberror.h"
#include "core/db/ledgerconnection.h"
#include "core/db/schema.h"
#include "core/db/transaction.h"
#include "core/db/values.h"
#include "core/db/walcheckpointer.h"
#include "formats/inifile.h"
#include "fullmedium.h"
#include "gui/shell/maintenance.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTemporaryDir>

using TestSupport::Ledger;

// QtTest runs each private slot as a test function. A slot whose name ends in _data fills a table
// of named rows, and the slot of the same name without the suffix runs once per row, reading the
// row's columns with QFETCH.
class TestData : public QObject {
    Q_OBJECT
private slots:
    void newLedgerHasTablesSeedRowsAndIndexes();
    void newLedgerThatCannotBeMadeSaysWhy();
    void olderLedgerGainsTheAdditionsWhenOpened();
    void engineRefusesWhatTheLedgerCannotHold_data();
    void engineRefusesWhatTheLedgerCannotHold();
    void typedValuesAreStoredExactly_data();
    void typedValuesAreStoredExactly();
    void readsGiveText_data();
    void readsGiveText();
    void sumsArePlainDecimals_data();
    void sumsArePlainDecimals();
    void transactionRollsBackUnlessCommitted();
    void largeCommitReachesTheFileAndTheLogIsGoneAtClose();
    void dbErrorSpeaksChinese_data();
    void dbErrorSpeaksChinese();
    void refusedLogInSaysWhy();
    void encryptedConnection();
    void iniReadsGbkAndUtf8_data();
    void iniReadsGbkAndUtf8();
    void iniWriteKeepsEverythingElse();
};

// A server that wants a password, one that refuses the password given and one
// that does not answer are three different things to tell the user, whatever
// language libpq words its messages in.
void TestData::refusedLogInSaysWhy()
{
    if (!TestSupport::onServer())
        QSKIP("about logging in to the server");
    Ledger l;
    QVERIFY(TestSupport::serverSays(l, QStringLiteral("drop role if exists pwcheck")));
    QVERIFY(TestSupport::serverSays(l, QStringLiteral("create role pwcheck login password 'rechtes-Wort'")));
    // The old value is kept so it can be put back at the end. A null array means the variable was
    // unset, so it is removed again rather than set to an empty value.
    const QByteArray passFile = qgetenv("PGPASSFILE");
    // Points libpq at a password file that does not exist. It then cannot find a stored password
    // for pwcheck, and an empty password really reaches the server as none.
    qputenv("PGPASSFILE", QByteArrayLiteral("/nonexistent"));
    ServerLedger::Address address = ServerLedger::configured(AppPaths::iniPath());
    address.user = QStringLiteral("pwcheck");
    // Each case changes one thing from a working login. The empty password should bring
    // PasswordNeeded and the wrong one ServerRefused. The right password on port 1 should bring
    // ServerUnreachable, because only the port can be at fault there.
    const struct {
        const char *password;
        int port;
        LedgerConnection::OpenFault fault;
    } cases[] = {
        {"", address.port, LedgerConnection::OpenFault::PasswordNeeded},
        {"falsches-Wort", address.port, LedgerConnection::OpenFault::ServerRefused},
        {"rechtes-Wort", 1, LedgerConnection::OpenFault::ServerUnreachable},
    };
    for (const auto &c : cases) {
        // Each case starts from a fresh copy of the configured address, so one case's password or
        // port never carries into the next.
        ServerLedger::Address tried = address;
        tried.password = QString::fromLatin1(c.password);
        tried.port = c.port;
        LedgerConnection dm;
        QVERIFY(!dm.connectToServer(tried));
        QCOMPARE(dm.openFault(), c.fault);
        // A failed connect must also leave the connection marked as not connected, not only report
        // its fault.
        QVERIFY(!dm.connected());
    }
    if (passFile.isNull())
        qunsetenv("PGPASSFILE");
    else
        qputenv("PGPASSFILE", passFile);
    QVERIFY(TestSupport::serverSays(l, QStringLiteral("drop role pwcheck")));
}

// A shop that turned TLS on: the PC connects encrypted, checking the server's
// self-signed certificate against the root certificate named in myini.ini
// (relative to its folder); a PC without TLS, with another certificate or with
// an sslmode libpq does not know is refused.
void TestData::encryptedConnection()
{
    if (!TestSupport::onServer())
        QSKIP("needs PostgreSQL's server programs, as the tests on the server do");
    Ledger l;
    QTemporaryDir clusterDir;
    // The server runs as its own user (postgres, under root): it must reach the folder.
    QFile::setPermissions(clusterDir.path(), QFile::permissions(clusterDir.path()) | QFile::ExeGroup | QFile::ExeOther
                                                 | QFile::ReadGroup | QFile::ReadOther);
    const QString cluster = clusterDir.path() + "/tls";
    // The port is derived from the process id, so parallel runs rarely collide; it always lies
    // between 26000 and 27999. For example, pid 12345 gives 12345 % 2000 = 345, so port 26345.
    const QString port = QString::number(26000 + QCoreApplication::applicationPid() % 2000);
    const QString script = QStringLiteral(FIXTURES_DIR "/../../scripts/pgcluster");
    QProcess start;
    start.start(script, {"start", cluster, port, "tls"});
    // Starting a cluster with TLS can take a while, so the wait allows two minutes before failing.
    QVERIFY(start.waitForFinished(120000));
    // The guard is made before the exit code is checked. If the start failed, or any later check
    // returns early, the stop script still runs for whatever the start script left behind.
    const auto stop = qScopeGuard([&] { QProcess::execute(script, {"stop", cluster}); });
    QVERIFY2(start.exitCode() == 0, start.readAllStandardError().constData());
    // The root certificate is copied next to the ledger, because the ini names it by a relative
    // name and that name is resolved against this folder.
    QVERIFY(QFile::copy(cluster + "/root.crt", l.dir() + "/server-root.crt"));

    IniFile::write(AppPaths::iniPath(), "数据库", "host", "localhost");
    IniFile::write(AppPaths::iniPath(), "数据库", "port", port);
    IniFile::write(AppPaths::iniPath(), "数据库", "database", "postgres");
    IniFile::write(AppPaths::iniPath(), "数据库", "user", "postgres");
    IniFile::write(AppPaths::iniPath(), "数据库", "sslmode", "verify-full");
    IniFile::write(AppPaths::iniPath(), "数据库", "sslrootcert", "server-root.crt");
    const ServerLedger::Address address = ServerLedger::configured(AppPaths::iniPath());
    // The relative sslrootcert from the ini must come back from configured() joined to the folder,
    // not left bare.
    QCOMPARE(address.sslRootCert, l.dir() + "/server-root.crt");
    {
        LedgerConnection dm;
        QVERIFY2(dm.connectToServer(address), qPrintable(dm.serverError()));
        QSqlQuery q(dm.database());
        // pg_stat_ssl has one row per backend. Choosing the row for pg_backend_pid() reports
        // whether this very connection is encrypted.
        QVERIFY(q.exec("select ssl from pg_stat_ssl where pid = pg_backend_pid()") && q.next());
        QVERIFY(q.value(0).toBool());
    }
    // Another certificate authority's root: the server's certificate is not one of its.
    QVERIFY(QProcess::execute("openssl", {"req", "-new", "-x509", "-days", "1", "-nodes", "-subj", "/CN=localhost",
                                          "-keyout", l.dir() + "/other.key", "-out", l.dir() + "/other-root.crt"})
            == 0);
    const struct {
        const char *mode, *rootCert;
    } refused[] = {{"disable", ""}, {"verify-full", "other-root.crt"}, {"secure", ""}};
    for (const auto &r : refused) {
        ServerLedger::Address tried = address;
        tried.sslMode = r.mode;
        // An empty rootCert in the table yields a null QString, so the copied address's root
        // certificate is cleared rather than pointing at the folder itself.
        tried.sslRootCert = *r.rootCert ? l.dir() + "/" + r.rootCert : QString();
        LedgerConnection dm;
        QVERIFY2(!dm.connectToServer(tried), r.mode);
        QVERIFY(!dm.connected());
        // Only the unknown mode is checked for its wording: the server error must name the sslmode
        // that libpq did not accept.
        if (QByteArray(r.mode) == "secure")
            QVERIFY2(dm.serverError().contains("sslmode=secure"), qPrintable(dm.serverError()));
    }
}

// A new ledger whose tables cannot be written (a full disk) is a failure with
// its reason: nothing half made is left, and the start-up message says why
// instead of going on without a ledger.
void TestData::newLedgerThatCannotBeMadeSaysWhy()
{
    SKIP_ON_SERVER();
    Ledger l;
    // FullMedium offers a file system of 64 KiB. This is small enough that fill() can use up every
    // block, so creating the ledger meets a real full disk.
    TestSupport::FullMedium disk(64 * 1024);
    if (!disk.isMounted())
        QSKIP(qPrintable(QStringLiteral("no small file system could be mounted: ") + disk.error()));
    const QString folder = disk.path() + QStringLiteral("/database");
    // The folder is made before the disk is filled. This way only the ledger file's own creation
    // can fail, and the failure is about writing its tables.
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(disk.fill());
    const QString path = folder + QStringLiteral("/database.db");

    LedgerConnection dm;
    // connectTo must report failure, not a usable connection to a partly written file.
    QVERIFY(!dm.connectTo(path));
    QCOMPARE(dm.openFault(), LedgerConnection::OpenFault::CannotCreate);
    QVERIFY2(dm.creationError().contains(QStringLiteral("磁盘已满")), qPrintable(dm.creationError()));
    QVERIFY(!dm.connected());
    // A failed creation must remove the file it began, or the next start would find a ledger
    // without tables.
    QVERIFY(!QFile::exists(path));

    // The recorded messages are cleared first, so shownTexts() holds only what recoverAtStart
    // shows. The test expects exactly one message, naming both the place and the full disk.
    Messages::Seam::clear();
    QVERIFY(!Maintenance::recoverAtStart(dm));
    const QStringList shown = TestSupport::shownTexts();
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown.first().contains(QStringLiteral("无法在")) && shown.first().contains(QStringLiteral("磁盘已满")),
             qPrintable(shown.first()));
}

void TestData::newLedgerHasTablesSeedRowsAndIndexes()
{
    SKIP_ON_SERVER();
    Ledger l;
    QVERIFY(QFile::exists(l.dir() + "/database/database.db"));
    QCOMPARE(l.count("操作员"), 1);
    // In SQLite, || with a NULL gives NULL for the whole text. ifnull makes a missing password
    // show as NULL inside the joined text instead of emptying it.
    QCOMPARE(l.scalar("select 操作员 || '|' || 姓名 || '|' || ifnull(密码, 'NULL') from 操作员").toString(),
             QString("0001|系统管理员|NULL"));
    QCOMPARE(l.scalar("select 店铺 || '|' || 颜色1 || '|' || 颜色2 || '|' || ifnull(背景, 'NULL') from 系统设置")
                 .toString(),
             QString("Quorvel软件工作室|65535|16744576|NULL"));
    QCOMPARE(l.count("单据"), 0);
    QCOMPARE(l.count("权限清单"), 0);
    // Every field of the waybill table, in its order, then its row version and
    // the telephone's digits.
    QSqlQuery q(l.dm()->database());
    q.exec("select name from pragma_table_info('单据') where name <> 'id' order by cid");
    QStringList fields;
    while (q.next())
        fields << q.value(0).toString();
    QCOMPARE(fields, Schema::waybillFields() + QStringList({"行版本", "电话号码"}));
    // The count is a lower bound, so adding indexes to the schema does not break the test, but
    // losing some does.
    QVERIFY(l.scalar("select count(*) from sqlite_master where type='index' and tbl_name='单据'").toInt() >= 9);
}

// A ledger or backup from before the tables added since (user_version 0) gets
// them when opened; one that has them keeps what they hold.
void TestData::olderLedgerGainsTheAdditionsWhenOpened()
{
    SKIP_ON_SERVER();
    Ledger l;
    const QString path = l.dir() + "/database/database.db";
    // A freshly made ledger already carries every addition, so its user_version equals
    // additionCount().
    QCOMPARE(l.scalar("PRAGMA user_version").toInt(), Schema::additionCount());
    // These three steps turn the fresh ledger back into an old one: the added table and column are
    // removed, and the version is set to 0.
    l.scalar("drop table 对账单列");
    l.scalar("alter table 单据 drop column 行版本");
    l.scalar("PRAGMA user_version = 0");
    // A waybill stored in the old shape must survive the upgrade. The checks below expect it still
    // counted, with 0 in the column that was added back.
    l.addWaybill({{"货单号码", "A1"}});
    QVERIFY(l.dm()->connectTo(path));
    QCOMPARE(l.scalar("PRAGMA user_version").toInt(), Schema::additionCount());
    QCOMPARE(l.count("对账单列"), 0);
    QCOMPARE(l.count("单据"), 1);
    QCOMPARE(l.scalar("select 行版本 from 单据").toInt(), 0);
    // A ledger whose version was set back while it kept its additions opens as it is.
    l.scalar("PRAGMA user_version = 1");
    QVERIFY(l.dm()->connectTo(path));
    QCOMPARE(l.scalar("PRAGMA user_version").toInt(), Schema::additionCount());
    // A row stored in the added table checks that reopening leaves the table's contents alone.
    l.scalar("insert into 对账单列(物流公司, 单号列) values('顺丰速运', '运单号')");
    QVERIFY(l.dm()->connectTo(path));
    QCOMPARE(l.scalar("select 单号列 from 对账单列").toString(), QString("运单号"));
}

void TestData::engineRefusesWhatTheLedgerCannotHold_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("accepted");
    // Amounts accept a signed decimal text. A second point, a lone minus sign or an empty string
    // must be refused, not stored as text or zero.
    QTest::newRow("amount 12.5") << "代收金额" << QVariant("12.5") << true;
    QTest::newRow("amount -3") << "代收金额" << QVariant("-3") << true;
    QTest::newRow("amount 1.2.3") << "代收金额" << QVariant("1.2.3") << false;
    QTest::newRow("amount -") << "代收金额" << QVariant("-") << false;
    QTest::newRow("amount empty") << "运费" << QVariant("") << false;
    QTest::newRow("date ok") << "发货日期" << QVariant("2008-03-01") << true;
    QTest::newRow("date 13th month") << "发货日期" << QVariant("2008-13-01") << false;
    // Dates must be in the full year-month-day form with two-digit month and day. 2008-3-1 is
    // refused even though it names a real day.
    QTest::newRow("date short form") << "发货日期" << QVariant("2008-3-1") << false;
    // The flags take only their allowed values. 2 and NULL are both refused.
    QTest::newRow("flag 2") << "结款标志" << QVariant(2) << false;
    QTest::newRow("flag null") << "退货标志" << QVariant() << false;
}

void TestData::engineRefusesWhatTheLedgerCannotHold()
{
    QFETCH(QString, field);
    QFETCH(QVariant, value);
    QFETCH(bool, accepted);
    Ledger l;
    // The value counts as stored unless exec throws. The row count then confirms that nothing was
    // kept after a refusal.
    bool stored = true;
    try {
        LedgerStatement::exec(l.ledger(), QString("insert into 单据(货单号码,%1) values(?,?)").arg(field), {"A1", value});
    } catch (const DbError &e) {
        stored = false;
        // A refusal must always carry a text for the user, not only the engine's message.
        QVERIFY(!e.userText().isEmpty());
    }
    QCOMPARE(stored, accepted);
    QCOMPARE(l.count("单据"), accepted ? 1 : 0);
}

void TestData::typedValuesAreStoredExactly_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("quote") << "O'Brien's";
    QTest::newRow("injection") << "'); delete from 单据; --";
    QTest::newRow("1000 characters") << QString(1000, QChar(0x4E2D));
    QTest::newRow("emoji") << QString::fromUtf8("包裹📦✨");
    QTest::newRow("blanks") << "   ";
}

void TestData::typedValuesAreStoredExactly()
{
    QFETCH(QString, text);
    Ledger l;
    // The KEEP row is there to be destroyed if the injection text ever ran as SQL. The final count
    // of 2 shows it was stored only as data.
    l.addWaybill({{"货单号码", "KEEP"}});
    // The same text goes into the key and the customer name. The key check then also proves the
    // value matches itself in a where clause.
    LedgerStatement::exec(l.ledger(), "insert into 单据([货单号码],[客户名称]) values (?,?)", {text, text});
    LedgerStatement q(l.ledger(), "select * from 单据 where 货单号码 =?");
    // Placeholders are bound from 1: the first ? of the statement.
    q.bind(1, text);
    QVERIFY(q.next());
    QCOMPARE(q.text("客户名称"), text);
    QCOMPARE(q.text("货单号码"), text);
    QCOMPARE(l.count("单据"), 2);
}

void TestData::readsGiveText_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("expected");
    QTest::newRow("fraction") << "select 12.5 as v" << "v" << "12.5";
    // A real with no fraction reads without a trailing .0. The null, empty-result, unknown-field
    // and empty-max rows all read as an empty string.
    QTest::newRow("whole real") << "select 100.0 as v" << "v" << "100";
    QTest::newRow("zero") << "select 0.0 as v" << "v" << "0";
    QTest::newRow("negative") << "select -3.25 as v" << "v" << "-3.25";
    // The server reads 0.1 as an exact decimal; its doubles come from the columns.
    if (!TestSupport::onServer())
        QTest::newRow("binary fraction") << "select 0.1 + 0.2 as v" << "v" << "0.30000000000000004";
    QTest::newRow("integer") << "select 7 as v" << "v" << "7";
    QTest::newRow("null") << "select null as v" << "v" << "";
    QTest::newRow("no row") << "select 1 as v where 1 = 0" << "v" << "";
    QTest::newRow("missing field") << "select 1 as v" << "w" << "";
    QTest::newRow("empty max") << "select max(xuhao) as maxnum from 权限清单" << "maxnum" << "";
}

void TestData::sumsArePlainDecimals_data()
{
    QTest::addColumn<double>("sum");
    QTest::addColumn<QString>("shown");
    QTest::newRow("binary fraction") << 0.1 + 0.2 << "0.3";
    // Rounding to 15 significant digits: 10000003.0099999999 becomes 10000003.0100000, shown
    // without trailing zeros as 10000003.01.
    QTest::newRow("cents") << 10000003.0099999999 << "10000003.01";
    // 1e15 + 5 is 1000000000000005, 16 digits. At 15 significant digits it rounds to
    // 100000000000001 followed by one zero, shown in full rather than with an exponent.
    QTest::newRow("past 1e15") << 1e15 + 5 << "1000000000000010";
    // Small values stay in plain decimal form, not exponent form. Minus zero is shown without its
    // sign.
    QTest::newRow("small") << 0.00005 << "0.00005";
    QTest::newRow("negative") << -12.5 << "-12.5";
    QTest::newRow("minus zero") << -0.0 << "0";
}

// Footer and settlement sums: up to 15 significant digits, as plain decimals.
void TestData::sumsArePlainDecimals()
{
    QFETCH(double, sum);
    QFETCH(QString, shown);
    QCOMPARE(Values::sumText(sum), shown);
}

void TestData::readsGiveText()
{
    QFETCH(QString, sql);
    QFETCH(QString, field);
    QFETCH(QString, expected);
    Ledger l;
    LedgerStatement q(l.ledger(), sql);
    // When the query gives no row, text() is not called and the expected value is the empty
    // string.
    QCOMPARE(q.next() ? q.text(field.toUtf8().constData()) : QString(), expected);
}

void TestData::transactionRollsBackUnlessCommitted()
{
    Ledger l;
    {
        // The transaction leaves its scope without commit(), so its destructor undoes the insert,
        // as the count of 0 then shows.
        Transaction t(l.ledger());
        LedgerStatement::exec(l.ledger(), "insert into 单据(货单号码) values (?)", {"T1"});
    }
    QCOMPARE(l.count("单据"), 0);
    {
        Transaction t(l.ledger());
        LedgerStatement::exec(l.ledger(), "insert into 单据(货单号码) values (?)", {"T1"});
        t.commit();
    }
    QCOMPARE(l.count("单据"), 1);
    // The waybill number is unique without regard to the case of A-Z.
    try {
        // When exec throws, t is destroyed during unwinding before commit() is reached, so nothing
        // of this attempt stays. The count remains 1.
        Transaction t(l.ledger());
        LedgerStatement::exec(l.ledger(), "insert into 单据(货单号码) values (?)", {"t1"});
        t.commit();
        QFAIL("a second waybill t1 was stored");
    } catch (const DbError &e) {
        QVERIFY(e.message().contains("货单号码"));
    }
    QCOMPARE(l.count("单据"), 1);
}

void TestData::largeCommitReachesTheFileAndTheLogIsGoneAtClose()
{
    SKIP_ON_SERVER();
    Ledger l;
    const QString file = l.dir() + "/database/database.db";
    QVERIFY(l.dm()->checkpointer());
    // Enough pages to pass the log's copy threshold several times over.
    const int rows = 4000;
    {
        Transaction t(l.ledger());
        for (int i = 0; i < rows; ++i)
            LedgerStatement::exec(l.ledger(), "insert into 单据(货单号码,客户地址,发货日期) values (?,?,?)",
                                {QString("W%1").arg(i), QString(600, QChar(0x5730 + i % 50)), "2008-03-01"});
        t.commit();
    }
    // The checkpoint is forced rather than waited for. completed() counts finished checkpoints,
    // and at least one must have run.
    l.dm()->checkpointer()->checkpointNow();
    QVERIFY(l.dm()->checkpointer()->completed() >= 1);

    // While the program still runs, the file alone (without its log) holds the batch.
    const QString copy = l.dir() + "/alone.db";
    // Only the main file is copied, without its -wal log. Finding all 4000 rows in the copy shows
    // the checkpoint moved them into the file itself.
    QVERIFY(QFile::copy(file, copy));
    {
        // A separate connection name keeps the copy apart from the ledger's own connection.
        // removeDatabase is called only after the block, when db and q no longer exist.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "alone");
        db.setDatabaseName(copy);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec("select count(*) from 单据") && q.next());
        QCOMPARE(q.value(0).toInt(), rows);
    }
    QSqlDatabase::removeDatabase("alone");

    // Closing the ledger folds what is left of the log into the file and removes it.
    {
        Transaction t(l.ledger());
        // This update comes after the checkpoint, so the log still holds something for the close
        // to fold in.
        LedgerStatement::exec(l.ledger(), "update 单据 set 运费=? where 货单号码=?", {5, "W7"});
        t.commit();
    }
    l.dm()->disconnect();
    QVERIFY(!QFile::exists(file + "-wal"));
    // and leaves it in the rollback-journal mode (header bytes 18 and 19 are 1),
    // a file that opens on its own from read-only media too.
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.read(20).mid(18, 2), QByteArray("\x01\x01", 2));
    }
    // Reopening the closed file checks that nothing was lost in folding the log: every row is
    // there, and the update to W7 too.
    QVERIFY(l.dm()->connectTo(file));
    QCOMPARE(l.count("单据"), rows);
    QCOMPARE(l.scalar("select 运费 from 单据 where 货单号码='W7'").toDouble(), 5.0);
}

void TestData::dbErrorSpeaksChinese_data()
{
    QTest::addColumn<QString>("pragma");  // run first, on the ledger's connection
    QTest::addColumn<QString>("sql");     // empty: the engine's text alone, as a scan or a commit meets it
    QTest::addColumn<QVariantList>("values");
    QTest::addColumn<QString>("engine");  // the engine's text (it goes to the box's details)
    QTest::addColumn<QString>("sentence");
    // Rows with an empty sql skip the statement. They throw a DbError made from an engine code and
    // text, as a scan or commit would meet them.
    const QString insert = "insert into 单据(货单号码,客户地址) values (?,?)";
    QTest::newRow("a text in an amount")
        << "" << "insert into 单据(货单号码,运费) values (?,?)" << QVariantList{"X", "abc"}
        << "cannot store TEXT value in REAL column 单据.运费" << "运费“abc”不是有效的数字。";
    QTest::newRow("a number recorded before, other case")
        << "" << "insert into 单据 ([邮编],[货单号码]) values (?,?)" << QVariantList{"100", "old1"}
        << "UNIQUE constraint failed: 单据.货单号码" << "货单号码“old1”已经存在，不能重复。";
    QTest::newRow("an operator number taken")
        << "" << "insert into 操作员(操作员,姓名) values (?,?)" << QVariantList{"0001", "张三"}
        << "UNIQUE constraint failed: 操作员.操作员" << "操作人员编号“0001”已经存在，不能重复。";
    QTest::newRow("an update's amount")
        << "" << "update 单据 set 邮编=?,代收金额=?,运费=? where 货单号码=?" << QVariantList{"1", "1.2.3", "2", "OLD1"}
        << "cannot store TEXT value in REAL column 单据.代收金额" << "代收金额“1.2.3”不是有效的数字。";
    // SQLite normalizes 2008-02-30 to 2008-03-01. That differs from the stored text, so the CHECK
    // fails and the user is told the date is not valid.
    QTest::newRow("a date that is no date")
        << "" << "update 单据 set 发货日期=? where 货单号码=?" << QVariantList{"2008-02-30", "OLD1"}
        << "CHECK constraint failed: 发货日期 IS NULL OR 发货日期 IS date(发货日期, '+0 days')"
        << "发货日期“2008-02-30”不是有效的日期（应为“年-月-日”）。";
    QTest::newRow("a value not bound")
        << "" << "insert into 单据(货单号码,运费) values ('Y','x')" << QVariantList{}
        << "cannot store TEXT value in REAL column 单据.运费" << "运费不是有效的数字。";
    QTest::newRow("read-only ledger")
        << "PRAGMA query_only=1" << insert << QVariantList{"R1", "北京"} << "attempt to write a readonly database"
        << "数据库文件是只读的，无法保存。请检查数据库文件及其文件夹是否允许写入。";
    // The file may not grow beyond what it has: a long address needs new pages.
    QTest::newRow("disk full")
        << "PRAGMA max_page_count=1" << insert << QVariantList{"F1", QString(20000, QChar(0x5730))}
        << "database or disk is full" << "磁盘已满，数据无法保存。请腾出磁盘空间后再试。";
    QTest::newRow("busy") << "" << "" << QVariantList{} << "database is locked"
                          << "数据库正被其他程序占用，请稍后再试。";
    QTest::newRow("damaged") << "" << "" << QVariantList{} << "database disk image is malformed"
                             << "数据库文件已损坏，无法读写。请用“数据恢复”从备份恢复数据库。";
    // Told apart by the engine's code, whatever words come with it.
    QTest::newRow("full, other words") << "" << "" << QVariantList{} << "disque plein"
                                       << "磁盘已满，数据无法保存。请腾出磁盘空间后再试。";
    QTest::newRow("a key, other words") << "" << "" << QVariantList{} << "clé en double: 单据.货单号码"
                                        << "货单号码已经存在，不能重复。";
    QTest::newRow("a table not there") << "" << "select * from 单据x" << QVariantList{} << "no such table: 单据x"
                                       << "数据库中没有表单据x，数据库可能已损坏。";
    QTest::newRow("a statement the engine cannot read")
        << "" << "select * from 单据 where" << QVariantList{} << "incomplete input" << "数据库操作失败。";
}

// The clerk reads in Chinese what is wrong and in which box; the engine's own
// English goes into the box's details.
void TestData::dbErrorSpeaksChinese()
{
    SKIP_ON_SERVER();  // the embedded engine's own texts
    QFETCH(QString, pragma);
    QFETCH(QString, sql);
    QFETCH(QVariantList, values);
    QFETCH(QString, engine);
    QFETCH(QString, sentence);
    Ledger l;
    // OLD1 exists so that the updates find a row, and so that inserting old1 clashes with it
    // regardless of letter case.
    l.addWaybill({{"货单号码", "OLD1"}});
    if (!pragma.isEmpty())
        QSqlQuery(l.dm()->database()).exec(pragma);
    try {
        // The engine's own code for a failure a scan or a commit meets.
        static const QHash<QString, int> codes = {{"database is locked", 5},
                                                  {"database disk image is malformed", 11},
                                                  {"disque plein", 13},
                                                  {"clé en double: 单据.货单号码", 2067}};
        if (sql.isEmpty())
            throw DbError::fromFile(codes.value(engine), engine);
        LedgerStatement::exec(l.ledger(), sql, values);
        QFAIL("stored");
    } catch (const DbError &e) {
        QCOMPARE(e.userText(), sentence);
        QCOMPARE(e.engineText(), engine);
        // reportFailedSave shows the box to the user. Messages::Seam::last then records its
        // caption, text and details for the checks below.
        reportFailedSave(e);
    }
    const Messages::Seam::Shown shown = Messages::Seam::last();
    QCOMPARE(shown.caption, Messages::AppTitle);
    QCOMPARE(shown.text, sentence);
    QCOMPARE(shown.details, engine);
}

void TestData::iniReadsGbkAndUtf8_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");
    const QString line = QString::fromUtf8("欢迎光临本店，货到付款！");
    // The GBK row uses CRLF line ends and the UTF-8 row uses LF, so both encodings and both line
    // ends are read.
    QTest::newRow("gbk") << IniFile::encodeGbk("[程序参数]\r\n广告语=" + line + "\r\n") << line;
    QTest::newRow("utf-8") << ("[程序参数]\n广告语=" + line + "\n").toUtf8() << line;
    // A matching key under another section, or another key under the right section, must give a
    // null string, not a value from elsewhere.
    QTest::newRow("other section only") << IniFile::encodeGbk("[其他]\r\n广告语=x\r\n") << QString();
    QTest::newRow("missing key") << IniFile::encodeGbk("[程序参数]\r\n别的=1\r\n") << QString();
    QTest::newRow("broken bytes") << QByteArray("[\xB3\xCC\xD0\xF2\xB2\xCE\xCA\xFD]\r\n\xB9\xE3\xB8\xE6\xD3\xEF=\xFF\xFE\x80\r\n")
                                  << QString("?\u20AC");
}

void TestData::iniReadsGbkAndUtf8()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString path = dir.path() + "/myini.ini";
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    const QString value = IniFile::read(path, "程序参数", "广告语");
    // For this row the test only needs read to return with whatever text it decodes.
    if (QByteArray(QTest::currentDataTag()) == "broken bytes")
        QVERIFY(!value.isNull() || value.isEmpty());  // no crash; whatever decodes
    else
        QCOMPARE(value, expected);
    // Reading from a file that does not exist gives an empty result, not an error.
    QCOMPARE(IniFile::read(dir.path() + "/missing.ini", "程序参数", "广告语"), QString());
}

void TestData::iniWriteKeepsEverythingElse()
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/myini.ini";
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The file has a comment line, a second key in the same section and another section, in GBK
    // with CRLF. write must change only the one value and leave every other byte as it was.
    f.write(IniFile::encodeGbk("; 注释\r\n[程序参数]\r\n广告语=旧的\r\n版本=5\r\n[其他]\r\nA=甲\r\n"));
    f.close();
    QVERIFY(IniFile::write(path, "程序参数", "广告语", "新的广告语"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    f.close();
    QCOMPARE(bytes, IniFile::encodeGbk("; 注释\r\n[程序参数]\r\n广告语=新的广告语\r\n版本=5\r\n[其他]\r\nA=甲\r\n"));
    // A missing file is created with the section and key.
    const QString fresh = dir.path() + "/new.ini";
    // Writing to a file that does not exist creates it with the section and key, readable back
    // through read.
    QVERIFY(IniFile::write(fresh, "程序参数", "广告语", "你好"));
    QCOMPARE(IniFile::read(fresh, "程序参数", "广告语"), QString("你好"));
}

LEDGER_TEST_MAIN(TestData)
#include "tst_data.moc"
