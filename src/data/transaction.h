#pragma once
#include <QSqlDatabase>

// Begins a transaction on the connection; the destructor rolls it back unless
// commit() succeeded. commit() throws DbError when the engine refuses it.
class Transaction {
public:
    explicit Transaction(QSqlDatabase db);
    Transaction();  // on DM1's connection
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    void commit();

private:
    QSqlDatabase m_db;
    bool m_open = false;
};
