/*
 * Turns a carrier's payment statement into lines sorted into groups against the ledger. readFile
 * loads the first worksheet as rows of text. guessColumns scores the cells of the first rows as
 * titles to pick the header row and the number, amount, fee and date columns. match then reads
 * each row below the header, parses its money to cents, looks each distinct number up once through
 * a Finder and puts each line in a group. It also adds the carrier's outstanding waybills that the
 * statement leaves out. Result's methods total groups and collect ticked lines, and
 * changedSinceMatch rechecks ticked waybills against the ledger before settlement.
 */
#include "core/ledger/statementmatch.h"
#include "core/db/nocase.h"

#include "core/db/dberror.h"
#include "core/ledger/statementlookups.h"
#include "core/db/schema.h"
#include "core/db/values.h"
#include "formats/xlsreader.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

namespace Statement {

namespace {

// Zero-width space and byte-order mark count as blanks beside Unicode spaces, so cells carrying
// them invisibly still trim and compare equal.
bool isBlank(QChar c) { return c.isSpace() || c == QChar(0x200B) || c == QChar(0xFEFF); }

QString trimBlanks(const QString &s)
{
    qsizetype from = 0, to = s.size();
    while (from < to && isBlank(s.at(from)))
        ++from;
    while (to > from && isBlank(s.at(to - 1)))
        --to;
    return s.mid(from, to - from);
}

// A ledger amount in cents; false when it is no whole number of cents.
bool ledgerCents(double v, qint64 *cents)
{
    // Non-finite values and magnitudes of 1e15 or more are refused before scaling.
    if (!std::isfinite(v) || std::fabs(v) >= 1e15)
        return false;
    // Accepted only when v*100 lies within a relative 1e-6 of a whole number: 12.34 gives 1234
    // cents, while 12.345 is off by 0.5 and is refused.
    const double c = std::nearbyint(v * 100);
    if (std::fabs(c - v * 100) > 1e-6 * std::max(1.0, std::fabs(c)))
        return false;
    *cents = qint64(c);
    return true;
}

// A title as compared: no blanks, no colon, no asterisk marking a required column.
QString titleKey(const QString &title)
{
    // The fullwidth colon is dropped as well, so " 运单号：* " and "运单号" give the same key before
    // folding.
    QString key;
    for (QChar c : title)
        if (!isBlank(c) && c != QLatin1Char(':') && c != QChar(0xFF1A) && c != QLatin1Char('*'))
            key += c;
    return NoCase::folded(key);
}

// How well a title names a role: 0 not at all, higher is better.
int titleScore(Role role, const QString &title)
{
    const QString t = titleKey(title);
    if (t.isEmpty())
        return 0;
    const auto among = [&t](std::initializer_list<const char16_t *> names) {
        for (const char16_t *n : names)
            if (t == QString::fromUtf16(n))
                return true;
        return false;
    };
    const auto has = [&t](const char16_t *part) { return t.contains(QString::fromUtf16(part)); };
    switch (role) {
    // Exact known names score 3. A title containing 单号 or 运单 but not 订单 scores 2. An order number
    // (订单号) scores only 1, so a waybill column beats an order column in the same row.
    case NumberColumn:
        if (among({u"运单号", u"单号", u"快递单号", u"货单号码", u"运单编号", u"运单号码", u"快递单号码", u"物流单号",
                   u"邮件号", u"邮件号码", u"面单号", u"货单号", u"waybill", u"waybillno"}))
            return 3;
        if ((has(u"单号") || has(u"运单")) && !has(u"订单"))
            return 2;
        return has(u"订单号") ? 1 : 0;
    case AmountColumn:
        // A title naming a fee or freight never counts as the amount even if it also says 金额; 运费金额
        // scores 0 here.
        if (has(u"手续费") || has(u"服务费") || has(u"运费"))
            return 0;
        if (among({u"代收款", u"代收金额", u"代收货款", u"代收货款金额", u"代收款金额"}))
            return 4;
        if (has(u"代收"))
            return 3;
        if (among({u"金额", u"应付金额", u"实付金额", u"回款金额", u"货款", u"cod"}))
            return 2;
        return has(u"金额") ? 1 : 0;
    case FeeColumn:
        // 代收手续费 scores 0 as an amount by the check above but 2 as a fee, so the fee column is not
        // taken for the amount.
        if (among({u"手续费", u"服务费", u"代收手续费", u"代收服务费"}))
            return 2;
        return has(u"手续费") || has(u"服务费") ? 1 : 0;
    case DateColumn:
        if (among({u"日期", u"签收日期", u"发货日期", u"回款日期", u"揽收日期", u"妥投日期", u"派送日期"}))
            return 2;
        return has(u"日期") || has(u"时间") ? 1 : 0;
    case RoleCount:
        break;
    }
    return 0;
}

std::optional<QDate> cellDate(const QString &text)
{
    QString t = trimBlanks(text);
    // A time of day after the date is dropped.
    const qsizetype space = t.indexOf(QLatin1Char(' '));
    // The text is cut at the first space, e.g. "2024-01-05 13:20" keeps only its date part; a
    // leading space cannot occur after trimming.
    if (space > 0)
        t.truncate(space);
    return Xls::parseTextDate(t);
}

// The number of top rows guessColumns searches for the header.
constexpr int kHeaderSearch = 10;

}

Sheet readFile(const QString &path)
{
    Sheet out;
    out.fileName = QFileInfo(path).fileName();
    // The first worksheet of the workbook (or the text file's one sheet), read
    // whole; nothing is written.
    try {
        // Xls errors become UserError with their message, so callers handle one error type for a
        // bad file.
        const Xls::Workbook book = Xls::Workbook::open(path);
        if (book.sheetNames().isEmpty())
            throw UserError(QStringLiteral("对账单“%1”里没有工作表。").arg(out.fileName));
        const Xls::Sheet sheet = book.sheet(0);
        const int rows = sheet.rowCount();
        out.rows.reserve(rows);
        for (int r = 0; r < rows; ++r)
            out.rows.append(sheet.rowTexts(r));
    } catch (const Xls::Error &e) {
        throw UserError(e.message());
    }
    return out;
}

// An empty or dash-only cell returns m as default-constructed. Once the state is set to Invalid,
// every later early return reports that the text is not an amount.
Money parseMoney(const QString &text)
{
    Money m;
    QString t = trimBlanks(text);
    // A leading apostrophe, as spreadsheets use to mark text, is dropped.
    if (t.startsWith(QLatin1Char('\'')))
        t = trimBlanks(t.mid(1));
    static const QString dashes[] = {QStringLiteral("-"), QStringLiteral("--"), QStringLiteral("—"),
                                     QStringLiteral("——"), QStringLiteral("–"), QStringLiteral("/")};
    if (t.isEmpty() || std::find(std::begin(dashes), std::end(dashes), t) != std::end(dashes))
        return m;
    m.state = Money::Invalid;
    bool negative = false;
    // Accounting parentheses mean negative: "(12.50)" gives -1250 cents.
    if (t.startsWith(QLatin1Char('(')) && t.endsWith(QLatin1Char(')'))) {
        negative = true;
        t = t.mid(1, t.size() - 2);
    }
    // Currency marks and every blank inside ("1 234,50") go; what is left is
    // digits, a sign and separators.
    QString s;
    for (QChar c : t) {
        if (isBlank(c) || c == QChar(0xA5) || c == QChar(0xFFE5) || c == QChar(0x5143) /* 元 */)
            continue;
        if (c == QChar(0x2212) || c == QChar(0xFF0D))
            c = QLatin1Char('-');
        s += c;
    }
    for (const QString &mark : {QStringLiteral("RMB"), QStringLiteral("CNY")})
        if (s.startsWith(mark, Qt::CaseInsensitive))
            s = s.mid(mark.size());
    // A minus inside parentheses flips the sign back, so "(-5)" gives +500 cents.
    if (s.startsWith(QLatin1Char('-'))) {
        negative = !negative;
        s = s.mid(1);
    } else if (s.startsWith(QLatin1Char('+'))) {
        s = s.mid(1);
    }
    if (s.isEmpty())
        return m;
    // The decimal separator: the last "." or ","; a lone "," followed by three
    // digits groups thousands ("1,234"), with one or two it is a decimal comma.
    const qsizetype dot = s.lastIndexOf(QLatin1Char('.')), comma = s.lastIndexOf(QLatin1Char(','));
    qsizetype point = std::max(dot, comma);
    if (point >= 0 && point == comma && dot < 0 && (s.count(QLatin1Char(',')) > 1 || s.size() - comma - 1 == 3))
        point = -1;
    QString whole = point >= 0 ? s.left(point) : s;
    QString fraction = point >= 0 ? s.mid(point + 1) : QString();
    // Thousands separators stand between groups of three digits.
    const QChar group = point >= 0 && s.at(point) == QLatin1Char(',') ? QLatin1Char('.') : QLatin1Char(',');
    if (whole.contains(group)) {
        const QStringList parts = whole.split(group);
        for (qsizetype i = 0; i < parts.size(); ++i)
            if (parts.at(i).isEmpty() || parts.at(i).size() > 3 || (i > 0 && parts.at(i).size() != 3))
                return m;
        whole = parts.join(QString());
    }
    const auto digits = [](const QString &d) {
        for (QChar c : d)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        return true;
    };
    // At most 13 whole digits keeps whole*100 plus the fraction well inside qint64.
    if ((whole.isEmpty() && fraction.isEmpty()) || !digits(whole) || !digits(fraction) || whole.size() > 13)
        return m;
    // To the cent: further decimals must be zeros.
    while (fraction.size() > 2 && fraction.endsWith(QLatin1Char('0')))
        fraction.chop(1);
    if (fraction.size() > 2)
        return m;
    // "5" becomes "50" and an empty fraction becomes "00"; ".5" then gives 50 cents.
    fraction = fraction.leftJustified(2, QLatin1Char('0'));
    const qint64 cents = (whole.isEmpty() ? 0 : whole.toLongLong()) * 100 + fraction.toLongLong();
    m.state = Money::Cents;
    m.cents = negative ? -cents : cents;
    return m;
}

QString centsText(qint64 cents)
{
    // Examples: 1250 gives "12.5", 1205 gives "12.05", 1200 gives "12" and -5 gives "-0.05".
    const qint64 a = cents < 0 ? -cents : cents;
    QString s = QString::number(a / 100);
    if (a % 100) {
        s += QLatin1Char('.') + QStringLiteral("%1").arg(a % 100, 2, 10, QLatin1Char('0'));
        if (s.endsWith(QLatin1Char('0')))
            s.chop(1);
    }
    return cents < 0 ? QLatin1Char('-') + s : s;
}

// Treats a number cell the way parseMoney treats amounts: blanks and one leading apostrophe go.
QString cleanNumber(const QString &text)
{
    QString t = trimBlanks(text);
    if (t.startsWith(QLatin1Char('\'')))
        t = trimBlanks(t.mid(1));
    return t;
}

QStringList titles(const Sheet &sheet, int headerRow)
{
    // The widest row sets the length, so titles has a slot for every column any row uses. A header
    // row out of range yields all-empty titles.
    int width = 0;
    for (const QStringList &row : sheet.rows)
        width = std::max(width, int(row.size()));
    QStringList out = headerRow >= 0 && headerRow < sheet.rows.size() ? sheet.rows.at(headerRow) : QStringList();
    while (out.size() < width)
        out << QString();
    for (QString &t : out)
        t = trimBlanks(t);
    return out;
}

int columnTitled(const QStringList &titles, const QString &title)
{
    const QString key = titleKey(title);
    // A title with an empty key matches nothing, so a blank title never picks a blank column.
    if (key.isEmpty())
        return -1;
    for (int c = 0; c < titles.size(); ++c)
        if (titleKey(titles.at(c)) == key)
            return c;
    return -1;
}

Columns guessColumns(const Sheet &sheet)
{
    // The title row is the one of the first ten that names a waybill number
    // best, then the one that names most of the other parts (a title line above
    // the header names none).
    Columns best;
    int bestScore = 0;
    const int search = std::min(int(sheet.rows.size()), kHeaderSearch);
    for (int r = 0; r < search; ++r) {
        Columns c;
        c.headerRow = r;
        int score = 0;
        // The amount role skips the column that c.at[NumberColumn] holds at that point, so one
        // column never serves as both.
        for (int role = 0; role < RoleCount; ++role) {
            int top = 0;
            const QStringList &row = sheet.rows.at(r);
            for (int col = 0; col < row.size(); ++col) {
                if (role == AmountColumn && col == c.at[NumberColumn])
                    continue;
                const int s = titleScore(Role(role), row.at(col));
                // Strict > keeps the leftmost column when two score the same.
                if (s > top) {
                    top = s;
                    c.at[size_t(role)] = col;
                }
            }
            // The number score dominates: a row with only 运单号 scores 300, while the best possible
            // other roles add only 4+2+2=8.
            score += top * (role == NumberColumn ? 100 : 1);
        }
        // Strict > keeps the earliest row on ties, and since bestScore starts at 0, a row scoring
        // nothing never replaces best.
        if (score > bestScore) {
            bestScore = score;
            best = c;
        }
    }
    if (best.headerRow < 0) {
        // No title known: the first row with any text holds the titles, and the
        // user picks the columns.
        for (int r = 0; r < search && best.headerRow < 0; ++r)
            for (const QString &t : sheet.rows.at(r))
                if (!trimBlanks(t).isEmpty()) {
                    best.headerRow = r;
                    break;
                }
    }
    return best;
}

// The latest parseable date below the header in the date column is used; with no date column or no
// parseable date, the cut-off is seven days before today.
QDate defaultCutOff(const Sheet &sheet, const Columns &columns, const QDate &today)
{
    QDate latest;
    const int col = columns.at[DateColumn];
    if (col >= 0) {
        for (int r = columns.headerRow + 1; r < sheet.rows.size(); ++r) {
            const std::optional<QDate> d = cellDate(sheet.rows.at(r).value(col));
            if (d && (!latest.isValid() || *d > latest))
                latest = *d;
        }
    }
    return latest.isValid() ? latest : today.addDays(-7);
}

QString groupName(Group group)
{
    // The array is indexed by int(group), so the names follow the order of the Group enum.
    static const char16_t *const names[GroupCount] = {u"相符",         u"金额不符",   u"已结款",   u"已退货",
                                                      u"物流公司不符", u"账上无此单", u"重复列出", u"对账单未列"};
    return QString::fromUtf16(names[int(group)]);
}

Sums Result::sums(Group group) const
{
    Sums s;
    // count covers every line of the group, but only Cents amounts, Cents fees and known ledger
    // amounts are added to the sums.
    for (int i : groups[size_t(group)]) {
        const Line &l = lines[size_t(i)];
        ++s.count;
        if (l.amount.state == Money::Cents)
            s.statementCents += l.amount.cents;
        if (l.fee.state == Money::Cents)
            s.feeCents += l.fee.cents;
        if (l.ledgerAmountKnown)
            s.ledgerCents += l.ledgerCents;
    }
    return s;
}

int Result::tickedCount() const
{
    return int(std::count_if(lines.begin(), lines.end(), [](const Line &l) { return l.ticked; }));
}

qint64 Result::tickedLedgerCents() const
{
    qint64 sum = 0;
    for (const Line &l : lines)
        if (l.ticked && l.ledgerAmountKnown)
            sum += l.ledgerCents;
    return sum;
}

std::vector<Waybills::Ticked> Result::ticked() const
{
    std::vector<Waybills::Ticked> out;
    for (const Line &l : lines)
        if (l.ticked)
            out.push_back({l.id, l.ledgerNumber, {}});
    return out;
}

Result match(const QSqlDatabase &db, const Sheet &sheet, const Columns &columns, const QString &carrier, const QDate &cutOff)
{
    Result result;
    result.carrier = carrier;
    result.cutOff = cutOff;
    const int numberAt = columns.at[NumberColumn], amountAt = columns.at[AmountColumn];
    const int feeAt = columns.at[FeeColumn], dateAt = columns.at[DateColumn];
    // Carriers are compared trimmed and folded, so the ledger's carrier and the one given need
    // only agree up to blanks and case.
    const QString carrierKey = NoCase::folded(trimBlanks(carrier));

    // The lines first, each number once; the lookups follow.
    std::unordered_map<QString, int> firstLine;  // folded number -> its first line
    std::vector<std::pair<QString, int>> lookups;  // folded number, line
    firstLine.reserve(size_t(sheet.rows.size()));
    result.lines.reserve(size_t(std::max(0, int(sheet.rows.size()) - columns.headerRow)));
    // The lines come first, each distinct number recorded once for lookup; the lookups follow.
    for (int r = columns.headerRow + 1; r < sheet.rows.size(); ++r) {
        const QStringList &row = sheet.rows.at(r);
        Line line;
        line.number = cleanNumber(row.value(numberAt));
        // Blank lines, and the total line under the lines, are no waybill.
        static const QString totals[] = {QStringLiteral("合计"), QStringLiteral("总计"), QStringLiteral("小计")};
        // A total row is skipped only when its number is under 8 characters and its title key is a
        // total word, so a real waybill number cannot be mistaken for one.
        if (line.number.isEmpty()
            || (line.number.size() < 8
                && std::find(std::begin(totals), std::end(totals), titleKey(line.number)) != std::end(totals)))
            continue;
        line.sheetRow = Xls::Sheet::sheetRowNumber(r);
        line.amountText = trimBlanks(row.value(amountAt));
        line.feeText = trimBlanks(row.value(feeAt));
        line.amount = parseMoney(line.amountText);
        line.fee = parseMoney(line.feeText);
        if (dateAt >= 0) {
            const std::optional<QDate> d = cellDate(row.value(dateAt));
            // A parseable date is stored in the ledger's date text form; any other text is kept as
            // written.
            line.date = d ? Values::dateText(*d) : trimBlanks(row.value(dateAt));
        }
        QString key = NoCase::folded(line.number);
        // emplace keeps the first line's index, so a later number that is equal after folding gets
        // isNew false.
        const auto [seen, isNew] = firstLine.emplace(key, int(result.lines.size()));
        if (isNew) {
            lookups.emplace_back(std::move(key), int(result.lines.size()));
        } else {
            // Listed before: shown, and settled once through its first line.
            line.group = Group::Duplicate;
            line.tickable = false;
            // The first line's index is stored as a negative id until the lookups finish: index 0
            // gives -1 and index 4 gives -5. The pass after the lookups decodes it as -id - 1.
            line.id = -seen->second - 1;  // the first line, until the lookups are done
        }
        result.lines.push_back(std::move(line));
    }

    // One lookup by the unique key per number, in the key's order: the index
    // and the rows (numbered as they were recorded) are then read page after
    // page instead of all over the file.
    std::sort(lookups.begin(), lookups.end());
    StatementLookups::Finder finder(db);
    QStringList numbers;
    numbers.reserve(qsizetype(lookups.size()));
    for (const auto &lookup : lookups)
        numbers << result.lines[size_t(lookup.second)].number;
    // waybills[k] belongs to lookups[k] because numbers was built in the same order.
    const std::vector<std::optional<StatementLookups::LedgerWaybill>> waybills = finder.byNumbers(numbers);
    std::unordered_set<qint64> listed;
    listed.reserve(lookups.size());
    for (size_t k = 0; k < lookups.size(); ++k) {
        Line &line = result.lines[size_t(lookups[k].second)];
        const std::optional<StatementLookups::LedgerWaybill> &found = waybills[k];
        if (!found) {
            line.group = Group::NotInLedger;
            line.detail = QStringLiteral("账上没有这个货单号码");
        } else {
            line.id = found->id;
            listed.insert(line.id);
            line.ledgerNumber = found->number;
            line.carrier = found->carrier;
            // The ledger amount counts as known only when it is not NULL and is a whole number of
            // cents.
            line.ledgerAmountKnown = found->amountKnown && ledgerCents(found->amount, &line.ledgerCents);
            line.shipDate = found->shipDate;
            line.customer = found->customer;
            // Checks run in precedence: returned, then settled, then other carrier, then amount.
            // Only AmountDiffers and Matched lines are tickable, and only Matched lines start
            // ticked.
            if (found->returned) {
                line.group = Group::Returned;
                line.detail = QStringLiteral("已于 %1 退货").arg(found->returnedOn);
                if (const QString why = found->returnReason; !why.isEmpty())
                    line.detail += QStringLiteral("：") + why;
            } else if (found->settled) {
                line.group = Group::Settled;
                line.detail = QStringLiteral("已于 %1 结款").arg(found->settledOn);
                if (const QString note = found->settleNote; !note.isEmpty())
                    line.detail += QStringLiteral("（%1）").arg(note);
            } else if (NoCase::folded(trimBlanks(line.carrier)) != carrierKey) {
                line.group = Group::OtherCarrier;
                line.detail = QStringLiteral("账上是%1的单").arg(line.carrier.isEmpty() ? QStringLiteral("未填物流公司")
                                                                                    : line.carrier);
            } else if (line.amount.state != Money::Cents || !line.ledgerAmountKnown
                       || line.amount.cents != line.ledgerCents) {
                line.group = Group::AmountDiffers;
                line.tickable = true;
                if (line.amount.state == Money::Blank)
                    line.detail = QStringLiteral("对账单没有金额");
                else if (line.amount.state == Money::Invalid)
                    line.detail = QStringLiteral("对账单金额“%1”不是金额").arg(line.amountText);
                else if (!line.ledgerAmountKnown)
                    line.detail = QStringLiteral("账上代收金额不是整分");
                else
                    line.detail = QStringLiteral("对账单比账上%1 %2 元")
                                      .arg(line.amount.cents < line.ledgerCents ? QStringLiteral("少")
                                                                                : QStringLiteral("多"))
                                      .arg(centsText(std::abs(line.amount.cents - line.ledgerCents)));
            } else {
                line.group = Group::Matched;
                line.tickable = line.ticked = true;
            }
        }
    }
    for (Line &line : result.lines) {
        if (line.group != Group::Duplicate)
            continue;
        // Each duplicate copies its first line's ledger fields, and its detail names that line's
        // sheet row.
        const Line &first = result.lines[size_t(-line.id - 1)];
        line.id = first.id;
        line.ledgerNumber = first.ledgerNumber;
        line.carrier = first.carrier;
        line.shipDate = first.shipDate;
        line.customer = first.customer;
        line.ledgerAmountKnown = first.ledgerAmountKnown;
        line.ledgerCents = first.ledgerCents;
        line.detail = QStringLiteral("与对账单第 %1 行重复").arg(first.sheetRow);
    }

    // The carrier's outstanding waybills shipped up to the cut-off that the
    // statement does not list. Their ids come from the carrier's index alone;
    // only those left out are read from the table.
    std::vector<qint64> leftOut;
    // Any waybill found on the statement is in listed, whatever its group, so only waybills absent
    // from the statement remain.
    for (const qint64 id : finder.outstanding(trimBlanks(carrier), cutOff))
        if (!listed.count(id))
            leftOut.push_back(id);
    const std::vector<std::optional<StatementLookups::LedgerWaybill>> unlisted = finder.byIds(leftOut);
    for (size_t k = 0; k < leftOut.size(); ++k) {
        const std::optional<StatementLookups::LedgerWaybill> &left = unlisted[k];
        // An id that has no row when read is skipped.
        if (!left)
            continue;
        Line line;
        line.group = Group::NotListed;
        line.id = leftOut[k];
        line.number = line.ledgerNumber = left->number;
        line.carrier = left->carrier;
        line.ledgerAmountKnown = left->amountKnown && ledgerCents(left->amount, &line.ledgerCents);
        line.shipDate = left->shipDate;
        line.customer = left->customer;
        line.detail = QStringLiteral("未结款，对账单没有列出");
        result.lines.push_back(std::move(line));
    }

    // Groups are filled last, in line order, so each group holds its statement lines in sheet
    // order and the not-listed waybills after them.
    for (size_t i = 0; i < result.lines.size(); ++i)
        result.groups[size_t(result.lines[i].group)].push_back(int(i));
    return result;
}

// Keeps in waybills only those whose ledger amount (whole cents or unknown) and trimmed, folded
// carrier still equal what match recorded. Returns the numbers of the waybills it drops.
QStringList changedSinceMatch(const QSqlDatabase &db, const Result &result, std::vector<Waybills::Ticked> &waybills)
{
    // A waybill that matches no ticked line, or whose row is gone, stays kept.
    std::unordered_map<qint64, const Line *> byId;
    for (const Line &l : result.lines)
        if (l.ticked)
            byId.emplace(l.id, &l);
    std::vector<qint64> ids;
    ids.reserve(waybills.size());
    for (const Waybills::Ticked &w : waybills)
        ids.push_back(w.id);
    const auto now = StatementLookups::amountsAndCarriers(db, ids);
    QStringList changed;
    std::vector<Waybills::Ticked> kept;
    kept.reserve(waybills.size());
    for (size_t k = 0; k < waybills.size(); ++k) {
        const Waybills::Ticked &w = waybills[k];
        const auto it = byId.find(w.id);
        bool same = true;  // a row gone is left to the settlement, which skips it
        if (it != byId.end() && now[k]) {
            qint64 cents = 0;
            const bool known = now[k]->amountKnown && ledgerCents(now[k]->amount, &cents);
            // Both must agree on whether the amount is known; the cents are compared only when it
            // is.
            same = known == it->second->ledgerAmountKnown && (!known || cents == it->second->ledgerCents)
                   && NoCase::folded(trimBlanks(now[k]->carrier)) == NoCase::folded(trimBlanks(it->second->carrier));
        }
        if (same)
            kept.push_back(w);
        else
            changed << w.number;
    }
    // waybills is replaced by the kept subset, in the same order.
    waybills.swap(kept);
    return changed;
}

// Both arrays must be the same size so the titles pass straight through to StatementLookups.
static_assert(RoleCount == std::tuple_size_v<StatementLookups::Titles>, "a title for each role");

std::optional<std::array<QString, RoleCount>> rememberedTitles(const QSqlDatabase &db, const QString &carrier)
{
    // The carrier is trimmed before it serves as the key, so "  X " and "X" share remembered
    // titles.
    return StatementLookups::rememberedTitles(db, trimBlanks(carrier));
}

void rememberTitles(const QSqlDatabase &db, const QString &carrier, const std::array<QString, RoleCount> &titles)
{
    StatementLookups::rememberTitles(db, trimBlanks(carrier), titles);
}

}
