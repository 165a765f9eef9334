#pragma once
#include "formats/exporttable.h"

#include <QString>
#include <optional>

// Where a list is exported, chosen the same way from every window: the save
// dialog offers the program's formats, the workbook of today (.xlsx) first;
// the name gets its format's suffix unless it has it; a longer name that
// already exists is asked about (the dialog asked about the name as chosen).
struct ExportTarget {
    QString path;
    ExportFormat format;
};
std::optional<ExportTarget> chooseExportTarget(const QString &title, const QString &proposed);

// Writes the rows to the chosen file and says how it went: "导出数据成功！",
// or the failure with the stop icon (a cancelled export says nothing).
// True on success.
bool exportAndReport(const ExportTarget &target, ExportRowSource &source, const ExportProgress &progress = {});
