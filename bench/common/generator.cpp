/*
 * Builds deterministic waybill ledgers for the benchmarks and caches them. generateLedger lets
 * LedgerConnection create the schema, then reopens the file through raw sqlite3 and bulk-inserts n
 * rows from a fixed-seed generator, with the 单据 indexes dropped and rebuilt after the load.
 * ledgerWith keeps one file per n under bench-data beside the executable; programFolderWith copies
 * it into a fresh temporary folder that a benchmark may change.
 */
#include "benchcommon.h"

#include "core/db/customerkeys.h"
#include "core/db/ledgerconnection.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>

namespace {

// Parallel with kCarrierCodes: one index picks a carrier's name and its number prefix. The moduli
// used below match these arrays' lengths (8, 20, 5, 4, 10), so a change of length needs the
// matching modulus changed.
const char *const kCarriers[] = {"顺丰速运", "中通快递", "圆通速递", "申通快递",
                                 "韵达快递", "邮政EMS", "德邦物流", "百世汇通"};
const char *const kCarrierCodes[] = {"SF", "ZT", "YT", "ST", "YD", "EMS", "DB", "HT"};
const char *const kGoods[] = {"女式连衣裙", "男式衬衫", "运动鞋", "儿童玩具", "保温杯", "蓝牙耳机",
                              "手机壳", "床上四件套", "茶叶礼盒", "化妆品套装", "羽绒服", "毛绒公仔",
                              "不锈钢锅", "书包", "围巾", "雨伞", "台灯", "电饭煲", "保健品", "跑步机"};
const char *const kReasons[] = {"客户拒收", "地址错误", "货物破损", "客户联系不上", "超时未取"};
const char *const kOperators[] = {"系统管理员", "张小红", "李明", "王芳"};
const char *const kSurnames[] = {"王", "李", "张", "刘", "陈", "杨", "黄", "赵", "吴", "周",
                                 "徐", "孙", "马", "朱", "胡", "郭", "何", "高", "林", "罗"};
const char *const kGiven[] = {"伟", "芳", "娜", "敏", "静", "丽", "强", "磊", "军", "洋",
                              "勇", "艳", "杰", "娟", "涛", "明", "超", "秀英", "霞", "平"};
const char *const kCities[] = {"北京市朝阳区", "上海市浦东新区", "广州市天河区", "深圳市南山区",
                               "杭州市西湖区", "成都市武侯区", "武汉市洪山区", "南京市鼓楼区",
                               "西安市雁塔区", "重庆市渝中区"};

// Accepts OK, DONE and ROW so it can wrap both exec and step results; anything else throws with
// SQLite's message.
void check(int rc, sqlite3 *db, const char *what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}

void exec(sqlite3 *db, const char *sql) { check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db, sql); }

struct Customer {
    std::string name, address, phone, postcode;
    std::string phoneNumber;  // 电话号码, as the program writes it beside the phone
};

// Every field comes from the id alone. For id 421: 李 (421%20 = 1), 芳 twice ((421/20)%20 = 1,
// (421/400)%20 = 1), suffix 421%97 = 33, so 李芳芳33; phone 421×7919 = 3333899, printed 13003333899;
// postcode 100000 + 15577 = 115577.
Customer customer(int id)
{
    Customer c;
    c.name = std::string(kSurnames[id % 20]) + kGiven[(id / 20) % 20] + kGiven[(id / 400) % 20]
             + std::to_string(id % 97);
    c.address = std::string(kCities[id % 10]) + std::to_string(1 + id % 300) + "号"
                + std::to_string(1 + (id / 7) % 30) + "栋" + std::to_string(101 + id % 2500) + "室";
    char phone[16];
    // Below 50,000 ids the product stays under 400,000,000, within int, and %09d pads each phone
    // to 11 digits.
    std::snprintf(phone, sizeof phone, "13%09d", (id * 7919) % 1000000000);
    c.phone = phone;
    c.phoneNumber = CustomerKeys::phoneNumber(QString::fromStdString(c.phone)).toStdString();
    char post[8];
    std::snprintf(post, sizeof post, "%06d", 100000 + (id * 37) % 800000);
    c.postcode = post;
    return c;
}

}

