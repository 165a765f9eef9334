#pragma once
#include "formats/exporttable.h"

class QIODevice;

// The export writers. Each writes the title row, the rows and the footer row (when
// the source has one) to a device that is open for writing, and reports a failed
// write (never success when a byte was not taken). A cancelled export (the progress
// function returned false) leaves a partial stream on the device: writing to a
// file is exportToFile's job, which then leaves no file behind.
namespace Export {

// Cells separated by a tab, lines ended by CR LF, UTF-8 with a byte-order mark.
// A cell holding a tab, CR or LF, or starting with a double quote, is put in double
// quotes with its quotes doubled (as spreadsheets write and read tab-separated
// text), so that every line stays one row.
ExportResult writeText(QIODevice *device, ExportRowSource &source, const ExportProgress &progress = {});
// Every cell in double quotes, a double quote inside doubled, cells separated by
// ";", lines ended by CR LF, UTF-8 with a byte-order mark.
ExportResult writeCsv(QIODevice *device, ExportRowSource &source, const ExportProgress &progress = {});
// An HTML5 page (also well-formed XML) holding one table: titles in <thead>, the
// rows in <tbody>, the footer in a <tbody class="total"> of its own.
ExportResult writeHtml(QIODevice *device, ExportRowSource &source, const ExportProgress &progress = {});
// An RTF document holding one table; every character beyond ASCII as a \uN? escape.
ExportResult writeRtf(QIODevice *device, ExportRowSource &source, const ExportProgress &progress = {});
// An Excel 97-2003 workbook (BIFF8 in an OLE2 compound file). Number cells become
// numbers, other texts shared strings, empty cells blank cells. A sheet holds the
// title row and up to 65,535 rows; further rows go on to "Sheet2", "Sheet3", ...,
// each starting with the title row; the footer follows the last row.
ExportResult writeXls(QIODevice *device, ExportRowSource &source, const ExportProgress &progress = {});

// An Excel workbook (.xlsx), written row by row in constant
// memory. Amounts are numbers shown with two decimals, date cells (ExportCell::date)
// real dates shown as yyyy-mm-dd, every other text a text, even one that looks
// like a number ("010020"); empty cells stay empty. The title row is bold and
// stays in view, the columns are as wide as their longest text, and the footer is
// the last row, in bold. A sheet holds the title row and up to 1,048,575 rows;
// further rows go on to "Sheet2", "Sheet3", ..., each starting with the title row.
// The package (a zip of the workbook's XML parts) is written here, each sheet
// deflated as it is written. The column widths are written last into room kept
// at the sheet's start, so an output that cannot seek (the device form) gets
// the workbook through a temporary file first.
ExportResult writeXlsx(const QString &path, ExportRowSource &source, const ExportProgress &progress = {});
ExportResult writeXlsx(QIODevice *device, ExportRowSource &source, const ExportProgress &progress = {});

ExportResult write(QIODevice *device, ExportFormat format, ExportRowSource &source,
                   const ExportProgress &progress = {});

// Writes the file at path through a QSaveFile: the file appears (or replaces the
// old one) only when everything was written; a cancelled or failed export leaves
// whatever was there before and no partial file.
ExportResult exportToFile(const QString &path, ExportFormat format, ExportRowSource &source,
                          const ExportProgress &progress = {});
// The same, the format taken from the file's suffix; an unknown suffix fails.
ExportResult exportToFile(const QString &path, ExportRowSource &source, const ExportProgress &progress = {});
ExportResult exportToFile(const QString &path, ExportFormat format, const ExportTable &table,
                          const ExportProgress &progress = {});

}
