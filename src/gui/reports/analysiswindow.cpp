/*
 * Builds the receivables analysis from one read of the ledger, on the first showing and on each
 * "刷新" press. The read replaces m_figures, and three tabs are then rebuilt from it: stacked bars
 * by carrier and age, monthly bars with a refusal-rate line, and horizontal bars for carriers and
 * goods, each with a table beside it. Every click on a bar or a cell becomes a WaybillFilter built
 * from m_figures at the moment of the click and emitted as enquiryRequested. A new chart replaces
 * the old one, and the old one is deleted with its click connections. A tab's chart can be saved
 * as a PNG, and its table can be exported.
 */
#include "gui/reports/analysiswindow.h"
#include "ui_analysiswindow.h"

#include "core/db/ledgerconnection.h"
#include "core/db/today.h"
#include "core/db/values.h"
#include "core/ledger/waybilltables.h"
#include "formats/exportwriters.h"
#include "gui/widgets/enterchain.h"
#include "gui/widgets/errorreport.h"
#include "gui/widgets/exportchooser.h"
#include "gui/widgets/messages.h"
#include "gui/widgets/windowlook.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QHorizontalBarSeries>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPainter>
#include <QShowEvent>
#include <QStackedBarSeries>
#include <QValueAxis>

#include <cmath>

namespace {

// Bars that read apart in black and white too: each series a grey level of
// its own under a hatching of its own.
QBrush patternBrush(int index)
{
    // Six looks in a cycle: index 6 looks like index 0 again.
    static const int greys[] = {235, 190, 150, 110, 70, 210};
    static const Qt::BrushStyle patterns[] = {Qt::NoBrush,        Qt::BDiagPattern, Qt::CrossPattern,
                                              Qt::FDiagPattern,   Qt::NoBrush,      Qt::HorPattern};
    // For example, index 7 gives i = 1: grey 190 under a black BDiag hatching. Indices 0 and 4 are
    // plain grey.
    const int i = index % 6;
    QPixmap tile(8, 8);
    tile.fill(QColor(greys[i], greys[i], greys[i]));
    if (patterns[i] != Qt::NoBrush) {
        QPainter p(&tile);
        // From index 3 on the hatching is drawn in white, over the darker greys 110 and 70 and
        // over grey 210.
        p.fillRect(tile.rect(), QBrush(i >= 3 ? Qt::white : Qt::black, patterns[i]));
    }
    // The 8×8 tile is repeated across the bar as a texture.
    return QBrush(tile);
}

void styleSet(QBarSet *set, int index)
{
    set->setBrush(patternBrush(index));
    set->setPen(QPen(Qt::black, 1));
    set->setLabelColor(Qt::black);
}

QChart *newChart(const QString &title)
{
    auto *chart = new QChart;
    chart->setTitle(title);
    chart->setTitleFont(WindowLook::songFont(15, true));
    chart->legend()->setFont(WindowLook::songFont(12));
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->setBackgroundRoundness(0);
    chart->setMargins(QMargins(4, 4, 4, 4));
    // With no animation a bar is drawn at its full size at once.
    chart->setAnimationOptions(QChart::NoAnimation);
    return chart;
}

void styleAxis(QAbstractAxis *axis, const QString &title = {})
{
    axis->setLabelsFont(WindowLook::songFont(12));
    axis->setTitleFont(WindowLook::songFont(12));
    if (!title.isEmpty())
        axis->setTitleText(title);
}

// The view lets go of its previous chart without deleting it, so it is deleted here. That happens
// after the new chart is set, so the view never holds a freed chart.
void setChart(QChartView *view, QChart *chart)
{
    QChart *old = view->chart();
    view->setChart(chart);
    view->setRenderHint(QPainter::Antialiasing);
    delete old;
}

// An axis of counts: whole numbers, some room above the highest bar.
void countAxis(QValueAxis *axis, double highest)
{
    // Worked example: highest 12 gives top 13.8, interval ceil(2.76) = 3 and range 0 to 15.
    // Highest 0 gives range 0 to 1 with interval 1.
    const double top = std::max(1.0, highest * 1.15);
    const double interval = std::max(1.0, std::ceil(top / 5));
    axis->setRange(0, interval * std::ceil(top / interval));
    axis->setTickType(QValueAxis::TicksDynamic);
    axis->setTickAnchor(0);
    axis->setTickInterval(interval);
    axis->setLabelFormat(QStringLiteral("%.0f"));
}

// For example, 12.345 becomes 123.45, rounds to 123, and gives 12.3.
double oneDecimal(double v) { return std::round(v * 10) / 10; }

using AnalysisTables::carrierName;

// Rebuilds the whole table from the export form of the same figures, so the screen and an export
// show the same text. boldRow −1 bolds no row.
void fillTable(QTableWidget *table, const ExportTable &shown, int boldRow = -1)
{
    const QStringList &titles = shown.titles;
    const QList<ExportRow> &rows = shown.rows;
    // clear() drops the old items and header labels before the new size is set.
    table->clear();
    table->setColumnCount(int(titles.size()));
    table->setRowCount(int(rows.size()));
    table->setHorizontalHeaderLabels(titles);
    for (int r = 0; r < rows.size(); ++r) {
        for (int c = 0; c < titles.size(); ++c) {
            auto *item = new QTableWidgetItem(rows.at(r).value(c).text);
            // The first column is the name and is left-aligned; the figures are right-aligned.
            item->setTextAlignment(Qt::AlignVCenter | (c == 0 ? Qt::AlignLeft : Qt::AlignRight));
            if (r == boldRow) {
                QFont f = table->font();
                f.setBold(true);
                item->setFont(f);
            }
            table->setItem(r, c, item);
        }
    }
    table->verticalHeader()->setVisible(false);
    table->resizeColumnsToContents();
    table->horizontalHeader()->setStretchLastSection(false);
}


}

