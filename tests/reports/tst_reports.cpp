// The receivables analysis (its figures, the drill into the enquiry, the
// window) and the printed lists: the enquiry's list, the handover list and the
// settlement slip, read back from the PDF with pdftotext.
#include "testsupport.h"

#include "app/mainwindow.h"
#include "core/db/ledgerconnection.h"
#include "core/ledger/receivablesanalysis.h"
#include "core/ledger/waybillresult.h"
#include "formats/exporttable.h"
#include "gui/reports/analysiswindow.h"
#include "gui/reports/handoverwindow.h"
#include "gui/reports/tableprint.h"
#include "gui/settlement/settlementmodel.h"
#include "gui/settlement/settlementwindow.h"
#include "gui/settlement/enquirywindow.h"
#include "gui/settlement/waybillgrid.h"
#include "gui/shell/logindialog.h"
#include "ui_analysiswindow.h"
#include "ui_handoverwindow.h"
#include "ui_mainwindow.h"

#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTableWidget>
#include <QToolButton>

using TestSupport::Ledger;
using Receivables::Tally;

namespace {

// The fixed day that every ledger and analysis here is read against, so ages and the twelve-month
// window come out the same on any run.
const QDate kToday(2008, 3, 15);

// Each state becomes the pair of flags written by add: Settled sets only 结款标志, Returned only 退货标志,
// Outstanding neither.
enum State { Outstanding, Settled, Returned };

// Records one waybill through the ledger's addWaybill. The customer name is built from the number
// and freight is always 8.5; the goods and the address can be overridden for the goods and print
// tests.
void add(Ledger &l, const QString &number, const QString &carrier, const QDate &shipped, double amount, State state,
         const QString &goods = QStringLiteral("茶叶"), const QString &address = QStringLiteral("北京市朝阳区1号"))
{
    // Dates are stored as ISO text such as 2008-03-15, and the two flags as 0 or 1.
    l.addWaybill({{"货单号码", number},
                  {"物流公司", carrier},
                  {"客户名称", QStringLiteral("客户") + number},
                  {"客户地址", address},
                  {"客户电话", "13800000000"},
                  {"邮编", "100000"},
                  {"代收金额", amount},
                  {"运费", 8.5},
                  {"发货日期", shipped.toString(Qt::ISODate)},
                  {"货物名称", goods},
                  {"发货经手人", "李明"},
                  {"结款标志", state == Settled ? 1 : 0},
                  {"退货标志", state == Returned ? 1 : 0}});
}

// Outstanding waybills at both edges of every age bucket, amounts whose sum a
// double gets wrong (0.1 + 0.2), and settled and returned ones that do not count.
void seedAgeing(Ledger &l)
{
    // S0, S1 (age 0) and S2 (age 7) all fall in the 0-7 bucket. Their 0.1 + 0.2 + 10 is 1030
    // cents, which is exact only if amounts are summed as whole cents.
    add(l, "S0", "顺丰速运", kToday.addDays(3), 0.1, Outstanding);  // shipped "after today": age 0
    add(l, "S1", "顺丰速运", kToday, 0.2, Outstanding);
    add(l, "S2", "顺丰速运", kToday.addDays(-7), 10, Outstanding);
    // S3 at 8 days and S4 at 15 days give the 8-15 bucket 20.05 + 30, that is 5005 cents. Each
    // later pair likewise sits on the first and last day of its bucket.
    add(l, "S3", "顺丰速运", kToday.addDays(-8), 20.05, Outstanding);
    add(l, "S4", "顺丰速运", kToday.addDays(-15), 30, Outstanding);
    add(l, "S5", "顺丰速运", kToday.addDays(-16), 40, Outstanding);
    add(l, "S6", "顺丰速运", kToday.addDays(-30), 50, Outstanding);
    add(l, "S7", "顺丰速运", kToday.addDays(-31), 60, Outstanding);
    add(l, "S8", "顺丰速运", kToday.addDays(-60), 70, Outstanding);
    add(l, "S9", "顺丰速运", kToday.addDays(-61), 80, Outstanding);
    // At 400 days this shows the last bucket has no upper edge; with S9 it makes 80 + 90.99, 17099
    // cents.
    add(l, "S10", "顺丰速运", kToday.addDays(-400), 90.99, Outstanding);
    // The Z waybills belong to a second carrier. Only Z1 (2 days, first bucket) and Z4 (100 days,
    // last bucket) are outstanding, so the whole table counts 13 waybills for 467.34.
    add(l, "Z1", "中通快递", kToday.addDays(-2), 5, Outstanding);
    add(l, "Z2", "中通快递", kToday.addDays(-2), 7, Settled);
    add(l, "Z3", "中通快递", kToday.addDays(-2), 9, Returned);
    add(l, "Z4", "中通快递", kToday.addDays(-100), 11, Outstanding);
    add(l, "Z5", "中通快递", kToday.addDays(-100), 13, Returned);
}

// The twelve months up to March 2008, and one waybill before them.
void seedMonths(Ledger &l)
{
    // Shipped a day before April 2007, the first of the twelve months read against kToday, so it
    // must not show in any month, carrier or goods figure.
    add(l, "M1", "顺丰速运", QDate(2007, 3, 31), 1, Returned, "手机壳");  // before the window
    add(l, "M2", "顺丰速运", QDate(2007, 4, 1), 1, Settled, "手机壳");
    add(l, "M3", "顺丰速运", QDate(2007, 4, 30), 1, Returned, "手机壳");
    add(l, "M4", "中通快递", QDate(2007, 4, 15), 1, Outstanding, "雨伞");
    add(l, "M5", "中通快递", QDate(2008, 1, 2), 1, Returned, "雨伞");
    add(l, "M6", "中通快递", QDate(2008, 1, 3), 1, Returned, "手机壳");
    // Shipped after kToday yet still in March 2008, so the last month counts it as shipped and
    // settled.
    add(l, "M7", "中通快递", QDate(2008, 3, 31), 1, Settled, "雨伞");
}

// Goods returned in different numbers: one name written in three cases, one
// with a comma and quotes, and a shipment before the twelve months.
void seedGoods(Ledger &l)
{
    const QDate in(2008, 2, 1);
    // A running number shared by every call of the lambda, giving G1, G2, ... in call order.
    int n = 0;
    // Adds times waybills of one goods name and state, each amounting to 1, all for one carrier.
    const auto goods = [&](const QString &name, State state, int times, const QDate &shipped) {
        for (int i = 0; i < times; ++i)
            add(l, QStringLiteral("G%1").arg(++n), "顺丰速运", shipped, 1, state, name);
    };
    goods("Tea,\"x\"", Returned, 3, in);
    goods("Tea,\"x\"", Settled, 1, in);
    goods("Umbrella", Returned, 2, in);
    // The test expects the three umbrella spellings to merge into one entry. Inside the window
    // they have 2 returned, 1 outstanding and 2 settled, making 5 shipped and 2 returned.
    goods("UMBRELLA", Outstanding, 1, in);
    goods("umbrella", Settled, 2, in);
    // Shipped in March 2007, before the window, so it adds nothing to the merged entry.
    goods("UMBRELLA", Outstanding, 1, QDate(2007, 3, 1));
    goods("手机壳", Returned, 1, in);
}

// Pairs a count with a sum in cents, in the form the analysis returns, so the drill test compares
// both at once.
Tally tally(qint64 count, qint64 cents) { return Tally{count, cents}; }

// Returns the text of the whole PDF, or of only one page when page is 1 or more, as pdftotext
// writes it to standard output.
QString pdfText(const QString &path, int page = 0)
{
    QProcess p;
    // In the order drawn: a wrapped cell's lines come one after the other.
    QStringList args{QStringLiteral("-raw")};
    if (page > 0)
        args << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l") << QString::number(page);
    p.start(QStringLiteral("pdftotext"), args << path << QStringLiteral("-"));
    // Waits at most a minute and then reads whatever output there is, so a slow run yields partial
    // text and failing checks rather than a hang.
    p.waitForFinished(60000);
    // The CJK font maps some characters and their Kangxi radicals to one glyph,
    // which the PDF's text may give back as the radical (⼯ for 工).
    QString text = QString::fromUtf8(p.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
    // NFKC has nothing to map this radical to, so it is swapped by hand after the normalisation.
    return text.replace(QChar(0x2EDA), QChar(0x9875));  // ⻚ (a radical without a decomposition): 页
}

// Reads the count from pdfinfo's "Pages:" line. With no such line, captured is empty and toInt
// gives 0.
int pdfPages(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {path});
    p.waitForFinished(60000);
    const QRegularExpression pages(QStringLiteral("Pages:\\s+(\\d+)"));
    return pages.match(QString::fromUtf8(p.readAllStandardOutput())).captured(1).toInt();
}

// Text as pdftotext gives it, with the breaks and the spaces of the layout taken out,
// so that a text wrapped over several lines of a cell is found whole; full-width
// punctuation as pdfText gives it (NFKC).
QString squeezed(const QString &text)
{
    // NFKC runs first, so full-width punctuation and spaces compare as their plain forms before
    // the whitespace is removed.
    QString out = text.normalized(QString::NormalizationForm_KC);
    out.remove(QRegularExpression(QStringLiteral("\\s+")));
    return out;
}

// The expected text is squeezed too, so a literal written with spaces or full-width marks still
// matches.
bool holds(const QString &flat, const QString &expected) { return flat.contains(squeezed(expected)); }

// While alive, the print preview writes its PDF here instead of showing itself.
struct PreviewToPdf {
    // Declared before path, so the directory already exists when path is built from it.
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("out.pdf"));
    PreviewToPdf()
    {
        // The directory and its PDF stay on disk only while KEEP_PDF is set; otherwise they go
        // with the object.
        dir.setAutoRemove(qEnvironmentVariableIsEmpty("KEEP_PDF"));
        TablePrint::Seam::setPreviewTarget(path);
    }
    // Clearing the target lets a later preview show itself instead of writing over this file.
    ~PreviewToPdf() { TablePrint::Seam::setPreviewTarget(QString()); }
};

}

