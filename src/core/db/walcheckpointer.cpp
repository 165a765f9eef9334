#include "core/db/walcheckpointer.h"

#include <sqlite3.h>

namespace {
// The size of log that the engine's own automatic checkpoint waits for.
constexpr int PagesBeforeCopy = 1000;
}

WalCheckpointer::WalCheckpointer(sqlite3 *db, const QString &path) : m_db(db), m_path(path)
{
    m_thread = std::thread([this] { run(); });
    // Replaces the engine's automatic checkpoint, which is itself a log hook.
    sqlite3_wal_hook(m_db, &WalCheckpointer::onCommit, this);
}

WalCheckpointer::~WalCheckpointer()
{
    sqlite3_wal_autocheckpoint(m_db, PagesBeforeCopy);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
    sqlite3_close(m_own);
}

int WalCheckpointer::onCommit(void *self, sqlite3 *, const char *, int pagesInLog)
{
    if (pagesInLog >= PagesBeforeCopy)
        static_cast<WalCheckpointer *>(self)->request();
    return SQLITE_OK;
}

void WalCheckpointer::request()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requested = true;
    }
    m_wake.notify_one();
}

void WalCheckpointer::checkpointNow()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // A copy already running may have started before the caller's last commit:
    // wait for one that starts after this request.
    const int target = m_completed + (m_busy ? 2 : 1);
    m_requested = true;
    m_wake.notify_one();
    m_done.wait(lock, [&] { return m_completed >= target || m_stopping; });
}

int WalCheckpointer::completed() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_completed;
}

void WalCheckpointer::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [&] { return m_requested || m_stopping; });
        if (m_stopping)
            return;
        m_requested = false;
        m_busy = true;
        lock.unlock();
        checkpoint();
        lock.lock();
        m_busy = false;
        ++m_completed;
        m_done.notify_all();
    }
}

bool WalCheckpointer::checkpoint()
{
    if (!m_own) {
        const QByteArray file = m_path.toUtf8();
        if (sqlite3_open_v2(file.constData(), &m_own, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            sqlite3_close(m_own);
            m_own = nullptr;
            return false;
        }
        // A first read opens the log; a copy is synced to the file before the
        // log is reused.
        sqlite3_exec(m_own, "PRAGMA synchronous=FULL; SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    }
    return sqlite3_wal_checkpoint_v2(m_own, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr) == SQLITE_OK;
}
