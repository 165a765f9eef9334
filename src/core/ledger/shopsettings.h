#pragma once
#include <QString>

class LedgerConnection;

// The shop's own settings (系统设置, one row): the shop's name in the main
// window's title, the background picture and the two colours of the main
// window's captions. Errors throw DbError.
namespace ShopSettings {

struct Settings {
    QString shopName;
    QString background;  // the picture's file; "" for the built-in one
    QString colour1;     // colours as Windows colour numbers ("65535")
    QString colour2;
};

// The settings as stored; all texts "" when the ledger has no settings row.
Settings read(LedgerConnection &ledger);
// Renames the shop, in its own transaction; false when there is no settings
// row to take the name (nothing was saved).
bool saveShopName(LedgerConnection &ledger, const QString &name);
// Stores the background picture and the two colours.
void saveLook(LedgerConnection &ledger, const QString &background, const QString &colour1, const QString &colour2);

}
