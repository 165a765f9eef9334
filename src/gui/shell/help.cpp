#include "gui/shell/help.h"

#include "core/db/paths.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace Help {

namespace {

// A compiled help file opens in xchm, installed with the program; a desktop
// without it gets the file type's own viewer, if it has one.
void showInViewer(const QString &file)
{
    const QString xchm = QStandardPaths::findExecutable(QStringLiteral("xchm"));
    if (!xchm.isEmpty() && QProcess::startDetached(xchm, {file}))
        return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(file));
}

Viewer &viewer()
{
    static Viewer v;
    return v;
}

}

void setViewer(Viewer v) { viewer() = std::move(v); }

void open()
{
    const QString file = AppPaths::helpPath();
    if (!QFileInfo(file).isFile())
        return;
    if (viewer())
        viewer()(file);
    else
        showInViewer(file);
}

}
