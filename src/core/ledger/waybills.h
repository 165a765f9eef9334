#pragma once
#include "core/ledger/receivablesanalysis.h"

#include <QDate>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <optional>
#include <vector>

class LedgerConnection;

// What the windows ask the ledger about waybills, one function per question or
// change. Every statement is written once for both engines, each value bound.
// A refusal of the engine throws DbError; a change runs in its own transaction.
namespace Waybills {

// A new shipment as the entry window takes it. Amounts go to the ledger as
// typed: the engine itself refuses a text that is no number.
struct Shipment {
    QString postcode, number, carrier, customer, address, phone;
    QString amount, freight;
    QDate shipped;
    QString clerk, goods;
};
void recordShipment(LedgerConnection &ledger, const Shipment &s);

// Whether a waybill carries that number (A-Z compared without case, as the
// number's unique index compares them).
bool isRecorded(LedgerConnection &ledger, const QString &number);

// Where an earlier waybill of this customer was sent; empty texts for a
// customer never shipped to.
struct Contact {
    QString address, phone;
};
Contact customerContact(LedgerConnection &ledger, const QString &customer);

// What became of a change a window asked for.
enum class Change {
    Made,
    Gone,     // no waybill has that number any more: nothing written
    Changed,  // another PC changed the waybill after it was read: nothing written
};
// What the user is told of a change refused as Changed.
QString changedElsewhere();

// A waybill's details as the return window shows them, with its two flags.
struct Waybill {
    QString shipped, carrier, customer, address, phone, amount, freight, goods;
    bool returned = false;
    bool settled = false;
};
std::optional<Waybill> byNumber(LedgerConnection &ledger, const QString &number);

// A parcel refused and sent back.
struct Return {
    QString number, reason;
    QDate day;
    QString clerk, freight;
};
// Made only while the waybill is neither returned nor settled: one returned or
// settled meanwhile (by another PC) is Changed, and left as it is.
Change recordReturn(LedgerConnection &ledger, const Return &r);

// Takes a return or a settlement back, keeping in the trail what was taken
// away; only while the waybill is at the row version the window read (the
// enquiry's WaybillResult::version), else Changed with nothing written.
Change undoReturn(LedgerConnection &ledger, const QString &number, qint64 version);
Change undoSettlement(LedgerConnection &ledger, const QString &number, qint64 version);

// The fields a correction rewrites; the flags are never touched by it.
struct Correction {
    QString number;  // identifies the waybill, itself not changed
    QString postcode, carrier, customer, address, phone, amount, freight;
    QDate shipped;
    QString goods;
    qint64 version = 0;  // the row version the fields were read at
};
// Rewrites the waybill and keeps in the trail only what changed; only while
// the waybill is at the version read, else Changed with nothing written.
Change correct(LedgerConnection &ledger, const Correction &c);

// The conditions of a search of waybills: their state, optionally one
// attribute equal to a value, optionally a range of ship dates (both ends
// included).
struct Conditions {
    WaybillFilter::State state = WaybillFilter::All;
    bool byAttribute = false;
    QString attribute, value;
    bool byDates = false;
    QDate from, to;
};
// A statement "select * from 单据 ..." finding the waybills that meet the
// conditions, with its values in `values`.
struct Search {
    QString statement;
    QVariantList values;
};

// The attributes the enquiry offers, and those it searches by (the goods as
// well, for the analysis's figures).
const QStringList &enquiryAttributes();
const QStringList &enquirySearchAttributes();
// The enquiry's search. Throws UserError when the attribute is none of the
// enquiry's.
Search enquiry(const Conditions &c);

// The attributes the settlement list is narrowed by.
const QStringList &settlementAttributes();
// The settlement list: the outstanding waybills (neither settled nor
// returned) meeting the attribute and date conditions; the state given is not
// read. Throws UserError when the attribute is none of the settlement list's.
Search settlementList(const Conditions &c);

// A waybill ticked for settling: its row in 单据 (the id is never reused) and
// its number, which names it in messages; and, when the list showed them, its
// amount and freight as listed (a null QVariant for an empty one).
struct Ticked {
    qint64 id = 0;
    QString number;
    struct Amounts {
        QVariant amount, freight;
    };
    std::optional<Amounts> listed;
};

// Settles every one of these waybills that is still outstanding: settled flag,
// the date, the operator's name and the note. Runs inside the caller's
// transaction (on the embedded file one prepared statement bound per row, on
// the server a statement per few thousand ids); throws DbError when an
// update fails. Returns the numbers of those no longer outstanding (returned,
// settled or deleted since they were listed), which are left as they are.
// When every waybill carries its listed amounts, one whose amount or freight
// was corrected since it was listed is left as it is and returned too.
QStringList settle(LedgerConnection &ledger, const std::vector<Ticked> &waybills, const QString &date,
                   const QString &clerk, const QString &note);

}
