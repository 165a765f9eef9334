#pragma once
#include "gui/widgets/errorreport.h"
#include "gui/widgets/messages.h"

#include <QDate>
#include <QTemporaryDir>
#include <QTest>
#include <QVariantList>
#include <QVariantMap>
#include <memory>

#include "core/db/ledgerconnection.h"

// Runs a QtTest class inside the program's own application object, so that
// the application-wide error report is in place as in the program.
#define LEDGER_TEST_MAIN(TestClass)                                                                   \
    int main(int argc, char **argv)                                                                   \
    {                                                                                                 \
        qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")    \
                                                                         : qgetenv("QT_QPA_PLATFORM")); \
        LedgerApplication app(argc, argv);                                                            \
        TestSupport::prepareApplication();                                                            \
        TestClass tc;                                                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                                                    \
        return QTest::qExec(&tc, argc, argv);                                                         \
    }

namespace TestSupport {

void prepareApplication();

// True when the tests run against the database server (LEDGER_TEST_SERVER
// holds its address, "host=... port=... user=..."), else on the embedded file.
bool onServer();
// Skips a test of what only the embedded file has (its file, its log, its lock).
#define SKIP_ON_SERVER()                                                                 \
    do {                                                                                 \
        if (TestSupport::onServer())                                                     \
            QSKIP("about the ledger file itself; the server ledger has no such file"); \
    } while (false)

// A fresh program folder with a fresh ledger (a file, or the tables of the
// test server's database), the message seam recording and
// "today" fixed. Everything is undone when it goes out of scope.
class Ledger {
public:
    explicit Ledger(const QDate &today = QDate(2008, 3, 15));
    ~Ledger();
    QString dir() const { return m_dir.path(); }
    LedgerConnection *dm() const { return m_dm.get(); }
    // The connection, for the windows and operations under test.
    LedgerConnection &ledger() const { return *m_dm; }
    // Who is logged in on every ledger made from now on (set by a test's init()).
    static Session &defaultSession();
    // A second connection to the same ledger, as another PC (or another copy of
    // the program) has it, logged in as 0002/另一台电脑.
    std::unique_ptr<LedgerConnection> anotherPc() const;

    // Inserts a waybill; fields not given stay NULL, the flags default to false,
    // 电话号码 is written from 客户电话 as the program writes it.
    void addWaybill(const QVariantMap &fields);
    void addOperator(const QString &number, const QString &name, const QVariant &password,
                     const QStringList &grants = {});
    QVariant scalar(const QString &sql, const QVariantList &values = {}) const;
    int count(const QString &table) const;
    // Makes the engine refuse a change with `message`, as a full disk or a
    // broken ledger would: `event` is "insert", "update" or "update of <column>",
    // `when` a condition on new.<column> ("" for every row). On the server the
    // refusal carries serverState as its SQLSTATE ("53100", a full disk).
    void refuse(const QString &event, const QString &table, const QString &when, const QString &message,
                const QString &serverState = QStringLiteral("P0001"));
    // The engine accepts every change again.
    void stopRefusing();
    // A statement with no values, run as it stands (DDL too), in the engine's own dialect.
    void execute(const QString &sql) const;

private:
    QTemporaryDir m_dir;
    std::unique_ptr<LedgerConnection> m_dm;
    QList<std::pair<QString, QString>> m_refusals;  // trigger, table
};

// Runs a statement on the test server as its administrator, from the
// server's own database (the ledger's may be refusing connections).
bool serverSays(const Ledger &l, const QString &sql);
// As a server restarting does to the ledger's sessions: ends them, and with
// `away` lets no new one in until serverBack().
void serverRestarts(const Ledger &l, bool away);
void serverBack(const Ledger &l);

// The message boxes shown since the last clear, as "caption|text".
QStringList shownTexts();
// Sends Enter to the widget that has the focus in window (or to window itself).
void pressEnter(QWidget *window);
// Types text into the focused widget of window, character by character, as key
// presses (any text: Chinese, emoji).
void typeText(QWidget *window, const QString &text);
void typeInto(QWidget *widget, const QString &text);
QWidget *focused();

// While it lives, message boxes are real modal boxes (not the seam's record),
// each answered with its default button by a timer; texts() lists what they said.
// For faults that only a real box, with its own event loop, brings out.
class RealBoxes {
public:
    RealBoxes();
    ~RealBoxes();
    QStringList texts() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}
