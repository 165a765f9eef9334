#pragma once

class LedgerConnection;

// "数据初始化" on the ledger: empties the waybills, operators, grants and
// settings and writes the seed rows, with the trail's row, in one transaction
// (stopping half way could leave a ledger without its administrator, which
// nobody could log into again). The trail itself is kept. Throws DbError with
// the ledger as it was.
void initialiseLedger(LedgerConnection &ledger);
