/*
 * Shows every message box, file chooser, colour chooser and password box through one place that
 * tests can switch to recording. Each entry point first checks the shared SeamState: while
 * recording it appends what would have been shown and returns the next queued answer, or a
 * default, without opening a window; otherwise it runs a modal Qt dialog over the active modal
 * widget or window. Message boxes all pass through choose(); file choosers pass through
 * runFileDialog, which converts the bar-separated filter with qtFilter and shows its list through
 * FileListModel.
 */
#include "gui/widgets/messages.h"

#include <QAbstractButton>
#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QTreeView>
#include <QQueue>

#include <QInputDialog>
#include <QLineEdit>
#include <algorithm>
#include <functional>

namespace Messages {

const QString AppTitle = QStringLiteral("QuorvelPelorin");

namespace {
// Lives for the whole run: the queues hand out answers in order, and the lists collect requests
// made while recording. Only clear() empties them, and startRecording and stopRecording both call
// it.
struct SeamState {
    bool recording = false;
    QQueue<QMessageBox::StandardButton> answers;
    QQueue<QPair<QString, int>> files;
    QQueue<std::optional<QColor>> colours;
    QQueue<std::optional<QString>> passwords;
    QList<Seam::Shown> shown;
    QList<Seam::FileRequest> fileRequests;
    QList<QColor> colourRequests;
    std::function<void(const Seam::Shown &)> onShown;
};
SeamState &seam()
{
    static SeamState s;
    return s;
}

// An open modal dialog comes first, so a box raised from inside a dialog stays above it; with no
// active window the box has no parent.
QWidget *dialogParent()
{
    QWidget *w = QApplication::activeModalWidget();
    if (!w)
        w = QApplication::activeWindow();
    return w;
}

QMessageBox::Icon qtIcon(Icon icon)
{
    switch (icon) {
    case Icon::Information: return QMessageBox::Information;
    case Icon::Warning: return QMessageBox::Warning;
    case Icon::Error: return QMessageBox::Critical;
    case Icon::Question: return QMessageBox::Question;
    case Icon::NoIcon: break;
    }
    return QMessageBox::NoIcon;
}

// The answer for a recorded box with nothing queued. Example: Ok|Cancel gives Cancel, Yes|No gives
// No, Ok alone gives Ok, and Yes alone also falls through to Ok.
QMessageBox::StandardButton defaultAnswer(QMessageBox::StandardButtons buttons)
{
    if (buttons == QMessageBox::Ok)
        return QMessageBox::Ok;
    if (buttons & QMessageBox::Cancel)
        return QMessageBox::Cancel;
    if (buttons & QMessageBox::No)
        return QMessageBox::No;
    return QMessageBox::Ok;
}
}

QMessageBox::StandardButton show(const QString &text, const QString &caption, Icon icon,
                                 QMessageBox::StandardButtons buttons,
                                 QMessageBox::StandardButton defaultButton, const QString &details)
{
    // The flags travel as one choice with no caption; choose() ORs them back into the same flags
    // and renames no button.
    return choose(text, caption, icon, {{QMessageBox::StandardButton(int(buttons)), QString()}}, defaultButton,
                  details);
}

QMessageBox::StandardButton choose(const QString &text, const QString &caption, Icon icon,
                                   const QList<QPair<QMessageBox::StandardButton, QString>> &choices,
                                   QMessageBox::StandardButton defaultButton, const QString &details)
{
    QMessageBox::StandardButtons buttons;
    QStringList texts;
    // Captions are kept only for the record, and empty ones are left out, so buttonTexts can be
    // shorter than choices.
    for (const auto &c : choices) {
        buttons |= c.first;
        if (!c.second.isEmpty())
            texts << c.second;
    }
    SeamState &s = seam();
    if (s.recording) {
        Seam::Shown entry{caption, icon, text, buttons, defaultButton, texts, details};
        s.shown.append(entry);
        if (s.onShown)
            s.onShown(entry);
        // A queued answer is handed back as queued, whether or not the box has that button.
        return s.answers.isEmpty() ? defaultAnswer(buttons) : s.answers.dequeue();
    }
    QMessageBox box(qtIcon(icon), caption, text, buttons, dialogParent());
    // Texts carry typed and imported values ("<b>12</b>" in an amount cell): shown
    // as written, never read as markup.
    box.setTextFormat(Qt::PlainText);
    if (!details.isEmpty())
        box.setDetailedText(details);
    // box.button gives null for a role not among the buttons, and such a caption is then dropped.
    for (const auto &c : choices) {
        if (!c.second.isEmpty())
            if (QAbstractButton *b = box.button(c.first))
                b->setText(c.second);
    }
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    // At least as wide as its caption with the title bar's buttons beside it:
    // a short text must not leave the caption cut ("Quor…elorin").
    if (auto *grid = qobject_cast<QGridLayout *>(box.layout())) {
        // The caption's width widened by a quarter, plus 140 pixels for the title bar's buttons.
        // Example: a 100-pixel caption asks for 265 pixels.
        const int width = box.fontMetrics().horizontalAdvance(caption) * 5 / 4 + 140;
        // The spacer fills a new bottom row across every column, setting a minimum width without
        // adding height.
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                      grid->columnCount());
    }
    // For a box built from standard buttons, exec returns the pressed button's value.
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void information(const QString &text, const QString &caption)
{
    show(text, caption, Icon::Information, QMessageBox::Ok);
}

void error(const QString &text, const QString &caption, const QString &details)
{
    show(text, caption, Icon::Error, QMessageBox::Ok, QMessageBox::NoButton, details);
}

void warning(const QString &text, const QString &caption)
{
    show(text, caption, Icon::Warning, QMessageBox::Ok);
}

bool question(const QString &text, const QString &caption)
{
    return show(text, caption, Icon::Question, QMessageBox::Ok | QMessageBox::Cancel,
                QMessageBox::Ok) == QMessageBox::Ok;
}

bool questionCancelFirst(const QString &text, const QString &caption)
{
    return show(text, caption, Icon::Question, QMessageBox::Ok | QMessageBox::Cancel,
                QMessageBox::Cancel) == QMessageBox::Ok;
}

bool yesNo(const QString &text, const QString &caption)
{
    return show(text, caption, Icon::Question, QMessageBox::Yes | QMessageBox::No,
                QMessageBox::Yes) == QMessageBox::Yes;
}

void plain(const QString &text, const QString &details)
{
    show(text, AppTitle, Icon::NoIcon, QMessageBox::Ok, QMessageBox::NoButton, details);
}

QString qtFilter(const QString &filter)
{
    // Parts alternate description and patterns; a trailing description with no patterns after it
    // is dropped. Example: "文本|*.TXT|CSV|*.CSV" gives "文本 (*.TXT);;CSV (*.CSV)".
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        // On Windows "*.*" matches every name; here it would miss names without a dot.
        QStringList each = patterns.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (QString &p : each)
            if (p == QLatin1String("*.*"))
                p = QStringLiteral("*");
        patterns = each.join(QLatin1Char(' '));
        const QString &description = parts[i];
        // The check uses the patterns as written, before ';' and "*.*" were rewritten. Example:
        // "Excel(*.xls)|*.xls" keeps "Excel(*.xls)" unchanged.
        if (description.endsWith(QLatin1Char('(') + parts[i + 1] + QLatin1Char(')')))
            out << description;
        else
            out << QStringLiteral("%1 (%2)").arg(description, patterns);
    }
    return out.join(QStringLiteral(";;"));
}

