/*
 * Sets up the world the test programs run in. It loads the application's translations and font,
 * and makes a ledger in a temporary program folder: an embedded file, or a database on the server
 * named by LEDGER_TEST_SERVER. Ledger's constructor fixes the program folder and today, starts the
 * message seam recording and opens the connection, and its destructor undoes these in reverse
 * order. Other helpers insert rows, read scalars and add triggers through that connection, end or
 * block server sessions, send keys to the focused widget, and swap the seam's record for real
 * message boxes that a timer answers.
 */
#include "testsupport.h"

#include "core/db/customerkeys.h"
#include "core/db/ledgerstatement.h"

#include "core/db/paths.h"
#include "app/startup.h"
#include "core/db/today.h"
#include "gui/widgets/windowlook.h"
#include "core/db/ledgerconnection.h"
#include "core/ledger/operators.h"
#include "formats/inifile.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <optional>

namespace TestSupport {

// Casts qApp to LedgerApplication without a check, so it must run after such an object exists, as
// LEDGER_TEST_MAIN arranges. Widgets made afterwards take the Song font set here as the
// application default.
void prepareApplication()
{
    loadChineseTranslations(*static_cast<LedgerApplication *>(qApp));
    QApplication::setFont(WindowLook::songFont());
}

// Returns nothing when LEDGER_TEST_SERVER is empty, and callers then fall back to the embedded
// file. Otherwise it returns the parsed address with its database renamed after the test program:
// a program file tst-xlsreader gives ledger_tst_xlsreader.
std::optional<ServerLedger::Address> testServer()
{
    const QString given = qEnvironmentVariable("LEDGER_TEST_SERVER");
    if (given.isEmpty())
        return std::nullopt;
    ServerLedger::Address a = ServerLedger::addressFromText(given);
    // One database per test program: ctest runs programs side by side.
    a.database = QStringLiteral("ledger_") + QFileInfo(QCoreApplication::applicationFilePath()).baseName().toLower().replace(QLatin1Char('-'), QLatin1Char('_'));
    // The database check and the compatibility functions run only on the first call in the
    // process. Later calls only rebuild the address.
    static bool made = false;
    if (!made) {
        const QString name = QStringLiteral("ledger_test_admin");
        {
            QSqlDatabase admin = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
            admin.setHostName(a.host);
            admin.setPort(a.port);
            admin.setUserName(a.user);
            admin.setDatabaseName(QStringLiteral("postgres"));
            if (!admin.open())
                qFatal("cannot reach the test server: %s", qPrintable(admin.lastError().text()));
            QSqlQuery q(admin);
            // The database is created only when pg_database has no row of that name, so a database
            // left from an earlier run is reused.
            q.exec(QStringLiteral("SELECT 1 FROM pg_database WHERE datname = '%1'").arg(a.database));
            if (!q.next() && !QSqlQuery(admin).exec(QStringLiteral("CREATE DATABASE %1").arg(a.database)))
                qFatal("cannot make the test database");
        }
        {
            // The tests read what a ledger holds with the embedded engine's
            // group_concat(), ifnull() and quote(); the test database (not the
            // program's schema, which never uses them) gets them too.
            QSqlDatabase test = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name + QStringLiteral("_compat"));
            test.setHostName(a.host);
            test.setPort(a.port);
            test.setUserName(a.user);
            test.setDatabaseName(a.database);
            if (!test.open())
                qFatal("cannot reach the test database: %s", qPrintable(test.lastError().text()));
            // Each statement is CREATE OR REPLACE, so it also succeeds on a database from an
            // earlier run. The step function skips a NULL value, so group_concat over 'a', NULL,
            // 'b' gives 'a,b'. The one-argument form joins with a comma.
            for (const char *sql : {
                     "CREATE OR REPLACE FUNCTION ledger_test_concat(acc text, value text, sep text) RETURNS text"
                     " LANGUAGE sql IMMUTABLE AS $$ SELECT CASE WHEN value IS NULL THEN acc WHEN acc IS NULL THEN value"
                     " ELSE acc || sep || value END $$",
                     "CREATE OR REPLACE FUNCTION ledger_test_concat(acc text, value text) RETURNS text"
                     " LANGUAGE sql IMMUTABLE AS $$ SELECT ledger_test_concat(acc, value, ',') $$",
                     "CREATE OR REPLACE AGGREGATE group_concat(text, text) (SFUNC = ledger_test_concat, STYPE = text)",
                     "CREATE OR REPLACE AGGREGATE group_concat(text) (SFUNC = ledger_test_concat, STYPE = text)",
                     "CREATE OR REPLACE FUNCTION ifnull(a anyelement, b anyelement) RETURNS anyelement"
                     " LANGUAGE sql IMMUTABLE AS $$ SELECT coalesce(a, b) $$",
                     "CREATE OR REPLACE FUNCTION quote(a anyelement) RETURNS text"
                     " LANGUAGE sql IMMUTABLE AS $$ SELECT coalesce(quote_literal(a), 'NULL') $$",
                 }) {
                if (!QSqlQuery(test).exec(QString::fromLatin1(sql)))
                    qFatal("cannot prepare the test database: %s", sql);
            }
        }
        // Only the connection names are removed here, because the handles already ended with their
        // blocks above.
        QSqlDatabase::removeDatabase(name);
        QSqlDatabase::removeDatabase(name + QStringLiteral("_compat"));
        made = true;
    }
    return a;
}