class TestReports : public QObject {
    Q_OBJECT
private slots:
    // Runs before every test function, so each starts with the same operator in the default
    // session. The settlement slip test finds that operator's name on the printout.
    void init() { Ledger::defaultSession() = Session{QStringLiteral("0001"), QStringLiteral("系统管理员"), QString()}; }

    void ageingByCarrierAndBucket_data();
    void ageingByCarrierAndBucket();
    void months();
    void refusals();
    void goodsCountTheirShipmentsInAnyCase_data();
    void goodsCountTheirShipmentsInAnyCase();
    void everyFigureDrillsToItsWaybills();
    void analysisWindowShowsAndDrills();
    void menuOpensAnalysisAndCellOpensEnquiry();
    void printedEnquiry_data();
    void printedEnquiry();
    void handoverList();
    void settlementSlip();
};

// Each row gives a carrier, a bucket index and the count and cents that cell must hold. The
// indices 0 to 4 are the 0-7, 8-15, 16-30, 31-60 and over-60-day buckets.
void TestReports::ageingByCarrierAndBucket_data()
{
    QTest::addColumn<QString>("carrier");
    QTest::addColumn<int>("bucket");  // -1: the row's total
    QTest::addColumn<qint64>("count");
    QTest::addColumn<qint64>("cents");
    QTest::newRow("0-7, a future date and both edges") << "顺丰速运" << 0 << qint64(3) << qint64(1030);
    QTest::newRow("8-15") << "顺丰速运" << 1 << qint64(2) << qint64(5005);
    QTest::newRow("16-30") << "顺丰速运" << 2 << qint64(2) << qint64(9000);
    QTest::newRow("31-60") << "顺丰速运" << 3 << qint64(2) << qint64(13000);
    QTest::newRow("over 60") << "顺丰速运" << 4 << qint64(2) << qint64(17099);
    // The row total adds up the five cells above: 3+2+2+2+2 = 11 waybills, and
    // 1030+5005+9000+13000+17099 = 45134 cents.
    QTest::newRow("row total") << "顺丰速运" << -1 << qint64(11) << qint64(45134);
    QTest::newRow("settled and returned left out") << "中通快递" << 0 << qint64(1) << qint64(500);
    QTest::newRow("other carrier, old") << "中通快递" << 4 << qint64(1) << qint64(1100);
    // The second carrier has no waybill aged 16-30, so its cell must hold zero.
    QTest::newRow("empty cell") << "中通快递" << 2 << qint64(0) << qint64(0);
}

