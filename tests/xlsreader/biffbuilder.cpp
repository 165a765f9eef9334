// GLib's headers use "signals" as a name, which Qt defines as a macro: they go first.
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-output.h>
#include <gsf/gsf-utils.h>

#include "biffbuilder.h"

#include <cstring>

namespace BiffBuilder {

// Low byte first, and only the low 16 bits of v are kept: 0x0809 gives the bytes 09 08.
QByteArray le16(unsigned v)
{
    QByteArray b(2, '\0');
    b[0] = char(v & 0xFF);
    b[1] = char((v >> 8) & 0xFF);
    return b;
}

// The low half goes first, which keeps the whole 32-bit value little-endian.
QByteArray le32(uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }

// Copies the double's eight bytes in the host's byte order.
QByteArray f64(double v)
{
    QByteArray b(8, '\0');
    std::memcpy(b.data(), &v, 8);
    return b;
}

// A 4-byte header, the 16-bit id and then the body length, is followed by the body. A body over
// 65535 bytes would have its length cut to 16 bits.
QByteArray record(uint16_t id, const QByteArray &body) { return le16(id) + le16(unsigned(body.size())) + body; }

QByteArray bof(uint16_t type, uint16_t version)
{
    // Body: version, then type, then 12 zero bytes.
    return record(0x0809, le16(version) + le16(type) + QByteArray(12, '\0'));
}

QByteArray eof() { return record(0x000A, {}); }

// Characters are written one byte each only when all of them are at most 0xFF. A single wider one
// makes the whole string UTF-16, so "中a" gives count 2, flags 1 and four bytes of characters.
QByteArray unicodeString(const QString &s)
{
    bool wide = false;
    for (QChar c : s)
        wide = wide || c.unicode() > 0xFF;
    QByteArray chars;
    if (wide)
        chars = QByteArray(reinterpret_cast<const char *>(s.utf16()), s.size() * 2);
    else
        chars = s.toLatin1();
    return le16(unsigned(s.size())) + QByteArray(1, wide ? '\1' : '\0') + chars;
}

QByteArray compressed(const QByteArray &latin1) { return le16(unsigned(latin1.size())) + QByteArray(1, '\0') + latin1; }

QByteArray number(int row, int col, double v, int xf)
{
    return record(0x0203, le16(row) + le16(col) + le16(xf) + f64(v));
}

QByteArray labelSst(int row, int col, uint32_t index, int xf)
{
    return record(0x00FD, le16(row) + le16(col) + le16(xf) + le32(index));
}

// Works in two passes. The first sums the globals part (BOF, globals, one BOUNDSHEET per sheet,
// EOF) using offset 0, which works because a BOUNDSHEET's size does not depend on its offset. The
// second writes each BOUNDSHEET with the stream position its sheet's BOF will have: that sum plus
// the bodies already laid out.
QByteArray workbook(const QByteArray &globals, const QList<SheetSpec> &sheets)
{
    auto boundsheet = [](const SheetSpec &s, uint32_t offset) {
        // A name longer than 255 characters would get its one-byte count truncated.
        QByteArray name = unicodeString(s.name).mid(2);  // one-byte count, flags, characters
        return record(0x0085, le32(offset) + QByteArray(1, '\0') + QByteArray(1, char(s.type))
                                  + QByteArray(1, char(s.name.size())) + name);
    };
    qsizetype size = bof(0x0005).size() + globals.size() + eof().size();
    for (const SheetSpec &s : sheets)
        size += boundsheet(s, 0).size();
    QByteArray out = bof(0x0005) + globals;
    QByteArray bodies;
    for (const SheetSpec &s : sheets) {
        out += boundsheet(s, uint32_t(size + bodies.size()));
        // A chart's BOF gets type 0x0020, and every other sheet's gets 0x0010.
        bodies += bof(s.type == 2 ? 0x0020 : 0x0010) + s.records + eof();
    }
    return out + eof() + bodies;
}

// Each stream is written as a child of the root, then closed and released before the next one. The
// compound file must be closed before the memory output holds all its bytes, and those bytes are
// copied out before the memory output is released.
QByteArray oleFile(const QList<QPair<QString, QByteArray>> &streams)
{
    gsf_init();
    GsfOutput *mem = gsf_output_memory_new();
    GsfOutfile *ole = gsf_outfile_msole_new(mem);
    for (const auto &s : streams) {
        GsfOutput *child = gsf_outfile_new_child(ole, s.first.toUtf8().constData(), FALSE);
        gsf_output_write(child, size_t(s.second.size()), reinterpret_cast<const guint8 *>(s.second.constData()));
        gsf_output_close(child);
        g_object_unref(child);
    }
    gsf_output_close(GSF_OUTPUT(ole));  // closes mem too
    g_object_unref(ole);
    const QByteArray bytes(reinterpret_cast<const char *>(gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(mem))),
                           qsizetype(gsf_output_size(mem)));
    g_object_unref(mem);
    return bytes;
}

}