// Order matters here. The folder and today are set and recording starts before any connection. The
// server address is also written to the folder's ini file before ServerLedger::configured reads it
// back, so the connection is found the way the program finds it.
Ledger::Ledger(const QDate &today)
{
    AppPaths::setProgramDir(m_dir.path());
    Today::set(today);
    Messages::Seam::startRecording();
    m_dm = std::make_unique<LedgerConnection>();
    if (const auto server = testServer()) {
        // The program finds the server as a shop's PC does: in myini.ini.
        IniFile::write(AppPaths::iniPath(), QStringLiteral("数据库"), QStringLiteral("host"), server->host);
        IniFile::write(AppPaths::iniPath(), QStringLiteral("数据库"), QStringLiteral("port"), QString::number(server->port));
        IniFile::write(AppPaths::iniPath(), QStringLiteral("数据库"), QStringLiteral("database"), server->database);
        IniFile::write(AppPaths::iniPath(), QStringLiteral("数据库"), QStringLiteral("user"), server->user);
        // The tests log in as the server's administrator, which owns the ledger:
        // the shop was told so once already (the notice has a test of its own).
        IniFile::write(AppPaths::iniPath(), QStringLiteral("数据库"), QStringLiteral("owner_notice"), QStringLiteral("shown"));
        const ServerLedger::Address address = ServerLedger::configured(AppPaths::iniPath());
        // A fresh ledger: the tables of the test before are dropped first.
        if (!m_dm->connectToServer(address))
            qFatal("cannot open the test server ledger: %s", qPrintable(m_dm->serverError()));
        // Dropping needs an open connection, which is why there are two connects: one to reach the
        // database, and one after the drop that brings the ledger up empty.
        ServerLedger::dropLedger(m_dm->database());
        if (!m_dm->connectToServer(address))
            qFatal("cannot make the test server ledger: %s", qPrintable(m_dm->serverError()));
    } else if (!m_dm->connectTo(AppPaths::databasePath())) {
        qFatal("cannot create the test ledger");
    }
    // Takes whatever session the process-wide default holds when the ledger is made, as a test's
    // init() set it.
    m_dm->session() = defaultSession();
}

// Opens a second connection by the same route as the constructor: the server settings read back
// from the ini file when testServer() gives an address, otherwise the same database file. Any
// failure ends the test program.
std::unique_ptr<LedgerConnection> Ledger::anotherPc() const
{
    auto other = std::make_unique<LedgerConnection>();
    const bool opened = testServer() ? other->connectToServer(ServerLedger::configured(AppPaths::iniPath()))
                                     : other->connectTo(AppPaths::databasePath());
    if (!opened)
        qFatal("another PC cannot open the test ledger: %s", qPrintable(other->serverError()));
    other->session() = Session{QStringLiteral("0002"), QStringLiteral("另一台电脑"), QString()};
    return other;
}

// A function-local static: one session shared by every Ledger in the process, default-constructed
// on first use.
Session &Ledger::defaultSession()
{
    static Session session;
    return session;
}

// Runs on a clone of the ledger's connection, named administrator, with the same server settings
// but the postgres database. It therefore still works while the ledger's database refuses
// connections. Returns true only when both the open and the statement succeed.
bool serverSays(const Ledger &l, const QString &sql)
{
    bool ok = false;
    {
        auto db = QSqlDatabase::cloneDatabase(l.dm()->database(), QStringLiteral("administrator"));
        db.setDatabaseName(QStringLiteral("postgres"));
        ok = db.open() && QSqlQuery(db).exec(sql);
        // The clone is closed and leaves scope before removeDatabase, which must not find the
        // connection still in use.
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("administrator"));
    return ok;
}

void serverRestarts(const Ledger &l, bool away)
{
    const QString database = l.dm()->server().database;
    // Connections are shut off before the sessions are ended, so no session can come back between
    // the two steps. With away false only the ending happens, and new sessions may connect at
    // once.
    if (away && !serverSays(l, QStringLiteral("alter database \"%1\" allow_connections false").arg(database)))
        qFatal("the test server does not take its database away");
    if (!serverSays(l, QStringLiteral("select pg_terminate_backend(pid) from pg_stat_activity where datname = '%1'")
                           .arg(database)))
        qFatal("the test server does not end the ledger's sessions");
}