void TestReports::ageingByCarrierAndBucket()
{
    QFETCH(QString, carrier);
    QFETCH(int, bucket);
    QFETCH(qint64, count);
    QFETCH(qint64, cents);
    Ledger l(kToday);
    seedAgeing(l);
    const Receivables::Analysis a = Receivables::read(l.ledger(), kToday);
    // Rows follow the order of the carriers list, so the row is looked up by name rather than
    // assumed.
    const int row = int(a.ageing.carriers.indexOf(carrier));
    QVERIFY(row >= 0);
    const Tally t = bucket < 0 ? a.ageing.rowTotal(row) : a.ageing.cells.at(row)[size_t(bucket)];
    QCOMPARE(t.count, count);
    QCOMPARE(t.cents, cents);
    // The grand total is checked in every data row: 45134 + 500 + 1100 cents is 467.34.
    QCOMPARE(a.ageing.total().count, qint64(13));
    QCOMPARE(Receivables::moneyText(a.ageing.total().cents), QStringLiteral("467.34"));
}

void TestReports::months()
{
    Ledger l(kToday);
    seedMonths(l);
    const Receivables::Analysis a = Receivables::read(l.ledger(), kToday);
    // Exactly twelve months, April 2007 to March 2008, each keyed by its first day.
    QCOMPARE(a.months.size(), 12);
    QCOMPARE(a.months.first().first, QDate(2007, 4, 1));
    QCOMPARE(a.months.last().first, QDate(2008, 3, 1));
    // month -> shipped, returned, settled
    const QMap<QDate, std::array<qint64, 3>> expected = {
        {QDate(2007, 4, 1), {3, 1, 1}}, {QDate(2008, 1, 1), {2, 2, 0}}, {QDate(2008, 3, 1), {1, 0, 1}}};
    for (const Receivables::Month &m : a.months) {
        // Months missing from expected must hold three zeros, so a waybill counted in the wrong
        // month shows up.
        const std::array<qint64, 3> want = expected.value(m.first, {0, 0, 0});
        const std::array<qint64, 3> got = {m.shipped, m.returned, m.settled};
        QCOMPARE(got, want);
    }
    // April 2007 has three shipped and one returned (M3), giving a refusal rate of one in three.
    QCOMPARE(a.months.first().refusalRate(), 1.0 / 3.0);
}

