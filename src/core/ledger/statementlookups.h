#pragma once
#include <QDate>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <optional>
#include <vector>

// What matching a carrier's payment statement reads from the ledger, and the
// column titles remembered for each carrier. Both engines; errors throw DbError.
namespace StatementLookups {

// A waybill as the matching sees it.
struct LedgerWaybill {
    qint64 id = 0;
    QString number, carrier, shipDate, customer;
    bool amountKnown = false;  // 代收金额 is not NULL
    double amount = 0;
    bool returned = false, settled = false;
    QString settledOn, settleNote, returnedOn, returnReason;
};

// Many lookups in a row, all inside one read of the ledger: on the file one
// lock for all of them (a lock per lookup cost more than the lookups), unless
// the caller is inside a transaction already.
class Finder {
public:
    explicit Finder(const QSqlDatabase &db);
    ~Finder();
    Finder(const Finder &) = delete;
    Finder &operator=(const Finder &) = delete;

    // The waybill of each number (compared as the number's unique index
    // compares them), in the numbers' order; nothing where none. On the server
    // a few thousand numbers go in one statement.
    std::vector<std::optional<LedgerWaybill>> byNumbers(const QStringList &numbers);
    // The waybill of each id (number, carrier, amount, ship date, customer
    // only), in the ids' order; nothing where none.
    std::vector<std::optional<LedgerWaybill>> byIds(const std::vector<qint64> &ids);
    // The ids of the carrier's outstanding waybills shipped up to the cut-off,
    // oldest first.
    std::vector<qint64> outstanding(const QString &carrier, const QDate &cutOff);

private:
    struct State;
    std::unique_ptr<State> d;
};

// The amount and the carrier of each of these waybills as the ledger holds
// them now, in the ids' order; nothing for a waybill gone.
struct AmountAndCarrier {
    bool amountKnown = false;
    double amount = 0;
    QString carrier;
};
std::vector<std::optional<AmountAndCarrier>> amountsAndCarriers(const QSqlDatabase &db, const std::vector<qint64> &ids);

// The titles of the number, amount, fee and date columns remembered for a
// carrier (its name as given, blanks around it ignored by the caller).
using Titles = std::array<QString, 4>;
std::optional<Titles> rememberedTitles(const QSqlDatabase &db, const QString &carrier);
void rememberTitles(const QSqlDatabase &db, const QString &carrier, const Titles &titles);

}
