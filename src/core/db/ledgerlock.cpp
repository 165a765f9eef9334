#include "core/db/ledgerlock.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

LedgerLock::LedgerLock(const QString &ledgerPath) : m_lockPath(ledgerPath + QStringLiteral(".lock"))
{
    const QByteArray path = QFile::encodeName(m_lockPath);
    m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (m_fd >= 0) {
        // Whoever made the file, every user who may open the ledger may take the lock.
        struct stat st;
        if (::fstat(m_fd, &st) == 0 && st.st_uid == ::geteuid())
            ::fchmod(m_fd, 0666);
    } else {
        // Made by another user without write access for us: a lock is taken on
        // a file opened for reading as well.
        m_fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    }
    if (m_fd < 0)
        return;
    int rc;
    do
        rc = ::flock(m_fd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc == 0) {
        m_state = State::Held;
        return;
    }
    m_state = errno == EWOULDBLOCK ? State::InUse : State::NotLockable;
    ::close(m_fd);
    m_fd = -1;
}

LedgerLock::~LedgerLock()
{
    // The file stays: removing it could let a third program lock a new file
    // while a second still waits on the old one.
    if (m_fd >= 0)
        ::close(m_fd);
}
