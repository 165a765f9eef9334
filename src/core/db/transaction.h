#pragma once
#include <QSqlDatabase>

class LedgerConnection;

// Begins a transaction on the connection; the destructor rolls it back unless
// commit() succeeded. commit() throws DbError when the engine refuses it.
class Transaction {
public:
    // On the ledger's own connection: a connection of the server that broke is
    // made anew first, and the ledger knows a transaction is open on it.
    explicit Transaction(LedgerConnection &ledger);
    // On any other connection (a backup's file, a copy).
    explicit Transaction(QSqlDatabase db);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    void commit();

private:
    void begin();
    void beginOnLedger(LedgerConnection &ledger);  // the server's

    QSqlDatabase m_db;
    bool m_open = false;
    LedgerConnection *m_ledger = nullptr;  // when on the ledger's own connection
};

// For a write that changes pages all over the ledger (a batch import): while it
// lives, the connection's page cache may hold up to `mebibytes` MiB, so the pages
// the write changes stay in memory until the commit instead of being spilled
// into the log and read back. Made before the Transaction and ended after it;
// the former size comes back at the end, and the pages beyond it are freed.
class RoomyPageCache {
public:
    RoomyPageCache(QSqlDatabase db, int mebibytes);
    ~RoomyPageCache();
    RoomyPageCache(const RoomyPageCache &) = delete;
    RoomyPageCache &operator=(const RoomyPageCache &) = delete;

private:
    QSqlDatabase m_db;
    QString m_former;  // the cache_size as it was, "" when it could not be read
};
