#pragma once
#include <QString>
#include <QTemporaryDir>

namespace TestSupport {

// A small file system (tmpfs) mounted for the test, to be filled up so that
// writes there fail as on a full disk. Mounting needs the right to (root, or
// CAP_SYS_ADMIN); isMounted() says whether it could be had and error() why not.
// Unmounted when it goes out of scope.
class FullMedium {
public:
    explicit FullMedium(qint64 bytes = 256 * 1024);
    ~FullMedium();
    FullMedium(const FullMedium &) = delete;
    FullMedium &operator=(const FullMedium &) = delete;

    bool isMounted() const { return m_mounted; }
    QString error() const { return m_error; }
    QString path() const { return m_dir.path(); }
    // Takes the room left with a file named "filler" until the system says the
    // disk is full; false when it never did.
    bool fill();

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
    QString m_error;
};

}
