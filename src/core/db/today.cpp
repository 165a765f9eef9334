/*
 * Gives today's date, or the date fixed by set() while it is valid.
 */
#include "core/db/today.h"

namespace {
QDate &fixedDate()
{
    static QDate d;
    return d;
}
}

namespace Today {
QDate date() { return fixedDate().isValid() ? fixedDate() : QDate::currentDate(); }
void set(const QDate &date) { fixedDate() = date; }
void reset() { fixedDate() = QDate(); }
}
