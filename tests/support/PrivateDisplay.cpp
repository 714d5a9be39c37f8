/*
 * Starts a private Xvfb in the constructor and takes the display number it prints as the name. The
 * destructor stops it through PrivateSessionBus::stop. A failed start, an early exit or no output
 * leaves the name empty, which isRunning() reports.
 */
#include "PrivateDisplay.h"

#include "PrivateSessionBus.h"

#include <QDeadlineTimer>

PrivateDisplay::PrivateDisplay()
{
    // the server writes the display number it took, so parallel runs never collide
    m_server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                            QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                                            QStringLiteral("800x600x24")});
    if (!m_server.waitForStarted(5000))
        return;
    // Xvfb prints the number only once it is ready, so the loop waits for a whole line. It gives
    // up after 10 s or when the server exits, and readLine() then yields nothing.
    const QDeadlineTimer deadline(10000);
    while (!m_server.canReadLine() && m_server.state() == QProcess::Running && !deadline.hasExpired())
        m_server.waitForReadyRead(100);
    const QByteArray number = m_server.readLine().trimmed();
    if (!number.isEmpty())
        m_name = QStringLiteral(":") + QString::fromLatin1(number);
}

PrivateDisplay::~PrivateDisplay()
{
    if (m_server.state() != QProcess::NotRunning)
        PrivateSessionBus::stop(m_server);
}
