#pragma once
#include <QString>

#include <string>
#include <string_view>

// The ledger's NOCASE rule, as both engines apply it to the text columns: A-Z
// and a-z are the same letter, and nothing else is folded (not Ａ, not é).
// Texts the ledger takes for equal fold to the same text.
namespace NoCase {

inline char fold(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
inline QChar fold(QChar c)
{
    return c >= QLatin1Char('A') && c <= QLatin1Char('Z') ? QChar(c.unicode() + (u'a' - u'A')) : c;
}

inline std::string folded(std::string_view text)
{
    std::string s(text);
    for (char &c : s)
        c = fold(c);
    return s;
}

inline QString folded(QString text)
{
    for (QChar &c : text)
        c = fold(c);
    return text;
}

// Equal when only the case of A-Z differs (UTF-8 or any ASCII-compatible bytes).
inline bool equal(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i]))
            return false;
    return true;
}

}
