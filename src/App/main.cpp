#include "App/ApplicationServices.h"
#include "App/SingleInstanceGuard.h"
#include "App/TellwickApp.h"
#include "App/TerminationSignals.h"
#include "Models/Constants.h"
#include "Models/SettingsService.h"
#include "platform/X11Connection.h"

#include <QApplication>
#include <QSystemTrayIcon>

#include <cstdio>
#include <cstdlib>
#include <string_view>

int main(int argc, char **argv)
{
    // Without a display Qt's xcb plugin aborts with a core dump; say what is missing instead.
    // Another platform chosen on purpose (offscreen for tests) is left to Qt.
    const char *platform = std::getenv("QT_QPA_PLATFORM");
    const bool wantsX11 = !platform || !*platform || std::string_view(platform).starts_with("xcb");
    if (wantsX11 && !X11Connection::canOpenDisplay()) {
        const char *display = std::getenv("DISPLAY");
        std::fprintf(stderr,
                     "tellwick: cannot open the X display %s: Tellwick needs an X11 session "
                     "(Xorg, or XWayland under Wayland)\n",
                     display && *display ? display : "(DISPLAY is not set)");
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tellwick"));
    QApplication::setOrganizationName(QStringLiteral("Tellwick"));
    QApplication::setApplicationVersion(QStringLiteral(TELLWICK_VERSION));
    QApplication::setDesktopFileName(Constants::applicationId());
    // Closing the last window hides it; the application lives on in the tray.
    QApplication::setQuitOnLastWindowClosed(false);

    TerminationSignals termination;
    SingleInstanceGuard guard(Constants::applicationId());
    if (!guard.claim())
        return 0;

    SettingsService::checkFile(); // before the shortcut facility opens the file on its own
    TellwickApp tellwick(ApplicationServices::dictation(), &ApplicationServices::batchTranscriber,
                         QSystemTrayIcon::isSystemTrayAvailable());
    QObject::connect(&guard, &SingleInstanceGuard::showRequested, &tellwick, &TellwickApp::showRequested);
    return app.exec();
}
