// Batch import figures, all on one workbook made at start: 65,535 waybill rows
// under a title row, 11 columns, real date cells in 发货日期 (python's xlwt,
// /usr/bin/python3).
//
// Reading the sheet (open the file, read the worksheet, every cell as text):
//   BM_ReadSheet_Ours    our reader (src/formats/xlsreader)
//   BM_ReadSheet_Xlrd    baseline: python's xlrd opening it and touching every cell
//                        (one python process per iteration, start-up included)
//   BM_ReadSheet_FreeXL  baseline: FreeXL, the packaged C reader (when linked: HAVE_FREEXL)
//
// The same rows as an .xlsx that LibreOffice saved (soffice --headless
// --convert-to xlsx from the workbook above), and as a 200,000-line .csv:
//   BM_ReadXlsx_Ours      our .xlsx reader (src/formats/xlsxreader.cpp): open, read
//                         the worksheet, every cell as text
//   BM_ReadXlsx_Openpyxl  baseline: python's openpyxl in read-only mode, every cell
//                         touched (one python process per iteration, start-up included)
//   BM_ReadCsv_Ours       our .csv reader on 200,000 lines of the 11 columns (UTF-8)
//   BM_ReadCsv_Python     baseline: python's csv module reading the same file
//
// Importing it into a ledger that already holds 1,000,000 waybills (a fresh copy
// of the generated ledger per iteration, made and removed outside the timing):
//   BM_Import_Ours        importWaybills(): read the sheet, one bound insert a row in
//                         one transaction, the commit (with the log's checkpoint it
//                         triggers) and the statistics refresh
//   BM_Import_Engine      baseline: the same rows, already in memory as the values
//                         the import binds, inserted with the sqlite3 C API on the same
//                         connection in one transaction: the engine's share
//   BM_Import_OursBare    where the time goes: as BM_Import_Ours, into the same ledger
//   BM_Import_EngineBare  with only the unique index on 货单号码 (the other indexes
//                         dropped outside the timing): the share of the eleven
//                         other indexes, and what the import adds to the engine
//
//   BM_Import_OursSpread  as BM_Import_Ours, on a second workbook whose customers are
//   BM_Import_EngineSpread spread over the whole ledger as a real shop's are (names,
//                         addresses, telephones and post codes all through their
//                         indexes), not one run of "客户00001".."客户49999"; the engine
//                         share on the program's usual 32 MiB page cache, which the
//                         import widens for its transaction
//
// Figures are medians of repetitions (the *_median rows).
#include "core/ledger/waybillimport.h"
#include "benchcommon.h"

#include "core/db/ledgerconnection.h"
#include "formats/xlsreader.h"
#include "gui/recording/importdialog.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#ifdef HAVE_FREEXL
#include <freexl.h>

// The ledger the benchmarks run on, opened by main().
static LedgerConnection *benchLedger = nullptr;
#endif