namespace {
// The file list of the choosers, in the program's own terms whatever the
// system's locale: sizes as "120.6 kB", dates as "2008-03-15 10:20", folders as
// 文件夹 (Qt's Chinese texts leave "Folder" in English and take sizes and dates
// from the system's locale).
class FileListModel : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    enum Column { Name, Size, Type, Modified };

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        static const QString titles[] = {QStringLiteral("名称"), QStringLiteral("大小"), QStringLiteral("类型"),
                                         QStringLiteral("修改日期")};
        // Only the four horizontal display headers are renamed; other roles, orientations and
        // sections come from the source.
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= Name && section <= Modified)
            return titles[section];
        return QIdentityProxyModel::headerData(section, orientation, role);
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel());
        // The name column, other roles, and a source that is not a file system model pass straight
        // through.
        if (!files || role != Qt::DisplayRole || index.column() == Name)
            return QIdentityProxyModel::data(index, role);
        const QModelIndex source = mapToSource(index);
        const QLocale chinese(QLocale::Chinese, QLocale::China);
        switch (index.column()) {
        case Size:
            // A folder shows no size. Example: 123456 bytes divide by 1024 to 120.56, shown with
            // one decimal as 120.6 and the locale's unit.
            return files->isDir(source) ? QString()
                                        : chinese.formattedDataSize(files->size(source), 1,
                                                                    QLocale::DataSizeTraditionalFormat);
        case Type:
            return files->isDir(source) ? QStringLiteral("文件夹") : QIdentityProxyModel::data(index, role);
        case Modified:
            return files->lastModified(source).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
        default:
            return QIdentityProxyModel::data(index, role);
        }
    }
};

