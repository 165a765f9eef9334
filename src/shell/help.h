#pragma once

// Menu item N27 "帮助": opens help.chm beside the program with the desktop's
// viewer for it. Without the file nothing happens.
namespace Help {
void open();
}
