// libFuzzer target for the sheet reader. An input that starts with a BIFF BOF
// record is read as a bare Workbook stream, so that mutations reach the record
// parser without first having to keep a compound file intact; any other input
// is read as a whole file, for what its bytes are: an OLE2 file (libgsf's
// container reader, then BIFF8), a zip package (.xlsx: libgsf's zip reader, then
// the XML parts) or text (.csv).
// Every worksheet is read and every cell turned into text. Refusals
// (Xls::Error) are expected; crashes, sanitizer reports, leaks, timeouts and
// any other exception are faults.
#include <glib.h>  // before Qt: GLib uses "signals" as a name

#include "formats/xlsreader.h"

#include <QByteArray>
#include <cstdint>

namespace {
void quiet(const gchar *, GLogLevelFlags, const gchar *, gpointer) {}

volatile qsizetype sink;  // keeps the reads from being optimised away

void readEverything(const Xls::Workbook &wb)
{
    const QStringList names = wb.sheetNames();
    for (int i = 0; i < names.size(); ++i) {
        try {
            const Xls::Sheet s = wb.sheet(i);
            qsizetype chars = 0;
            for (int r = 0; r < s.rowCount(); ++r)
                for (int c = 0; c < s.rowLength(r); ++c) {
                    const Xls::Cell cell = s.cell(r, c);
                    chars += cell.text.size();
                    if (cell.kind == Xls::CellKind::Date && !s.date(r, c))
                        __builtin_trap();  // a date cell always has its day
                    if (cell.kind == Xls::CellKind::Text)
                        chars += Xls::parseTextDate(cell.text).has_value();
                }
            chars += s.findColumn(QStringLiteral("货单号码"));
            chars += s.rowTexts(0).size();
            sink = chars;
        } catch (const Xls::Error &) {
        }
    }
    wb.findSheet(QStringLiteral("sheet1"));
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    g_log_set_default_handler(quiet, nullptr);  // libgsf's warnings about broken containers
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Not copied: a read past the input's end lands on the sanitizer's guard.
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const bool stream = size >= 2 && data[0] == 0x09 && data[1] == 0x08;
    try {
        readEverything(stream ? Xls::Workbook::fromWorkbookStream(bytes, QStringLiteral("fuzz.xls"))
                              : Xls::Workbook::fromFileBytes(bytes, QStringLiteral("fuzz.xls")));
    } catch (const Xls::Error &) {
    }
    return 0;
}
