/*
 * Keeps a pacat process streaming zeros from /dev/zero into test_sink, as 16 kHz mono float audio,
 * while the object lives. play() sends files into the same sink with paplay.
 */
#include "VirtualMicrophone.h"

#include <QTest>

VirtualMicrophone::VirtualMicrophone()
{
    m_silence.setStandardInputFile(QStringLiteral("/dev/zero"));
    m_silence.start(QStringLiteral("pacat"),
                    {QStringLiteral("--latency-msec=20"), QStringLiteral("--format=float32le"),
                     QStringLiteral("--rate=16000"), QStringLiteral("--channels=1"), QStringLiteral("-d"),
                     QStringLiteral("test_sink")});
    m_silence.waitForStarted();
}

VirtualMicrophone::~VirtualMicrophone()
{
    // Nothing to stop when pacat failed to start or has already exited.
    if (m_silence.state() == QProcess::NotRunning)
        return;
    m_silence.kill();
    m_silence.waitForFinished();
}

bool VirtualMicrophone::play(const QString &file)
{
    QProcess p;
    p.start(QStringLiteral("paplay"),
            {QStringLiteral("--latency-msec=20"), QStringLiteral("-d"), QStringLiteral("test_sink"), file});
    if (!p.waitForStarted())
        return false;
    // Waits up to 20 s for paplay to exit; a timeout, a crash or a non-zero exit code counts as
    // failure.
    return QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 20000) && p.exitStatus() == QProcess::NormalExit
           && p.exitCode() == 0;
}
