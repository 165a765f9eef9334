#pragma once
#include <QList>
#include <QString>

namespace TestSupport {

// A workbook (.xlsx) as python's openpyxl reads it (Debian's python3-openpyxl,
// run with /usr/bin/python3). Texts come back with the workbook's "_xHHHH_"
// escapes turned into their characters, as Excel shows them.
struct XlsxCell {
    char type = 'e';  // 'n' number, 'd' date, 's' text, 'e' empty, '?' anything else
    QString text;     // a text; a date as yyyy-MM-dd; a number as python's repr
    double number = 0;
    QString format;   // the cell's number format
    bool bold = false;
};
struct XlsxSheet {
    QString name;
    QString frozen;  // the top-left cell of the part that scrolls ("A2"), empty when nothing is frozen
    QList<double> widths;  // per column, in characters; 0 when not set
    QList<QList<XlsxCell>> rows;
};

QList<XlsxSheet> readXlsxWithOpenpyxl(const QString &path, QString *error);

}
