#pragma once
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

#include "Models/AppModeMapping.h"
#include "Models/ProcessingMode.h"

// Which application is in front, with the title of its window, and which processing mode the
// user's app-to-mode mappings choose for it. Keeps no state: every call asks the X server afresh.
class AppDetectionService
{
public:
    struct AppInfo
    {
        // Desktop-entry id the window names, else its WM_CLASS class; our own id for our windows.
        QString bundleIdentifier;
        QString localizedName;
        qint32 processId = 0;
        QString windowTitle;
        std::optional<QUrl> executableURL;
        quint64 windowId = 0; // the window to bring back to the front before a paste
    };

    // The application in front; none when no window is active or the active one is an unlock
    // prompt of the desktop's secret store.
    std::optional<AppInfo> getCurrentAppInfo() const;
    // The mode of the first enabled mapping, highest priority first (stable among equals), that
    // matches the application and names a mode of the list.
    std::optional<ProcessingMode> findProcessingMode(const AppInfo &app, const QList<AppModeMapping> &mappings,
                                                     const QList<ProcessingMode> &modes) const;
    // The applications with windows on screen, one entry per identity, in the window manager's
    // order, without Tellwick itself.
    QList<AppInfo> runningApplications() const;
    // Brings the application's window to the front; false when it is gone.
    bool activate(const AppInfo &app) const;

    static bool matchesMapping(const AppModeMapping &mapping, const AppInfo &app);
    static bool matchesProcessName(const QString &processName, const AppInfo &app);
    static bool matchesTitle(const QString &pattern, const QString &title);
};
