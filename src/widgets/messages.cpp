/*
 * Shows message boxes, file dialogs and colour dialogs, routing every call through one
 * process-wide SeamState. When recording is on, no window opens: each request is logged and
 * answered from a queue. show and the named helpers (information, question, yesNo and the rest)
 * all end in choose. openFile and saveFile both end in runFileDialog. Seam::startRecording clears
 * every queue and log before turning recording on, so answers must be queued after it. Real
 * dialogs are parented to the active modal widget, or else to the active window.
 */
#include "widgets/messages.h"

#include <QAbstractButton>
#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QQueue>

#include <functional>

namespace Messages {

// Caption used by plain(); tests compare recorded captions against it.
const QString AppTitle = QStringLiteral("QuorvelPelorin");

namespace {
// State shared by every function here. The three queues hand out canned answers first-in
// first-out. The three lists log requests in call order. onShown is called synchronously after
// each message is logged.
struct SeamState {
    bool recording = false;
    QQueue<QMessageBox::StandardButton> answers;
    QQueue<QPair<QString, int>> files;
    QQueue<std::optional<QColor>> colours;
    QList<Seam::Shown> shown;
    QList<Seam::FileRequest> fileRequests;
    QList<QColor> colourRequests;
    std::function<void(const Seam::Shown &)> onShown;
};
// A function-local static is built on first call, so any function here can reach the state
// whenever it runs.
SeamState &seam()
{
    static SeamState s;
    return s;
}

// The active modal widget comes first, so a box raised from inside another dialog is parented to
// that dialog. Either lookup may find nothing, leaving the dialog without a parent.
QWidget *dialogParent()
{
    QWidget *w = QApplication::activeModalWidget();
    if (!w)
        w = QApplication::activeWindow();
    return w;
}

// Error maps to Qt's Critical. NoIcon, and any value the switch does not list, falls through to
// QMessageBox::NoIcon.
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

// Answer used in recording mode when no answer is queued. Example: Ok|Cancel gives Cancel, Yes|No
// gives No, Ok alone gives Ok, and Yes alone also gives Ok.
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

// The whole button set travels as one choice with no custom text. The cast through int keeps every
// flag in one StandardButton value, and choose's OR takes them out again; for example, Ok|Cancel
// stays Ok|Cancel.
QMessageBox::StandardButton show(const QString &text, const QString &caption, Icon icon,
                                 QMessageBox::StandardButtons buttons,
                                 QMessageBox::StandardButton defaultButton)
{
    return choose(text, caption, icon, {{QMessageBox::StandardButton(int(buttons)), QString()}}, defaultButton);
}

// Each choice pairs a standard button with an optional replacement label. The OR of all the
// buttons decides which ones appear, and texts keeps only the non-empty labels, in choice order,
// for the recorded entry.
QMessageBox::StandardButton choose(const QString &text, const QString &caption, Icon icon,
                                   const QList<QPair<QMessageBox::StandardButton, QString>> &choices,
                                   QMessageBox::StandardButton defaultButton)
{
    QMessageBox::StandardButtons buttons;
    QStringList texts;
    for (const auto &c : choices) {
        buttons |= c.first;
        if (!c.second.isEmpty())
            texts << c.second;
    }
    SeamState &s = seam();
    // The entry is appended before onShown runs, so the hook already sees it in shown(). The next
    // queued answer is returned without checking that it is one of the offered buttons.
    if (s.recording) {
        Seam::Shown entry{caption, icon, text, buttons, defaultButton, texts};
        s.shown.append(entry);
        if (s.onShown)
            s.onShown(entry);
        return s.answers.isEmpty() ? defaultAnswer(buttons) : s.answers.dequeue();
    }
    QMessageBox box(qtIcon(icon), caption, text, buttons, dialogParent());
    // Texts carry typed and imported values ("<b>12</b>" in an amount cell): shown
    // as written, never read as markup.
    box.setTextFormat(Qt::PlainText);
    // box.button gives null for a button outside the set, so a label for an absent button is
    // dropped.
    for (const auto &c : choices) {
        if (!c.second.isEmpty())
            if (QAbstractButton *b = box.button(c.first))
                b->setText(c.second);
    }
    // With NoButton, QMessageBox keeps its own choice of default.
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void information(const QString &text, const QString &caption)
{
    show(text, caption, Icon::Information, QMessageBox::Ok);
}

void error(const QString &text, const QString &caption)
{
    show(text, caption, Icon::Error, QMessageBox::Ok);
}

void warning(const QString &text, const QString &caption)
{
    show(text, caption, Icon::Warning, QMessageBox::Ok);
}

// Ok is the default, so Enter confirms; the result is true only for Ok. In recording mode with
// nothing queued, defaultAnswer returns Cancel, so the result is false.
bool question(const QString &text, const QString &caption)
{
    return show(text, caption, Icon::Question, QMessageBox::Ok | QMessageBox::Cancel,
                QMessageBox::Ok) == QMessageBox::Ok;
}

// Same buttons as question, but Cancel is the default, so Enter backs out.
bool questionCancelFirst(const QString &text, const QString &caption)
{
    return show(text, caption, Icon::Question, QMessageBox::Ok | QMessageBox::Cancel,
                QMessageBox::Cancel) == QMessageBox::Ok;
}

// In recording mode with nothing queued, defaultAnswer gives No, so the result is false.
bool yesNo(const QString &text, const QString &caption)
{
    return show(text, caption, Icon::Question, QMessageBox::Yes | QMessageBox::No,
                QMessageBox::Yes) == QMessageBox::Yes;
}

void plain(const QString &text)
{
    show(text, AppTitle, Icon::NoIcon, QMessageBox::Ok);
}

// Turns a "description|patterns|description|patterns…" filter into Qt's ";;"-joined form. Example:
// "Text|*.txt;*.csv|All|*.*" becomes "Text (*.txt *.csv);;All (*)". A trailing description with no
// pattern part is dropped by the i + 1 < size bound, and an empty filter gives an empty string.
QString qtFilter(const QString &filter)
{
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
        // A description that already ends in "(patterns)" is kept as written. The test uses the
        // pattern text as given, before ';' and "*.*" are rewritten; for example, "Text
        // (*.txt)|*.txt" stays "Text (*.txt)".
        if (description.endsWith(QLatin1Char('(') + parts[i + 1] + QLatin1Char(')')))
            out << description;
        else
            out << QStringLiteral("%1 (%2)").arg(description, patterns);
    }
    return out.join(QStringLiteral(";;"));
}

namespace {
// In recording mode every request is logged, and an empty file queue answers like a cancel, with
// an empty path. chosenIndex gets the queued index when it is positive, otherwise the requested
// filterIndex.
QString runFileDialog(bool save, const QString &title, const QString &filter,
                      const QString &proposed, int filterIndex, int *chosenIndex, bool askBeforeReplacing = true)
{
    SeamState &s = seam();
    if (s.recording) {
        s.fileRequests.append({save, title, filter, proposed, filterIndex});
        if (s.files.isEmpty())
            return {};
        const auto answer = s.files.dequeue();
        if (chosenIndex)
            *chosenIndex = answer.second > 0 ? answer.second : filterIndex;
        return answer.first;
    }
    QFileDialog dialog(dialogParent(), title);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !askBeforeReplacing);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // filterIndex is 1-based. 0 or any value past the end leaves the dialog's default filter.
    const QStringList filters = qtFilter(filter).split(QStringLiteral(";;"));
    dialog.setNameFilters(filters);
    if (filterIndex >= 1 && filterIndex <= filters.size())
        dialog.selectNameFilter(filters.at(filterIndex - 1));
    // For a relative path, only the file name is preselected, in the dialog's default directory.
    if (!proposed.isEmpty()) {
        const QFileInfo info(proposed);
        if (info.isAbsolute())
            dialog.setDirectory(info.absolutePath());
        dialog.selectFile(info.fileName());
    }
    // On a cancel, the result is empty and chosenIndex is left untouched.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    // Gives the 1-based index of the filter in use, or 0 when indexOf does not find it (-1 + 1).
    if (chosenIndex)
        *chosenIndex = filters.indexOf(dialog.selectedNameFilter()) + 1;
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

// In recording mode the initial colour is logged, and an empty queue answers nullopt, like a
// cancel. From the real dialog, an invalid colour (a cancel) becomes nullopt.
std::optional<QColor> chooseColor(const QColor &initial, const QString &title)
{
    SeamState &s = seam();
    if (s.recording) {
        s.colourRequests.append(initial);
        return s.colours.isEmpty() ? std::nullopt : s.colours.dequeue();
    }
    const QColor c = QColorDialog::getColor(initial, dialogParent(), title,
                                            QColorDialog::DontUseNativeDialog);
    if (!c.isValid())
        return std::nullopt;
    return c;
}

namespace Seam {
// clear runs first, so answers queued before starting are discarded.
void startRecording()
{
    clear();
    seam().recording = true;
}
// Clearing here also drops the onShown hook, so none of it reaches later code.
void stopRecording()
{
    clear();
    seam().recording = false;
}
bool recording() { return seam().recording; }
void queueAnswer(QMessageBox::StandardButton answer) { seam().answers.enqueue(answer); }
void queueFile(const QString &path, int chosenIndex) { seam().files.enqueue({path, chosenIndex}); }
void queueColor(const std::optional<QColor> &colour) { seam().colours.enqueue(colour); }
QList<Shown> shown() { return seam().shown; }
// With nothing shown, returns an entry with empty caption and text, NoIcon, no buttons and
// NoButton as default, so callers can read its fields without checking first.
Shown last()
{
    return seam().shown.isEmpty() ? Shown{{}, Icon::NoIcon, {}, {}, QMessageBox::NoButton, {}} : seam().shown.constLast();
}
QList<FileRequest> fileRequests() { return seam().fileRequests; }
QList<QColor> colourRequests() { return seam().colourRequests; }
// Resets the queues, the logs and the hook, but leaves the recording flag as it is.
void clear()
{
    SeamState &s = seam();
    s.answers.clear();
    s.files.clear();
    s.colours.clear();
    s.shown.clear();
    s.fileRequests.clear();
    s.colourRequests.clear();
    s.onShown = nullptr;
}
void setOnShown(std::function<void(const Shown &)> hook) { seam().onShown = std::move(hook); }
}

}