namespace {

const char Python[] = "/usr/bin/python3";
constexpr int WaybillRows = 65535;

// ---- the workbooks ------------------------------------------------------------

std::unique_ptr<QTemporaryDir> workDir;

// Writes the 11-column waybill workbook with `rows` data rows; the same rows
// every run. Spread: customers made as the ledger generator makes them, none of
// them already in the ledger. Returns "" (and says why on stderr) when python or
// xlwt fails.
QString makeWaybillWorkbook(int rows, const QString &path, bool spread)
{
    static const char script[] = R"PY(
import datetime, sys, xlwt
rows, path, spread = int(sys.argv[1]), sys.argv[2], sys.argv[3] == "1"
titles = ["货单号码", "邮编", "物流公司", "客户名称", "客户地址", "客户电话",
          "代收金额", "运费", "发货日期", "发货经手人", "货物名称"]
carriers = ["顺丰速运", "圆通速递", "中通快递", "申通快递", "韵达快递", "EMS", "宅急送", "天天快递"]
operators = ["李四", "王五", "赵六", "系统管理员"]
goods = ["茶叶", "瓷器", "丝绸", "图书", "服装", "鞋帽", "电子产品", "食品"]
surnames = "王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗"
given = ["伟", "芳", "娜", "敏", "静", "丽", "强", "磊", "军", "洋",
         "勇", "艳", "杰", "娟", "涛", "明", "超", "秀英", "霞", "平"]
cities = ["北京市朝阳区", "上海市浦东新区", "广州市天河区", "深圳市南山区", "杭州市西湖区",
          "成都市武侯区", "武汉市洪山区", "南京市鼓楼区", "西安市雁塔区", "重庆市渝中区"]
wb = xlwt.Workbook(encoding="utf-8")
ws = wb.add_sheet("Sheet1")
date = xlwt.easyxf(num_format_str="YYYY-MM-DD")
for c, t in enumerate(titles):
    ws.write(0, c, t)
start = datetime.date(2006, 1, 1)
for i in range(rows):
    r = i + 1
    k = (i * 7919) % 50000
    ws.write(r, 0, "SF%08d" % (10000000 + i))
    ws.write(r, 2, carriers[i % 8])
    if spread:
        c = 50000 + (i * 7919) % 900000
        ws.write(r, 1, 100000 + (c * 37) % 800000)
        ws.write(r, 3, surnames[c % 20] + given[(c // 20) % 20] + given[(c // 400) % 20] + str(c % 97))
        ws.write(r, 4, "%s%d号%d栋%d室" % (cities[c % 10], 1 + c % 300, 1 + (c // 7) % 30, 101 + c % 2500))
        ws.write(r, 5, "13%09d" % ((c * 7919) % 1000000000))
    else:
        ws.write(r, 1, 100000 + (k * 37) % 900000)
        ws.write(r, 3, "客户%05d" % k)
        ws.write(r, 4, "北京市海淀区中关村大街%d号" % (k % 3000))
        ws.write(r, 5, "138%08d" % k)
    ws.write(r, 6, (i % 5000) / 10 + 0.5)
    ws.write(r, 7, 5 + i % 21)
    ws.write(r, 8, start + datetime.timedelta(days=i % 1095), date)
    ws.write(r, 9, operators[i % 4])
    ws.write(r, 10, goods[i % 8])
wb.save(path)
)PY";
    QProcess p;
    p.start(QString::fromLatin1(Python),
            {"-c", QString::fromUtf8(script), QString::number(rows), path, spread ? "1" : "0"});
    if (!p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "xlwt could not write %s: %s\n", qPrintable(path), p.readAllStandardError().constData());
        return {};
    }
    return path;
}

// The 65,535-row workbooks, made on first use. "" when one could not be made.
const QString &waybillWorkbook(bool spread = false)
{
    if (!workDir)
        workDir = std::make_unique<QTemporaryDir>();
    static const QString clustered = makeWaybillWorkbook(WaybillRows, workDir->filePath("waybills-65535.xls"), false);
    if (!spread)
        return clustered;
    static const QString spreadPath =
        makeWaybillWorkbook(WaybillRows, workDir->filePath("waybills-65535-spread.xls"), true);
    return spreadPath;
}

// The 65,535-row workbook saved again by LibreOffice as .xlsx; "" when soffice
// (libreoffice-calc-nogui) is missing or fails.
const QString &waybillXlsx()
{
    static const QString path = [] {
        const QString xls = waybillWorkbook();
        if (xls.isEmpty())
            return QString();
        QProcess p;
        p.start(QStringLiteral("soffice"), {"-env:UserInstallation=file://" + workDir->filePath("lo-profile"),
                                            "--headless", "--convert-to", "xlsx", "--outdir", workDir->path(), xls});
        const QString out = workDir->filePath("waybills-65535.xlsx");
        if (!p.waitForFinished(600000) || p.exitCode() != 0 || !QFile::exists(out)) {
            std::fprintf(stderr, "LibreOffice could not convert %s to .xlsx\n", qPrintable(xls));
            return QString();
        }
        return out;
    }();
    return path;
}

// 200,000 lines of the waybill columns as UTF-8 .csv, written here.
const QString &waybillCsv()
{
    static const QString path = [] {
        if (!workDir)
            workDir = std::make_unique<QTemporaryDir>();
        const QString out = workDir->filePath("waybills-200000.csv");
        QFile f(out);
        if (!f.open(QIODevice::WriteOnly))
            return QString();
        QByteArray text = "货单号码,邮编,物流公司,客户名称,客户地址,客户电话,代收金额,运费,发货日期,发货经手人,货物名称\r\n";
        const char *carriers[] = {"顺丰速运", "圆通速递", "中通快递", "申通快递", "韵达快递", "EMS", "宅急送", "天天快递"};
        const QDate start(2006, 1, 1);
        for (int i = 0; i < 199999; ++i) {
            const int k = (i * 7919) % 50000;
            text += QStringLiteral("SF%1,%2,%3,客户%4,\"北京市海淀区中关村大街%5号,2楼\",138%6,%7,%8,%9,李四,茶叶\r\n")
                        .arg(10000000 + i)
                        .arg(100000 + (k * 37) % 900000)
                        .arg(QString::fromUtf8(carriers[i % 8]))
                        .arg(k, 5, 10, QLatin1Char('0'))
                        .arg(k % 3000)
                        .arg(k, 8, 10, QLatin1Char('0'))
                        .arg((i % 5000) / 10.0 + 0.5)
                        .arg(5 + i % 21)
                        .arg(start.addDays(i % 1095).toString(QStringLiteral("yyyy-MM-dd")))
                        .toUtf8();
        }
        f.write(text);
        return out;
    }();
    return path;
}

// Every cell of the sheet as text, as the import reads it; the number of cells.
qint64 readAllCells(const QString &path)
{
    const Xls::Sheet sheet = Xls::Workbook::open(path).sheet(QStringLiteral("sheet1"));
    qint64 chars = 0, cells = 0;
    for (int r = 0; r < sheet.rowCount(); ++r)
        for (int c = 0; c < sheet.columnCount(); ++c) {
            chars += sheet.text(r, c).size();
            ++cells;
        }
    benchmark::DoNotOptimize(chars);
    return cells;
}

// Runs a python script on path once per iteration; it prints the cells it read.
void pythonRead(benchmark::State &state, const QString &path, const char *script)
{
    if (path.isEmpty()) {
        state.SkipWithError("no file");
        return;
    }
    for (auto _ : state) {
        QProcess p;
        p.start(QString::fromLatin1(Python), {"-c", QString::fromLatin1(script), path});
        if (!p.waitForFinished(600000) || p.exitCode() != 0) {
            state.SkipWithError("python failed");
            return;
        }
        state.counters["cells"] = p.readAllStandardOutput().trimmed().toDouble();
    }
}

// ---- reading the sheet ---------------------------------------------------------

void BM_ReadSheet_Ours(benchmark::State &state)
{
    const QString &path = waybillWorkbook();
    if (path.isEmpty()) {
        state.SkipWithError("no workbook");
        return;
    }
    qint64 cells = 0;
    for (auto _ : state) {
        const Xls::Sheet sheet = Xls::Workbook::open(path).sheet(QStringLiteral("sheet1"));
        qint64 chars = 0;
        cells = 0;
        for (int r = 0; r < sheet.rowCount(); ++r)
            for (int c = 0; c < sheet.columnCount(); ++c) {
                chars += sheet.text(r, c).size();
                ++cells;
            }
        benchmark::DoNotOptimize(chars);
    }
    state.counters["cells"] = double(cells);
}

void BM_ReadSheet_Xlrd(benchmark::State &state)
{
    const QString &path = waybillWorkbook();
    if (path.isEmpty()) {
        state.SkipWithError("no workbook");
        return;
    }
    static const char script[] = R"PY(
import sys, xlrd
book = xlrd.open_workbook(sys.argv[1])
sheet = book.sheet_by_name("Sheet1")
n = 0
for r in range(sheet.nrows):
    for c in range(sheet.ncols):
        sheet.cell_value(r, c)
        n += 1
print(n)
)PY";
    for (auto _ : state) {
        QProcess p;
        p.start(QString::fromLatin1(Python), {"-c", QString::fromLatin1(script), path});
        if (!p.waitForFinished(120000) || p.exitCode() != 0) {
            state.SkipWithError("xlrd failed");
            return;
        }
        state.counters["cells"] = p.readAllStandardOutput().trimmed().toDouble();
    }
}

#ifdef HAVE_FREEXL
void BM_ReadSheet_FreeXL(benchmark::State &state)
{
    const QString &path = waybillWorkbook();
    if (path.isEmpty()) {
        state.SkipWithError("no workbook");
        return;
    }
    const QByteArray file = QFile::encodeName(path);
    for (auto _ : state) {
        const void *handle = nullptr;
        unsigned int rows = 0;
        unsigned short columns = 0;
        if (freexl_open(file.constData(), &handle) != FREEXL_OK || freexl_select_active_worksheet(handle, 0) != FREEXL_OK
            || freexl_worksheet_dimensions(handle, &rows, &columns) != FREEXL_OK) {
            freexl_close(handle);
            state.SkipWithError("FreeXL could not read the workbook");
            return;
        }
        qint64 n = 0;
        FreeXL_CellValue value;
        for (unsigned int r = 0; r < rows; ++r)
            for (unsigned short c = 0; c < columns; ++c)
                if (freexl_get_cell_value(handle, r, c, &value) == FREEXL_OK)
                    ++n;
        freexl_close(handle);
        state.counters["cells"] = double(n);
    }
}
#endif

void BM_ReadXlsx_Ours(benchmark::State &state)
{
    const QString &path = waybillXlsx();
    if (path.isEmpty()) {
        state.SkipWithError("no .xlsx");
        return;
    }
    qint64 cells = 0;
    for (auto _ : state)
        cells = readAllCells(path);
    state.counters["cells"] = double(cells);
}

void BM_ReadXlsx_Openpyxl(benchmark::State &state)
{
    pythonRead(state, waybillXlsx(), R"PY(
import sys, openpyxl
book = openpyxl.load_workbook(sys.argv[1], read_only=True)
n = 0
for row in book["Sheet1"].iter_rows(values_only=True):
    for v in row:
        n += 1
print(n)
)PY");
}

void BM_ReadCsv_Ours(benchmark::State &state)
{
    const QString &path = waybillCsv();
    qint64 cells = 0;
    for (auto _ : state)
        cells = readAllCells(path);
    state.counters["cells"] = double(cells);
}

void BM_ReadCsv_Python(benchmark::State &state)
{
    pythonRead(state, waybillCsv(), R"PY(
import csv, sys
n = 0
with open(sys.argv[1], encoding="utf-8", newline="") as f:
    for row in csv.reader(f):
        for v in row:
            n += 1
print(n)
)PY");
}

// ---- importing the sheet -------------------------------------------------------

constexpr int LedgerWaybills = 1000000;

// A fresh copy of the 1,000,000-waybill ledger, open as the program opens it;
// bare: with only the unique index on 货单号码.
struct FreshLedger {
    QString dir;
    std::unique_ptr<LedgerConnection> dm;
    explicit FreshLedger(bool bare)
    {
        dir = Bench::programFolderWith(LedgerWaybills);
        dm = std::make_unique<LedgerConnection>();
        if (!dm->connectTo(dir + QStringLiteral("/database/database.db")))
            throw std::runtime_error("cannot open the ledger copy");
        benchLedger = dm.get();
        if (bare) {
            sqlite3 *db = dm->handle();
            std::vector<std::string> names;
            sqlite3_stmt *s = nullptr;
            sqlite3_prepare_v2(db, "select name from sqlite_master where type='index' and tbl_name='单据' and sql is not null",
                               -1, &s, nullptr);
            while (sqlite3_step(s) == SQLITE_ROW)
                names.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(s, 0)));
            sqlite3_finalize(s);
            for (const std::string &name : names)
                sqlite3_exec(db, ("drop index \"" + name + "\"").c_str(), nullptr, nullptr, nullptr);
            sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
        }
    }
    ~FreshLedger()
    {
        benchLedger = nullptr;
        dm.reset();
        QDir(dir).removeRecursively();
    }
    qint64 waybills() const
    {
        sqlite3_stmt *s = nullptr;
        sqlite3_prepare_v2(dm->handle(), "select count(*) from 单据", -1, &s, nullptr);
        const qint64 n = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
        sqlite3_finalize(s);
        return n;
    }
};

void ourImport(benchmark::State &state, bool bare, bool spread = false)
{
    const QString &path = waybillWorkbook(spread);
    if (path.isEmpty()) {
        state.SkipWithError("no workbook");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto ledger = std::make_unique<FreshLedger>(bare);
        state.ResumeTiming();
        const ImportOutcome outcome = importWaybills(*benchLedger, path, QStringLiteral("sheet1"));
        state.PauseTiming();
        if (!outcome.ok || outcome.stored != WaybillRows || ledger->waybills() != LedgerWaybills + WaybillRows) {
            std::fprintf(stderr, "%s\n", qPrintable(outcome.message));
            state.SkipWithError("the import failed");
            return;
        }
        ledger.reset();
        state.ResumeTiming();
    }
    state.counters["rows"] = WaybillRows;
}

void BM_Import_Ours(benchmark::State &state) { ourImport(state, false); }
void BM_Import_OursBare(benchmark::State &state) { ourImport(state, true); }
void BM_Import_OursSpread(benchmark::State &state) { ourImport(state, false, true); }

// The sheet's rows as the import binds them: eleven texts, amounts as numbers.
struct BoundRow {
    std::string text[11];
    double amount = 0, freight = 0;
};

std::vector<BoundRow> readBoundRows(const QString &path)
{
    std::vector<BoundRow> out;
    const Xls::Sheet sheet = Xls::Workbook::open(path).sheet(QStringLiteral("sheet1"));
    static const char *const titles[] = {"邮编", "货单号码", "物流公司", "客户名称", "客户地址", "客户电话",
                                         "代收金额", "运费", "发货日期", "发货经手人", "货物名称"};
    int col[11];
    for (int c = 0; c < 11; ++c)
        col[c] = sheet.findColumn(QString::fromUtf8(titles[c]));
    for (int r = 1; r < sheet.rowCount(); ++r) {
        BoundRow b;
        for (int c = 0; c < 11; ++c)
            b.text[c] = sheet.text(r, col[c]).toStdString();
        b.amount = sheet.number(r, col[6]);
        b.freight = sheet.number(r, col[7]);
        out.push_back(std::move(b));
    }
    return out;
}

const std::vector<BoundRow> &boundRows(bool spread)
{
    static const std::vector<BoundRow> clustered = readBoundRows(waybillWorkbook(false));
    if (!spread)
        return clustered;
    static const std::vector<BoundRow> spreadRows = readBoundRows(waybillWorkbook(true));
    return spreadRows;
}

bool exec(sqlite3 *db, const char *sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// Inserts the bound rows in one transaction; false (and the engine's text on
// stderr) when the engine refuses.
bool insertRows(sqlite3 *db, const std::vector<BoundRow> &rows)
{
    sqlite3_stmt *ins = nullptr;
    bool ok = exec(db, "BEGIN IMMEDIATE")
              && sqlite3_prepare_v2(db,
                                    "insert into 单据 ([邮编],[货单号码],[物流公司],[客户名称],[客户地址],[客户电话],"
                                    "[代收金额],[运费],[发货日期],[发货经手人],[货物名称],[退货标志],[结款标志]) "
                                    "values (?,?,?,?,?,?,?,?,?,?,?,false,false)",
                                    -1, &ins, nullptr) == SQLITE_OK;
    for (size_t i = 0; ok && i < rows.size(); ++i) {
        const BoundRow &b = rows[i];
        for (int c = 0; c < 11; ++c)
            if (c == 6 || c == 7)
                sqlite3_bind_double(ins, c + 1, c == 6 ? b.amount : b.freight);
            else
                sqlite3_bind_text(ins, c + 1, b.text[c].data(), int(b.text[c].size()), SQLITE_STATIC);
        ok = sqlite3_step(ins) == SQLITE_DONE;
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    ok = ok && exec(db, "COMMIT");
    if (!ok) {
        std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
        exec(db, "ROLLBACK");
    }
    return ok;
}

void engineImport(benchmark::State &state, bool bare, bool spread = false)
{
    if (waybillWorkbook(spread).isEmpty()) {
        state.SkipWithError("no workbook");
        return;
    }
    const std::vector<BoundRow> &rows = boundRows(spread);
    for (auto _ : state) {
        state.PauseTiming();
        auto ledger = std::make_unique<FreshLedger>(bare);
        sqlite3 *db = ledger->dm->handle();
        state.ResumeTiming();
        const bool ok = insertRows(db, rows);
        state.PauseTiming();
        if (!ok || ledger->waybills() != LedgerWaybills + qint64(rows.size())) {
            state.SkipWithError("the insert failed");
            return;
        }
        ledger.reset();
        state.ResumeTiming();
    }
    state.counters["rows"] = double(rows.size());
}

void BM_Import_Engine(benchmark::State &state) { engineImport(state, false); }
void BM_Import_EngineBare(benchmark::State &state) { engineImport(state, true); }
void BM_Import_EngineSpread(benchmark::State &state) { engineImport(state, false, true); }

}  // namespace

BENCHMARK(BM_ReadSheet_Ours)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_ReadSheet_Xlrd)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
#ifdef HAVE_FREEXL
BENCHMARK(BM_ReadSheet_FreeXL)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
#endif
BENCHMARK(BM_ReadXlsx_Ours)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_ReadXlsx_Openpyxl)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_ReadCsv_Ours)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_ReadCsv_Python)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Import_Ours)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Import_OursBare)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Import_Engine)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Import_EngineBare)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Import_OursSpread)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Import_EngineSpread)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    workDir.reset();
    return 0;
}
