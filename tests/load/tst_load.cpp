// Several PCs on one server ledger at once: worker processes of this program
// (no display) each save shipments and settle batches against the same test
// database; afterwards the ledger must hold exactly what the workers say they
// stored and settled.
#include "testsupport.h"

#include "core/db/dberror.h"
#include "core/db/ledgerconnection.h"
#include "core/db/ledgerstatement.h"
#include "core/db/serverledger.h"
#include "core/db/transaction.h"
#include "core/ledger/waybills.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QTextStream>
#include <QThread>

namespace {

constexpr int kShipments = 2000;  // per worker
constexpr int kBatchEvery = 250;  // a settlement batch after every so many saves
constexpr int kBatchSize = 120;   // outstanding waybills ticked per batch
constexpr int kSharedEvery = 100;  // every so many saves, a number every worker tries

struct Report {
    qint64 stored = 0, storedCents = 0, refusedShared = 0, settled = 0, settledCents = 0, otherFailures = 0;
};

ServerLedger::Address workerAddress()
{
    ServerLedger::Address a = ServerLedger::addressFromText(qEnvironmentVariable("LEDGER_TEST_SERVER"));
    a.database = qEnvironmentVariable("LEDGER_LOAD_DATABASE");
    return a;
}

// One PC: saves its shipments, settles batches of whatever is outstanding
// (its own and the others'), and prints what it did.
int runWorker(int worker)
{
    LedgerConnection dm;
    if (!dm.connectToServer(workerAddress())) {
        QTextStream(stderr) << "worker cannot connect: " << dm.serverError() << '\n';
        return 2;
    }
    Report r;
    for (int i = 0; i < kShipments; ++i) {
        const bool shared = i % kSharedEvery == 0;
        const QString number = shared ? QStringLiteral("S-%1").arg(i / kSharedEvery)
                                      : QStringLiteral("P%1-%2").arg(worker).arg(i);
        const qint64 cents = 100 * (worker * 7 + i % 100 + 1) + 25;
        try {
            // Saved as "保存" of the shipment window saves.
            Waybills::Shipment shipment;
            shipment.number = number;
            shipment.carrier = QStringLiteral("顺丰");
            shipment.customer = QStringLiteral("客户%1").arg(i % 50);
            shipment.amount = QString::number(double(cents) / 100, 'f', 2);
            shipment.freight = QStringLiteral("8");
            shipment.shipped = QDate(2008, 3, 15);
            shipment.clerk = QStringLiteral("工%1").arg(worker);
            Waybills::recordShipment(dm, shipment);
            ++r.stored;
            r.storedCents += cents;
        } catch (const DbError &e) {
            if (shared && e.userText().contains(QStringLiteral("已经存在")))
                ++r.refusedShared;
            else {
                ++r.otherFailures;
                QTextStream(stderr) << "save failed: " << e.message() << '\n';
            }
        }
        if ((i + 1) % kBatchEvery != 0)
            continue;
        try {
            Transaction t(dm);
            // Ticked from the list as read, then settled as "确定结款" settles:
            // only those still outstanding.
            LedgerStatement list(dm, "select id, 货单号码, 代收金额 from 单据 where 结款标志=0 and 退货标志=0 "
                                     "order by id limit ?");
            list.bind(1, kBatchSize);
            std::vector<Waybills::Ticked> ticked;
            QHash<QString, qint64> centsOf;
            while (list.next()) {
                ticked.push_back({list.int64(0), list.text(1), {}});
                centsOf.insert(list.text(1), qRound64(list.real(2) * 100));
            }
            const QStringList skipped =
                Waybills::settle(dm, ticked, QStringLiteral("2008-03-16"), QStringLiteral("工%1").arg(worker), {});
            qint64 settled = 0, settledCents = 0;
            for (const Waybills::Ticked &w : ticked) {
                if (skipped.contains(w.number))
                    continue;
                ++settled;
                settledCents += centsOf.value(w.number);
            }
            t.commit();
            r.settled += settled;
            r.settledCents += settledCents;
        } catch (const DbError &e) {
            ++r.otherFailures;
            QTextStream(stderr) << "settlement failed: " << e.message() << '\n';
        }
    }
    QTextStream(stdout) << r.stored << ' ' << r.storedCents << ' ' << r.refusedShared << ' ' << r.settled << ' '
                        << r.settledCents << ' ' << r.otherFailures << '\n';
    return 0;
}

// A PC killed in the middle of settling: lists every outstanding waybill,
// says so, and settles them in one transaction until it is killed.
int runSettlingWorker()
{
    LedgerConnection dm;
    if (!dm.connectToServer(workerAddress()))
        return 2;
    Transaction t(dm);
    LedgerStatement list(dm, "select id, 货单号码 from 单据 where 结款标志=0 and 退货标志=0 order by id");
    std::vector<Waybills::Ticked> ticked;
    while (list.next())
        ticked.push_back({list.int64(0), list.text(1), {}});
    QTextStream(stdout) << "settling " << ticked.size() << Qt::endl;
    Waybills::settle(dm, ticked, QStringLiteral("2008-03-16"), QStringLiteral("被中断"), {});
    t.commit();
    return 0;
}

}

class TestLoad : public QObject {
    Q_OBJECT
private slots:
    void workersOnOneServerLoseNothing_data();
    void workersOnOneServerLoseNothing();
    void killedMidSettlementLeavesNoHalf();
};

void TestLoad::workersOnOneServerLoseNothing_data()
{
    QTest::addColumn<int>("workers");
    QTest::newRow("two PCs") << 2;
    QTest::newRow("eight PCs") << 8;
}

