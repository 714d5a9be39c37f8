#include "App/ApplicationServices.h"
#include "App/SingleInstanceGuard.h"
#include "App/TellwickApp.h"
#include "App/TerminationSignals.h"
#include "Models/Constants.h"
#include "Models/SettingsService.h"

#include <QApplication>
#include <QSystemTrayIcon>

int main(int argc, char **argv)
{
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