void TestReports::refusals()
{
    Ledger l(kToday);
    seedMonths(l);
    const Receivables::Analysis a = Receivables::read(l.ledger(), kToday);
    // Keyed by carrier name, so the checks do not depend on the order of a.carriers.
    QMap<QString, QPair<qint64, qint64>> carriers;
    for (const Receivables::Refusal &r : a.carriers)
        carriers[r.name] = {r.shipped, r.returned};
    // M1 shipped before the twelve months counts nowhere.
    QCOMPARE(carriers.value(QStringLiteral("顺丰速运")), qMakePair(qint64(2), qint64(1)));
    // The second carrier ships M4 to M7 inside the window, and two of them (M5 and M6) come back.
    QCOMPARE(carriers.value(QStringLiteral("中通快递")), qMakePair(qint64(4), qint64(2)));
    // 手机壳 has M2, M3 and M6, two of them returned. The other goods has M4, M5 and M7, one
    // returned, so it comes second.
    QCOMPARE(a.goods.size(), 2);
    // Most returns first.
    QCOMPARE(a.goods.at(0).name, QStringLiteral("手机壳"));
    QCOMPARE(a.goods.at(0).shipped, qint64(3));
    QCOMPARE(a.goods.at(0).returned, qint64(2));
    QCOMPARE(a.goods.at(1).name, QStringLiteral("雨伞"));
    QCOMPARE(a.goods.at(1).shipped, qint64(3));
}