AnalysisWindow::AnalysisWindow(LedgerConnection &ledger, QWidget *parent) : QWidget(parent), m_ledger(ledger), ui(new Ui::AnalysisWindow)
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("AnalysisWindow"));
    WindowLook::apply(this);
    // Closing deletes the window, and a new one is made for the next opening.
    setAttribute(Qt::WA_DeleteOnClose);
    for (QTableWidget *t : {ui->ageingTable, ui->monthsTable, ui->refusalTable}) {
        t->setSelectionBehavior(QAbstractItemView::SelectItems);
        t->setToolTip(QStringLiteral("单击单元格，在“应收款帐单查询”中列出这些单据"));
    }
    for (QChartView *v : {ui->ageingChart, ui->monthsChart, ui->carrierChart, ui->goodsChart}) {
        v->setMinimumHeight(260);
        v->setToolTip(QStringLiteral("单击柱形，在“应收款帐单查询”中列出这些单据"));
    }
    // Chart to table width is 3:2 on each tab.
    ui->ageingLayout->setStretch(0, 3);
    ui->ageingLayout->setStretch(1, 2);
    ui->monthsLayout->setStretch(0, 3);
    ui->monthsLayout->setStretch(1, 2);
    ui->refusalLayout->setStretch(0, 3);
    ui->refusalLayout->setStretch(1, 2);
    pressButtonsOnEnter(this, {ui->refreshButton, ui->saveChartButton, ui->exportButton, ui->closeButton});
    // A failed read is reported by guarded and leaves the window open with what it showed before.
    connect(ui->refreshButton, &QPushButton::clicked, this, [this] { guarded([this] { refresh(); }); });
    connect(ui->saveChartButton, &QPushButton::clicked, this, &AnalysisWindow::saveChart);
    connect(ui->exportButton, &QPushButton::clicked, this, &AnalysisWindow::exportFigures);
    connect(ui->closeButton, &QPushButton::clicked, this, &AnalysisWindow::closeWindow);
    connect(ui->ageingTable, &QTableWidget::cellClicked, this, &AnalysisWindow::drillIntoAgeing);
    connect(ui->monthsTable, &QTableWidget::cellClicked, this, &AnalysisWindow::drillIntoMonths);
    connect(ui->refusalTable, &QTableWidget::cellClicked, this, &AnalysisWindow::drillIntoRefusals);
}

AnalysisWindow::~AnalysisWindow() { delete ui; }

void AnalysisWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only the first showing the program asks for reads the ledger. Later showings keep the
    // figures until "刷新" is pressed.
    if (!m_shown && !event->spontaneous()) {
        m_shown = true;
        guarded([this] { refresh(); });
    }
}

