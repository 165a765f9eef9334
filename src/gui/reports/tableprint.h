#pragma once
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class QPrinter;
class QWidget;

// A list to print: a heading (shop, title, conditions, date), a table whose
// columns are fitted to the page, a footer row of sums, lines of totals and
// places to sign. Every page repeats the title row and carries its number.
struct PrintColumn {
    QString title;
    bool number = false;  // right-aligned; never wrapped unless nothing else fits
    bool wraps = true;    // a long text goes on over more lines
};

struct PrintTable {
    QString title;
    QString shop;
    QStringList conditions;  // lines under the title
    QDate printed;
    QList<PrintColumn> columns;
    int rowCount = 0;
    std::function<QStringList(int row)> row;  // the cells of a row, in column order
    QStringList footer;                       // empty: no footer row
    QStringList summary;                      // lines after the table
    QStringList signatures;                   // "打包员签字", ...: a line to sign for each
};

namespace TablePrint {

// Portrait when every cell fits on one line across its width (a title on two
// lines), landscape otherwise.
bool wantsLandscape(const PrintTable &table);
// Paints the table on the printer as it is set up (the page orientation is
// taken as given); returns the number of pages.
int paint(QPrinter *printer, const PrintTable &table);
// Writes the table to a PDF file (A4, orientation as wantsLandscape); false
// with the reason, in Chinese, when the file cannot be written.
bool printToPdf(const PrintTable &table, const QString &path, QString *error = nullptr);
// The print preview, with printing to a printer and saving as PDF.
void preview(const PrintTable &table, QWidget *parent);

namespace Seam {
// While a path is set, preview() writes the PDF there instead of showing the
// dialog (tests).
void setPreviewTarget(const QString &pdfPath);
QString previewTarget();
}

}