namespace Bench {

double generateLedger(int n, const QString &path)
{
    QElapsedTimer timer;
    timer.start();
    // The old -wal and -shm go too, so SQLite cannot apply a stale log to the new file.
    QFile::remove(path);
    QFile::remove(path + QStringLiteral("-wal"));
    QFile::remove(path + QStringLiteral("-shm"));
    {
        // The program's own schema and seed rows.
        LedgerConnection dm;
        if (!dm.connectTo(path))
            throw std::runtime_error("cannot create the ledger");
        dm.disconnect();
    }
    sqlite3 *db = nullptr;
    check(sqlite3_open(path.toUtf8().constData(), &db), db, "open");
    // A throw-away bulk load: no log, no syncs, sorting for the indexes on two threads.
    exec(db, "PRAGMA journal_mode=OFF");
    exec(db, "PRAGMA synchronous=OFF");
    // A negative cache_size is in KiB: 262144 KiB is a 256 MiB page cache.
    exec(db, "PRAGMA cache_size=-262144");
    exec(db, "PRAGMA threads=2");
    // Indexes are built once after the rows are in: much faster than row by row.
    std::vector<std::string> indexSql, indexNames;
    {
        sqlite3_stmt *s = nullptr;
        // sql IS NOT NULL keeps only CREATE INDEX indexes; those SQLite makes for UNIQUE or
        // PRIMARY KEY have no SQL, cannot be dropped, and are filled row by row.
        check(sqlite3_prepare_v2(db, "SELECT name, sql FROM sqlite_master WHERE type='index' AND tbl_name='单据' AND sql IS NOT NULL",
                                 -1, &s, nullptr), db, "indexes");
        while (sqlite3_step(s) == SQLITE_ROW) {
            indexNames.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(s, 0)));
            indexSql.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(s, 1)));
        }
        sqlite3_finalize(s);
        for (const std::string &name : indexNames)
            exec(db, ("DROP INDEX \"" + name + "\"").c_str());
    }
    exec(db, "BEGIN");
    sqlite3_stmt *ins = nullptr;
    check(sqlite3_prepare_v2(db,
                             "INSERT INTO 单据(货单号码,邮编,物流公司,客户名称,客户地址,客户电话,代收金额,运费,"
                             "发货日期,发货经手人,货物名称,退货标志,退货原因,退货日期,退货经手人,退货运费,"
                             "结款标志,结款日期,结款经手人,结款说明,电话号码) VALUES "
                             "(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                             -1, &ins, nullptr),
          db, "prepare");
    // The fixed seed and the fixed order of rng() draws per row give the same ledger for the same
    // n; adding or moving a draw changes every later row.
    std::mt19937 rng(20081201u);
    const QDate first(2023, 12, 1);
    const int days = 3 * 365;
    // Texts made once: every date the rows can carry, every customer.
    std::vector<std::string> dateTexts;
    // The highest dayOffset is days − 1, so the 30 extra texts cover the return date (+5) and
    // settlement date (+14).
    for (int d = 0; d <= days + 30; ++d)
        dateTexts.push_back(first.addDays(d).toString(QStringLiteral("yyyy-MM-dd")).toStdString());
    std::vector<Customer> customers;
    customers.reserve(50000);
    for (int c = 0; c < 50000; ++c)
        customers.push_back(customer(c));
    auto text = [&](int col, const std::string &s) {
        // SQLITE_TRANSIENT makes SQLite copy the text: number is a stack buffer rewritten each row
        // and the 结款说明 string is a temporary.
        sqlite3_bind_text(ins, col, s.c_str(), int(s.size()), SQLITE_TRANSIENT);
    };
    for (int i = 0; i < n; ++i) {
        const int carrier = int(rng() % 8);
        const Customer &c = customers[rng() % 50000];
        // Dates rise evenly with the row index: with n = 1,000,000, row 500,000 gets offset
        // 500000×1095/1000000 = 547.
        const int dayOffset = int((qint64(i) * days) / std::max(n, 1));
        const double amount = double(int(rng() % 50000) + 100) / 10.0;  // 10.0 .. 5009.9
        const double freight = double(8 + rng() % 20);
        const int state = int(rng() % 100);  // <80 settled, <85 returned, else outstanding
        char number[32];
        // Unique because i is: row 7 drawn as 中通快递 gets ZT0100000007.
        std::snprintf(number, sizeof number, "%s%010d", kCarrierCodes[carrier], 100000000 + i);
        sqlite3_reset(ins);
        // Return and settlement columns are bound only for rows in those states; clearing makes
        // them NULL elsewhere instead of keeping the previous row's values.
        sqlite3_clear_bindings(ins);
        text(1, number);
        text(2, c.postcode);
        text(3, kCarriers[carrier]);
        text(4, c.name);
        text(5, c.address);
        text(6, c.phone);
        text(21, c.phoneNumber);
        sqlite3_bind_double(ins, 7, amount);
        sqlite3_bind_double(ins, 8, freight);
        text(9, dateTexts[size_t(dayOffset)]);
        text(10, kOperators[rng() % 4]);
        text(11, kGoods[rng() % 20]);
        // The two ranges do not overlap, so no row is both returned and settled.
        const bool returned = state >= 80 && state < 85;
        const bool settled = state < 80;
        sqlite3_bind_int(ins, 12, returned ? 1 : 0);
        sqlite3_bind_int(ins, 17, settled ? 1 : 0);
        if (returned) {
            text(13, kReasons[rng() % 5]);
            text(14, dateTexts[size_t(dayOffset + 5)]);
            text(15, kOperators[rng() % 4]);
            sqlite3_bind_double(ins, 16, double(8 + rng() % 15));
        }
        if (settled) {
            text(18, dateTexts[size_t(dayOffset + 14)]);
            text(19, kOperators[rng() % 4]);
            text(20, std::string(kCarriers[carrier]) + "月结");
        }
        check(sqlite3_step(ins), db, "insert");
    }
    sqlite3_finalize(ins);
    exec(db, "COMMIT");
    for (const std::string &sql : indexSql)
        exec(db, sql.c_str());
    // analysis_limit lets ANALYZE sample about 1000 rows per index instead of scanning every row.
    exec(db, "PRAGMA analysis_limit=1000");
    exec(db, "ANALYZE");
    // WAL is recorded in the file, so the cached ledger and its copies open in WAL after a load
    // that ran without a journal.
    exec(db, "PRAGMA journal_mode=WAL");
    sqlite3_close(db);
    return double(timer.elapsed()) / 1000.0;  // milliseconds: exact in a double
}

QString ledgerWith(int n)
{
    // An existing file is taken as complete, so each n is generated once across runs.
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/bench-data");
    QDir().mkpath(dir);
    const QString path = dir + QStringLiteral("/ledger-%1.db").arg(n);
    if (!QFile::exists(path)) {
        // Writing to .part and renaming means an interrupted run leaves nothing at the final path.
        const QString tmp = path + QStringLiteral(".part");
        generateLedger(n, tmp);
        QFile::rename(tmp, path);
    }
    return path;
}

QString programFolderWith(int n)
{
    QTemporaryDir tmp;
    // Auto-removal is off so the folder outlives tmp; the caller removes it.
    tmp.setAutoRemove(false);
    const QString dir = tmp.path();
    QDir().mkpath(dir + QStringLiteral("/database"));
    QDir().mkpath(dir + QStringLiteral("/backup"));
    const QString target = dir + QStringLiteral("/database/database.db");
    // An empty ledger is generated straight into the folder, not cached: schema and seed rows, no
    // waybills.
    if (n > 0)
        QFile::copy(ledgerWith(n), target);
    else
        generateLedger(0, target);
    return dir;
}

}
