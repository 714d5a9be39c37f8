#include "App/ApplicationServices.h"
#include "App/SingleInstanceGuard.h"
#include "App/TellwickApp.h"
#include "App/TerminationSignals.h"
#include "Models/Constants.h"
#include "Views/Main/AboutView.h"

#include <QApplication>
#include <QSystemTrayIcon>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tellwick"));
    QApplication::setOrganizationName(QStringLiteral("Tellwick"));
    QApplication::setApplicationVersion(AboutView::buildVersion());
    QApplication::setDesktopFileName(Constants::applicationId());
    // Closing the last window hides it; the application lives on in the tray.
    QApplication::setQuitOnLastWindowClosed(false);

    TerminationSignals termination;
    SingleInstanceGuard guard(Constants::applicationId());
    if (!guard.claim())
        return 0;

    TellwickApp tellwick(ApplicationServices::dictation(), &ApplicationServices::batchTranscriber,
                         QSystemTrayIcon::isSystemTrayAvailable());
    QObject::connect(&guard, &SingleInstanceGuard::showRequested, &tellwick, &TellwickApp::showRequested);
    return app.exec();
}
