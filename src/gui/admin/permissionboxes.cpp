#include "gui/admin/permissionboxes.h"

#include "core/ledger/operators.h"

#include <QCheckBox>
#include <QFocusEvent>
#include <QPushButton>
#include <QWidget>

namespace PermissionBoxes {

QList<QCheckBox *> find(QWidget *window)
{
    QList<QCheckBox *> boxes;
    for (int n = 1; n <= 13; ++n)
        boxes << window->findChild<QCheckBox *>(QStringLiteral("CheckBox%1").arg(n));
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

void load(const QString &number, const QList<QCheckBox *> &boxes)
{
    for (QCheckBox *box : boxes)
        box->setChecked(Operators::holdsGrant(number, box->text()));
}

QList<Operators::Grant> ticked(const QList<QCheckBox *> &boxes)
{
    QList<Operators::Grant> grants;
    for (int n = 1; n <= boxes.size(); ++n)
        if (boxes.at(n - 1)->isChecked())
            grants << Operators::Grant{n, boxes.at(n - 1)->text()};
    return grants;
}

bool leftForAnotherControl(const QFocusEvent *event)
{
    return event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason;
}

}
