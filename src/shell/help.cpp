/*
 * Opens the file at AppPaths::helpPath() with the desktop's handler, doing nothing unless it is a
 * regular file.
 */
#include "shell/help.h"

#include "app/paths.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace Help {

void open()
{
    const QString file = AppPaths::helpPath();
    if (!QFileInfo(file).isFile())
        return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(file));
}

}
