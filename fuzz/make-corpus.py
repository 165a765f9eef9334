#!/usr/bin/python3
# Remakes fuzz/corpus: small workbooks as whole OLE2 files and as bare Workbook
# streams (the fuzz target reads an input that starts with a BOF record as a
# stream), small .xlsx packages (their parts stored, not deflated, so that
# mutations reach the XML) and .csv files. Run with Debian's /usr/bin/python3 (python3-xlwt,
# python3-xlrd for taking the stream out of a file).
import datetime
import os
import struct
import zipfile

import xlrd.compdoc
import xlwt

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")
FIXTURES = os.path.join(os.path.dirname(HERE), "tests", "fixtures", "import")


def stream_of(data):
    return xlrd.compdoc.CompDoc(data).get_named_stream("Workbook")


def save(name, data):
    with open(os.path.join(CORPUS, name), "wb") as f:
        f.write(data)


def small_xlwt():
    wb = xlwt.Workbook(encoding="utf-8")
    ws = wb.add_sheet("Sheet1")
    date = xlwt.easyxf(num_format_str="YYYY-MM-DD")
    for c, t in enumerate(["货单号码", "邮编", "代收金额", "发货日期"]):
        ws.write(0, c, t)
    ws.write(1, 0, "SF1")
    ws.write(1, 1, 100000)
    ws.write(1, 2, 12.5)
    ws.write(1, 3, datetime.date(2008, 3, 1), date)
    ws.write(2, 0, "SF2")
    ws.write(2, 3, "2008-3-1")
    # Long strings, enough for one CONTINUE record, one of them cut in two.
    for i in range(40):
        ws.write(3 + i // 8, 4 + i % 8, ("%02d" % i) * 100 if i % 2 else "%02d号" % i + "客户地址" * 25)
    wb.add_sheet("Sheet2")
    path = os.path.join(CORPUS, "xlwt-small.xls")
    wb.save(path)
    with open(path, "rb") as f:
        return f.read()


def rec(rid, body):
    return struct.pack("<HH", rid, len(body)) + body


def crafted_stream():
    """Records xlwt and LibreOffice do not write: LABEL, RSTRING, BOOLERR, RK,
    MULRK, a formula's STRING going on in CONTINUE, a chart inside the sheet."""
    def cell(rid, row, col, rest, xf=15):
        return rec(rid, struct.pack("<HHH", row, col, xf) + rest)
    xfs = b"".join(rec(0x00E0, struct.pack("<HH", 0, f) + bytes(16)) for f in [0] * 16 + [14, 164])
    fmt = rec(0x041E, struct.pack("<HHB", 164, 10, 0) + b"yyyy-mm-dd")
    sst = rec(0x00FC, struct.pack("<IIHB", 2, 2, 6, 0) + b"abc") + rec(0x003C, b"\x01" + "def".encode("utf-16-le")
                                                                         + struct.pack("<HB", 2, 1) + "中文".encode("utf-16-le"))
    globals_ = rec(0x0022, struct.pack("<H", 0)) + fmt + xfs + sst
    cells = b"".join([
        cell(0x00FD, 0, 0, struct.pack("<I", 0)),
        cell(0x00FD, 0, 1, struct.pack("<I", 1)),
        cell(0x0204, 1, 0, struct.pack("<HB", 5, 0) + b"label"),
        cell(0x00D6, 1, 1, struct.pack("<HB", 2, 0) + b"rs" + struct.pack("<H", 0)),
        cell(0x027E, 2, 0, struct.pack("<I", (100 << 2) | 2)),
        rec(0x00BD, struct.pack("<HHHIHIH", 2, 1, 16, (39508 << 2) | 2, 17, (39509 << 2) | 2, 2)),
        cell(0x0205, 3, 0, bytes([1, 0])),
        cell(0x0205, 3, 1, bytes([7, 1])),
        cell(0x0203, 3, 2, struct.pack("<d", 39508.5), xf=16),
        cell(0x0006, 4, 0, bytes([0, 0, 0, 0, 0, 0, 0xFF, 0xFF]) + bytes(8)),
        rec(0x0207, struct.pack("<HB", 4, 0) + b"ab"),
        rec(0x003C, b"\x01" + "cd".encode("utf-16-le")),
        cell(0x0006, 4, 1, struct.pack("<d", 25.0) + bytes(8)),
        rec(0x0809, struct.pack("<HH", 0x0600, 0x0020) + bytes(12)),
        cell(0x0203, 0, 9, struct.pack("<d", 1.0)),
        rec(0x000A, b""),
    ])
    bof = rec(0x0809, struct.pack("<HH", 0x0600, 0x0005) + bytes(12))
    name = b"Data"
    sheet_rec_len = 4 + 8 + len(name)
    offset = len(bof) + len(globals_) + sheet_rec_len + 4
    boundsheet = rec(0x0085, struct.pack("<IBBBB", offset, 0, 0, len(name), 0) + name)
    sheet = rec(0x0809, struct.pack("<HH", 0x0600, 0x0010) + bytes(12)) + cells + rec(0x000A, b"")
    return bof + globals_ + boundsheet + rec(0x000A, b"") + sheet


NS = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" ' \
     'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"


def small_xlsx():
    """One sheet of every kind of cell, and a second, as stored zip members."""
    parts = {
        "[Content_Types].xml": '<?xml version="1.0"?><Types/>',
        "xl/workbook.xml": ('<workbook %s><workbookPr date1904="0"/><sheets>'
                            '<sheet name="Sheet1" sheetId="1" r:id="rId1"/><sheet name="数据" sheetId="2" r:id="rId2"/>'
                            "</sheets></workbook>" % NS),
        "xl/_rels/workbook.xml.rels": (
            '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="rId1" Type="%sworksheet" Target="worksheets/sheet1.xml"/>'
            '<Relationship Id="rId2" Type="%sworksheet" Target="/xl/worksheets/sheet2.xml"/>'
            '<Relationship Id="rId3" Type="%ssharedStrings" Target="sharedStrings.xml"/>'
            '<Relationship Id="rId4" Type="%sstyles" Target="styles.xml"/></Relationships>' % (REL, REL, REL, REL)),
        "xl/sharedStrings.xml": ('<sst %s><si><t>货单号码</t></si><si><r><t>北</t></r><r><t>京</t></r>'
                                 '<rPh><t>x</t></rPh></si><si><t>a_x000D_b</t></si></sst>' % NS),
        "xl/styles.xml": ('<styleSheet %s><numFmts><numFmt numFmtId="164" formatCode="yyyy-mm-dd"/></numFmts>'
                          '<cellXfs><xf numFmtId="0"/><xf numFmtId="14"/><xf numFmtId="164"/><xf numFmtId="20"/>'
                          "</cellXfs></styleSheet>" % NS),
        "xl/worksheets/sheet1.xml": (
            '<worksheet %s><sheetData><row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c></row>'
            '<row r="2"><c r="A2" t="inlineStr"><is><t>SF1</t></is></c><c r="B2" s="1"><v>39508</v></c>'
            '<c r="C2" t="b"><v>1</v></c><c r="D2" t="e"><v>#N/A</v></c><c r="E2" t="str"><f>A1</f><v>x</v></c>'
            '<c r="F2" s="2"><v>39509.5</v></c><c r="G2" s="3"><v>0.5</v></c><c r="H2" t="d"><v>2008-03-01</v></c></row>'
            "<row><c><v>12.5</v></c><c><v>1e3</v></c></row></sheetData></worksheet>" % NS),
        "xl/worksheets/sheet2.xml": '<worksheet %s><sheetData><row><c t="s"><v>2</v></c></row></sheetData></worksheet>' % NS,
    }
    path = os.path.join(CORPUS, "small.xlsx")
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
        for name, text in parts.items():
            z.writestr(name, text.encode("utf-8"))


if __name__ == "__main__":
    small_xlsx()
    for name in ["lo-waybills.xlsx", "openpyxl-1904.xlsx", "gbk-waybills.csv", "utf8-bom-semicolons.csv"]:
        with open(os.path.join(FIXTURES, name), "rb") as f:
            save(name, f.read())
    save("tabs.csv", "货单号码\t邮编\r\n\"SF\"\"1\"\t100000\r\n".encode("utf-8"))
    os.makedirs(CORPUS, exist_ok=True)
    save("xlwt-small.stream", stream_of(small_xlwt()))
    for name in ["lo-waybills", "lo-1904", "lo-password"]:
        with open(os.path.join(FIXTURES, name + ".xls"), "rb") as f:
            data = f.read()
        save(name + ".xls", data)
        save(name + ".stream", stream_of(data))
    save("crafted.stream", crafted_stream())