void TestReports::goodsCountTheirShipmentsInAnyCase_data()
{
    // The position in a.goods, which is ordered by the number returned, highest first.
    QTest::addColumn<int>("place");  // most returns first
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("shipped");
    QTest::addColumn<qint64>("returned");
    QTest::newRow("a comma and quotes in the name") << 0 << "Tea,\"x\"" << qint64(4) << qint64(3);
    QTest::newRow("one name in three cases") << 1 << "umbrella" << qint64(5) << qint64(2);
    QTest::newRow("returned least") << 2 << "手机壳" << qint64(1) << qint64(1);
}

void TestReports::goodsCountTheirShipmentsInAnyCase()
{
    QFETCH(int, place);
    QFETCH(QString, name);
    QFETCH(qint64, shipped);
    QFETCH(qint64, returned);
    Ledger l(kToday);
    seedGoods(l);
    const Receivables::Analysis a = Receivables::read(l.ledger(), kToday);
    QCOMPARE(a.goods.size(), 3);
    const Receivables::Refusal &g = a.goods.at(place);
    // The merged umbrella entry may keep any of the three spellings, so its name is compared
    // ignoring case.
    QVERIFY2(g.name.compare(name, Qt::CaseInsensitive) == 0, qPrintable(g.name));
    QCOMPARE(g.shipped, shipped);
    QCOMPARE(g.returned, returned);
}

// Every figure, run as a search in the enquiry, lists as many waybills as it
// counts, and (for the ageing) their amounts add up to it.
void TestReports::everyFigureDrillsToItsWaybills()
{
    Ledger l(kToday);
    seedAgeing(l);
    seedMonths(l);
    // N1 has no carrier, so the ageing may hold a row with an empty carrier name, and the drill
    // must list that waybill too.
    add(l, "N1", "", kToday.addDays(-1), 3, Outstanding);
    const Receivables::Analysis a = Receivables::read(l.ledger(), kToday);
    EnquiryWindow enquiry(l.ledger(), nullptr);
    enquiry.show();
    WaybillResult &r = enquiry.result();
    // Runs one filter and counts the listed waybills. Amounts are added as rounded cents, to
    // compare with the analysis' whole-cent sums.
    auto listed = [&](const WaybillFilter &f) {
        enquiry.searchFor(f);
        qint64 cents = 0;
        for (int i = 0; i < r.rowCount(); ++i)
            cents += qRound64(r.field(i, QStringLiteral("代收金额")).toDouble() * 100);
        return tally(r.rowCount(), cents);
    };
    // Index -1 stands for the totals on both axes. Both -1 is the grand total, carrier -1 alone is
    // a column total, and bucket -1 alone is a row total.
    for (int c = -1; c < a.ageing.carriers.size(); ++c) {
        for (int b = -1; b < Receivables::BucketCount; ++b) {
            const Tally want = c < 0 ? (b < 0 ? a.ageing.total() : a.ageing.columnTotal(b))
                                     : (b < 0 ? a.ageing.rowTotal(c) : a.ageing.cells.at(c)[size_t(b)]);
            const Tally got = listed(a.ageingFilter(c, b));
            // Names the carrier and bucket indices, since this one QVERIFY2 covers every cell.
            const QByteArray where = QStringLiteral("carrier %1 bucket %2").arg(c).arg(b).toUtf8();
            QVERIFY2(got.count == want.count && got.cents == want.cents, where.constData());
        }
    }
    for (int m = 0; m < a.months.size(); ++m) {
        // Months are checked by count only; kinds 0, 1 and 2 are compared with shipped, returned
        // and settled.
        QCOMPARE(listed(a.monthFilter(m, 0)).count, a.months.at(m).shipped);
        QCOMPARE(listed(a.monthFilter(m, 1)).count, a.months.at(m).returned);
        QCOMPARE(listed(a.monthFilter(m, 2)).count, a.months.at(m).settled);
    }
    for (int i = 0; i < a.carriers.size(); ++i)
        QCOMPARE(listed(a.carrierRefusalFilter(i)).count, a.carriers.at(i).returned);
    for (int i = 0; i < a.goods.size(); ++i)
        QCOMPARE(listed(a.goodsRefusalFilter(i)).count, a.goods.at(i).returned);
}

