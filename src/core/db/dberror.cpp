#include "core/db/dberror.h"
#include "core/db/ledgerstatement.h"

#include <QHash>
#include <QRegularExpression>
#include <QSqlError>

#include <functional>

namespace {
QString ledgerReplacedText()
{
    return QStringLiteral("数据库已在另一台电脑上恢复或初始化，这台电脑上显示的内容已经过时，这次操作没有保存。请重新启动软件！");
}
}

namespace {
QString composed(const QString &user, const QString &engine)
{
    if (engine.isEmpty())
        return user;
    return user + QStringLiteral("\n数据库的提示：") + engine;
}

// The column of the table that an engine's text names ("单据.货单号码" -> 货单号码).
QString columnOf(const QString &qualified)
{
    const QString f = qualified.trimmed();
    return f.section(QLatin1Char('.'), -1);
}

// The label of the box where a field is typed, as the clerk reads it: the field's
// own name, but for the few fields whose windows call them otherwise.
QString fieldName(const QString &qualified)
{
    static const QHash<QString, QString> labels = {
        {QStringLiteral("操作员.操作员"), QStringLiteral("操作人员编号")},
        {QStringLiteral("操作员.姓名"), QStringLiteral("操作人员姓名")},
        {QStringLiteral("系统设置.店铺"), QStringLiteral("公司名称")},
        {QStringLiteral("权限清单.quanxianming"), QStringLiteral("权限")},
        {QStringLiteral("权限清单.bianhao"), QStringLiteral("操作人员编号")},
        {QStringLiteral("权限清单.xuhao"), QStringLiteral("权限序号")},
    };
    return labels.value(qualified.trimmed(), columnOf(qualified));
}

// The value bound to column in sql, or "" when the statement does not bind it:
// "insert into T ([a],[b]) values (?,?)" binds b to the second value,
// "update T set a=?,b=? where c=?" binds c to the third.
QString boundValue(const QString &sql, const QVariantList &values, const QString &column)
{
    if (column.isEmpty() || values.isEmpty())
        return {};
    const QString name = QRegularExpression::escape(column);
    int ordinal = -1;
    static const QRegularExpression insert(
        QStringLiteral("insert\\s+into\\s+\\S+?\\s*\\(([^)]*)\\)\\s*values\\s*\\(([^)]*)\\)"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = insert.match(sql);
    if (m.hasMatch()) {
        const QStringList columns = m.captured(1).split(QLatin1Char(','));
        const QStringList entries = m.captured(2).split(QLatin1Char(','));
        int placeholders = 0;
        for (int i = 0; i < columns.size() && i < entries.size(); ++i) {
            const bool bound = entries.at(i).trimmed() == QLatin1String("?");
            QString c = columns.at(i).trimmed();
            if (c.startsWith(QLatin1Char('[')) && c.endsWith(QLatin1Char(']')))
                c = c.mid(1, c.size() - 2);
            if (c == column) {
                ordinal = bound ? placeholders : -1;
                break;
            }
            if (bound)
                ++placeholders;
        }
    } else {
        const QRegularExpression assigned(QStringLiteral("(?:\\[%1\\]|(?<=[\\s,(])%1)\\s*=\\s*\\?").arg(name));
        const QRegularExpressionMatch a = assigned.match(sql);
        if (a.hasMatch())
            ordinal = int(sql.left(a.capturedEnd()).count(QLatin1Char('?'))) - 1;
    }
    if (ordinal < 0 || ordinal >= values.size())
        return {};
    QString text = values.at(ordinal).toString();
    if (text.size() > 40)
        text = text.left(40) + QStringLiteral("…");
    return text;
}

// "货单号码“AB1”" when the value is known, else "货单号码".
QString fieldWithValue(const QString &qualified, const std::function<QString(const QString &)> &valueOf)
{
    const QString value = valueOf ? valueOf(columnOf(qualified)) : QString();
    return value.isEmpty() ? fieldName(qualified) : fieldName(qualified) + QStringLiteral("“%1”").arg(value);
}

// The sentence for an error of the given kind. `named` is what the engine
// names with it: the column ("单据.货单号码") of a key or a missing value, the
// check that failed, the table or column not found.
QString sentenceFor(DbError::Kind kind, const QString &named,
                    const std::function<QString(const QString &)> &valueOf = {})
{
    using Kind = DbError::Kind;
    switch (kind) {
    case Kind::Duplicate:
        return QStringLiteral("%1已经存在，不能重复。").arg(fieldWithValue(named, valueOf));
    case Kind::WrongType:
        return QStringLiteral("%1不是有效的数字。").arg(fieldWithValue(named, valueOf));
    case Kind::CheckFailed: {
        if (named.contains(QStringLiteral("日期"))) {
            static const QRegularExpression dateColumn(QStringLiteral("(\\S*日期)"));
            const QString column = dateColumn.match(named).captured(1);
            const QString value = valueOf ? valueOf(column) : QString();
            if (!value.isEmpty())
                return QStringLiteral("%1“%2”不是有效的日期（应为“年-月-日”）。").arg(column, value);
            return QStringLiteral("%1不是有效的日期（应为“年-月-日”）。").arg(column);
        }
        if (named.contains(QStringLiteral("标志"))) {
            static const QRegularExpression flagColumn(QStringLiteral("(\\S*标志)"));
            return QStringLiteral("%1只能是“是”或“否”。").arg(flagColumn.match(named).captured(1));
        }
        return QStringLiteral("数据不符合数据库的要求。");
    }
    case Kind::Missing:
        return QStringLiteral("%1不能为空。").arg(fieldName(named));
    case Kind::NoSuchObject:
        return QStringLiteral("数据库中没有%1，数据库可能已损坏。").arg(named);
    // The engine's failures that are no fault of what was typed: the file, the disk
    // or another program. Each says what to do about it.
    case Kind::ReadOnly:
        return QStringLiteral("数据库文件是只读的，无法保存。请检查数据库文件及其文件夹是否允许写入。");
    case Kind::Busy:
        return QStringLiteral("数据库正被其他程序占用，请稍后再试。");
    case Kind::DiskFull:
        return QStringLiteral("磁盘已满，数据无法保存。请腾出磁盘空间后再试。");
    case Kind::Damaged:
        return QStringLiteral("数据库文件已损坏，无法读写。请用“数据恢复”从备份恢复数据库。");
    case Kind::IoError:
        return QStringLiteral("读写数据库文件时出错（磁盘可能有故障或已被移除）。");
    case Kind::CannotOpen:
        return QStringLiteral("无法打开数据库文件。");
    case Kind::TooBig:
        return QStringLiteral("内容太长，无法保存。");
    case Kind::Refused:
        return named;
    case Kind::ConnectionLost:
        return QStringLiteral("与数据库服务器的连接中断了，这次操作没有完成，也没有保存任何内容。"
                              "请检查服务器和网络，然后再试。");
    case Kind::Conflict:
        return QStringLiteral("另一台电脑正在修改同样的数据，这次没有保存。请稍后再试。");
    case Kind::NotAllowed:
        return QStringLiteral("数据库服务器拒绝了这个用户的操作，请检查用户名、密码和权限。");
    case Kind::Replaced:
        return ledgerReplacedText();
    case Kind::Other:
        break;
    }
    return QStringLiteral("数据库操作失败。");
}

// The embedded engine's extended result codes (sqlite3.h), kept here so that
// this file needs no engine header.
enum FileCode {
    FileError = 1, FileBusy = 5, FileLocked = 6, FileReadOnly = 8, FileIoError = 10, FileCorrupt = 11,
    FileFull = 13, FileCantOpen = 14, FileTooBig = 18, FileConstraint = 19, FileMismatch = 20, FileNotADb = 26,
    FileConstraintCheck = 19 | (1 << 8), FileConstraintNotNull = 19 | (5 << 8),
    FileConstraintPrimaryKey = 19 | (6 << 8), FileConstraintTrigger = 19 | (7 << 8),
    FileConstraintUnique = 19 | (8 << 8), FileConstraintDataType = 19 | (12 << 8)
};

DbError::Kind kindOfFileCode(int code)
{
    using Kind = DbError::Kind;
    switch (code) {
    case FileConstraintUnique:
    case FileConstraintPrimaryKey:
        return Kind::Duplicate;
    case FileConstraintCheck:
        return Kind::CheckFailed;
    case FileConstraintNotNull:
        return Kind::Missing;
    case FileConstraintDataType:
        return Kind::WrongType;
    case FileConstraintTrigger:
        return Kind::Refused;
    default:
        break;
    }
    switch (code & 0xff) {
    case FileError:
        // The one code of every statement the engine cannot prepare; what it
        // names is checked below (a table or column that is not there).
        return Kind::NoSuchObject;
    case FileMismatch:
        return Kind::WrongType;
    case FileReadOnly:
        return Kind::ReadOnly;
    case FileBusy:
    case FileLocked:
        return Kind::Busy;
    case FileFull:
        return Kind::DiskFull;
    case FileCorrupt:
    case FileNotADb:
        return Kind::Damaged;
    case FileIoError:
        return Kind::IoError;
    case FileCantOpen:
        return Kind::CannotOpen;
    case FileTooBig:
        return Kind::TooBig;
    default:
        return Kind::Other;
    }
}

// What the embedded engine's text names after its colon: "…: 单据.货单号码"
// gives 单据.货单号码. For a value of the wrong type ("… column 单据.运费") the
// column is the text's last word.
QString namedInFileText(DbError::Kind kind, const QString &engine)
{
    if (kind == DbError::Kind::WrongType)
        return engine.section(QLatin1Char(' '), -1).trimmed();
    const qsizetype colon = engine.indexOf(QLatin1String(": "));
    return colon < 0 ? QString() : engine.mid(colon + 2).trimmed();
}
}

DbError::DbError(const QString &userText, const QString &engineText)
    : std::runtime_error(composed(userText, engineText).toStdString()),
      m_user(userText),
      m_engine(engineText)
{
}

DbError DbError::fromSql(const QSqlDatabase &db, const QSqlError &error, const QString &sql,
                         const QVariantList &values)
{
    QString engine = error.databaseText();
    if (engine.isEmpty())
        engine = error.driverText();
    if (isServerConnection(db)) {
        // The server's errors carry their SQLSTATE; one that has none came from a
        // connection that is gone.
        const QString state = serverConnectionBroken(db) ? QStringLiteral("08006") : error.nativeErrorCode();
        return fromServer(state, engine, {}, {}, {}, sql, values);
    }
    bool isCode = false;
    const int code = error.nativeErrorCode().toInt(&isCode);
    return fromFile(isCode ? code : 0, engine, sql, values);
}

DbError DbError::ledgerReplaced()
{
    DbError e(ledgerReplacedText());
    e.m_kind = Kind::Replaced;
    return e;
}

DbError DbError::fromFile(int extendedCode, const QString &engineText, const QString &sql, const QVariantList &values)
{
    Kind kind = kindOfFileCode(extendedCode);
    QString named = namedInFileText(kind, engineText);
    const auto valueOf = [&](const QString &column) { return boundValue(sql, values, column); };
    QString sentence;
    if (kind == Kind::NoSuchObject) {
        // The engine has one code for every statement it cannot prepare; only
        // the head of its text tells a missing table or column from the rest.
        if (engineText.startsWith(QLatin1String("no such table:")))
            named = QStringLiteral("表") + named;
        else if (engineText.startsWith(QLatin1String("no such column:")))
            named = QStringLiteral("字段") + named;
        else
            kind = Kind::Other;
    }
    if (kind == Kind::WrongType && engineText.section(QLatin1Char(' '), -3, -3) == QLatin1String("TEXT"))
        sentence = QStringLiteral("%1的值类型不对。").arg(fieldWithValue(named, valueOf));  // a number in a text column
    else
        sentence = sentenceFor(kind, named, valueOf);
    DbError e(sentence, engineText);
    e.m_kind = kind;
    e.m_fileCode = extendedCode;
    return e;
}

DbError DbError::fromServer(const QString &sqlState, const QString &message, const QString &constraint,
                            const QString &table, const QString &column, const QString &sql,
                            const QVariantList &values)
{
    // The names the server quotes in its text ("单据.货单号码"), whatever the
    // language of its messages: used where the error's own fields are missing.
    QStringList quoted;
    static const QRegularExpression quotes(QStringLiteral("\"([^\"]+)\""));
    for (auto it = quotes.globalMatch(message); it.hasNext();)
        quoted << it.next().captured(1);
    const auto quotedWith = [&quoted](const QString &part) {
        for (const QString &q : quoted)
            if (q.contains(part))
                return q;
        return QString();
    };
    const auto valueOf = [&](const QString &c) { return boundValue(sql, values, c); };
    const QString state = sqlState.toUpper();
    QString sentence;
    Kind kind = Kind::Other;
    // The ledger's constraints are named "table.column" (unique) and
    // "column 检查" (checks), so the sentence can name the box.
    if (state == QLatin1String("23505")) {
        kind = Kind::Duplicate;
        const QString name = constraint.isEmpty() ? quotedWith(QStringLiteral(".")) : constraint;
        sentence = sentenceFor(kind, name.section(QLatin1Char(' '), 0, 0), valueOf);
    } else if (state == QLatin1String("23514")) {
        kind = Kind::CheckFailed;
        sentence = sentenceFor(kind, constraint.isEmpty() ? quotedWith(QStringLiteral("检查")) : constraint, valueOf);
    } else if (state == QLatin1String("23502")) {
        kind = Kind::Missing;
        const QString c = !column.isEmpty() ? column : quoted.value(0);
        const QString t = !table.isEmpty() ? table : quoted.value(1);
        sentence = sentenceFor(kind, QStringLiteral("%1.%2").arg(t, c));
    } else if (state == QLatin1String("22P02") || state == QLatin1String("22003")) {
        kind = Kind::WrongType;
        static const QRegularExpression value(QStringLiteral(": \"([^\"]*)\""));
        const QString typed = value.match(message).captured(1);
        sentence = typed.isEmpty() ? QStringLiteral("数值不是有效的数字。")
                                   : QStringLiteral("“%1”不是有效的数字。").arg(typed);
    } else if (state == QLatin1String("22008") || state == QLatin1String("22007")) {
        kind = Kind::CheckFailed;
        sentence = QStringLiteral("日期不是有效的日期（应为“年-月-日”）。");
    } else if (state == QLatin1String("40001") || state == QLatin1String("40P01")) {
        kind = Kind::Conflict;
        sentence = sentenceFor(kind, {});
    } else if (state == QLatin1String("55P03")) {
        // The session's lock_timeout ran out: another PC holds the rows.
        kind = Kind::Busy;
        sentence = QStringLiteral("其他电脑正在处理这些货单，请稍后再试。");
    } else if (state == QLatin1String("57014")) {
        // The session's statement_timeout ran out (or the statement was cancelled).
        kind = Kind::Busy;
        sentence = QStringLiteral("数据库服务器没有在规定的时间内完成这次操作，这次没有保存。请稍后再试。");
    } else if (state == QLatin1String("53100")) {
        kind = Kind::DiskFull;
        sentence = QStringLiteral("数据库服务器的磁盘已满，数据无法保存。请腾出服务器的磁盘空间后再试。");
    } else if (state == QLatin1String("42P01")) {
        kind = Kind::NoSuchObject;
        sentence = sentenceFor(kind, QStringLiteral("表") + quoted.value(0));
    } else if (state == QLatin1String("42703")) {
        kind = Kind::NoSuchObject;
        sentence = sentenceFor(kind, QStringLiteral("字段") + quoted.value(0));
    } else if (state == QLatin1String("P0001")) {
        // A refusal raised by the ledger's own triggers, already in Chinese.
        kind = Kind::Refused;
        sentence = message.section(QLatin1Char('\n'), 0, 0).section(QLatin1String(": "), -1);
    } else if (state.startsWith(QLatin1String("08")) || state.startsWith(QLatin1String("57P")) || state.isEmpty()) {
        kind = Kind::ConnectionLost;
        sentence = sentenceFor(kind, {});
    } else if (state.startsWith(QLatin1String("28")) || state == QLatin1String("42501")) {
        kind = Kind::NotAllowed;
        sentence = sentenceFor(kind, {});
    } else {
        sentence = QStringLiteral("数据库操作失败。");
    }
    DbError e(sentence, message);
    e.m_kind = kind;
    e.m_state = state;
    e.m_constraint = constraint;
    e.m_table = table;
    e.m_column = column;
    return e;
}

bool DbError::rowRefused() const
{
    return m_state.startsWith(QLatin1String("23")) || m_state == QLatin1String("22P02")
           || m_state == QLatin1String("22003") || m_state == QLatin1String("22001") || m_state == QLatin1String("P0001");
}

DbError DbError::naming(const QString &sql, const QVariantList &values) const
{
    if (!m_state.isEmpty())
        return fromServer(m_state, m_engine, m_constraint, m_table, m_column, sql, values);
    if (m_fileCode != 0)
        return fromFile(m_fileCode, m_engine, sql, values);
    return *this;
}

bool DbError::alreadyExists() const { return m_kind == Kind::Duplicate; }

QString DbError::message() const { return composed(m_user, m_engine); }

UserError::UserError(const QString &text) : std::runtime_error(text.toStdString()) {}
