/*
 * Implements the sink's out-of-line parts and the helpers the writers share. flush pushes the
 * buffer through the device and latches the first failure, which failure turns into a Failed
 * result. The helpers read a cell's text as a number, measure its shown width and check the target
 * device.
 */
#include "formats/exportsink.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace Export::Detail {

Sink::Sink(QIODevice *device) : m_device(device), m_buf(new char[kFlushAt + 4096]), m_cap(kFlushAt + 4096) {}

void Sink::grow(size_t n)
{
    // flush always empties the buffer, even after a failure, so the buffer grows only when n alone
    // exceeds its capacity.
    flush();
    if (m_len + n <= m_cap)
        return;
    const size_t cap = std::max(m_cap * 2, m_len + n);
    std::unique_ptr<char[]> bigger(new char[cap]);
    std::memcpy(bigger.get(), m_buf.get(), m_len);
    m_buf = std::move(bigger);
    m_cap = cap;
}

bool Sink::flush()
{
    if (m_failed) {
        m_len = 0;
        return false;
    }
    const char *p = m_buf.get();
    qint64 left = qint64(m_len);
    // Cleared before writing: a failed write drops the unwritten bytes, and later flushes discard
    // theirs.
    m_len = 0;
    while (left > 0) {
        const qint64 done = m_device->write(p, left);
        if (done <= 0) {
            m_failed = true;
            m_error = m_device->errorString();
            return false;
        }
        p += done;
        left -= done;
    }
    return true;
}

ExportResult Sink::failure() const
{
    QString text = QStringLiteral("导出数据写入失败");
    if (!m_error.isEmpty())
        text += QStringLiteral("：") + m_error;
    return ExportResult{ExportResult::Failed, text};
}

bool parseNumber(const QString &text, double &v)
{
    const qsizetype n = text.size();
    // Sixty characters fit the 64-byte buffer. "12abc", "1e400", " 12" and "+5" all return false.
    if (n == 0 || n > 60)
        return false;
    char buf[64];
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c > 0x7F)
            return false;
        buf[i] = char(c);
    }
    const auto r = std::from_chars(buf, buf + n, v);
    return r.ec == std::errc() && r.ptr == buf + n && std::isfinite(v);
}

int displayWidth(const QString &s)
{
    int w = 0;
    for (const QChar c : s)
        w += c.unicode() >= 0x1100 ? 2 : 1;
    return w;
}

std::optional<ExportResult> checkDevice(QIODevice *device)
{
    if (!device)
        return ExportResult{ExportResult::Failed, QStringLiteral("导出数据写入失败：没有目标文件")};
    if (!device->isOpen() || !device->isWritable())
        return ExportResult{ExportResult::Failed, QStringLiteral("导出数据写入失败：目标文件未以写方式打开")};
    return std::nullopt;
}

}
