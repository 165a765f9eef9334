#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// The plain data that the export writers (txt, csv, htm, rtf, xls, xlsx) take: a
// title row, the rows of the list and an optional footer row, each cell being
// the text the list shows.

struct ExportCell {
    QString text;
    bool number = false;  // the text is the shortest decimal of a number (an amount, a sum)
    bool date = false;    // the text is a yyyy-MM-dd date (or empty); written as a date where a format has them
};
using ExportRow = QList<ExportCell>;

// Where a writer pulls the rows from. A writer asks for the rows in order, from 0
// to rowCount() - 1, each exactly once, and passes the same list every time, so a
// source can reuse its storage (assigning into the cells that are already there)
// and can stream from a forward-only query. Rows shorter than the title row are
// padded with empty cells; longer rows are written as they are.
class ExportRowSource {
public:
    virtual ~ExportRowSource() = default;
    virtual QStringList titles() const = 0;
    virtual int rowCount() const = 0;
    virtual void row(int i, ExportRow &out) = 0;
    virtual ExportRow footer() const { return {}; }  // empty: no footer row
    // A name for the list, used where a format wants one (the title of the HTML page).
    virtual QString caption() const { return QStringLiteral("导出数据"); }
};

// A whole list held in memory.
struct ExportTable {
    QStringList titles;
    QList<ExportRow> rows;
    ExportRow footer;
    QString caption;  // empty: the default caption
};

class ExportTableSource : public ExportRowSource {
public:
    explicit ExportTableSource(ExportTable table) : m_table(std::move(table)) {}
    QStringList titles() const override { return m_table.titles; }
    int rowCount() const override { return int(m_table.rows.size()); }
    void row(int i, ExportRow &out) override { out = m_table.rows.at(i); }
    ExportRow footer() const override { return m_table.footer; }
    QString caption() const override
    {
        return m_table.caption.isEmpty() ? ExportRowSource::caption() : m_table.caption;
    }

private:
    ExportTable m_table;  // shares the lists' data, copies nothing
};

// Rows produced by a function, e.g. read from a query model or a result cursor.
class ExportFunctionSource : public ExportRowSource {
public:
    using RowFunction = std::function<void(int i, ExportRow &out)>;
    ExportFunctionSource(QStringList titles, int rowCount, RowFunction rowFunction, ExportRow footer = {},
                         QString caption = {})
        : m_titles(std::move(titles)), m_count(rowCount), m_row(std::move(rowFunction)),
          m_footer(std::move(footer)), m_caption(std::move(caption))
    {
    }
    QStringList titles() const override { return m_titles; }
    int rowCount() const override { return m_count; }
    void row(int i, ExportRow &out) override { m_row(i, out); }
    ExportRow footer() const override { return m_footer; }
    QString caption() const override { return m_caption.isEmpty() ? ExportRowSource::caption() : m_caption; }

private:
    QStringList m_titles;
    int m_count;
    RowFunction m_row;
    ExportRow m_footer;
    QString m_caption;
};

enum class ExportFormat { Text, Csv, Html, Rtf, Xls, Xlsx };

// Called with the number of rows written so far, every ExportProgressInterval rows.
// Returning false cancels the export.
using ExportProgress = std::function<bool(int rowsDone)>;
constexpr int ExportProgressInterval = 4096;

struct ExportResult {
    enum Status { Ok, Cancelled, Failed };
    Status status = Ok;
    QString errorText;  // when Failed: what went wrong, in Chinese, then the system's own text
    bool ok() const { return status == Ok; }
};

namespace Export {
// "txt", "csv", "htm", "rtf", "xls", "xlsx".
QString extension(ExportFormat format);
// The format a file name asks for by its suffix (".txt", ".csv", ".htm", ".html",
// ".rtf", ".xls", ".xlsx", in any case); none for anything else.
std::optional<ExportFormat> formatForPath(const QString &path);
// The name the file is written under: when the chosen name does not end in the
// extension (compared without regard to case), "." and the extension are
// appended. "file1" -> "file1.xls", "a.XLS" and "axls" stay, "a.xlsx" ->
// "a.xlsx.xls"; for .xlsx, "a.xlsx" stays and "a.xls" -> "a.xls.xlsx".
QString fileNameFor(const QString &chosen, ExportFormat format);
}
