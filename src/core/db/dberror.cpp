#include "core/db/dberror.h"

#include <QHash>
#include <QRegularExpression>
#include <QSqlError>

#include <functional>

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

QString sentenceFor(const QString &engine, const std::function<QString(const QString &)> &valueOf = {})
{
    static const QRegularExpression unique(QStringLiteral("UNIQUE constraint failed: ([^,]+)"));
    static const QRegularExpression realColumn(
        QStringLiteral("cannot store (\\w+) value in (REAL|INTEGER|INT) column (\\S+)"));
    static const QRegularExpression textColumn(
        QStringLiteral("cannot store (\\w+) value in TEXT column (\\S+)"));
    static const QRegularExpression check(QStringLiteral("CHECK constraint failed: (.+)"));
    static const QRegularExpression notNull(QStringLiteral("NOT NULL constraint failed: (\\S+)"));
    static const QRegularExpression noTable(QStringLiteral("no such table: (\\S+)"));
    static const QRegularExpression noColumn(QStringLiteral("no such column: (\\S+)"));

    QRegularExpressionMatch m;
    if ((m = unique.match(engine)).hasMatch())
        return QStringLiteral("%1已经存在，不能重复。").arg(fieldWithValue(m.captured(1), valueOf));
    if ((m = realColumn.match(engine)).hasMatch())
        return QStringLiteral("%1不是有效的数字。").arg(fieldWithValue(m.captured(3), valueOf));
    if ((m = textColumn.match(engine)).hasMatch())
        return QStringLiteral("%1的值类型不对。").arg(fieldWithValue(m.captured(2), valueOf));
    if ((m = check.match(engine)).hasMatch()) {
        const QString what = m.captured(1);
        if (what.contains(QStringLiteral("日期"))) {
            static const QRegularExpression dateColumn(QStringLiteral("(\\S*日期)"));
            const QString column = dateColumn.match(what).captured(1);
            const QString value = valueOf ? valueOf(column) : QString();
            if (!value.isEmpty())
                return QStringLiteral("%1“%2”不是有效的日期（应为“年-月-日”）。").arg(column, value);
            return QStringLiteral("%1不是有效的日期（应为“年-月-日”）。").arg(column);
        }
        if (what.contains(QStringLiteral("标志"))) {
            static const QRegularExpression flagColumn(QStringLiteral("(\\S*标志)"));
            return QStringLiteral("%1只能是“是”或“否”。").arg(flagColumn.match(what).captured(1));
        }
        return QStringLiteral("数据不符合数据库的要求。");
    }
    if ((m = notNull.match(engine)).hasMatch())
        return QStringLiteral("%1不能为空。").arg(fieldName(m.captured(1)));
    if ((m = noTable.match(engine)).hasMatch())
        return QStringLiteral("数据库中没有表%1，数据库可能已损坏。").arg(m.captured(1));
    if ((m = noColumn.match(engine)).hasMatch())
        return QStringLiteral("数据库中没有字段%1，数据库可能已损坏。").arg(m.captured(1));
    // The engine's failures that are no fault of what was typed: the file, the disk
    // or another program. Each says what to do about it.
    const auto says = [&engine](const char *words) { return engine.contains(QLatin1String(words), Qt::CaseInsensitive); };
    if (says("readonly") || says("read-only") || says("read only"))
        return QStringLiteral("数据库文件是只读的，无法保存。请检查数据库文件及其文件夹是否允许写入。");
    if (says("locked") || says("busy"))
        return QStringLiteral("数据库正被其他程序占用，请稍后再试。");
    if (says("full"))
        return QStringLiteral("磁盘已满，数据无法保存。请腾出磁盘空间后再试。");
    if (says("not a database") || says("malformed") || says("corrupt"))
        return QStringLiteral("数据库文件已损坏，无法读写。请用“数据恢复”从备份恢复数据库。");
    if (says("I/O"))
        return QStringLiteral("读写数据库文件时出错（磁盘可能有故障或已被移除）。");
    if (says("unable to open"))
        return QStringLiteral("无法打开数据库文件。");
    if (says("too big"))
        return QStringLiteral("内容太长，无法保存。");
    return QStringLiteral("数据库操作失败。");
}
}

DbError::DbError(const QString &userText, const QString &engineText)
    : std::runtime_error(composed(userText, engineText).toStdString()),
      m_user(userText),
      m_engine(engineText)
{
}