void TestReports::analysisWindowShowsAndDrills()
{
    Ledger l(kToday);
    seedAgeing(l);
    seedMonths(l);
    // With both seeds, the outstanding M4 joins the second carrier's over-60 cell, so the grand
    // total shown is 468.34.
    AnalysisWindow w(l.ledger());
    w.resize(1020, 660);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTableWidget *table = w.form()->ageingTable;
    // Two carriers and the totals row; the carrier's name, then count and amount per bucket and in all.
    QCOMPARE(table->rowCount(), 3);
    // One name column, then a count and an amount per bucket, then the total count and total
    // amount. With five buckets, column 12 is the total amount.
    QCOMPARE(table->columnCount(), 1 + 2 * Receivables::BucketCount + 2);
    const int sf = int(w.figures().ageing.carriers.indexOf(QStringLiteral("顺丰速运")));
    QCOMPARE(table->item(sf, 1)->text(), QStringLiteral("3"));
    // The first bucket's 0.1 + 0.2 + 10 shows as 10.3, with no trailing zero.
    QCOMPARE(table->item(sf, 2)->text(), QStringLiteral("10.3"));
    QCOMPARE(table->item(2, 12)->text(), QStringLiteral("468.34"));

    QSignalSpy asked(&w, &AnalysisWindow::enquiryRequested);
    // Columns 3 and 4 are the second bucket, so the filter must span from 15 to 8 days before
    // today.
    table->cellClicked(sf, 4);  // 8-15 days, amount
    QCOMPARE(asked.size(), 1);
    const WaybillFilter f = asked.at(0).at(0).value<WaybillFilter>();
    QCOMPARE(f, w.figures().ageingFilter(sf, 1));
    QCOMPARE(f.from, kToday.addDays(-15));
    QCOMPARE(f.to, kToday.addDays(-8));

    // The tables go out through the exporters as they stand.
    const ExportTable exported = w.tableOf(0);
    QCOMPARE(exported.rows.size(), 3);
    QCOMPARE(exported.rows.at(2).at(12).text, QStringLiteral("468.34"));
    QVERIFY(exported.rows.at(2).at(12).number);

    // For looking at: ANALYSIS_GRAB_DIR=/some/dir keeps a picture of each tab.
    const QString grabs = qEnvironmentVariable("ANALYSIS_GRAB_DIR");
    for (int tab = 0; tab < 3; ++tab) {
        w.form()->tabs->setCurrentIndex(tab);
        QCoreApplication::processEvents();
        const QImage picture = w.grab().toImage();
        QVERIFY(!picture.isNull());
        if (!grabs.isEmpty())
            picture.save(QDir(grabs).filePath(QStringLiteral("analysis-%1.png").arg(tab)));
    }
}

void TestReports::menuOpensAnalysisAndCellOpensEnquiry()
{
    Ledger l(kToday);
    seedAgeing(l);
    MainWindow main(l.ledger());
    main.show();
    // The action creates the analysis window as a child of the main window, where findChild finds
    // it.
    main.form()->analysisAction->trigger();
    auto *analysis = main.findChild<AnalysisWindow *>();
    QVERIFY(analysis);
    const int sf = int(analysis->figures().ageing.carriers.indexOf(QStringLiteral("顺丰速运")));
    // Column 9 is the count of the last bucket, so the enquiry must list only S9 and S10.
    emit analysis->form()->ageingTable->cellClicked(sf, 9);  // over 60 days, count
    auto *enquiry = main.findChild<EnquiryWindow *>();
    QVERIFY(enquiry);
    QStringList numbers;
    for (int i = 0; i < enquiry->result().rowCount(); ++i)
        numbers << enquiry->result().field(i, QStringLiteral("货单号码"));
    numbers.sort();
    QCOMPARE(numbers, QStringList({"S10", "S9"}));
}

