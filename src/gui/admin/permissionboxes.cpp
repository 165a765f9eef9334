/*
 * Stateless functions over a window's permission check boxes, indexed in parallel with
 * Operators::permissionNames(). They caption the boxes, tick or clear them all, run the select-all
 * toggle, load an operator's grants and collect the ticked ones. The toggle button's caption is
 * the only record of the toggle's state.
 */
#include "gui/admin/permissionboxes.h"

#include "core/db/ledgerconnection.h"
#include "core/ledger/operators.h"

#include <QCheckBox>
#include <QFocusEvent>
#include <QPushButton>
#include <QWidget>

namespace PermissionBoxes {

QList<QCheckBox *> captioned(const QList<QCheckBox *> &boxes)
{
    const QStringList &names = Operators::permissionNames();
    // The counts must match: names.at(i) is read for each box here, in load and in ticked.
    Q_ASSERT(boxes.size() == names.size());
    for (int i = 0; i < boxes.size(); ++i)
        boxes.at(i)->setText(names.at(i));
    return boxes;
}

void setAll(const QList<QCheckBox *> &boxes, bool ticked)
{
    for (QCheckBox *box : boxes)
        box->setChecked(ticked);
}

void toggle(QPushButton *button, const QList<QCheckBox *> &boxes)
{
    if (button->text() == QStringLiteral("全选")) {
        button->setText(QStringLiteral("全清"));
        setAll(boxes, true);
    } else {
        button->setText(QStringLiteral("全选"));
        setAll(boxes, false);
    }
}

void load(LedgerConnection &ledger, const QString &number, const QList<QCheckBox *> &boxes)
{
    const QStringList &names = Operators::permissionNames();
    for (int i = 0; i < boxes.size(); ++i)
        boxes.at(i)->setChecked(Operators::holdsGrant(ledger, number, names.at(i)));
}

QList<Operators::Grant> ticked(const QList<QCheckBox *> &boxes)
{
    const QStringList &names = Operators::permissionNames();
    QList<Operators::Grant> grants;
    for (int i = 0; i < boxes.size(); ++i)
        if (boxes.at(i)->isChecked())
            grants << Operators::Grant{i + 1, names.at(i)};
    return grants;
}

bool leftForAnotherControl(const QFocusEvent *event)
{
    // Any other reason, such as Tab, a mouse click or Enter moving the focus, counts as a move
    // within the window.
    return event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason;
}

}
