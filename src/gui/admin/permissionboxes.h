#pragma once
#include <QList>
#include <QString>

#include "core/ledger/operators.h"

class LedgerConnection;
class QCheckBox;
class QFocusEvent;
class QPushButton;

// The thirteen permission boxes that the operator windows share, one for each
// of permissionNames(). Box i of a window's list stands for the permission
// permissionNames().at(i), shows it as its caption, and its place i + 1
// numbers the grant row it writes.
namespace PermissionBoxes {

// Gives each box, in order, its permission's name as caption; one box per name.
QList<QCheckBox *> captioned(const QList<QCheckBox *> &boxes);

// A window's boxes in the order of permissionNames(). Every form with
// permission boxes names them alike, so the table is written here once and a
// form lacking a box does not compile.
template <class Form>
QList<QCheckBox *> of(const Form &ui)
{
    return captioned({ui.backupCheck, ui.restoreCheck, ui.initialiseCheck, ui.systemSettingsCheck,
                      ui.shipmentCheck, ui.returnCheck, ui.settlementCheck, ui.enquiryCheck, ui.undoReturnCheck,
                      ui.undoSettlementCheck, ui.deleteCheck, ui.correctCheck, ui.exportCheck});
}

void setAll(const QList<QCheckBox *> &boxes, bool ticked);

// The select-all toggle: it looks only at its own caption. "全选" becomes "全清"
// and ticks every box; any other caption becomes "全选" and unticks them all.
void toggle(QPushButton *button, const QList<QCheckBox *> &boxes);

// Ticks each box whose permission the operator holds, one read per box.
void load(LedgerConnection &ledger, const QString &number, const QList<QCheckBox *> &boxes);

// The grants of the ticked boxes, each with its box's place (1 to 13).
QList<Operators::Grant> ticked(const QList<QCheckBox *> &boxes);

// True when a focus-out event means the focus left the control for another
// control of the same window (Enter, Tab, a click); false when the whole
// window lost the focus (another window, a message box, a closing dialog).
bool leftForAnotherControl(const QFocusEvent *event);

}
