#pragma once

class LedgerApplication;

// The program's start: one instance per user, the data module, the main window
// (connection, settings, login), the dialogs kept for the run, the message loop.
// Returns the process exit code.
int runLedger(LedgerApplication &app);

// Qt's own Chinese texts for the standard buttons and dialogs (确定, 取消, 是, 否),
// and the Chinese locale for dates and dialogs whatever the system's locale.
void loadChineseTranslations(LedgerApplication &app);
