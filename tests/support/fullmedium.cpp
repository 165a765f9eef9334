/*
 * Mounts a tmpfs of the given size on a fresh temporary directory, keeping the strerror text when
 * mount fails. fill() writes zeroed 4 KiB blocks to one file until a write fails and reports
 * whether the failure was ENOSPC. The destructor detaches the mount only if it was made.
 */
#include "fullmedium.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace TestSupport {

FullMedium::FullMedium(qint64 bytes)
{
    const QByteArray where = QFile::encodeName(m_dir.path());
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
    if (::mount("tmpfs", where.constData(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, options.constData()) == 0)
        m_mounted = true;
    else
        m_error = QString::fromLocal8Bit(std::strerror(errno));
}

FullMedium::~FullMedium()
{
    if (m_mounted)
        ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
}

bool FullMedium::fill()
{
    if (!m_mounted)
        return false;
    const int fd = ::open(QFile::encodeName(m_dir.path() + QStringLiteral("/filler")).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    static const char block[4096] = {};
    bool full = false;
    for (;;) {
        const ssize_t done = ::write(fd, block, sizeof block);
        if (done < 0) {
            // Only ENOSPC counts as full; any other write error ends the loop with false.
            full = errno == ENOSPC;
            break;
        }
    }
    ::close(fd);
    return full;
}

}