// The columns wide enough for what they hold in the dialog's font; the name
// takes the rest of the width.
void fitColumns(QFileDialog &dialog)
{
    // The view is found by its object name in the non-native dialog; without it nothing is
    // resized, so runFileDialog calls this after choosing that dialog and its model.
    auto *view = dialog.findChild<QTreeView *>(QStringLiteral("treeView"));
    if (!view)
        return;
    const QFontMetrics fm(view->font());
    // Three widths of 'M' pad each column beyond its sample text.
    const int pad = fm.horizontalAdvance(QLatin1Char('M')) * 3;
    QHeaderView *header = view->header();
    // With the last section no longer stretching, the name column alone takes the spare width.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(FileListModel::Name, QHeaderView::Stretch);
    header->resizeSection(FileListModel::Size, fm.horizontalAdvance(QStringLiteral("1023.9 KB")) + pad);
    header->resizeSection(FileListModel::Type, fm.horizontalAdvance(QStringLiteral("Excel 97-2003 表格")) + pad);
    header->resizeSection(FileListModel::Modified, fm.horizontalAdvance(QStringLiteral("2008-03-15 10:20")) + pad);
    int columns = 0;
    for (int c = FileListModel::Size; c <= FileListModel::Modified; ++c)
        columns += header->sectionSize(c);
    // Room for the columns and a name of some twenty-five characters beside the places list.
    dialog.resize(std::max(dialog.width(), columns + fm.horizontalAdvance(QString(25, QLatin1Char('M'))) + 160),
                  std::max(dialog.height(), fm.height() * 24));
}

QString runFileDialog(bool save, const QString &title, const QString &filter,
                      const QString &proposed, int filterIndex, int *chosenIndex, bool askBeforeReplacing = true)
{
    SeamState &s = seam();
    if (s.recording) {
        // The request is recorded before the queue is checked, so a cancelled chooser is recorded
        // too.
        s.fileRequests.append({save, title, filter, proposed, filterIndex});
        if (s.files.isEmpty())
            return {};
        const auto answer = s.files.dequeue();
        if (chosenIndex)
            *chosenIndex = answer.second > 0 ? answer.second : filterIndex;
        return answer.first;
    }
    QFileDialog dialog(dialogParent(), title);
    // Qt applies a proxy model only to its own widget dialog, so the non-native dialog is needed
    // for FileListModel and fitColumns.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setProxyModel(new FileListModel(&dialog));
    dialog.setViewMode(QFileDialog::Detail);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !askBeforeReplacing);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    const QStringList filters = qtFilter(filter).split(QStringLiteral(";;"));
    dialog.setNameFilters(filters);
    // An index outside 1 to the filter count leaves the dialog's first filter selected.
    if (filterIndex >= 1 && filterIndex <= filters.size())
        dialog.selectNameFilter(filters.at(filterIndex - 1));
    if (!proposed.isEmpty()) {
        const QFileInfo info(proposed);
        // A relative proposal keeps the dialog's current folder and only fills in the name.
        if (info.isAbsolute())
            dialog.setDirectory(info.absolutePath());
        dialog.selectFile(info.fileName());
    }
    fitColumns(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    if (chosenIndex)
        *chosenIndex = int(filters.indexOf(dialog.selectedNameFilter())) + 1;
    return dialog.selectedFiles().constFirst();
}
}

