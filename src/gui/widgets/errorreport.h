#pragma once
#include <QApplication>
#include <exception>
#include <functional>

// The application-wide error report: the stop icon, caption "QuorvelPelorin"
// and the error's text. Every handler (a slot, a lambda connected to a signal,
// an event handler that reads the ledger) runs its body through guarded()
// below, which sends what it throws here; the action stops and the program
// runs on. Nothing is thrown through Qt's event loop.
void reportError(const std::exception &e);
// A save that was rolled back: a plain box (OK only, caption "QuorvelPelorin")
// with the error's text; the window keeps what was typed.
void reportFailedSave(const std::exception &e);
// What ends the program when a report finds the server ledger replaced by
// another PC (restored or initialised there): set by the main window to end as
// after its own restore. Until set, such a report only shows the error.
void setEndOnReplacedLedger(const std::function<void()> &end);
// What the clerk reads of an error: a database error's Chinese sentence, any
// other error's own text.
QString errorText(const std::exception &e);
// What goes into the box's details: the database engine's own text, or nothing.
QString errorDetails(const std::exception &e);

class LedgerApplication : public QApplication {
public:
    LedgerApplication(int &argc, char **argv);
    // The last resort, for what Qt's own code lets escape: reports it as
    // guarded() does. No handler of the program relies on it.
    bool notify(QObject *receiver, QEvent *event) override;
    // How many exceptions the last resort has caught since the start (for the
    // tests, which expect none).
    int caughtInNotify() const { return m_caughtInNotify; }

private:
    int m_caughtInNotify = 0;
};

// Runs fn, sending anything it throws to the error report. Returns false when it threw.
template <typename Fn>
bool guarded(Fn &&fn)
{
    try {
        fn();
        return true;
    } catch (const std::exception &e) {
        reportError(e);
        return false;
    }
}
