#pragma once
#include <QApplication>
#include <exception>

// The application-wide error report: anything thrown out of a handler is
// caught here and shown with the stop icon, caption "QuorvelPelorin" and the
// error's text; the action stops and the program runs on.
void reportError(const std::exception &e);
// A save that was rolled back: a plain box (OK only, caption "QuorvelPelorin")
// with the error's text; the window keeps what was typed.
void reportFailedSave(const std::exception &e);
// What the clerk reads of an error: a database error's Chinese sentence, any
// other error's own text.
QString errorText(const std::exception &e);
// What goes into the box's details: the database engine's own text, or nothing.
QString errorDetails(const std::exception &e);

class LedgerApplication : public QApplication {
public:
    LedgerApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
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
