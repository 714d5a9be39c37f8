#include "Workspace.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

#include "DesktopEntry.h"
#include "PlatformLog.h"

bool Workspace::openUrl(const QUrl &url)
{
    return url.isValid() && QDesktopServices::openUrl(url);
}

bool Workspace::openApplication(const QString &path)
{
    const QFileInfo info(path);
    if (info.suffix() == QLatin1String("desktop")) {
        const auto entry = DesktopEntry::read(path);
        if (!entry) {
            qCWarning(lcX11) << "デスクトップエントリを読めません:" << path;
            return false;
        }
        QProcess process;
        process.setProgram(entry->command.first());
        process.setArguments(entry->command.mid(1));
        if (!entry->workingDirectory.isEmpty())
            process.setWorkingDirectory(entry->workingDirectory);
        return process.startDetached();
    }
    if (info.isFile() && info.isExecutable()) {
        QProcess process;
        process.setProgram(info.absoluteFilePath());
        return process.startDetached();
    }
    return openUrl(QUrl::fromLocalFile(info.absoluteFilePath()));
}