void serverBack(const Ledger &l)
{
    // Lets sessions into the ledger's database again after serverRestarts(l, true). The result of
    // serverSays is not looked at.
    serverSays(l, QStringLiteral("alter database \"%1\" allow_connections true").arg(l.dm()->server().database));
}

// Reads the environment on every call, with the same emptiness test as testServer(), so the two
// agree on which engine is in use.
bool onServer() { return !qEnvironmentVariableIsEmpty("LEDGER_TEST_SERVER"); }

// Undoes the constructor in reverse. The connection closes first, while the folder and today it
// was opened with still stand, and then recording, today and the folder are reset. m_dir's own
// destructor removes the temporary folder afterwards.
Ledger::~Ledger()
{
    m_dm.reset();
    Messages::Seam::stopRecording();
    Today::reset();
    AppPaths::setProgramDir({});
}

// Builds the insert from the map itself. QVariantMap walks its keys in sorted order, and names,
// question marks and values are appended in that one walk, so the i-th placeholder binds the i-th
// column. Given only 客户电话, the statement names four columns: it and the three filled in here. A
// flag given by the caller is kept as given.
void Ledger::addWaybill(const QVariantMap &fields)
{
    QVariantMap f = fields;
    if (!f.contains(QStringLiteral("退货标志")))
        f.insert(QStringLiteral("退货标志"), 0);
    if (!f.contains(QStringLiteral("结款标志")))
        f.insert(QStringLiteral("结款标志"), 0);
    // The telephone's digits beside it, as every write of the program keeps them.
    if (!f.contains(QStringLiteral("电话号码")))
        f.insert(QStringLiteral("电话号码"), CustomerKeys::phoneNumber(f.value(QStringLiteral("客户电话")).toString()));
    QStringList names, marks;
    QVariantList values;
    for (auto it = f.constBegin(); it != f.constEnd(); ++it) {
        names << it.key();
        marks << QStringLiteral("?");
        values << it.value();
    }
    // Goes through scalar(), so on the server the statement passes through serverDialect and a
    // failure ends the program.
    scalar(QStringLiteral("insert into 单据(%1) values(%2)").arg(names.join(','), marks.join(',')), values);
}

// Each grant's xuhao is its one-based position in Operators::permissionNames(). A name not in that
// list gets 0, since indexOf returns -1. Grants are inserted in the order given, and duplicates
// are inserted too.
void Ledger::addOperator(const QString &number, const QString &name, const QVariant &password,
                         const QStringList &grants)
{
    scalar(QStringLiteral("insert into 操作员(操作员,姓名,密码) values(?,?,?)"), {number, name, password});
    const QStringList &all = Operators::permissionNames();
    for (const QString &g : grants)
        scalar(QStringLiteral("insert into 权限清单(xuhao,bianhao,quanxianming) values(?,?,?)"),
               {int(all.indexOf(g)) + 1, number, g});
}

// Prepares the statement, translated by serverDialect on the server, binds the values by position
// and runs it. Any failure ends the program with the error and the SQL. Returns the first column
// of the first row, or an invalid QVariant when the statement gives no rows, as an insert does.
QVariant Ledger::scalar(const QString &sql, const QVariantList &values) const
{
    QSqlQuery q(m_dm->database());
    if (!q.prepare(onServer() ? serverDialect(sql) : sql))
        qFatal("prepare failed: %s (%s)", qPrintable(q.lastError().text()), qPrintable(sql));
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values.at(i));
    if (!q.exec())
        qFatal("statement failed: %s (%s)", qPrintable(q.lastError().text()), qPrintable(sql));
    return q.next() ? q.value(0) : QVariant();
}

void Ledger::refuse(const QString &event, const QString &table, const QString &when, const QString &message,
                    const QString &serverState)
{
    // The serial is static across every Ledger, so the trigger names refuse_1, refuse_2 and so on
    // do not repeat within one program run. The name and table are recorded before the trigger
    // exists, which lets stopRefusing() drop it.
    static int serial = 0;
    const QString name = QStringLiteral("refuse_%1").arg(++serial);
    m_refusals.append({name, table});
    if (!onServer()) {
        // On the embedded engine the condition becomes the trigger's own WHEN clause, left out
        // when empty. raise(abort) then refuses the change with the message.
        execute(QStringLiteral("create trigger %1 before %2 on %3 %4 begin select raise(abort, '%5'); end")
                    .arg(name, event, table, when.isEmpty() ? QString() : QStringLiteral("when ") + when, message));
        return;
    }
    // On the server a trigger calls a function, so each refusal gets a function of the same name.
    // An empty condition becomes true, the exception carries serverState as its SQLSTATE, and
    // returning new lets the row through when the condition is false.
    execute(QStringLiteral("create or replace function %1() returns trigger language plpgsql as $$ begin if %2 then"
                           " raise exception '%3' using errcode = '%4'; end if; return new; end $$")
                .arg(name, when.isEmpty() ? QStringLiteral("true") : when, message, serverState));
    execute(QStringLiteral("create trigger %1 before %2 on %3 for each row execute function %1()").arg(name, event, table));
}

