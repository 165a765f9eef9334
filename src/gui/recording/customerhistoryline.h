#pragma once
#include <QString>

class LedgerConnection;
class QLabel;

// The line under the shipment and return forms that tells the clerk what the
// ledger knows of the customer: red when the shop's refusal warning applies,
// black otherwise, empty for a new customer. It never interrupts typing: a
// lookup that fails leaves the line empty.
void showCustomerHistory(LedgerConnection &ledger, QLabel *label, const QString &name, const QString &phone);
void prepareCustomerHistoryLine(QLabel *label);
