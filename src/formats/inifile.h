#pragma once
#include <QString>

// The program's INI file (myini.ini): GBK text as Windows writes it. A file
// that is valid UTF-8 (edited in a Linux editor) is read as UTF-8.
namespace IniFile {
// The value of key in section; "" when the file, the section or the key is missing
// or the file cannot be read.
QString read(const QString &path, const QString &section, const QString &key);
// Sets key in section, keeping every other section, key, comment and line; creates
// the file, section or key when missing. Writes GBK. Returns false when it could
// not write.
bool write(const QString &path, const QString &section, const QString &key, const QString &value);

QString decode(const QByteArray &bytes);  // UTF-8 when valid, else GBK
QByteArray encodeGbk(const QString &text, bool *lossless = nullptr);
}
