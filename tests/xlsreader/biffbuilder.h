#pragma once
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <cstdint>

// Hand-made BIFF8 workbook streams and OLE2 files, for records and faults that
// the workbooks saved by xlwt and LibreOffice do not show.
namespace BiffBuilder {

QByteArray le16(unsigned v);
QByteArray le32(uint32_t v);
QByteArray f64(double v);
QByteArray record(uint16_t id, const QByteArray &body);
QByteArray bof(uint16_t type, uint16_t version = 0x0600);
QByteArray eof();
// A BIFF8 unicode string: 16-bit count, flags, characters (one byte each when
// every character fits, else UTF-16).
QByteArray unicodeString(const QString &s);
QByteArray compressed(const QByteArray &latin1);  // count, flags 0, the bytes
QByteArray number(int row, int col, double v, int xf = 15);
QByteArray labelSst(int row, int col, uint32_t index, int xf = 15);

struct SheetSpec {
    QString name;
    QByteArray records;  // between the sheet's BOF and EOF
    uint8_t type = 0;    // BOUNDSHEET type: 0 worksheet, 2 chart
};
// Globals BOF, globals (XF, FORMAT, SST ... records), one BOUNDSHEET per sheet,
// EOF, then each sheet's BOF, records, EOF.
QByteArray workbook(const QByteArray &globals, const QList<SheetSpec> &sheets);

// An OLE2 compound file holding the given streams (written with libgsf).
QByteArray oleFile(const QList<QPair<QString, QByteArray>> &streams);

}
