#pragma once
#include <QString>
#include <QVariantList>
#include <stdexcept>

class QSqlDatabase;
class QSqlError;

// A database error: a Chinese sentence for the user (what is wrong and where)
// followed by the engine's own text.
class DbError : public std::runtime_error {
public:
    // What went wrong, as the engines' codes tell it (SQLite's extended result
    // codes, the server's SQLSTATE); never read from the engine's words.
    enum class Kind {
        Other,
        Duplicate,       // a value that must be unique is taken already
        CheckFailed,     // a value the ledger's checks refuse (a date that is no date)
        Missing,         // a value that may not be empty
        WrongType,       // text where a number belongs
        Refused,         // refused by the ledger's own triggers, in Chinese
        NoSuchObject,    // a table or column the statement names is not there
        ReadOnly,
        Busy,            // another program or PC holds the ledger
        DiskFull,
        Damaged,
        IoError,
        CannotOpen,
        TooBig,
        ConnectionLost,  // the server was not reached, or the connection broke
        Conflict,        // another PC changed the same rows at the same time
        NotAllowed,      // the server refused the user or the operation
        Replaced         // another PC restored or initialised the server ledger since this one opened it
    };

    DbError(const QString &userText, const QString &engineText = {});

    // Builds the Chinese sentence from the engine's error of a statement run on
    // db; when the error names a column that the statement binds, the sentence
    // names the value too ("单据的货单号码“AB1”已经存在，不能重复。").
    static DbError fromSql(const QSqlDatabase &db, const QSqlError &error, const QString &sql,
                           const QVariantList &values = {});
    // The same from the embedded engine's extended result code and its text
    // (sqlite3_extended_errcode, sqlite3_errmsg).
    static DbError fromFile(int extendedCode, const QString &engineText, const QString &sql = {},
                            const QVariantList &values = {});
    // The same from the database server's error: its SQLSTATE code, its text and,
    // where it gives them, the constraint, table and column it names.
    static DbError fromServer(const QString &sqlState, const QString &message, const QString &constraint = {},
                              const QString &table = {}, const QString &column = {},
                              const QString &sql = {}, const QVariantList &values = {});
    // The same error told of a statement with its values bound, so that the
    // sentence names the value a column was refused for.
    DbError naming(const QString &sql, const QVariantList &values) const;
    // The server ledger was replaced (restored or initialised on another PC)
    // since this PC opened it: nothing more may be saved into it from here.
    static DbError ledgerReplaced();
    bool ledgerWasReplaced() const { return m_kind == Kind::Replaced; }

    Kind kind() const { return m_kind; }
    // True when the error means the server was not reached or the connection broke.
    bool connectionLost() const { return m_kind == Kind::ConnectionLost; }
    // The server's SQLSTATE ("23505"); "" for the embedded engine's errors.
    const QString &sqlState() const { return m_state; }
    // True when the engine refused the values of a row (a key, a check, a type),
    // not the statement or the ledger as a whole.
    bool rowRefused() const;
    // True when the row was refused for a value that must be unique and is
    // taken already (a waybill number another PC saved a moment before).
    bool alreadyExists() const;

    const QString &userText() const { return m_user; }
    const QString &engineText() const { return m_engine; }
    QString message() const;  // the sentence, then the engine's text on its own line

private:
    QString m_user;
    QString m_engine;
    Kind m_kind = Kind::Other;
    QString m_state;
    int m_fileCode = 0;  // the embedded engine's extended result code
    QString m_constraint, m_table, m_column;  // what the server's error names
};

// Any error whose text is for the user as it stands (a refused file, a bad value).
class UserError : public std::runtime_error {
public:
    explicit UserError(const QString &text);
    QString message() const { return QString::fromUtf8(what()); }
};