void AnalysisWindow::refresh()
{
    // The click handlers read m_figures when clicked, so they always follow the latest read.
    m_figures = Receivables::read(m_ledger, Today::date());
    ui->asOfLabel->setText(QStringLiteral("截至 %1（账龄按发货日期计算；近十二个月为 %2 至 %3 发出的单据）")
                               .arg(Values::dateText(m_figures.today), Values::dateText(m_figures.windowStart()),
                                    Values::dateText(m_figures.windowEnd())));
    showAgeing();
    showMonths();
    showRefusals();
}

void AnalysisWindow::showAgeing()
{
    const Receivables::Ageing &a = m_figures.ageing;
    const QStringList &labels = Receivables::bucketLabels();

    // One bar set per age bucket, each holding one value per carrier. A carrier's bar is therefore
    // the stack of its buckets.
    auto *series = new QStackedBarSeries;
    for (int b = 0; b < Receivables::BucketCount; ++b) {
        auto *set = new QBarSet(labels.at(b));
        styleSet(set, b);
        for (int c = 0; c < a.carriers.size(); ++c)
            *set << double(a.cells.at(c)[size_t(b)].cents) / 100.0;
        // The index a bar set reports is the carrier's position, and the bucket comes from the set
        // the click landed in.
        connect(set, &QBarSet::clicked, this, [this, b](int carrier) {
            emit enquiryRequested(m_figures.ageingFilter(carrier, b));
        });
        series->append(set);
    }
    QChart *chart = newChart(QStringLiteral("未结款代收金额：按物流公司和账龄"));
    chart->addSeries(series);
    auto *x = new QBarCategoryAxis;
    for (const QString &c : a.carriers)
        x->append(carrierName(c));
    styleAxis(x);
    auto *y = new QValueAxis;
    styleAxis(y, QStringLiteral("代收金额（元）"));
    y->setLabelFormat(QStringLiteral("%.0f"));
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(x);
    series->attachAxis(y);
    // The axis top is the tallest stack, the carrier's row total, with 10% more room and never
    // below 1.
    double highest = 0;
    for (int c = 0; c < a.carriers.size(); ++c)
        highest = std::max(highest, double(a.rowTotal(c).cents) / 100.0);
    y->setRange(0, std::max(1.0, highest * 1.1));
    y->applyNiceNumbers();
    setChart(ui->ageingChart, chart);

    const ExportTable shown = AnalysisTables::table(m_figures, AnalysisTables::Ageing);
    // The table's last row is set in bold. With no rows the index is −1, and nothing is bold.
    fillTable(ui->ageingTable, shown, int(shown.rows.size()) - 1);
}

void AnalysisWindow::showMonths()
{
    const QStringList names = {QStringLiteral("发货"), QStringLiteral("其中退货"), QStringLiteral("其中结款")};
    auto *series = new QBarSeries;
    auto *rate = new QLineSeries;
    rate->setName(QStringLiteral("拒收率（右轴）"));
    QPen ratePen(Qt::black, 2, Qt::DashLine);
    rate->setPen(ratePen);
    rate->setPointsVisible(true);
    auto *x = new QBarCategoryAxis;
    for (int m = 0; m < m_figures.months.size(); ++m) {
        x->append(m_figures.months.at(m).first.toString(QStringLiteral("yyyy-MM")));
        // The line's x value m falls on category m of the bar axis, so each point sits over its
        // month.
        rate->append(m, m_figures.months.at(m).refusalRate() * 100);
    }
    // Series 0 is shipped, 1 returned and 2 settled. The same code is passed to monthFilter for
    // the drill-down.
    for (int w = 0; w < 3; ++w) {
        auto *set = new QBarSet(names.at(w));
        // The style indices 1, 4 and 0 keep the three series apart in black and white.
        styleSet(set, w == 0 ? 1 : w == 1 ? 4 : 0);
        for (const Receivables::Month &m : m_figures.months)
            *set << double(w == 0 ? m.shipped : w == 1 ? m.returned : m.settled);
        connect(set, &QBarSet::clicked, this, [this, w](int month) {
            emit enquiryRequested(m_figures.monthFilter(month, w));
        });
        series->append(set);
    }
    QChart *chart = newChart(QStringLiteral("近十二个月：按发货月份的发货、退货、结款笔数和拒收率"));
    chart->addSeries(series);
    chart->addSeries(rate);
    styleAxis(x);
    x->setLabelsAngle(-45);
    auto *y = new QValueAxis;
    styleAxis(y, QStringLiteral("笔数"));
    qint64 most = 0;
    for (const Receivables::Month &m : m_figures.months)
        most = std::max(most, m.shipped);
    // The count axis is scaled to the most shipped. The returned and settled series are counted
    // within the shipped ones, as their names say.
    countAxis(y, double(most));
    auto *y2 = new QValueAxis;
    styleAxis(y2, QStringLiteral("拒收率（%）"));
    y2->setLabelFormat(QStringLiteral("%.1f"));
    // The rate axis starts at 1% at least and gets 20% more room, capped at 100%. For example, a
    // highest rate of 9% gives 10.8 before nice numbers round it.
    double top = 1;
    for (const Receivables::Month &m : m_figures.months)
        top = std::max(top, m.refusalRate() * 100);
    y2->setRange(0, std::min(100.0, top * 1.2));
    y2->applyNiceNumbers();
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    chart->addAxis(y2, Qt::AlignRight);
    series->attachAxis(x);
    series->attachAxis(y);
    rate->attachAxis(x);
    rate->attachAxis(y2);
    setChart(ui->monthsChart, chart);

    fillTable(ui->monthsTable, AnalysisTables::table(m_figures, AnalysisTables::Months));
}

