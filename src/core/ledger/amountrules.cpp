#include "core/ledger/amountrules.h"

#include "core/db/values.h"

#include <cmath>

namespace AmountCheck {

Verdict judge(const QString &text)
{
    if (!Values::isEngineNumber(text))
        return Verdict::NotANumber;
    const double v = text.trimmed().toDouble();
    if (!(std::fabs(v) < Limit))
        return Verdict::TooLarge;
    // Whole fen: the number is the one its hundredths stand for. Below the limit
    // the hundredths are exact in a double, so "0.1" and "19.99" pass and
    // "12.345" or "0.001" do not.
    if (std::nearbyint(v * 100) / 100 != v)
        return Verdict::TooPrecise;
    return Verdict::Fine;
}

QString complaint(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Fine: return {};
    case Verdict::NotANumber: return QStringLiteral("不是有效的数字");
    case Verdict::TooLarge: return QStringLiteral("超出范围，一张货单的金额必须小于10亿元");
    case Verdict::TooPrecise: return QStringLiteral("最多只能有两位小数（金额精确到分）");
    }
    return {};
}

}
