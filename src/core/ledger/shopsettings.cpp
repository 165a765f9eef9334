#include "core/ledger/shopsettings.h"

#include "core/db/ledgerconnection.h"
#include "core/db/transaction.h"

namespace ShopSettings {

Settings read()
{
    AdoQuery &q = DM1->ADOall;
    q.open(QStringLiteral("select 店铺, 背景, 颜色1, 颜色2 from 系统设置"));
    const Settings settings{q.fieldText(QStringLiteral("店铺")), q.fieldText(QStringLiteral("背景")),
                            q.fieldText(QStringLiteral("颜色1")), q.fieldText(QStringLiteral("颜色2"))};
    q.close();
    return settings;
}

bool saveShopName(const QString &name)
{
    Transaction t;
    const int changed = DM1->ADOall.execSql(QStringLiteral("update 系统设置 set 店铺 = ?"), {name});
    t.commit();
    return changed > 0;
}

void saveLook(const QString &background, const QString &colour1, const QString &colour2)
{
    DM1->ADOall.execSql(QStringLiteral("update 系统设置 set 背景 = ?, 颜色1 = ?, 颜色2 = ?"),
                        {background, colour1, colour2});
}

}