void TestReports::printedEnquiry_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("address");
    QTest::newRow("one page") << 5 << "北京市朝阳区1号";
    QTest::newRow("several pages") << 150 << "上海市浦东新区";
    // Repeated twelve times, the address is long enough that its cell must wrap.
    QTest::newRow("long texts wrap") << 3 << QString(QStringLiteral("广州市天河区体育西路")).repeated(12);
}

void TestReports::printedEnquiry()
{
    QFETCH(int, rows);
    QFETCH(QString, address);
    Ledger l(kToday);
    for (int i = 0; i < rows; ++i)
        add(l, QStringLiteral("P%1").arg(i + 1, 4, 10, QLatin1Char('0')), "顺丰速运", kToday.addDays(-(i % 40)),
            10.1 + i, Outstanding, QStringLiteral("茶叶"), address);
    add(l, "X1", "中通快递", kToday, 999, Outstanding);  // not listed
    EnquiryWindow enquiry(l.ledger(), nullptr);
    enquiry.show();
    enquiry.searchFor({WaybillFilter::Outstanding, QStringLiteral("物流公司"), QStringLiteral("顺丰速运"), {}, {}});
    enquiry.grid()->sortByTitle(WaybillResult::columnIndex(QStringLiteral("货单号码")), false);
    // The second click on the same column title reverses the order, so the highest number comes
    // first.
    enquiry.grid()->sortByTitle(WaybillResult::columnIndex(QStringLiteral("货单号码")), false);  // descending
    QCOMPARE(enquiry.result().rowCount(), rows);

    PreviewToPdf pdf;
    enquiry.findChild<QToolButton *>(QStringLiteral("printButton"))->click();
    const QString text = pdfText(pdf.path);
    const QString flat = squeezed(text);
    if (!qEnvironmentVariableIsEmpty("KEEP_PDF"))
        qDebug() << pdf.path;
    QVERIFY(holds(flat, QStringLiteral("应收款帐单")));
    QVERIFY(holds(flat, QStringLiteral("Quorvel软件工作室")));  // the shop
    QVERIFY(holds(flat, QStringLiteral("物流公司等于“顺丰速运”")));
    QVERIFY(holds(flat, QStringLiteral("货单号码降序")));
    QVERIFY(holds(flat, QStringLiteral("2008-03-15")));
    // Numbers are looked for in the raw text, where they are not merged with the neighbouring
    // cells.
    for (int i = 0; i < rows; ++i)
        QVERIFY2(text.contains(QStringLiteral("P%1").arg(i + 1, 4, 10, QLatin1Char('0'))), qPrintable(QString::number(i)));
    QVERIFY(!text.contains(QStringLiteral("X1")));
    // The sum of 10.1, 11.1, ...: no rounding error shows.
    const QString sum = QString::number(rows * 10.1 + rows * (rows - 1) / 2.0, 'f', 1).remove(QRegularExpression("\\.0$"));
    QVERIFY2(flat.contains(QStringLiteral("代收金额合计") + sum), qPrintable(sum));
    // The address has no spaces, so the squeezed text holds it whole only if every wrapped line of
    // the cell was printed.
    QVERIFY(flat.contains(address));  // wrapped, never cut off

    // No page is left half empty, and the rows come in the list's order.
    const int pages = pdfPages(pdf.path);
    QVERIFY(flat.contains(QStringLiteral("共%1页").arg(pages)));
    if (rows > 100) {
        QVERIFY(pages >= 3);
        // For 150 rows this allows 3 to 8 pages, so every page but the last must carry at least 20
        // rows.
        QVERIFY(pages <= rows / 20 + 1);
        // With the descending sort, the highest number opens page 1 and P0001 closes the last
        // page.
        QVERIFY(pdfText(pdf.path, 1).contains(QStringLiteral("P%1").arg(rows, 4, 10, QLatin1Char('0'))));
        QVERIFY(pdfText(pdf.path, pages).contains(QStringLiteral("P0001")));
    } else {
        QCOMPARE(pages, 1);
    }
}