void Ledger::stopRefusing()
{
    // The server's DROP TRIGGER needs the table as well as the name, while the embedded engine's
    // takes the name alone.
    for (const auto &[name, table] : std::as_const(m_refusals))
        execute(onServer() ? QStringLiteral("drop trigger %1 on %2").arg(name, table)
                           : QStringLiteral("drop trigger %1").arg(name));
    m_refusals.clear();
}

// A statement with no values, unprepared (the server prepares no DDL).
void Ledger::execute(const QString &sql) const
{
    // Unlike scalar(), the text reaches the engine untranslated, so the caller writes it in that
    // engine's dialect, as refuse() does for each engine.
    QSqlQuery q(m_dm->database());
    if (!q.exec(sql))
        qFatal("statement failed: %s (%s)", qPrintable(q.lastError().text()), qPrintable(sql));
}

// The table name is pasted into the SQL as given.
int Ledger::count(const QString &table) const
{
    return scalar(QStringLiteral("select count(*) from ") + table).toInt();
}

QStringList shownTexts()
{
    QStringList out;
    // A box with caption 提示 and text 保存成功 gives the entry 提示|保存成功.
    for (const auto &s : Messages::Seam::shown())
        out << s.caption + QLatin1Char('|') + s.text;
    return out;
}

QWidget *focused() { return QApplication::focusWidget(); }

// Held on the heap so the timer's lambda can keep a plain pointer to it for as long as RealBoxes
// lives. The timer is destroyed with it, which also stops the polling.
struct RealBoxes::State {
    QTimer timer;
    QStringList texts;
};

// Stops the seam's recording so the code under test shows real modal boxes, then polls every 10
// ms. A modal box runs its own event loop, and this timer keeps firing inside that loop to answer
// the box.
RealBoxes::RealBoxes() : m_state(std::make_unique<State>())
{
    Messages::Seam::stopRecording();
    State *state = m_state.get();
    m_state->timer.setInterval(10);
    QObject::connect(&m_state->timer, &QTimer::timeout, [state] {
        // Only a visible QMessageBox that is the active modal widget is answered. Other modal
        // windows are left alone.
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        state->texts << box->text();
        // A box with no default button is answered with its first button. A box with no buttons at
        // all is not clicked.
        if (QAbstractButton *answer = box->defaultButton() ? static_cast<QAbstractButton *>(box->defaultButton())
                                                             : box->buttons().value(0))
            answer->click();
    });
    m_state->timer.start();
}

// Recording restarts unconditionally, which matches a Ledger that started it.
RealBoxes::~RealBoxes() { Messages::Seam::startRecording(); }

QStringList RealBoxes::texts() const { return m_state->texts; }

void pressEnter(QWidget *window)
{
    // The focus widget is application-wide. The window is used only when nothing has focus.
    QWidget *w = QApplication::focusWidget();
    QTest::keyClick(w ? w : window, Qt::Key_Return);
}

void typeInto(QWidget *widget, const QString &text)
{
    // One key press per character (a surrogate pair is one character), so that
    // Chinese and emoji arrive as a person's typing does, through key events.
    for (qsizetype i = 0; i < text.size(); ++i) {
        QString one(text.at(i));
        // A high surrogate at the very end has no partner and is sent alone.
        if (text.at(i).isHighSurrogate() && i + 1 < text.size())
            one += text.at(++i);
        const char16_t c = one.at(0).unicode();
        // The Qt key code for printable ASCII is the upper-case character: 'a' is sent as
        // Qt::Key_A with the text a, and '1' as Qt::Key_1. Anything else, such as 中 or an emoji,
        // goes as Qt::Key_unknown and carries only its text.
        const Qt::Key key = (c >= 0x20 && c < 0x7f)
                                ? Qt::Key(QChar(c).toUpper().unicode())
                                : Qt::Key_unknown;
        QTest::sendKeyEvent(QTest::Press, widget, key, one, Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, widget, key, one, Qt::NoModifier);
    }
}

void typeText(QWidget *window, const QString &text)
{
    // Same fallback as pressEnter: the window takes the keys only when no widget has focus.
    QWidget *w = QApplication::focusWidget();
    typeInto(w ? w : window, text);
}

}
