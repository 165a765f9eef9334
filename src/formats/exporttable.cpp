#include "formats/exporttable.h"

#include "formats/exportsink.h"
#include "formats/exportwriters.h"

#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace Export {

QString extension(ExportFormat format)
{
    switch (format) {
    case ExportFormat::Text: return QStringLiteral("txt");
    case ExportFormat::Csv: return QStringLiteral("csv");
    case ExportFormat::Html: return QStringLiteral("htm");
    case ExportFormat::Rtf: return QStringLiteral("rtf");
    case ExportFormat::Xls: return QStringLiteral("xls");
    case ExportFormat::Xlsx: return QStringLiteral("xlsx");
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
    if (suffix == QLatin1String("xlsx"))
        return ExportFormat::Xlsx;
    return std::nullopt;
}

QString fileNameFor(const QString &chosen, ExportFormat format)
{
    const QString ext = extension(format);
    if (chosen.endsWith(ext, Qt::CaseInsensitive))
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
    case ExportFormat::Xlsx: return writeXlsx(device, source, progress);
    }
    return ExportResult{ExportResult::Failed, QStringLiteral("未知的导出格式")};
}

namespace {

// Takes what was written to the open file to the disk. Empty when done, or when
// the file system has no such thing (EINVAL); else the system's reason.
QString syncFailure(int fd)
{
    if (fd < 0)
        return {};
    int rc;
    do
        rc = ::fsync(fd);
    while (rc != 0 && errno == EINTR);
    if (rc == 0 || errno == EINVAL)
        return {};
    return QString::fromLocal8Bit(std::strerror(errno));
}

// The message of an export that did not reach the disk whole.
QString notSaved(const QString &path, bool hadOldFile, const QString &reason)
{
    return QStringLiteral("导出文件“%1”没有写完（磁盘可能已满或不能写入），导出失败。%2\n%3")
        .arg(path,
             hadOldFile ? QStringLiteral("原有的同名文件保持不变。") : QStringLiteral("没有留下不完整的文件。"),
             reason);
}

}

ExportResult exportToFile(const QString &path, ExportFormat format, ExportRowSource &source,
                          const ExportProgress &progress)
{
    const bool hadOldFile = QFileInfo::exists(path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return ExportResult{ExportResult::Failed,
                            QStringLiteral("无法创建导出文件“%1”：%2").arg(path, file.errorString())};
    }
    ExportResult r = write(&file, format, source, progress);
    if (!r.ok()) {
        file.cancelWriting();
        if (r.status == ExportResult::Failed)
            r.errorText = notSaved(path, hadOldFile, r.errorText);
        return r;
    }
    // QSaveFile::commit() writes out the last buffered bytes as it closes but does
    // not look at whether they went: on a full disk a small export became an empty
    // file in place of the old one. So the buffer is written out here, the bytes
    // are taken to the disk (where a delayed write fails), and only then does the
    // file take the old one's place.
    QString failure;
    if (!file.flush())
        failure = QStringLiteral("导出数据写入失败：") + file.errorString();
    else
        failure = syncFailure(file.handle());
    if (!failure.isEmpty()) {
        file.cancelWriting();
        return ExportResult{ExportResult::Failed, notSaved(path, hadOldFile, failure)};
    }
    if (!file.commit())
        return ExportResult{ExportResult::Failed, notSaved(path, hadOldFile, file.errorString())};
    return r;
}

ExportResult exportToFile(const QString &path, ExportRowSource &source, const ExportProgress &progress)
{
    const std::optional<ExportFormat> format = formatForPath(path);
    if (!format) {
        return ExportResult{ExportResult::Failed,
                            QStringLiteral("无法导出到“%1”：只能导出 xlsx、txt、csv、htm、rtf 或 xls 文件").arg(path)};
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
