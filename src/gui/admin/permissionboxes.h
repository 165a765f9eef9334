#pragma once
#include <QList>
#include <QString>

#include "core/ledger/operators.h"

class QCheckBox;
class QFocusEvent;
class QPushButton;
class QWidget;

// The thirteen permission boxes CheckBox1 .. CheckBox13 that the operator
// windows share. A box's caption is the permission name it stands for; its
// position N (1 to 13) numbers the grant row it writes.
namespace PermissionBoxes {

QList<QCheckBox *> find(QWidget *window);  // CheckBox1 .. CheckBox13, in order
void setAll(const QList<QCheckBox *> &boxes, bool ticked);

// The select-all toggle: it looks only at its own caption. "全选" becomes "全清"
// and ticks every box; any other caption becomes "全选" and unticks them all.
void toggle(QPushButton *button, const QList<QCheckBox *> &boxes);

// Ticks each box whose permission the operator holds, one read per box.
void load(const QString &number, const QList<QCheckBox *> &boxes);

// The grants of the ticked boxes, each with its box's place.
QList<Operators::Grant> ticked(const QList<QCheckBox *> &boxes);

// True when a focus-out event means the focus left the control for another
// control of the same window (Enter, Tab, a click); false when the whole
// window lost the focus (another window, a message box, a closing dialog).
bool leftForAnotherControl(const QFocusEvent *event);

}
