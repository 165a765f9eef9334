#pragma once
#include <QDate>

// Today's date. Tests fix it with set(); reset() returns to the clock.
namespace Today {
QDate date();
void set(const QDate &date);
void reset();
}
