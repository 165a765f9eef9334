#pragma once
#include <QString>

#include <condition_variable>
#include <mutex>
#include <thread>

struct sqlite3;

// Copies the write-ahead log back into the ledger file on a thread of its own.
// The engine would otherwise do it inside the commit that fills the log past a
// thousand pages, so a large settlement or import would also wait for every page
// it changed to be written a second time. The commit itself stays as it was:
// synced to the log before it returns, so a committed save survives a crash.
//
// The copy runs on a second connection to the same file, in the engine's
// passive mode: it never blocks the program's reads or writes, and copies only
// what no open read still needs (the rest goes at the next copy).
class WalCheckpointer {
public:
    // Takes over the log's upkeep from db's own automatic checkpoint.
    WalCheckpointer(sqlite3 *db, const QString &path);
    // Stops the thread, closes its connection and gives the upkeep back to db.
    ~WalCheckpointer();
    WalCheckpointer(const WalCheckpointer &) = delete;
    WalCheckpointer &operator=(const WalCheckpointer &) = delete;

    // Copies the log now and waits for it. For tests and benchmarks.
    void checkpointNow();
    // How many copies have finished.
    int completed() const;

private:
    static int onCommit(void *self, sqlite3 *db, const char *schema, int pagesInLog);
    void request();
    void run();
    bool checkpoint();

    sqlite3 *m_db;
    QString m_path;
    sqlite3 *m_own = nullptr;  // the thread's connection, opened at its first copy
    mutable std::mutex m_mutex;
    std::condition_variable m_wake, m_done;
    bool m_requested = false, m_busy = false, m_stopping = false;
    int m_completed = 0;
    std::thread m_thread;
};
