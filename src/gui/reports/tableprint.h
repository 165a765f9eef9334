#pragma once
#include "core/ledger/printtable.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class QPrinter;
class QWidget;

// Lays a PrintTable (made by the ledger: core/ledger/printtable.h) out on paper.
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
