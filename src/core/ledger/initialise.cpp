#include "core/ledger/initialise.h"

#include "core/db/ledgerconnection.h"
#include "core/db/schema.h"
#include "core/db/serverledger.h"
#include "core/db/transaction.h"
#include "core/db/ledgerstatement.h"
#include "core/ledger/audittrail.h"
#include "core/ledger/operators.h"

void initialiseLedger(LedgerConnection &ledger)
{
    Transaction transaction(ledger);
    Schema::emptyAndSeed(ledger.database());
    // The administrator's empty password is kept as a verifier too.
    LedgerStatement::exec(ledger, QStringLiteral("update 操作员 set 密码 = ? where 密码 is null"),
                          {Operators::verifierFor(QString())});
    AuditTrail::record(ledger, AuditTrail::Entry{QStringLiteral("数据初始化"), {}, {},
                                                 QStringLiteral("清空了全部货单、操作员、权限和系统设置，写入初始的管理员和设置")});
    // The other PCs on a server ledger save nothing more into what they read before.
    if (ledger.isServer())
        ServerLedger::raiseGeneration(ledger.database());
    transaction.commit();
    ledger.followGeneration();
}
