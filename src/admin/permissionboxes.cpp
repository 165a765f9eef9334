/*
 * Works on a window's permission check boxes against the 权限清单 table. Each row pairs an operator
 * number (bianhao) with a box caption (quanxianming). find gathers the boxes by position, and
 * load, write and toggle all work on that list. write numbers its rows from a base that
 * maxRowNumber supplies, so maxRowNumber is read first.
 */
#include "admin/permissionboxes.h"

#include "data/dm1frm.h"

#include <QCheckBox>
#include <QFocusEvent>
#include <QPushButton>
#include <QWidget>

namespace PermissionBoxes {

QList<QCheckBox *> find(QWidget *window)
{
    QList<QCheckBox *> boxes;
    // The list keeps the order CheckBox1 to CheckBox13, and write turns that position into the row
    // number.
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
    // The button's own caption decides the direction: 全选 ticks every box and changes the caption
    // to 全清; any other caption clears them.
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
    AdoQuery &q = DM1->ADOall;
    for (QCheckBox *box : boxes) {
        // Runs one query per box, and a box is ticked only when a row with this number and caption
        // exists.
        q.open(QStringLiteral("select bianhao from 权限清单 where (bianhao=?)and(quanxianming=?)"),
               {number, box->text()});
        box->setChecked(!q.fieldText(QStringLiteral("bianhao")).isEmpty());
    }
    q.close();
}

qlonglong maxRowNumber()
{
    AdoQuery &q = DM1->ADOall;
    q.open(QStringLiteral("select max(xuhao)as maxnum from 权限清单 "));
    QString base = q.fieldText(QStringLiteral("maxnum"));
    q.close();
    // On an empty table the max is empty, so the base becomes 0 and the first rows get numbers
    // from 1.
    if (base.isEmpty())
        base = QStringLiteral("0");
    return base.toLongLong();
}

void write(const QString &number, qlonglong base, const QList<QCheckBox *> &boxes)
{
    // Row numbers come from box positions, so unticked boxes leave gaps. With base 40 and only
    // boxes 1 and 3 ticked, the rows get xuhao 41 and 43.
    for (int n = 1; n <= boxes.size(); ++n) {
        QCheckBox *box = boxes.at(n - 1);
        if (!box->isChecked())
            continue;
        DM1->ADOall.execSql(
            QStringLiteral("insert into 权限清单([xuhao],[bianhao],[quanxianming]) values(?,?,?)"),
            {base + n, number, box->text()});
    }
}

bool leftForAnotherControl(const QFocusEvent *event)
{
    // Returns false only when focus left because another window was activated or a popup opened.
    return event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason;
}

}
