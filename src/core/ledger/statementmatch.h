#pragma once
#include "core/ledger/waybills.h"

#include <QDate>
#include <QSqlDatabase>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <vector>


// A carrier's payment statement (对账单) matched against the ledger: which
// lines it pays as recorded, which it pays short or twice, which parcels it
// pays for that came back, and which outstanding waybills it leaves out.
// Nothing here shows UI or writes to the ledger.
namespace Statement {

// The statement as plain rows of cell texts (a date cell reads yyyy-MM-dd).
struct Sheet {
    QString fileName;  // without its folder, for the note and messages
    QList<QStringList> rows;
};

// Reads the first sheet of the statement file at path: an .xlsx, .xls or .csv
// file, whatever its name says. Throws UserError with a sentence naming the
// file when it cannot be read.
Sheet readFile(const QString &path);

// A sum of money as a statement writes it: "1234.5", "¥1,234.50", "1 234,50",
// "-12", "(12.00)". Blank, "—" and "-" are no amount.
struct Money {
    enum State { Blank, Invalid, Cents } state = Blank;
    qint64 cents = 0;
};
Money parseMoney(const QString &text);
// Cents as the program writes amounts: the shortest decimal ("1234.5", "-30", "0.05").
QString centsText(qint64 cents);

// A waybill number as the statement writes it, ready for the lookup: blanks
// around it and Excel's leading apostrophe (which marks text) dropped.
QString cleanNumber(const QString &text);

// Which column of the statement plays which part; -1 for none.
enum Role { NumberColumn, AmountColumn, FeeColumn, DateColumn, RoleCount };
struct Columns {
    int headerRow = -1;  // row index of the titles; the lines follow it
    std::array<int, RoleCount> at{{-1, -1, -1, -1}};
};
// Finds the title row among the first ten and guesses each column from its title.
Columns guessColumns(const Sheet &sheet);
// The titles of the header row (the column count of the widest row).
QStringList titles(const Sheet &sheet, int headerRow);
// The column whose title reads as title (blanks around ignored); -1 for none.
int columnTitled(const QStringList &titles, const QString &title);

// The day shipped up to which an outstanding waybill the statement does not
// list counts as left out: the latest date in the date column, or seven days
// before today when there is none.
QDate defaultCutOff(const Sheet &sheet, const Columns &columns, const QDate &today);

enum class Group { Matched, AmountDiffers, Settled, Returned, OtherCarrier, NotInLedger, Duplicate, NotListed };
constexpr int GroupCount = 8;
QString groupName(Group group);

struct Line {
    Group group = Group::NotInLedger;
    int sheetRow = 0;  // the row number the spreadsheet shows; 0 for a waybill the statement leaves out
    QString number;    // as the statement writes it, or the ledger's for a waybill left out
    QString amountText, feeText, date;  // the statement's cells
    Money amount, fee;
    // From the ledger (id 0: no such waybill).
    qint64 id = 0;
    QString ledgerNumber, carrier, shipDate, customer;
    bool ledgerAmountKnown = false;
    qint64 ledgerCents = 0;
    QString detail;  // what is wrong, for the user
    bool tickable = false;
    bool ticked = false;
    bool done = false;  // settled by this window, or found changed when settling
};

struct Sums {
    int count = 0;
    qint64 statementCents = 0, feeCents = 0, ledgerCents = 0;
};

struct Result {
    QString carrier;
    QDate cutOff;
    std::vector<Line> lines;  // statement order, then the waybills it leaves out
    std::array<std::vector<int>, GroupCount> groups;  // line indexes per group
    Sums sums(Group group) const;
    int tickedCount() const;
    qint64 tickedLedgerCents() const;
    std::vector<Waybills::Ticked> ticked() const;
};

// Matches the statement's lines against the ledger on db for the carrier. Numbers
// are compared as the ledger's unique key compares them (ignoring the case of
// A-Z); amounts to the cent. Reads only.
Result match(const QSqlDatabase &db, const Sheet &sheet, const Columns &columns, const QString &carrier,
             const QDate &cutOff);

// Takes out of the waybills those whose amount or carrier differs from what the
// match saw, and returns their numbers; for settling, inside its transaction.
QStringList changedSinceMatch(const QSqlDatabase &db, const Result &result, std::vector<Waybills::Ticked> &waybills);

// The remembered column titles of a carrier's statements ("" where none), or
// nothing when none are kept (or the ledger has no place for them).
std::optional<std::array<QString, RoleCount>> rememberedTitles(const QSqlDatabase &db, const QString &carrier);
// Keeps the titles for the carrier; does nothing on a ledger without the table.
void rememberTitles(const QSqlDatabase &db, const QString &carrier, const std::array<QString, RoleCount> &titles);

}
