#pragma once
#include <cstdint>
#include <cstring>

// BIFF8 (Excel 97-2003) record identifiers and little-endian helpers, shared by
// the workbook reader and writer. The workbook stream lives in an OLE2 compound
// file (read and written with libgsf).
namespace Biff8 {

enum Record : uint16_t {
    FORMULA = 0x0006,
    EOF_ = 0x000A,
    CALCMODE = 0x000D,
    PRECISION = 0x000E,
    REFMODE = 0x000F,
    DELTA = 0x0010,
    ITERATION = 0x0011,
    PROTECT = 0x0012,
    PASSWORD = 0x0013,
    HEADER = 0x0014,
    FOOTER = 0x0015,
    WINDOWPROTECT = 0x0019,
    DATEMODE = 0x0022,  // 1904: 1 when dates count from 1904-01-01
    FILEPASS = 0x002F,  // the workbook is encrypted
    FONT = 0x0031,
    CONTINUE = 0x003C,
    WINDOW1 = 0x003D,
    BACKUP = 0x0040,
    CODEPAGE = 0x0042,
    DEFCOLWIDTH = 0x0055,
    COLINFO = 0x007D,
    GRIDSET = 0x0082,
    GUTS = 0x0080,
    WSBOOL = 0x0081,
    HIDEOBJ = 0x008D,
    BOUNDSHEET = 0x0085,
    COUNTRY = 0x008C,
    PALETTE = 0x0092,
    MULRK = 0x00BD,
    MULBLANK = 0x00BE,
    RSTRING = 0x00D6,
    DBCELL = 0x00D7,
    BOOKBOOL = 0x00DA,
    XF = 0x00E0,
    INTERFACEHDR = 0x00E1,
    INTERFACEEND = 0x00E2,
    MERGEDCELLS = 0x00E5,
    SST = 0x00FC,
    LABELSST = 0x00FD,
    EXTSST = 0x00FF,
    DIMENSIONS = 0x0200,
    BLANK = 0x0201,
    NUMBER = 0x0203,
    LABEL = 0x0204,
    BOOLERR = 0x0205,
    STRING = 0x0207,
    ROW = 0x0208,
    INDEX = 0x020B,
    DEFAULTROWHEIGHT = 0x0225,
    WINDOW2 = 0x023E,
    RK = 0x027E,
    STYLE = 0x0293,
    FORMAT = 0x041E,
    SHRFMLA = 0x04BC,
    BOF = 0x0809,
};

// BOF substream types.
enum BofType : uint16_t { WorkbookGlobals = 0x0005, Worksheet = 0x0010, Chart = 0x0020, MacroSheet = 0x0040 };

constexpr int MaxRecordData = 8224;   // the largest record body; longer data goes on in CONTINUE
constexpr int MaxRowsPerSheet = 65536;

inline uint16_t u16(const unsigned char *p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t u32(const unsigned char *p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline double f64(const unsigned char *p)
{
    double d;
    std::memcpy(&d, p, 8);  // x86 and ARM Linux are little-endian
    return d;
}
// The value of an RK number (a packed double or 30-bit integer, maybe divided by 100).
inline double rkValue(uint32_t rk)
{
    double v;
    if (rk & 2) {
        v = double(int32_t(rk) >> 2);
    } else {
        const uint64_t bits = uint64_t(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&v, &bits, 8);
    }
    return (rk & 1) ? v / 100.0 : v;
}

}
