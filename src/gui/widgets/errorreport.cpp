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

void reportError(const std::exception &e)
{
    Messages::error(errorText(e), Messages::AppTitle, errorDetails(e));
}

void reportFailedSave(const std::exception &e)
{
    Messages::plain(errorText(e), errorDetails(e));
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
    return false;
}
