#pragma once
#include <QString>

// Keeps a second program off a ledger that one program has open. The lock is
// the kernel's (flock) on a file beside the ledger ("database.db.lock"), so it
// holds for every user and every login session that reaches the folder, and
// it ends with the process however the process ends: no stale lock is left.
// A program on another ledger is not affected.
class LedgerLock {
public:
    enum class State {
        Held,        // this program has the ledger
        InUse,       // another program has it open
        NotLockable  // no lock file can be had there (a read-only folder): nothing can write there either
    };
    explicit LedgerLock(const QString &ledgerPath);
    ~LedgerLock();
    LedgerLock(const LedgerLock &) = delete;
    LedgerLock &operator=(const LedgerLock &) = delete;

    State state() const { return m_state; }
    QString lockPath() const { return m_lockPath; }

private:
    QString m_lockPath;
    int m_fd = -1;
    State m_state = State::NotLockable;
};
