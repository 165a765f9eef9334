/*
 * Runs python3 with an inline openpyxl script on an xlsx path and reads back JSON for each
 * worksheet: its name, freeze-pane cell, custom column widths (0 where none) and its rows. Each
 * cell comes as kind, text, number format and bold, with kinds e empty, n number, s string and d
 * for a datetime at midnight; bools, datetimes with a time and anything else are '?'. Strings have
 * their _xHHHH_ escapes turned back into characters. The C++ side copies this into XlsxSheet and
 * XlsxCell values.
 */
#include "openpyxl.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace TestSupport {

QList<XlsxSheet> readXlsxWithOpenpyxl(const QString &path, QString *error)
{
    static const char script[] = R"PY(
import datetime, json, re, sys, openpyxl
from openpyxl.utils import get_column_letter
book = openpyxl.load_workbook(sys.argv[1])
unescape = lambda s: re.sub(r'_x([0-9A-Fa-f]{4})_', lambda m: chr(int(m.group(1), 16)), s)
out = []
for sh in book.worksheets:
    rows = []
    for r in sh.iter_rows():
        row = []
        for cell in r:
            v = cell.value
            if v is None:
                kind, text = 'e', ''
            elif isinstance(v, bool):
                kind, text = '?', repr(v)
            elif isinstance(v, (int, float)):
                kind, text = 'n', repr(v)
            elif isinstance(v, datetime.datetime):
                kind, text = ('d', v.date().isoformat()) if v.time() == datetime.time() else ('?', v.isoformat())
            elif isinstance(v, str):
                kind, text = 's', unescape(v)
            else:
                kind, text = '?', repr(v)
            row.append([kind, text, cell.number_format, bool(cell.font.b)])
        rows.append(row)
    widths = []
    for c in range(1, sh.max_column + 1):
        d = sh.column_dimensions.get(get_column_letter(c))
        widths.append(d.width if d is not None and d.customWidth else 0)
    out.append({'name': sh.title, 'frozen': sh.freeze_panes or '', 'widths': widths, 'rows': rows})
sys.stdout.write(json.dumps(out))
)PY";
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(script), path});
    // Waits up to five minutes; on a timeout or a nonzero exit, error gets python's stderr and no
    // sheets are returned.
    if (!p.waitForFinished(300000) || p.exitCode() != 0) {
        *error = "openpyxl failed: " + QString::fromUtf8(p.readAllStandardError());
        return {};
    }
    QList<XlsxSheet> sheets;
    const QJsonArray doc = QJsonDocument::fromJson(p.readAllStandardOutput()).array();
    for (const QJsonValue &s : doc) {
        XlsxSheet sheet;
        sheet.name = s[QStringLiteral("name")].toString();
        sheet.frozen = s[QStringLiteral("frozen")].toString();
        for (const QJsonValue &w : s[QStringLiteral("widths")].toArray())
            sheet.widths << w.toDouble();
        for (const QJsonValue &r : s[QStringLiteral("rows")].toArray()) {
            QList<XlsxCell> row;
            for (const QJsonValue &c : r.toArray()) {
                const QJsonArray a = c.toArray();
                XlsxCell cell;
                // The kind is the first character of its one-letter string.
                cell.type = a.at(0).toString().at(0).toLatin1();
                cell.text = a.at(1).toString();
                // Only 'n' cells get number, parsed from the repr text.
                if (cell.type == 'n')
                    cell.number = cell.text.toDouble();
                cell.format = a.at(2).toString();
                cell.bold = a.at(3).toBool();
                row << cell;
            }
            sheet.rows << row;
        }
        sheets << sheet;
    }
    return sheets;
}

}
