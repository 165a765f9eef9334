#pragma once
#include <QDate>
#include <QString>
#include <QVariant>

struct sqlite3_stmt;

// How values read from the ledger become text, and the checks on typed values.
namespace Values {
QString numberText(double v);                 // shortest decimal: 12.5, 0, 100
QString sumText(double v);                    // up to 15 significant digits, no trailing zeros;
                                              // "超出范围" for infinity and NaN
QString variantText(const QVariant &v);       // NULL -> "", numbers as numberText
QString columnText(sqlite3_stmt *s, int i);   // a column of the row a statement stands on, alike
QString dateText(const QDate &d);             // yyyy-MM-dd
// A whole number of hundredths (decimals 2) or ten-thousandths (4) as the
// shortest decimal: (12350, 2) -> "123.5", (-7, 2) -> "-0.07", exactly.
QString unitsText(qint64 units, int decimals);
bool isEngineNumber(const QString &text);     // what a REAL column accepts as a finite number
bool beyondEngineRange(const QString &text);  // a number the engine would store as infinity ("1e999")
// Equal when only the case of the letters A-Z differs (every other character must match).
bool equalsIgnoringAsciiCase(const QString &a, const QString &b);
}
