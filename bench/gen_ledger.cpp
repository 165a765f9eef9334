// gen_ledger N PATH: writes a ledger database with N waybills of a realistic mix.
#include "benchcommon.h"

#include <QCoreApplication>
#include <cstdio>

// Exits with 2 for a wrong argument count or a bad N, 1 when generateLedger throws, and 0 after
// printing the seconds it returned.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: gen_ledger N PATH\n");
        return 2;
    }
    bool ok = false;
    // toInt fails on text such as "12x", and a negative value is refused next, so N = 0 is the
    // smallest accepted count.
    const int n = QString::fromLocal8Bit(argv[1]).toInt(&ok);
    if (!ok || n < 0) {
        std::fprintf(stderr, "N must be a whole number\n");
        return 2;
    }
    try {
        const double seconds = Bench::generateLedger(n, QString::fromLocal8Bit(argv[2]));
        std::printf("%d waybills written to %s in %.2f s\n", n, argv[2], seconds);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "gen_ledger: %s\n", e.what());
        return 1;
    }
    return 0;
}
