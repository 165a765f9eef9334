/*
 * Settles a batch in one transaction: the caller's recheck trims a copy of the waybills, the
 * ledger settles the rest, and alongside runs before commit.
 */
#include "core/ledger/settlement.h"

#include "core/db/ledgerconnection.h"
#include "core/db/today.h"
#include "core/db/transaction.h"
#include "core/db/values.h"

namespace Settlement {

QStringList settle(LedgerConnection &ledger, const Batch &batch)
{
    Transaction t(ledger);
    std::vector<Waybills::Ticked> waybills = batch.waybills;
    QStringList skipped;
    if (batch.recheck)
        skipped = batch.recheck(waybills);
    skipped += Waybills::settle(ledger, waybills, Values::dateText(Today::date()), ledger.session().operatorName,
                                batch.note);
    // Compared with the untrimmed batch size, so alongside runs only when at least one waybill was
    // really settled.
    if (skipped.size() < int(batch.waybills.size()) && batch.alongside)
        batch.alongside(skipped);
    t.commit();
    return skipped;
}

}
