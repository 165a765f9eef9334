#pragma once
#include "core/ledger/waybills.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

// Settling waybills with a carrier: what "确定结款" does, wherever the waybills
// were ticked (the settlement list, a carrier's statement).
namespace SettleWaybills {

using Ticked = Waybills::Ticked;

enum class Outcome {
    NotAsked,        // the user answered Cancel
    Failed,          // rolled back; the error was shown
    NothingSettled,  // every waybill had changed since it was listed
    Settled          // committed, then the success shown
};

struct Request {
    std::vector<Ticked> waybills;
    QString note;
    // How the message says why a skipped waybill was not settled.
    QString changedSince = QStringLiteral("退货、结款或删除");
    // Runs first inside the transaction: takes out of the waybills those that
    // have changed since they were listed in some other way that matters to the
    // caller, returning their numbers.
    std::function<QStringList(std::vector<Ticked> &waybills)> recheck;
    // Runs inside the transaction after the updates, when at least one waybill
    // was settled, with the numbers of those skipped (something the caller
    // keeps with the settlement).
    std::function<void(const QStringList &skipped)> alongside;
};

// The whole "确定结款" as the user sees it: asks "检查无误了吗？", settles in one
// transaction on the ledger's connection with today's date and the logged-in
// operator, commits, and only then reports success, naming the skipped
// waybills (put into *skipped when given). A failure rolls everything back
// and shows the error's text.
Outcome confirmAndSettle(const Request &request, QStringList *skipped = nullptr);

}