void TestLoad::workersOnOneServerLoseNothing()
{
    if (!TestSupport::onServer())
        QSKIP("several programs share a ledger only on a server; the file is locked to one");
    QFETCH(int, workers);
    TestSupport::Ledger ledger;  // a fresh server ledger; the workers open it too

    QList<QProcess *> processes;
    for (int w = 0; w < workers; ++w) {
        auto *p = new QProcess(this);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LEDGER_LOAD_DATABASE"), ledger.dm()->server().database);
        p->setProcessEnvironment(env);
        p->start(QCoreApplication::applicationFilePath(), {QStringLiteral("--load-worker"), QString::number(w)});
        processes << p;
    }
    Report total;
    for (QProcess *p : processes) {
        QVERIFY2(p->waitForFinished(300000), "a worker hung (a deadlock left unreported?)");
        const QString err = QString::fromUtf8(p->readAllStandardError());
        QCOMPARE(p->exitCode(), 0);
        const QStringList f = QString::fromUtf8(p->readAllStandardOutput()).simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        QVERIFY2(f.size() == 6, qPrintable(err));
        total.stored += f[0].toLongLong();
        total.storedCents += f[1].toLongLong();
        total.refusedShared += f[2].toLongLong();
        total.settled += f[3].toLongLong();
        total.settledCents += f[4].toLongLong();
        total.otherFailures += f[5].toLongLong();
        QVERIFY2(f[5] == QLatin1String("0"), qPrintable(f.join(QLatin1Char(' ')) + QLatin1Char('\n') + err.left(2000)));
    }
    const int shared = kShipments / kSharedEvery;
    // Every number tried by all workers was stored exactly once, and refused to the rest.
    QCOMPARE(total.refusedShared, qint64(shared) * (workers - 1));
    QCOMPARE(total.stored, qint64(workers) * kShipments - total.refusedShared);
    QCOMPARE(ledger.count(QStringLiteral("单据")), int(total.stored));
    QCOMPARE(ledger.scalar(QStringLiteral("select cast(round(sum(代收金额)*100) as bigint) from 单据")).toLongLong(),
             total.storedCents);
    // No waybill settled twice, none settled that nobody reported.
    QCOMPARE(ledger.scalar(QStringLiteral("select count(*) from 单据 where 结款标志=1")).toLongLong(), total.settled);
    QCOMPARE(ledger.scalar(QStringLiteral("select coalesce(cast(round(sum(代收金额)*100) as bigint),0) from 单据 "
                                          "where 结款标志=1"))
                 .toLongLong(),
             total.settledCents);
    QVERIFY(total.settled > 0);
}

void TestLoad::killedMidSettlementLeavesNoHalf()
{
    if (!TestSupport::onServer())
        QSKIP("about a program killed while the server holds its transaction");
    TestSupport::Ledger ledger;
    constexpr int kWaybills = 100000;
    ledger.scalar(QStringLiteral("insert into 单据(货单号码,物流公司,客户名称,代收金额,运费,发货日期,退货标志,结款标志) "
                                  "select 'K'||g, '顺丰', '客户', 10, 1, '2008-03-15', 0, 0 "
                                  "from generate_series(1,%1) g").arg(kWaybills));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LEDGER_LOAD_DATABASE"), ledger.dm()->server().database);
    p.setProcessEnvironment(env);
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--settling-worker")});
    QVERIFY(p.waitForStarted());
    while (!p.canReadLine())
        QVERIFY2(p.waitForReadyRead(60000), qPrintable(QString::fromUtf8(p.readAllStandardError())));
    QCOMPARE(QString::fromUtf8(p.readLine()).trimmed(), QStringLiteral("settling %1").arg(kWaybills));
    // Killed once the server has begun marking its rows.
    const QString settling = QStringLiteral("select count(*) from pg_stat_activity where datname=current_database() "
                                            "and query like 'update%' and state='active'");
    QDeadlineTimer deadline(60000);
    while (ledger.scalar(settling).toInt() == 0 && !deadline.hasExpired() && p.state() == QProcess::Running)
        QThread::msleep(2);
    QVERIFY2(p.state() == QProcess::Running, "the settlement ended before it could be killed");
    p.kill();
    QVERIFY(p.waitForFinished());

    // The server ends the orphaned transaction by itself: none of the batch
    // is settled, and the next settlement (once the server has let the killed
    // session's rows go) settles all.
    QCOMPARE(ledger.scalar(QStringLiteral("select count(*) from 单据 where 结款标志=1")).toInt(), 0);
    Transaction t(ledger.ledger());
    std::vector<Waybills::Ticked> ticked;
    {
        LedgerStatement list(ledger.ledger(), "select id, 货单号码 from 单据 where 结款标志=0 order by id");
        while (list.next())
            ticked.push_back({list.int64(0), list.text(1), {}});
    }
    QCOMPARE(int(ticked.size()), kWaybills);
    QVERIFY(Waybills::settle(ledger.ledger(), ticked, QStringLiteral("2008-03-17"), QStringLiteral("重来"), {})
                .isEmpty());
    t.commit();
    QCOMPARE(ledger.scalar(QStringLiteral("select count(*) from 单据 where 结款标志=1 and 结款经手人='重来'")).toInt(),
             kWaybills);
}

int main(int argc, char **argv)
{
    if (argc == 2 && qstrcmp(argv[1], "--settling-worker") == 0) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QCoreApplication app(argc, argv);
        return runSettlingWorker();
    }
    if (argc == 3 && qstrcmp(argv[1], "--load-worker") == 0) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QCoreApplication app(argc, argv);
        return runWorker(atoi(argv[2]));
    }
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    LedgerApplication app(argc, argv);
    TestSupport::prepareApplication();
    TestLoad tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_load.moc"
