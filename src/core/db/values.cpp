#include "core/db/values.h"

#include <QRegularExpression>
#include <sqlite3.h>
#include <charconv>
#include <cmath>

namespace Values {

QString numberText(double v)
{
    if (v == 0)
        return QStringLiteral("0");
    char buf[400];
    const double a = std::fabs(v);
    const auto fmt = (a >= 1e-6 && a < 1e21) ? std::chars_format::fixed : std::chars_format::general;
    const auto res = std::to_chars(buf, buf + sizeof buf, v, fmt);
    return QString::fromLatin1(buf, int(res.ptr - buf));
}

QString sumText(double v)
{
    // Rounded to 15 significant digits, then written out as a plain decimal:
    // "1000000000000010", "0.00005", never "1.00000000000001e+15" or "5e-05".
    // A sum past what a double holds (amounts of 1e308, or an infinity another
    // tool stored) has no figure to show; it says so instead of "inf" or "nan".
    if (!std::isfinite(v))
        return QStringLiteral("超出范围");
    return numberText(QString::number(v, 'g', 15).toDouble());
}

QString variantText(const QVariant &v)
{
    if (v.isNull() || !v.isValid())
        return {};
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return numberText(v.toDouble());
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::QDate:
        return dateText(v.toDate());
    default:
        return v.toString();
    }
}

QString columnText(sqlite3_stmt *s, int i)
{
    switch (sqlite3_column_type(s, i)) {
    case SQLITE_NULL:
        return {};
    case SQLITE_FLOAT:
        return numberText(sqlite3_column_double(s, i));
    case SQLITE_INTEGER:
        return QString::number(sqlite3_column_int64(s, i));
    default:
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, i)),
                                 sqlite3_column_bytes(s, i));
    }
}

QString dateText(const QDate &d) { return d.toString(QStringLiteral("yyyy-MM-dd")); }

bool isEngineNumber(const QString &text)
{
    static const QRegularExpression re(
        QStringLiteral("^\\s*[+-]?(\\d+(\\.\\d*)?|\\.\\d+)([eE][+-]?\\d+)?\\s*$"));
    return re.match(text).hasMatch() && !beyondEngineRange(text);
}

bool beyondEngineRange(const QString &text)
{
    // The engine reads a number past the largest double ("1e999", 400 digits) as
    // infinity and stores that. Qt reads it the same way, whatever the locale.
    return std::isinf(text.trimmed().toDouble());
}

bool equalsIgnoringAsciiCase(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a.at(i).unicode(), y = b.at(i).unicode();
        if (x >= 'A' && x <= 'Z')
            x += 32;
        if (y >= 'A' && y <= 'Z')
            y += 32;
        if (x != y)
            return false;
    }
    return true;
}

}

QString Values::unitsText(qint64 units, int decimals)
{
    qint64 scale = 1;
    for (int i = 0; i < decimals; ++i)
        scale *= 10;
    const bool negative = units < 0;
    const quint64 magnitude = negative ? quint64(0) - quint64(units) : quint64(units);
    QString text = QString::number(magnitude / quint64(scale));
    QString fraction = QString::number(magnitude % quint64(scale)).rightJustified(decimals, QLatin1Char('0'));
    while (fraction.endsWith(QLatin1Char('0')))
        fraction.chop(1);
    if (!fraction.isEmpty())
        text += QLatin1Char('.') + fraction;
    return negative ? QLatin1Char('-') + text : text;
}
