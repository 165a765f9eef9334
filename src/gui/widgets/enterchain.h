#pragma once
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

class QAbstractButton;

// The Enter chain of an entry window: Enter in a control moves the focus to the
// next control of a fixed list; Enter on a focused button presses it. A control
// may have its own Enter action instead (a lookup, a save).
class EnterChain : public QObject {
    Q_OBJECT
public:
    explicit EnterChain(QWidget *window);
    EnterChain &add(QWidget *w);  // appends to the order
    void setOrder(const QList<QWidget *> &order);
    // Replaces the move for this control. The action returns true when the focus
    // should then move on to the next control as usual.
    void setAction(QWidget *w, const std::function<bool()> &action);
    // Enter on this button, outside the order, presses it.
    void pressOnEnter(QAbstractButton *button);
    void focusNext(QWidget *from);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *owner(QObject *watched) const;
    void watch(QWidget *w);

    QList<QPointer<QWidget>> m_order;
    QHash<QWidget *, std::function<bool()>> m_actions;
};

// For a window without an Enter chain: Enter on one of these buttons, when it
// has the focus, presses it, as Space does.
void pressButtonsOnEnter(QWidget *window, const QList<QAbstractButton *> &buttons);

// Drops every typed character but 0-9, '-', '.' and Backspace.
class AmountFilter : public QObject {
    Q_OBJECT
public:
    static void install(QWidget *edit);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
};

// Esc does not close the entry window: a consignment or an operator half keyed
// in is not thrown away by a stray key. The window closes through its own
// "退出" or its title bar.
void keepOpenOnEscape(QWidget *window);

// For a check that runs when the focus leaves a box and refuses with a message
// box: cancels the mouse press that moved the focus to target. That press
// reaches its button only after the message box has taken the release, so the
// button would stay drawn pressed and click on the next release. Call it after
// the message box has closed; a focus move by keyboard leaves nothing to cancel.
void cancelPressOn(QWidget *target);
