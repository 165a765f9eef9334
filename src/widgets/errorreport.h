#pragma once
#include <QApplication>
#include <exception>

// The application-wide error report: anything thrown out of a handler is
// caught here and shown with the stop icon, caption "QuorvelPelorin" and the
// error's text; the action stops and the program runs on.
void reportError(const std::exception &e);
QString errorText(const std::exception &e);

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