void AnalysisWindow::showRefusals()
{
    // Carriers: the rate; goods: the returns, most first from the top.
    {
        auto *set = new QBarSet(QStringLiteral("拒收率（%）"));
        styleSet(set, 1);
        auto *axis = new QBarCategoryAxis;
        // A horizontal bar axis fills from the bottom, so the items are added last first. The
        // first item, the largest, then shows at the top.
        for (int i = int(m_figures.carriers.size()) - 1; i >= 0; --i) {
            *set << oneDecimal(m_figures.carriers.at(i).rate() * 100);
            axis->append(carrierName(m_figures.carriers.at(i).name));
        }
        const int n = int(m_figures.carriers.size());
        // Clicks count from the bottom, so n−1−i turns a click back into the list index. With n =
        // 5, the bottom bar (i = 0) is item 4.
        connect(set, &QBarSet::clicked, this,
                [this, n](int i) { emit enquiryRequested(m_figures.carrierRefusalFilter(n - 1 - i)); });
        auto *series = new QHorizontalBarSeries;
        series->append(set);
        series->setLabelsVisible(true);
        series->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
        set->setLabelFont(WindowLook::songFont(11));
        QChart *chart = newChart(QStringLiteral("各物流公司拒收率（近十二个月）"));
        chart->addSeries(series);
        styleAxis(axis);
        auto *value = new QValueAxis;
        styleAxis(value, QStringLiteral("拒收率（%）"));
        value->setLabelFormat(QStringLiteral("%.0f"));
        chart->addAxis(axis, Qt::AlignLeft);
        chart->addAxis(value, Qt::AlignBottom);
        series->attachAxis(axis);
        series->attachAxis(value);
        // Same room rule as the monthly rate axis: at least 1%, 20% more, at most 100%.
        double highest = 1;
        for (const Receivables::Refusal &r : m_figures.carriers)
            highest = std::max(highest, r.rate() * 100);
        value->setRange(0, std::min(100.0, highest * 1.2));
        value->applyNiceNumbers();
        chart->legend()->hide();
        setChart(ui->carrierChart, chart);
    }
    {
        auto *set = new QBarSet(QStringLiteral("退货笔数"));
        styleSet(set, 3);
        auto *axis = new QBarCategoryAxis;
        for (int i = int(m_figures.goods.size()) - 1; i >= 0; --i) {
            *set << double(m_figures.goods.at(i).returned);
            axis->append(m_figures.goods.at(i).name);
        }
        const int n = int(m_figures.goods.size());
        connect(set, &QBarSet::clicked, this,
                [this, n](int i) { emit enquiryRequested(m_figures.goodsRefusalFilter(n - 1 - i)); });
        auto *series = new QHorizontalBarSeries;
        series->append(set);
        series->setLabelsVisible(true);
        series->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
        set->setLabelFont(WindowLook::songFont(11));
        QChart *chart = newChart(QStringLiteral("退货最多的十种货物（近十二个月）"));
        chart->addSeries(series);
        styleAxis(axis);
        auto *value = new QValueAxis;
        styleAxis(value, QStringLiteral("退货笔数"));
        chart->addAxis(axis, Qt::AlignLeft);
        chart->addAxis(value, Qt::AlignBottom);
        series->attachAxis(axis);
        series->attachAxis(value);
        // The goods are sorted most returned first, so the first entry is the highest. An empty
        // list gives an axis from 0 to 1.
        countAxis(value, m_figures.goods.isEmpty() ? 0.0 : double(m_figures.goods.first().returned));
        chart->legend()->hide();
        setChart(ui->goodsChart, chart);
    }
    fillTable(ui->refusalTable, AnalysisTables::table(m_figures, AnalysisTables::Refusal));
}

