/*
 * Reads and sets one key at a time in an INI file, converting between its bytes and QString
 * through iconv. decode takes the bytes as UTF-8 when they carry a BOM or round-trip exactly, else
 * as GB18030; encodeGbk goes the other way. read and write split the decoded text into lines
 * without CR and find sections and keys through isSection and isKey, case-insensitively. write
 * then joins the lines with CR LF and replaces the file through QSaveFile.
 */
#include "formats/inifile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#include <cerrno>
#include <string_view>
#include <iconv.h>

namespace {

QByteArray convert(const char *to, const char *from, const QByteArray &in, bool *lossless)
{
    if (lossless)
        *lossless = true;
    iconv_t cd = iconv_open(to, from);
    // An encoding pair iconv does not know gives an empty result.
    if (cd == iconv_t(-1))
        return {};
    QByteArray out;
    // Four output bytes per input byte plus slack usually suffice; otherwise E2BIG doubles the
    // buffer and iconv resumes where it stopped, keeping what was already written.
    out.resize(in.size() * 4 + 16);
    char *src = const_cast<char *>(in.constData());
    size_t srcLeft = size_t(in.size());
    char *dst = out.data();
    size_t dstLeft = size_t(out.size());
    while (srcLeft > 0) {
        if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) != size_t(-1))
            break;
        if (errno == E2BIG) {
            const qsizetype used = dst - out.data();
            out.resize(out.size() * 2);
            dst = out.data() + used;
            dstLeft = size_t(out.size() - used);
            continue;
        }
        // A byte or character the other side cannot hold: skip one input unit.
        if (lossless)
            *lossless = false;
        // A UTF-16LE input is skipped a whole code unit at a time so it stays aligned; '?' is
        // written only into a byte encoding, where one byte cannot break the output.
        const size_t unit = (std::string_view(from) == "UTF-16LE") ? 2 : 1;
        if (srcLeft < unit)
            break;
        src += unit;
        srcLeft -= unit;
        if (dstLeft > 0 && std::string_view(to) != "UTF-16LE") {
            *dst++ = '?';
            --dstLeft;
        }
    }
    iconv_close(cd);
    out.resize(dst - out.data());
    return out;
}

bool isSection(const QString &line, QString *name)
{
    const QString t = line.trimmed();
    if (t.size() < 2 || !t.startsWith(QLatin1Char('[')) || !t.endsWith(QLatin1Char(']')))
        return false;
    *name = t.mid(1, t.size() - 2).trimmed();
    return true;
}

bool isKey(const QString &line, const QString &key, QString *value)
{
    // Only the first '=' splits, so "url=a=b" gives the value "a=b".
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0)
        return false;
    if (line.left(eq).trimmed().compare(key, Qt::CaseInsensitive) != 0)
        return false;
    if (value)
        *value = line.mid(eq + 1).trimmed();
    return true;
}

}

namespace IniFile {

QString decode(const QByteArray &bytes)
{
    const QByteArray &b = bytes;
    if (b.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(b.mid(3));
    QString utf8 = QString::fromUtf8(b);
    // Invalid UTF-8 decodes to replacement characters and does not encode back to the same bytes,
    // so a GBK file with non-ASCII text fails this test.
    if (utf8.toUtf8() == b && !utf8.contains(QChar::ReplacementCharacter))
        return utf8;
    bool lossless = true;
    const QByteArray utf16 = convert("UTF-16LE", "GB18030", b, &lossless);
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(utf16.constData()), utf16.size() / 2);
}

QByteArray encodeGbk(const QString &text, bool *lossless)
{
    const QByteArray utf16(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    // GB18030 is GBK for every character GBK has, and holds the rest (emoji) too.
    return convert("GB18030", "UTF-16LE", utf16, lossless);
}

QString read(const QString &path, const QString &section, const QString &key)
{
    // Only a regular file is read: a pipe of that name would be waited on forever.
    QFile f(path);
    if (!QFileInfo(path).isFile() || !f.open(QIODevice::ReadOnly))
        return {};
    const QStringList lines = decode(f.readAll()).split(QLatin1Char('\n'));
    QString current;
    bool inSection = false;
    // Lines before the first header are in no section; a section name that appears twice is
    // searched both times, and the first matching key wins.
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        QString name;
        if (isSection(line, &name)) {
            inSection = name.compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        QString value;
        if (inSection && isKey(line, key, &value))
            return value;
    }
    return {};
}

bool write(const QString &path, const QString &section, const QString &key, const QString &value)
{
    QStringList lines;
    {
        QFile f(path);
        // A dangling symlink counts as present, so it is refused rather than replaced.
        if (f.exists() || QFileInfo(path).isSymLink()) {
            if (!QFileInfo(path).isFile() || !f.open(QIODevice::ReadOnly))
                return false;
            const QString text = decode(f.readAll());
            lines = text.split(QLatin1Char('\n'));
            // The final line break leaves an empty last line; dropping it keeps each write from
            // adding a blank line.
            if (!lines.isEmpty() && lines.constLast().isEmpty())
                lines.removeLast();
            for (QString &l : lines)
                if (l.endsWith(QLatin1Char('\r')))
                    l.chop(1);
        }
    }
    const QString entry = key + QLatin1Char('=') + value;
    int sectionAt = -1;
    int insertAt = -1;
    bool done = false;
    for (int i = 0; i < lines.size() && !done; ++i) {
        QString name;
        if (isSection(lines.at(i), &name)) {
            // Stops at the header after the matched section, so a later section of the same name
            // is left alone.
            if (sectionAt >= 0)
                break;  // end of our section
            if (name.compare(section, Qt::CaseInsensitive) == 0) {
                sectionAt = i;
                insertAt = i + 1;
            }
            continue;
        }
        if (sectionAt >= 0) {
            if (isKey(lines.at(i), key, nullptr)) {
                lines[i] = entry;
                done = true;
            } else if (!lines.at(i).trimmed().isEmpty()) {
                // A new key goes after the section's last non-blank line, before the blank lines
                // between sections: "[A]","x=1","","[B]" gets it at index 2.
                insertAt = i + 1;
            }
        }
    }
    if (!done) {
        if (sectionAt >= 0) {
            lines.insert(insertAt, entry);
        } else {
            lines << (QLatin1Char('[') + section + QLatin1Char(']')) << entry;
        }
    }
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    // Every line, the last included, ends in CR LF.
    out.write(encodeGbk(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
    return out.commit();
}

}
