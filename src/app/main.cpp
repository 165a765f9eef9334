/*
 * Creates the LedgerApplication and hands it to runLedger, whose result becomes the exit code.
 */
#include "gui/widgets/errorreport.h"
#include "app/startup.h"

int main(int argc, char **argv)
{
    LedgerApplication app(argc, argv);
    return runLedger(app);
}
