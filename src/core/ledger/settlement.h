#pragma once
#include "core/ledger/waybills.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class LedgerConnection;

// Settling waybills with a carrier, wherever they were ticked (the settlement
// list, a carrier's statement): the ledger's side of "确定结款".
namespace Settlement {

struct Batch {
    std::vector<Waybills::Ticked> waybills;
    QString note;
    // Runs first inside the transaction: takes out of the waybills those that
    // have changed since they were listed in some other way that matters to the
    // caller, returning their numbers.
    std::function<QStringList(std::vector<Waybills::Ticked> &waybills)> recheck;
    // Runs inside the transaction after the updates, when at least one waybill
    // was settled, with the numbers of those skipped (something the caller
    // keeps with the settlement).
    std::function<void(const QStringList &skipped)> alongside;
};

// Settles the batch in one transaction with today's date and the session's
// operator, and commits. Returns the numbers of the waybills skipped because
// they changed since they were listed (every one of them when nothing was
// settled). Throws DbError with nothing settled.
QStringList settle(LedgerConnection &ledger, const Batch &batch);

}
