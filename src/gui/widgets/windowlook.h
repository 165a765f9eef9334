#pragma once
#include <QColor>
#include <QFont>
#include <QString>

class QWidget;

// The buttons a dialog's title bar offers.
enum class TitleButtons { Close, MinimiseClose };

// The look shared by the program's windows.
namespace WindowLook {
extern const QColor Background;  // RGB(240, 202, 166)
QFont songFont(int pixelSize = 13, bool bold = false);     // 宋体 with CJK fallbacks
QFont xingkaiFont(int pixelSize);                          // 华文行楷 with fallbacks
// Background colour and font of an entry window or child window.
void apply(QWidget *window);
// Windows colour number ("65535": low byte red) to a colour; false when the text
// is not an integer that fits.
bool colourFromNumber(const QString &text, QColor *colour);
QString numberFromColour(const QColor &colour);
// Centres a top-level window on the desktop.
void centre(QWidget *window);
// Gives a dialog its title-bar buttons and keeps it at the size it is shown at:
// it cannot be resized or maximised.
void setTitleButtons(QWidget *dialog, TitleButtons buttons);
// A disabled control that only shows a state reads as plainly as an enabled one.
void keepLegibleWhenDisabled(QWidget *widget);
// Closes a child window's frame inside the main window (which destroys it), or
// the window itself when it stands alone.
void closeChild(QWidget *content);
// Once a child window has its frame inside the main window: a title bar with
// minimise and close only. Called on its QEvent::ParentChange.
void minimiseAndCloseInFrame(QWidget *content);
}