void AnalysisWindow::drillIntoAgeing(int row, int column)
{
    const int carriers = int(m_figures.ageing.carriers.size());
    // Column 0 is the carrier, which selects all buckets (−1). After it, each bucket has two
    // columns: columns 1 and 2 give bucket 0, and columns 3 and 4 give bucket 1.
    const int bucket = column == 0 ? -1 : (column - 1) / 2;
    // A row past the carriers, such as a totals row, selects every carrier. A column past the last
    // bucket selects every bucket.
    emit enquiryRequested(m_figures.ageingFilter(row < carriers ? row : -1,
                                                 bucket < Receivables::BucketCount ? bucket : -1));
}

void AnalysisWindow::drillIntoMonths(int row, int column)
{
    // 发货月份 and 发货笔数: every waybill of the month; 拒收率: its returns.
    const int what = column == 2 || column == 4 ? 1 : column == 3 ? 2 : 0;
    emit enquiryRequested(m_figures.monthFilter(row, what));
}

void AnalysisWindow::drillIntoRefusals(int row, int)
{
    const int carriers = int(m_figures.carriers.size());
    // The refusal table lists the carriers first and then the goods, so the rows after the
    // carriers index into the goods.
    emit enquiryRequested(row < carriers ? m_figures.carrierRefusalFilter(row)
                                         : m_figures.goodsRefusalFilter(row - carriers));
}

ExportTable AnalysisWindow::tableOf(int tab) const
{
    // The tab is clamped to 0–2: −1 gives the ageing table and 5 gives the refusals.
    return AnalysisTables::table(m_figures, AnalysisTables::Tab(qBound(0, tab, 2)));
}

QImage AnalysisWindow::chartImage(int tab) const
{
    // The refusals tab grabs the widget holding both of its charts, so one picture shows both.
    QWidget *charts[] = {ui->ageingChart, ui->monthsChart, ui->refusalCharts};
    return charts[qBound(0, tab, 2)]->grab().toImage();
}

void AnalysisWindow::saveChart()
{
    const int tab = ui->tabs->currentIndex();
    const QString proposed = ui->tabs->tabText(tab) + QStringLiteral(".png");
    QString path = Messages::saveFile(QStringLiteral("保存图表"), QStringLiteral("PNG图片|*.PNG"), proposed);
    if (path.isEmpty())
        return;
    // The check ignores case, so "图.PNG" keeps its name.
    if (!path.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive))
        path += QStringLiteral(".png");
    if (!chartImage(tab).save(path, "PNG")) {
        Messages::error(QStringLiteral("无法保存图片“%1”，请检查文件夹是否存在、是否可写。")
                            .arg(QDir::toNativeSeparators(path)));
        return;
    }
    Messages::information(QStringLiteral("图表已保存。"));
}

void AnalysisWindow::exportFigures()
{
    const std::optional<ExportTarget> target =
        chooseExportTarget(QStringLiteral("导出表格"), ui->tabs->tabText(ui->tabs->currentIndex()));
    if (!target)
        return;
    // Exports the table of the tab shown at the time the button is pressed.
    ExportTableSource source(tableOf(ui->tabs->currentIndex()));
    exportAndReport(*target, source);
}

void AnalysisWindow::closeWindow()
{
    WindowLook::closeChild(this);
}