DbError DbError::fromSql(const QSqlError &error, const QString &sql, const QVariantList &values)
{
    QString engine = error.databaseText();
    if (engine.isEmpty())
        engine = error.driverText();
    // The server's errors carry a five-character SQLSTATE; the embedded engine's
    // codes are numbers under 10000.
    const QString code = error.nativeErrorCode();
    if (code.size() == 5 || engine.contains(QLatin1String("server closed the connection"))
        || engine.contains(QLatin1String("no connection to the server")))
        return fromServer(code, engine, {}, {}, {}, sql, values);
    return DbError(sentenceFor(engine, [&](const QString &column) { return boundValue(sql, values, column); }),
                   engine);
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
    bool lost = false;
    // The ledger's constraints are named "table.column" (unique) and
    // "column 检查" (checks), so the sentence can name the box.
    if (state == QLatin1String("23505")) {
        const QString name = constraint.isEmpty() ? quotedWith(QStringLiteral(".")) : constraint;
        sentence = sentenceFor(QStringLiteral("UNIQUE constraint failed: ") + name.section(QLatin1Char(' '), 0, 0),
                               valueOf);
    } else if (state == QLatin1String("23514")) {
        const QString name = constraint.isEmpty() ? quotedWith(QStringLiteral("检查")) : constraint;
        sentence = sentenceFor(QStringLiteral("CHECK constraint failed: ") + name, valueOf);
    } else if (state == QLatin1String("23502")) {
        const QString c = !column.isEmpty() ? column : quoted.value(0);
        const QString t = !table.isEmpty() ? table : quoted.value(1);
        sentence = sentenceFor(QStringLiteral("NOT NULL constraint failed: %1.%2").arg(t, c));
    } else if (state == QLatin1String("22P02") || state == QLatin1String("22003")) {
        static const QRegularExpression value(QStringLiteral(": \"([^\"]*)\""));
        const QString typed = value.match(message).captured(1);
        sentence = typed.isEmpty() ? QStringLiteral("数值不是有效的数字。")
                                   : QStringLiteral("“%1”不是有效的数字。").arg(typed);
    } else if (state == QLatin1String("22008") || state == QLatin1String("22007")) {
        sentence = QStringLiteral("日期不是有效的日期（应为“年-月-日”）。");
    } else if (state == QLatin1String("40001") || state == QLatin1String("40P01") || state == QLatin1String("55P03")) {
        sentence = QStringLiteral("另一台电脑正在修改同样的数据，这次没有保存。请稍后再试。");
    } else if (state == QLatin1String("53100")) {
        sentence = QStringLiteral("数据库服务器的磁盘已满，数据无法保存。请腾出服务器的磁盘空间后再试。");
    } else if (state == QLatin1String("42P01")) {
        sentence = QStringLiteral("数据库中没有表%1，数据库可能已损坏。").arg(quoted.value(0));
    } else if (state == QLatin1String("42703")) {
        sentence = QStringLiteral("数据库中没有字段%1，数据库可能已损坏。").arg(quoted.value(0));
    } else if (state == QLatin1String("P0001")) {
        // A refusal raised by the ledger's own triggers, already in Chinese.
        sentence = message.section(QLatin1Char('\n'), 0, 0).section(QLatin1String(": "), -1);
    } else if (state.startsWith(QLatin1String("08")) || state.startsWith(QLatin1String("57P")) || state.isEmpty()) {
        lost = true;
        sentence = QStringLiteral("与数据库服务器的连接中断了，这次操作没有完成，也没有保存任何内容。"
                                  "请检查服务器和网络，然后再试。");
    } else if (state.startsWith(QLatin1String("28")) || state == QLatin1String("42501")) {
        sentence = QStringLiteral("数据库服务器拒绝了这个用户的操作，请检查用户名、密码和权限。");
    } else {
        sentence = QStringLiteral("数据库操作失败。");
    }
    DbError e(sentence, message);
    e.m_connectionLost = lost;
    e.m_state = state;
    return e;
}

bool DbError::rowRefused() const
{
    return m_state.startsWith(QLatin1String("23")) || m_state == QLatin1String("22P02")
           || m_state == QLatin1String("22003") || m_state == QLatin1String("22001") || m_state == QLatin1String("P0001");
}

bool DbError::alreadyExists() const
{
    return m_state == QLatin1String("23505") || m_engine.contains(QLatin1String("UNIQUE constraint failed"));
}

DbError DbError::fromEngineText(const QString &engineText)
{
    return DbError(sentenceFor(engineText), engineText);
}

QString DbError::message() const { return composed(m_user, m_engine); }

UserError::UserError(const QString &text) : std::runtime_error(text.toStdString()) {}
