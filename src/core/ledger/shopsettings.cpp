/*
 * Reads and writes the single settings row of 系统设置. Every query runs against the whole table with
 * no condition.
 */
#include "core/ledger/shopsettings.h"

#include "core/db/ledgerconnection.h"
#include "core/db/ledgerstatement.h"
#include "core/db/transaction.h"

namespace ShopSettings {

Settings read(LedgerConnection &ledger)
{
    LedgerStatement q(ledger, QStringLiteral("select 店铺, 背景, 颜色1, 颜色2 from 系统设置"));
    // No row gives default Settings, all texts empty.
    if (!q.next())
        return {};
    return Settings{q.text(0), q.text(1), q.text(2), q.text(3)};
}

bool saveShopName(LedgerConnection &ledger, const QString &name)
{
    Transaction t(ledger);
    // The count of rows changed is the result; zero means no row existed to rename.
    const qint64 changed = LedgerStatement::exec(ledger, QStringLiteral("update 系统设置 set 店铺 = ?"), {name});
    t.commit();
    return changed > 0;
}

void saveLook(LedgerConnection &ledger, const QString &background, const QString &colour1, const QString &colour2)
{
    // No transaction of its own, and nothing reports whether a row existed to update.
    LedgerStatement::exec(ledger, QStringLiteral("update 系统设置 set 背景 = ?, 颜色1 = ?, 颜色2 = ?"),
                          {background, colour1, colour2});
}

}
