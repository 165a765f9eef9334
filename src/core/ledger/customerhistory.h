#pragma once
#include <QString>
#include <optional>

// What the ledger knows of a customer before the next parcel leaves: how many
// shipments, how many refused (the last one's date and reason), how many still
// outstanding and their amount. A customer is found by name and, separately,
// by telephone: a refuser often changes the name but not the number.
class LedgerConnection;

namespace CustomerHistory {

// When the line turns red: of the shipments of the last `days` days (by their
// ship dates), the refused ones reach `percent` (0: any refusal at all). Kept
// in 参数设置.
struct Warning {
    int days = 180;
    int percent = 0;
};
Warning warning(LedgerConnection &ledger);
void saveWarning(LedgerConnection &ledger, const Warning &w);  // throws DbError

struct Record {
    int shipped = 0;
    int refused = 0;
    QString lastRefusalDate;
    QString lastRefusalReason;
    int outstanding = 0;
    qint64 outstandingCents = 0;
    int recentShipped = 0;  // shipped within the warning's days
    int recentRefused = 0;  // of those, the refused ones
    bool warns(const Warning &w) const;
};

// The waybills of that name (ignoring the case of A-Z and the blanks around
// it, typed or stored); none for an empty name or a name never shipped to.
std::optional<Record> byName(LedgerConnection &ledger, const QString &name, const Warning &w);
// The waybills of that telephone however it was written, typed or stored: with
// blanks, dashes or brackets, with or without +86, in full-width digits
// (CustomerKeys::phoneNumber); none when it holds no digit.
std::optional<Record> byPhone(LedgerConnection &ledger, const QString &phone, const Warning &w);

struct Line {
    QString text;  // "" for a new customer
    bool warn = false;
};
// "该客户：发货 12 次，拒收 3 次（最近 2026-11-02：不要了），未结 2 笔 356 元", and the
// telephone's own record after it when it finds other waybills than the name.
Line describe(LedgerConnection &ledger, const QString &name, const QString &phone);

}
