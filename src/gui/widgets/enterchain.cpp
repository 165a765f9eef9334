/*
 * Installs key filters that give entry windows their Enter behaviour, plus small filters for
 * amount boxes, the Esc key and a stray mouse press. An EnterChain filters each control it is
 * given, and the line edit inside an editable combo box, so that owner() can map the object that
 * got the key back to its control. eventFilter then runs that control's action, clicks a button,
 * or moves the focus along m_order with focusNext. m_order holds guarded pointers, so a deleted
 * control is skipped rather than reached. Each filter here is parented to the widget it watches
 * and goes away with it.
 */
#include "gui/widgets/enterchain.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QPushButton>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>

EnterChain::EnterChain(QWidget *window) : QObject(window) {}

void EnterChain::watch(QWidget *w)
{
    // An editable combo box's line edit receives the key events itself, so it is filtered too;
    // owner() maps it back to the combo box.
    w->installEventFilter(this);
    if (auto combo = qobject_cast<QComboBox *>(w); combo && combo->lineEdit())
        combo->lineEdit()->installEventFilter(this);
    // Buttons of a dialog must not grab Enter as its default button.
    if (auto button = qobject_cast<QPushButton *>(w)) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
}

EnterChain &EnterChain::add(QWidget *w)
{
    // A widget added twice appears twice in the order; focusNext always starts after its first
    // position.
    m_order.append(w);
    watch(w);
    return *this;
}

void EnterChain::setOrder(const QList<QWidget *> &order)
{
    // Only the order is replaced. Actions set earlier stay in m_actions, and filters stay
    // installed on dropped controls, where owner() no longer finds them unless they have an
    // action.
    m_order.clear();
    for (QWidget *w : order)
        add(w);
}

void EnterChain::setAction(QWidget *w, const std::function<bool()> &action)
{
    // A second call for the same control replaces its action. A control outside the order is still
    // watched so that its action runs; focusNext from it finds no position and starts at the
    // order's first control.
    m_actions.insert(w, action);
    if (!m_order.contains(w))
        watch(w);
}

void EnterChain::pressOnEnter(QAbstractButton *button)
{
    // Returning false keeps the focus on the button after the click.
    setAction(button, [button] {
        button->click();
        return false;
    });
}

void pressButtonsOnEnter(QWidget *window, const QList<QAbstractButton *> &buttons)
{
    // The chain is parented to window and has an empty order, so Enter only presses these buttons
    // and never moves the focus.
    auto *keys = new EnterChain(window);
    for (QAbstractButton *b : buttons)
        keys->pressOnEnter(b);
}

QWidget *EnterChain::owner(QObject *watched) const
{
    // The order is searched first, then the controls with actions. Null is returned for an object
    // that belongs to no known control, and its key then passes on.
    for (const auto &w : m_order)
        if (w && (w == watched || (qobject_cast<QComboBox *>(w) &&
                                   static_cast<QComboBox *>(w.data())->lineEdit() == watched)))
            return w;
    for (auto it = m_actions.constBegin(); it != m_actions.constEnd(); ++it) {
        QWidget *w = it.key();
        if (w == watched)
            return w;
        if (auto combo = qobject_cast<QComboBox *>(w); combo && combo->lineEdit() == watched)
            return w;
    }
    return nullptr;
}

void EnterChain::focusNext(QWidget *from)
{
    // A control not in the order gives -1 here, so the search starts at index 0. Hidden and
    // disabled controls are passed over; when none follows, the focus stays where it is.
    const int at = int(m_order.indexOf(from));
    for (int i = at + 1; i < m_order.size(); ++i) {
        QWidget *next = m_order.at(i);
        if (next && next->isVisible() && next->isEnabled()) {
            // A move by Enter is a keyboard move: the control reached shows its
            // focus frame (a button, which the next Enter presses), as after Tab,
            // even when the window was last clicked.
            next->window()->setAttribute(Qt::WA_KeyboardFocusChange);
            next->setFocus(Qt::TabFocusReason);
            next->update();
            // Selecting the whole text lets the next typing replace the value rather than add to
            // it.
            if (auto edit = qobject_cast<QLineEdit *>(next))
                edit->selectAll();
            return;
        }
    }
}

bool EnterChain::eventFilter(QObject *watched, QEvent *event)
{
    // Only key presses are handled; the matching release and every other event go on to the
    // control.
    if (event->type() != QEvent::KeyPress)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        return false;
    // Any modifier but the keypad one (Shift+Enter, Ctrl+Enter) leaves the key to the control,
    // while Enter on the numeric keypad counts as Enter.
    if (key->modifiers() & ~(Qt::KeypadModifier))
        return false;
    QWidget *w = owner(watched);
    if (!w)
        return false;
    if (auto combo = qobject_cast<QComboBox *>(w); combo && combo->view()->isVisible())
        return false;  // Enter picks the item of an open list
    // The action or the click may close the window and delete this chain with it; the guarded
    // pointer shows that before focusNext reads m_order.
    const QPointer<EnterChain> self(this);
    bool moveOn = true;
    // A control's own action wins over the button click; a control with neither moves the focus
    // on.
    if (auto action = m_actions.value(w))
        moveOn = action();
    else if (auto button = qobject_cast<QAbstractButton *>(w)) {
        button->click();
        moveOn = false;
    }
    if (self && moveOn)
        focusNext(w);
    // Each handled Enter is eaten, so neither the control nor a surrounding dialog acts on it as
    // well.
    return true;
}

void AmountFilter::install(QWidget *edit)
{
    // The filter is parented to the edit and is deleted with it.
    edit->installEventFilter(new AmountFilter(edit));
    // An input method would commit its text past the key filter ("12。5", "十二").
    edit->setAttribute(Qt::WA_InputMethodEnabled, false);
}

bool AmountFilter::eventFilter(QObject *watched, QEvent *event)
{
    Q_UNUSED(watched);
    if (event->type() != QEvent::KeyPress)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    const QString text = key->text();
    if (text.isEmpty() || (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
        return false;  // navigation and shortcuts (Ctrl+C, Ctrl+V) pass
    // One disallowed character drops the whole event. Example: '5' passes, ',' is eaten,
    // Backspace's text is the control character 0x08 and passes.
    for (QChar c : text) {
        // Control characters (Backspace, Enter, Tab, Esc) are keys, not typed text.
        const bool allowed = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-')
                             || c == QLatin1Char('.') || c.unicode() < 0x20 || c.unicode() == 0x7f;
        if (!allowed)
            return true;
    }
    return false;
}

namespace {

class EscapeKeeper : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        // Only a bare Esc is eaten; Shift+Esc, other keys and every release pass.
        return key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier;
    }
};

// Eats the next press on its widget, and is gone by the next turn of the event loop.
class PressCanceller : public QObject {
public:
    explicit PressCanceller(QWidget *target) : QObject(target)
    {
        target->installEventFilter(this);
        // A zero-delay timer fires on the next turn of the event loop, so the canceller removes
        // itself whether or not a press comes; deleting it also removes its filter.
        QTimer::singleShot(0, this, [this] { deleteLater(); });
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonDblClick)
            return false;
        // deleteLater rather than delete, since this object is still inside its own eventFilter
        // call.
        deleteLater();
        return true;
    }
};

}

void keepOpenOnEscape(QWidget *window)
{
    window->installEventFilter(new EscapeKeeper(window));
}

void cancelPressOn(QWidget *target)
{
    // A null target does nothing; otherwise the canceller is owned by target as its parent.
    if (target)
        new PressCanceller(target);
}
