/*
 * Picks an export file through the shared save dialog, then writes the export and reports how it
 * went. chooseExportTarget maps the dialog's 1-based filter index to an ExportFormat, lets
 * Export::fileNameFor give the path its suffix, and asks before replacing a path the dialog never
 * saw; exportAndReport hands that target to Export::exportToFile.
 */
#include "gui/widgets/exportchooser.h"

#include "formats/exportwriters.h"
#include "gui/widgets/messages.h"

#include <QDir>
#include <QFileInfo>

#include <iterator>

std::optional<ExportTarget> chooseExportTarget(const QString &title, const QString &proposed)
{
    // The dialog's entries, in order.
    static const ExportFormat formats[] = {ExportFormat::Xlsx, ExportFormat::Text, ExportFormat::Csv,
                                           ExportFormat::Html, ExportFormat::Rtf,  ExportFormat::Xls};
    int entry = 1;
    const QString chosen = Messages::saveFile(
        title, QStringLiteral("Excel 工作簿|*.XLSX|文本|*.TXT|CSV|*.CSV|HTLM|*.HTM|RTF|*.RTF|XLS|*.XLS"), proposed, 1,
        &entry);
    if (chosen.isEmpty())
        return std::nullopt;
    // An index out of range is clamped: 0, given back when no filter matched, selects Xlsx; 7
    // would select Xls.
    const ExportFormat format = formats[qBound(1, entry, int(std::size(formats))) - 1];
    const QString target = Export::fileNameFor(chosen, format);
    // Only a name whose suffix was changed is asked about; when target equals chosen the dialog
    // has already asked.
    if (target != chosen && QFileInfo::exists(target)
        && !Messages::question(QStringLiteral("文件“%1”已经存在，要替换它吗？").arg(QDir::toNativeSeparators(target)),
                               QStringLiteral("询问")))
        return std::nullopt;
    return ExportTarget{target, format};
}

bool exportAndReport(const ExportTarget &target, ExportRowSource &source, const ExportProgress &progress)
{
    const ExportResult result = Export::exportToFile(target.path, target.format, source, progress);
    // A cancelled export returns false without any box.
    if (result.status == ExportResult::Cancelled)
        return false;
    if (!result.ok()) {
        Messages::error(result.errorText, Messages::AppTitle);
        return false;
    }
    Messages::information(QStringLiteral("导出数据成功！"), QStringLiteral("提示"));
    return true;
}
