#pragma once
#include <QColor>
#include <QList>
#include <QMessageBox>
#include <QString>
#include <functional>
#include <optional>

// Every message box, file chooser and colour chooser of the program goes
// through here. The real dialogs are modal Qt dialogs; tests switch on the
// recording seam, queue the answers and read back what was shown.
//
// A box's text is for the clerk, in Chinese. What only a technician needs (the
// database engine's own English text) goes into its details, behind the box's
// 显示细节 button.
namespace Messages {

enum class Icon { NoIcon, Information, Warning, Error, Question };

extern const QString AppTitle;  // "QuorvelPelorin"

QMessageBox::StandardButton show(const QString &text, const QString &caption, Icon icon,
                                 QMessageBox::StandardButtons buttons,
                                 QMessageBox::StandardButton defaultButton = QMessageBox::NoButton,
                                 const QString &details = {});

void information(const QString &text, const QString &caption = QStringLiteral("提示"));
void error(const QString &text, const QString &caption = QStringLiteral("提示"),   // stop icon
           const QString &details = {});
void warning(const QString &text, const QString &caption = QStringLiteral("警告"));
bool question(const QString &text, const QString &caption = QStringLiteral("询问")); // OK/Cancel; true on OK
// The same with 取消 as the default button: for a question whose 确定 empties or
// replaces the ledger, so that an Enter pressed out of habit changes nothing.
bool questionCancelFirst(const QString &text, const QString &caption);
// A question with buttons of the caller's own captions (each a standard button
// for its role); returns the button pressed.
QMessageBox::StandardButton choose(const QString &text, const QString &caption, Icon icon,
                                   const QList<QPair<QMessageBox::StandardButton, QString>> &buttons,
                                   QMessageBox::StandardButton defaultButton, const QString &details = {});
bool yesNo(const QString &text, const QString &caption = QStringLiteral("询问"));    // true on Yes
void plain(const QString &text, const QString &details = {});  // OK only, no icon, caption AppTitle

// File choosers. A filter is written as the system writes it: "文本|*.TXT|CSV|*.CSV";
// filterIndex is 1-based, as is *chosenIndex. An empty result means cancelled.
QString openFile(const QString &title, const QString &filter, const QString &proposed = {},
                 int filterIndex = 1);
// askBeforeReplacing false: the caller never writes the chosen name itself (a
// backup appends ".bak"), so the chooser does not ask about replacing it.
QString saveFile(const QString &title, const QString &filter, const QString &proposed = {},
                 int filterIndex = 1, int *chosenIndex = nullptr, bool askBeforeReplacing = true);
// Asks for a password (typed hidden); nothing when cancelled.
std::optional<QString> password(const QString &text, const QString &caption);
std::optional<QColor> chooseColor(const QColor &initial, const QString &title = {});

// "A|*.a|B|*.b" -> "A (*.a);;B (*.b)"; a description that already ends with its
// patterns in brackets ("Excel(*.xls)") stays as it is; "*.*" is every file.
QString qtFilter(const QString &filter);

namespace Seam {
struct Shown {
    QString caption;
    Icon icon;
    QString text;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    QStringList buttonTexts;  // the captions given to choose(), in its order
    QString details;          // the box's details; empty: none
};
struct FileRequest {
    bool save;
    QString title;
    QString filter;
    QString proposed;
    int filterIndex;
};
// While recording, no real dialog appears. A message box takes the next
// queued answer, or when none is queued its default (OK for a notice,
// Cancel or No for a question). A file chooser takes the next queued path
// (none queued: cancelled), a colour chooser the next queued colour.
void startRecording();
void stopRecording();
bool recording();
void queueAnswer(QMessageBox::StandardButton answer);
void queueFile(const QString &path, int chosenIndex = 0);
void queueColor(const std::optional<QColor> &colour);
void queuePassword(const std::optional<QString> &typed);  // nothing: cancelled
QList<Shown> shown();
Shown last();
QList<FileRequest> fileRequests();
QList<QColor> colourRequests();  // the initial colour of each colour chooser shown
void clear();
// Called (when set) after each recorded box, with the box's text; lets a test act
// at the moment a box would be on screen.
void setOnShown(std::function<void(const Shown &)> hook);
}

}
