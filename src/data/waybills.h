#pragma once
#include <QDate>
#include <QString>
#include <optional>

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
void recordShipment(const Shipment &s);

// Whether a waybill carries that number (A-Z compared without case, as the
// number's unique index compares them).
bool isRecorded(const QString &number);

// Where an earlier waybill of this customer was sent; empty texts for a
// customer never shipped to.
struct Contact {
    QString address, phone;
};
Contact customerContact(const QString &customer);

// A waybill's details as the return window shows them, with its two flags.
struct Waybill {
    QString shipped, carrier, customer, address, phone, amount, freight, goods;
    bool returned = false;
    bool settled = false;
};
std::optional<Waybill> byNumber(const QString &number);

// A parcel refused and sent back.
struct Return {
    QString number, reason;
    QDate day;
    QString clerk, freight;
};
// False, with nothing changed, when no waybill has that number.
bool recordReturn(const Return &r);

// The fields a correction rewrites; the flags are never touched by it.
struct Correction {
    QString number;  // identifies the waybill, itself not changed
    QString postcode, carrier, customer, address, phone, amount, freight;
    QDate shipped;
    QString goods;
};
// Rewrites the waybill and keeps in the trail only what changed. Returns the
// rows changed: 0 when the waybill no longer exists.
int correct(const Correction &c);

}
