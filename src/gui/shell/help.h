#pragma once
#include <QString>
#include <functional>

// Menu item "帮助" (helpAction): opens help.chm beside the program in xchm, or
// else with the desktop's viewer for it. Without the file nothing happens.
namespace Help {
void open();

// The seam for tests: what shows the file. An empty function restores xchm.
using Viewer = std::function<void(const QString &file)>;
void setViewer(Viewer viewer);
}
