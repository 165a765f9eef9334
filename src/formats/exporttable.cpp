#include "formats/exporttable.h"

#include "formats/exportsink.h"
#include "formats/exportwriters.h"

#include <QFileInfo>
#include <QSaveFile>

namespace Export {

QString extension(ExportFormat format)
{
    switch (format) {
    case ExportFormat::Text: return QStringLiteral("txt");
    case ExportFormat::Csv: return QStringLiteral("csv");
    case ExportFormat::Html: return QStringLiteral("htm");
    case ExportFormat::Rtf: return QStringLiteral("rtf");
    case ExportFormat::Xls: return QStringLiteral("xls");
    }
    return {};
}

std::optional<ExportFormat> formatForPath(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("txt"))
        return ExportFormat::Text;
    if (suffix == QLatin1String("csv"))
        return ExportFormat::Csv;
    if (suffix == QLatin1String("htm") || suffix == QLatin1String("html"))
        return ExportFormat::Html;
    if (suffix == QLatin1String("rtf"))
        return ExportFormat::Rtf;
    if (suffix == QLatin1String("xls"))
        return ExportFormat::Xls;
    return std::nullopt;
}

QString fileNameFor(const QString &chosen, ExportFormat format)
{
    const QString ext = extension(format);
    if (chosen.right(3).compare(ext, Qt::CaseInsensitive) == 0)
        return chosen;
    return chosen + QLatin1Char('.') + ext;
}

ExportResult write(QIODevice *device, ExportFormat format, ExportRowSource &source, const ExportProgress &progress)
{
    switch (format) {
    case ExportFormat::Text: return writeText(device, source, progress);
    case ExportFormat::Csv: return writeCsv(device, source, progress);
    case ExportFormat::Html: return writeHtml(device, source, progress);
    case ExportFormat::Rtf: return writeRtf(device, source, progress);
    case ExportFormat::Xls: return writeXls(device, source, progress);
    }
    return ExportResult{ExportResult::Failed, QStringLiteral("未知的导出格式")};
}

ExportResult exportToFile(const QString &path, ExportFormat format, ExportRowSource &source,
                          const ExportProgress &progress)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return ExportResult{ExportResult::Failed,
                            QStringLiteral("无法创建导出文件“%1”：%2").arg(path, file.errorString())};
    }
    ExportResult r = write(&file, format, source, progress);
    if (!r.ok()) {
        file.cancelWriting();
        if (r.status == ExportResult::Failed)
            r.errorText = QStringLiteral("导出文件“%1”：%2").arg(path, r.errorText);
        return r;
    }
    if (!file.commit()) {
        return ExportResult{ExportResult::Failed,
                            QStringLiteral("导出文件“%1”未能保存：%2").arg(path, file.errorString())};
    }
    return r;
}

ExportResult exportToFile(const QString &path, ExportRowSource &source, const ExportProgress &progress)
{
    const std::optional<ExportFormat> format = formatForPath(path);
    if (!format) {
        return ExportResult{ExportResult::Failed,
                            QStringLiteral("无法导出到“%1”：只能导出 txt、csv、htm、rtf 或 xls 文件").arg(path)};
    }
    return exportToFile(path, *format, source, progress);
}

ExportResult exportToFile(const QString &path, ExportFormat format, const ExportTable &table,
                          const ExportProgress &progress)
{
    ExportTableSource source(table);
    return exportToFile(path, format, source, progress);
}

}
