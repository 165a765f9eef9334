#pragma once
#include "core/ledger/settlement.h"

#include <QString>
#include <QStringList>

class LedgerConnection;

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

// What is settled, and how the message says why a skipped waybill was not.
struct Request : Settlement::Batch {
    QString changedSince = QStringLiteral("退货、结款或删除");
};

// The whole "确定结款" as the user sees it: asks "检查无误了吗？", settles the
// batch (Settlement::settle), and only after the commit reports success, naming
// the skipped waybills (put into *skipped when given). A failure rolls
// everything back and shows the error's text.
Outcome confirmAndSettle(LedgerConnection &ledger, const Request &request, QStringList *skipped = nullptr);

}