void TestReports::handoverList()
{
    Ledger l(kToday);
    const double amounts[] = {0.1, 0.2, 0.3, 0.4};
    for (int i = 1; i <= 4; ++i)
        add(l, QStringLiteral("H%1").arg(i), "顺丰速运", kToday, amounts[i - 1], i == 4 ? Settled : Outstanding);
    add(l, "H9", "顺丰速运", kToday.addDays(-1), 50, Outstanding);  // another day
    add(l, "Z9", "中通快递", kToday, 60, Outstanding);              // another carrier
    HandoverWindow w(l.ledger());
    w.form()->carrierBox->setCurrentText(QStringLiteral("顺丰速运"));
    // 0.1+0.2+0.3+0.4 sums to exactly 1 yuan, and freight is 4 × 8.5 = 34.
    QCOMPARE(w.form()->summaryLabel->text(), QStringLiteral("共 4 笔；代收金额合计 1 元，运费合计 34 元。"));

    PreviewToPdf pdf;
    w.form()->printButton->click();
    const QString flat = squeezed(pdfText(pdf.path));
    QVERIFY(holds(flat, QStringLiteral("发货交接单")));
    for (const char *n : {"H1", "H2", "H3", "H4"})
        QVERIFY(flat.contains(QString::fromLatin1(n)));
    QVERIFY(!holds(flat, QStringLiteral("H9")));
    QVERIFY(!holds(flat, QStringLiteral("Z9")));
    QVERIFY(holds(flat, QStringLiteral("共4件；代收金额合计1元，运费合计34元。")));
    QVERIFY(holds(flat, QStringLiteral("打包员签字")));
    QVERIFY(holds(flat, QStringLiteral("快递员签字")));
    QCOMPARE(pdfPages(pdf.path), 1);

    // A day without shipments prints nothing and says so.
    QFile::remove(pdf.path);
    w.form()->dayPicker->setDate(kToday.addDays(5));
    w.form()->printButton->click();
    QVERIFY(!QFile::exists(pdf.path));
    QVERIFY(Messages::Seam::last().text.contains(QStringLiteral("没有发货记录")));
}

void TestReports::settlementSlip()
{
    Ledger l(kToday);
    add(l, "J1", "顺丰速运", kToday, 0.1, Outstanding);
    add(l, "J2", "顺丰速运", kToday, 0.2, Outstanding);
    add(l, "J3", "顺丰速运", kToday, 5, Outstanding);
    SettlementWindow w(l.ledger());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto *print = w.findChild<QPushButton *>(QStringLiteral("printSlipButton"));
    QVERIFY(!print->isEnabled());
    // Row 2 is J3 in the order the waybills were added; unticking it leaves J1 and J2 to settle.
    w.listModel()->setChecked(2, false);  // J3 stays outstanding
    // Answers the settle button's confirmation question, so the settlement goes ahead without a
    // dialog.
    Messages::Seam::queueAnswer(QMessageBox::Ok);
    w.findChild<QPushButton *>(QStringLiteral("settleButton"))->click();
    QVERIFY(print->isEnabled());

    PreviewToPdf pdf;
    print->click();
    const QString flat = squeezed(pdfText(pdf.path));
    QVERIFY(holds(flat, QStringLiteral("结款单")));
    QVERIFY(holds(flat, QStringLiteral("J1")));
    QVERIFY(holds(flat, QStringLiteral("J2")));
    QVERIFY(!holds(flat, QStringLiteral("J3")));
    // Only the two settled waybills are on the slip, and 0.1 + 0.2 shows as 0.3 with no rounding
    // residue.
    QVERIFY(holds(flat, QStringLiteral("本次结款2笔；代收金额合计0.3元")));
    QVERIFY(holds(flat, QStringLiteral("系统管理员")));
}

LEDGER_TEST_MAIN(TestReports)
#include "tst_reports.moc"
