#pragma once
#include "core/db/dberror.h"

#include <QSqlDatabase>
#include <QString>
#include <memory>
#include <optional>

// The insert, prepared once on the ledger's connection and bound per row. On
// the embedded file it goes to the engine directly: binding through QSqlQuery
// (a QVariant and a placeholder name per value) doubled the time of a
// 65,535-row import into a ledger without its secondary indexes. On the server
// a refused row spoils the transaction it is in, so the rows go in under a
// savepoint renewed every thousand rows; after a refusal the rows since the
// savepoint are written again and the import goes on from there.
//
// The eleven values of a row, in the order of Columns: 邮编, 货单号码, 物流公司,
// 客户名称, 客户地址, 客户电话, 代收金额, 运费, 发货日期, 发货经手人, 货物名称.
// The telephone's digits (电话号码) are written beside 客户电话 from its text.
class ImportedRows {
public:
    static constexpr int Columns = 11;
    explicit ImportedRows(const QSqlDatabase &db);  // throws DbError
    ~ImportedRows();
    ImportedRows(const ImportedRows &) = delete;
    ImportedRows &operator=(const ImportedRows &) = delete;

    // Texts are bound as text, never as NULL: an empty cell is stored as "", as
    // an empty box of the shipment entry is. The text must stay alive until run().
    void bindText(int column, const QString &text);
    void bindNumber(int column, double value);
    // Inserts the bound row. Nothing when stored, else the engine's error for a
    // row it refuses (a key, a check, a type). A ledger that cannot be written
    // at all (read-only, busy, a full disk, the server gone) throws: that is no
    // fault of the row.
    std::optional<DbError> run();

private:
    struct State;
    std::unique_ptr<State> d;
};
