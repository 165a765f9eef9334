/*
 * Turns the database engine's error texts into Chinese sentences a user can act on. DbError keeps
 * that sentence and the engine's own text apart, and joins them for what() and message().
 * sentenceFor tries its patterns in a fixed order and the first match wins: specific constraint
 * and schema messages first, then keyword searches, then a general fallback. UserError carries a
 * plain message only.
 */
#include "data/dberror.h"

#include <QRegularExpression>
#include <QSqlError>

namespace {
QString composed(const QString &user, const QString &engine)
{
    // With no engine text, the user's sentence stands alone, without the 数据库的提示 line.
    if (engine.isEmpty())
        return user;
    return user + QStringLiteral("\n数据库的提示：") + engine;
}

// "单据.货单号码" -> "单据的货单号码"
QString fieldName(const QString &qualified)
{
    QString f = qualified.trimmed();
    // Every dot is replaced, so a name qualified more than once gets 的 once per dot.
    f.replace(QLatin1Char('.'), QStringLiteral("的"));
    return f;
}

QString sentenceFor(const QString &engine)
{
    // [^,]+ stops at the first comma, so a constraint over several columns names only its first.
    // For example, "UNIQUE constraint failed: 单据.货单号码" gives "单据的货单号码已经存在，不能重复。"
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
        return QStringLiteral("%1已经存在，不能重复。").arg(fieldName(m.captured(1)));
    // Group 3 is the column. Groups 1 and 2 are the value's type and the column's type.
    if ((m = realColumn.match(engine)).hasMatch())
        return QStringLiteral("%1不是有效的数字。").arg(fieldName(m.captured(3)));
    if ((m = textColumn.match(engine)).hasMatch())
        return QStringLiteral("%1的值类型不对。").arg(fieldName(m.captured(2)));
    if ((m = check.match(engine)).hasMatch()) {
        // The captured text is the constraint as the engine reports it. Only whether it mentions
        // 日期 or 标志 chooses the sentence.
        const QString what = m.captured(1);
        if (what.contains(QStringLiteral("日期")))
            return QStringLiteral("日期不是有效的日期（应为“年-月-日”）。");
        if (what.contains(QStringLiteral("标志")))
            return QStringLiteral("标志只能是“是”或“否”。");
        return QStringLiteral("数据不符合数据库的要求。");
    }
    if ((m = notNull.match(engine)).hasMatch())
        return QStringLiteral("%1不能为空。").arg(fieldName(m.captured(1)));
    if ((m = noTable.match(engine)).hasMatch())
        return QStringLiteral("数据库中没有表%1，数据库可能已损坏。").arg(m.captured(1));
    if ((m = noColumn.match(engine)).hasMatch())
        return QStringLiteral("数据库中没有字段%1，数据库可能已损坏。").arg(m.captured(1));
    // From here on, case-insensitive substring tests are checked in order. A text holding both
    // "readonly" and "locked" gets the read-only sentence.
    if (engine.contains(QStringLiteral("readonly"), Qt::CaseInsensitive))
        return QStringLiteral("数据库文件是只读的，无法写入。");
    if (engine.contains(QStringLiteral("locked"), Qt::CaseInsensitive)
        || engine.contains(QStringLiteral("busy"), Qt::CaseInsensitive))
        return QStringLiteral("数据库正被其他程序占用，请稍后再试。");
    if (engine.contains(QStringLiteral("full"), Qt::CaseInsensitive))
        return QStringLiteral("磁盘已满，数据无法写入。");
    if (engine.contains(QStringLiteral("I/O"), Qt::CaseInsensitive))
        return QStringLiteral("读写数据库文件时出错。");
    if (engine.contains(QStringLiteral("not a database"), Qt::CaseInsensitive)
        || engine.contains(QStringLiteral("malformed"), Qt::CaseInsensitive))
        return QStringLiteral("数据库文件已损坏。");
    // Any other engine text gets this general sentence. The engine text itself is still kept in
    // m_engine.
    return QStringLiteral("数据库操作失败。");
}
}

// what() holds the joined text. m_user and m_engine are kept apart so message() can join them
// again.
DbError::DbError(const QString &userText, const QString &engineText)
    : std::runtime_error(composed(userText, engineText).toStdString()),
      m_user(userText),
      m_engine(engineText)
{
}

DbError DbError::fromSql(const QSqlError &error, const QString &sql)
{
    // The statement is not used: the message holds the engine's text only.
    Q_UNUSED(sql);
    QString engine = error.databaseText();
    // The database's text is preferred; the driver's text is used when it is empty.
    if (engine.isEmpty())
        engine = error.driverText();
    return DbError(sentenceFor(engine), engine);
}

DbError DbError::fromEngineText(const QString &engineText)
{
    return DbError(sentenceFor(engineText), engineText);
}

QString DbError::message() const { return composed(m_user, m_engine); }

UserError::UserError(const QString &text) : std::runtime_error(text.toStdString()) {}
