#pragma once
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

// A list to print: a heading (shop, title, conditions, date), a table whose
// columns are fitted to the page, a footer row of sums, lines of totals and
// places to sign. Plain data: the ledger decides what goes in it, the printer
// (gui/reports/tableprint) lays it out, and every page repeats the title row and
// carries its number.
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

    // Holds the rows given: row() hands them out, rowCount counts them.
    void setRows(QList<QStringList> rows)
    {
        rowCount = int(rows.size());
        row = [rows = std::move(rows)](int i) { return rows.at(i); };
    }
};
