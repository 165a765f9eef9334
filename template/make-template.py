#!/usr/bin/python3
# Remakes 单据.xls and 单据.xlsx, the workbooks the import window's instructions point to: one
# sheet "Sheet1" whose first row names the eleven columns the import reads.
# Columns that hold digits (post code, waybill number, telephone) are text, so a
# leading 0 stays; 发货日期 shows a date as 2008-03-01; the amounts show two
# decimals. Run with Debian's /usr/bin/python3 (python3-xlwt, python3-openpyxl).
import os

import openpyxl
import xlwt
from openpyxl.styles import Alignment, Font
from openpyxl.utils import get_column_letter

HERE = os.path.dirname(os.path.abspath(__file__))
COLUMNS = [  # title, cell format, width in characters
    ("邮编", "@", 8),
    ("货单号码", "@", 16),
    ("物流公司", "General", 12),
    ("客户名称", "General", 12),
    ("客户地址", "General", 36),
    ("客户电话", "@", 14),
    ("代收金额", "0.00", 10),
    ("运费", "0.00", 8),
    ("发货日期", "YYYY-MM-DD", 12),
    ("发货经手人", "General", 11),
    ("货物名称", "General", 16),
]

wb = xlwt.Workbook(encoding="utf-8")
ws = wb.add_sheet("Sheet1")
title = xlwt.easyxf("font: bold on; align: horiz center", num_format_str="@")
for c, (name, fmt, width) in enumerate(COLUMNS):
    # A column's own format is what a cell typed into it later takes.
    ws.col(c).set_style(xlwt.easyxf("", num_format_str=fmt))
    ws.col(c).width = 256 * (width + 2)
    ws.write(0, c, name, title)
ws.set_panes_frozen(True)
ws.set_horz_split_pos(1)
wb.save(os.path.join(HERE, "单据.xls"))

# The same sheet as an Excel workbook (.xlsx).
book = openpyxl.Workbook()
sheet = book.active
sheet.title = "Sheet1"
for c, (name, fmt, width) in enumerate(COLUMNS, start=1):
    letter = get_column_letter(c)
    sheet.column_dimensions[letter].number_format = fmt.replace("YYYY-MM-DD", "yyyy-mm-dd")
    sheet.column_dimensions[letter].width = width + 2
    cell = sheet.cell(row=1, column=c, value=name)
    cell.number_format = "@"
    cell.font = Font(bold=True)
    cell.alignment = Alignment(horizontal="center")
sheet.freeze_panes = "A2"
book.save(os.path.join(HERE, "单据.xlsx"))
