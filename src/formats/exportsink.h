#pragma once
#include "formats/exporttable.h"

#include <QIODevice>
#include <cstring>
#include <memory>

// What the export writers share: a buffered byte sink over a QIODevice that
// remembers a failed write, a UTF-8 encoder with per-character escapes, the row
// loop with its progress calls, and how a cell's text reads as a number and how
// wide it shows.
namespace Export::Detail {

class Sink {
public:
    explicit Sink(QIODevice *device);

    // Room for n more bytes; write them at the returned pointer, then commit(end).
    char *reserve(size_t n)
    {
        if (m_len + n > m_cap)
            grow(n);
        return m_buf.get() + m_len;
    }
    void commit(char *end) { m_len = size_t(end - m_buf.get()); }
    void bytes(const char *p, size_t n)
    {
        char *d = reserve(n);
        std::memcpy(d, p, n);
        m_len += n;
        if (m_len >= kFlushAt)
            flush();
    }
    void put(const char *s) { bytes(s, std::strlen(s)); }
    void put(char c)
    {
        *reserve(1) = c;
        ++m_len;
    }
    // Writes what is buffered (done by itself past a threshold); false once any write failed.
    bool flush();
    bool ok() const { return !m_failed; }
    ExportResult failure() const;
    // A writer that does not write through the sink stops the row loop with its own failure.
    void fail(const QString &error)
    {
        m_failed = true;
        m_error = error;
    }
    // Commits after a bulk append through reserve(), flushing past the threshold.
    void settle()
    {
        if (m_len >= kFlushAt)
            flush();
    }

    // s as UTF-8. escape(c) is asked for every ASCII character and returns a
    // replacement (at most kMaxEscape bytes) or nullptr to keep the character;
    // a lone surrogate becomes U+FFFD.
    static constexpr size_t kMaxEscape = 8;
    template <class Escape>
    void utf8(QStringView s, Escape escape)
    {
        char *p = reserve(size_t(s.size()) * kMaxEscape + 4);
        const char16_t *u = s.utf16();
        const char16_t *const e = u + s.size();
        while (u < e) {
            const char16_t c = *u++;
            if (c < 0x80) {
                if (const char *r = escape(c)) {
                    while (*r)
                        *p++ = *r++;
                } else {
                    *p++ = char(c);
                }
            } else if (c < 0x800) {
                *p++ = char(0xC0 | (c >> 6));
                *p++ = char(0x80 | (c & 0x3F));
            } else if (c >= 0xD800 && c <= 0xDBFF && u < e && *u >= 0xDC00 && *u <= 0xDFFF) {
                const char32_t cp = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(*u++) - 0xDC00);
                *p++ = char(0xF0 | (cp >> 18));
                *p++ = char(0x80 | ((cp >> 12) & 0x3F));
                *p++ = char(0x80 | ((cp >> 6) & 0x3F));
                *p++ = char(0x80 | (cp & 0x3F));
            } else if (c >= 0xD800 && c <= 0xDFFF) {
                *p++ = char(0xEF);
                *p++ = char(0xBF);
                *p++ = char(0xBD);
            } else {
                *p++ = char(0xE0 | (c >> 12));
                *p++ = char(0x80 | ((c >> 6) & 0x3F));
                *p++ = char(0x80 | (c & 0x3F));
            }
        }
        commit(p);
        settle();
    }

private:
    static constexpr size_t kFlushAt = 1 << 18;
    void grow(size_t n);
    QIODevice *m_device;
    std::unique_ptr<char[]> m_buf;
    size_t m_len = 0;
    size_t m_cap = 0;
    bool m_failed = false;
    QString m_error;
};

// The number a cell's text stands for, when it is one.
bool parseNumber(const QString &text, double &v);
// The width of a text in half-width character cells (CJK characters count two).
int displayWidth(const QString &s);

// Failure of a device that is not open for writing (or none at all); empty when fine.
std::optional<ExportResult> checkDevice(QIODevice *device);

enum class RowKind { Title, Data, Footer };

// Calls writeRow for the title row, every row of the source and the footer (when
// there is one), each padded to the title row's width. Stops with the sink's failure
// or with Cancelled when the progress function says so.
template <class WriteRow>
ExportResult forEachRow(Sink &sink, ExportRowSource &source, const ExportProgress &progress, WriteRow writeRow)
{
    const QStringList titles = source.titles();
    const int columns = int(titles.size());
    ExportRow row;
    row.reserve(columns);
    for (const QString &t : titles)
        row.append(ExportCell{t, false});
    writeRow(row, RowKind::Title);
    const int n = source.rowCount();
    for (int i = 0; i < n; ++i) {
        source.row(i, row);
        while (row.size() < columns)
            row.append(ExportCell{});
        writeRow(row, RowKind::Data);
        if (!sink.ok())
            return sink.failure();
        if ((i + 1) % ExportProgressInterval == 0 && progress && !progress(i + 1))
            return ExportResult{ExportResult::Cancelled, {}};
    }
    row = source.footer();
    if (!row.isEmpty()) {
        while (row.size() < columns)
            row.append(ExportCell{});
        writeRow(row, RowKind::Footer);
    }
    if (!sink.flush())
        return sink.failure();
    return {};
}

}
