#pragma once
#include <QString>

// The amounts of a waybill (代收金额, 运费, 退货运费), typed into the entry
// windows' amount boxes or read from an imported sheet.
namespace AmountCheck {

// An amount is a sum of money one waybill can carry: less than this many yuan
// either way, in whole fen.
constexpr double Limit = 1e9;

enum class Verdict {
    Fine,
    NotANumber,  // nothing the ledger reads as a finite number ("-", "1.2.3", "1e999")
    TooLarge,    // 1,000,000,000 yuan or more, either way
    TooPrecise,  // finer than a fen ("12.345")
};
Verdict judge(const QString &text);
// What is wrong, to follow the name of the box or column: "不是有效的数字", ...
QString complaint(Verdict verdict);

}