QString openFile(const QString &title, const QString &filter, const QString &proposed, int filterIndex)
{
    return runFileDialog(false, title, filter, proposed, filterIndex, nullptr);
}

QString saveFile(const QString &title, const QString &filter, const QString &proposed, int filterIndex,
                 int *chosenIndex, bool askBeforeReplacing)
{
    return runFileDialog(true, title, filter, proposed, filterIndex, chosenIndex, askBeforeReplacing);
}

std::optional<QColor> chooseColor(const QColor &initial, const QString &title)
{
    SeamState &s = seam();
    if (s.recording) {
        s.colourRequests.append(initial);
        return s.colours.isEmpty() ? std::nullopt : s.colours.dequeue();
    }
    const QColor c = QColorDialog::getColor(initial, dialogParent(), title,
                                            QColorDialog::DontUseNativeDialog);
    // QColorDialog::getColor returns an invalid colour when cancelled.
    if (!c.isValid())
        return std::nullopt;
    return c;
}

std::optional<QString> password(const QString &text, const QString &caption)
{
    SeamState &s = seam();
    if (s.recording) {
        // The password box is recorded among the shown boxes as an OK/Cancel box, so last() reads
        // its text; onShown is not called for it.
        Seam::Shown shown;
        shown.caption = caption;
        shown.icon = Icon::NoIcon;
        shown.text = text;
        shown.buttons = QMessageBox::Ok | QMessageBox::Cancel;
        s.shown.append(shown);
        return s.passwords.isEmpty() ? std::nullopt : s.passwords.dequeue();
    }
    QInputDialog dialog(dialogParent());
    dialog.setWindowTitle(caption);
    dialog.setLabelText(text);
    dialog.setTextEchoMode(QLineEdit::Password);
    dialog.setOkButtonText(QStringLiteral("确定"));
    dialog.setCancelButtonText(QStringLiteral("取消"));
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // An accepted empty entry returns an empty string, not nothing.
    return dialog.textValue();
}

namespace Seam {
void startRecording()
{
    // Starting and stopping both empty every queue and record, so answers queued before
    // startRecording are dropped.
    clear();
    seam().recording = true;
}
void stopRecording()
{
    clear();
    seam().recording = false;
}
bool recording() { return seam().recording; }
void queueAnswer(QMessageBox::StandardButton answer) { seam().answers.enqueue(answer); }
void queueFile(const QString &path, int chosenIndex) { seam().files.enqueue({path, chosenIndex}); }
void queuePassword(const std::optional<QString> &typed) { seam().passwords.enqueue(typed); }
void queueColor(const std::optional<QColor> &colour) { seam().colours.enqueue(colour); }
QList<Shown> shown() { return seam().shown; }
Shown last()
{
    // With nothing recorded, returns an empty Shown with no icon and no default button.
    return seam().shown.isEmpty() ? Shown{{}, Icon::NoIcon, {}, {}, QMessageBox::NoButton, {}, {}}
                                  : seam().shown.constLast();
}
QList<FileRequest> fileRequests() { return seam().fileRequests; }
QList<QColor> colourRequests() { return seam().colourRequests; }
void clear()
{
    SeamState &s = seam();
    s.answers.clear();
    s.files.clear();
    s.colours.clear();
    s.passwords.clear();
    s.shown.clear();
    s.fileRequests.clear();
    s.colourRequests.clear();
    // The hook is dropped too, so a test that needs it after clear() sets it again.
    s.onShown = nullptr;
}
void setOnShown(std::function<void(const Shown &)> hook) { seam().onShown = std::move(hook); }
}

}
