/*
 * Turns exceptions into the program's error boxes. errorText and errorDetails pick a database
 * error's own texts; reportError and reportFailedSave show them, then call the end hook when the
 * database error says the ledger was replaced. LedgerApplication wraps each event delivery,
 * reporting and counting what escapes a handler.
 */
#include "gui/widgets/errorreport.h"

#include "gui/widgets/messages.h"
#include "core/db/dberror.h"

QString errorText(const std::exception &e)
{
    if (auto db = dynamic_cast<const DbError *>(&e))
        return db->userText();
    return QString::fromUtf8(e.what());
}

QString errorDetails(const std::exception &e)
{
    if (auto db = dynamic_cast<const DbError *>(&e))
        return db->engineText();
    return {};
}

namespace {
std::function<void()> &endOnReplacedLedger()
{
    // Empty until setEndOnReplacedLedger stores a function; while empty, endIfReplaced does
    // nothing.
    static std::function<void()> end;
    return end;
}

void endIfReplaced(const std::exception &e)
{
    const auto *db = dynamic_cast<const DbError *>(&e);
    if (db && db->ledgerWasReplaced() && endOnReplacedLedger())
        endOnReplacedLedger()();
}
}

void setEndOnReplacedLedger(const std::function<void()> &end) { endOnReplacedLedger() = end; }

void reportError(const std::exception &e)
{
    Messages::error(errorText(e), Messages::AppTitle, errorDetails(e));
    endIfReplaced(e);
}

void reportFailedSave(const std::exception &e)
{
    Messages::plain(errorText(e), errorDetails(e));
    endIfReplaced(e);
}

LedgerApplication::LedgerApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool LedgerApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        ++m_caughtInNotify;
        reportError(e);
    } catch (...) {
        ++m_caughtInNotify;
        reportError(std::runtime_error("程序内部错误。"));
    }
    // Returning false tells Qt the event was not handled.
    return false;
}
