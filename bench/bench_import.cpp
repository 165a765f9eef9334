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
// Figures are medians of repetitions (the *_median rows).
#include "benchcommon.h"

#include "formats/xlsreader.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>

#ifdef HAVE_FREEXL
#include <freexl.h>
#endif

namespace {

const char Python[] = "/usr/bin/python3";
constexpr int WaybillRows = 65535;

// ---- the workbooks ------------------------------------------------------------

std::unique_ptr<QTemporaryDir> workDir;

// Writes the 11-column waybill workbook with `rows` data rows; the same rows
// every run. Returns "" (and says why on stderr) when python or xlwt fails.
QString makeWaybillWorkbook(int rows, const QString &path)
{
    static const char script[] = R"PY(
import datetime, sys, xlwt
rows, path = int(sys.argv[1]), sys.argv[2]
titles = ["货单号码", "邮编", "物流公司", "客户名称", "客户地址", "客户电话",
          "代收金额", "运费", "发货日期", "发货经手人", "货物名称"]
carriers = ["顺丰速运", "圆通速递", "中通快递", "申通快递", "韵达快递", "EMS", "宅急送", "天天快递"]
operators = ["李四", "王五", "赵六", "系统管理员"]
goods = ["茶叶", "瓷器", "丝绸", "图书", "服装", "鞋帽", "电子产品", "食品"]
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
    ws.write(r, 1, 100000 + (k * 37) % 900000)
    ws.write(r, 2, carriers[i % 8])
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
    p.start(QString::fromLatin1(Python), {"-c", QString::fromUtf8(script), QString::number(rows), path});
    if (!p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "xlwt could not write %s: %s\n", qPrintable(path), p.readAllStandardError().constData());
        return {};
    }
    return path;
}

// The 65,535-row workbook, made on first use. "" when it could not be made.
const QString &waybillWorkbook()
{
    static const QString path = [] {
        workDir = std::make_unique<QTemporaryDir>();
        return makeWaybillWorkbook(WaybillRows, workDir->filePath("waybills-65535.xls"));
    }();
    return path;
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

}  // namespace

BENCHMARK(BM_ReadSheet_Ours)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_ReadSheet_Xlrd)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
#ifdef HAVE_FREEXL
BENCHMARK(BM_ReadSheet_FreeXL)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
#endif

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
