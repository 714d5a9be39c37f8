#include <QApplication>
#include <QLabel>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tellwick"));
    QApplication::setOrganizationName(QStringLiteral("Tellwick"));
    QApplication::setDesktopFileName(QStringLiteral("io.tellwick.Tellwick"));
    QLabel window(QStringLiteral("Tellwick"));
    window.setMinimumSize(340, 300);
    window.setAlignment(Qt::AlignCenter);
    window.show();
    return app.exec();
}
