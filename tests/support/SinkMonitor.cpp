/*
 * Runs pacat playing zeros into the sink and parec recording the sink's monitor as raw 16-bit
 * mono, both with the same format arguments. stop() ends both processes and scans the recording
 * for its peak.
 */
#include "SinkMonitor.h"

#include <QElapsedTimer>
#include <QTest>

#include <cmath>

SinkMonitor::SinkMonitor(const QString &sink, const QString &server) : m_sink(sink), m_server(server) {}

SinkMonitor::~SinkMonitor()
{
    // Kills whichever process start() left running, so none outlives the object.
    for (QProcess *p : {&m_recorder, &m_silence}) {
        if (p->state() != QProcess::NotRunning) {
            p->kill();
            p->waitForFinished();
        }
    }
}

QStringList SinkMonitor::common() const
{
    QStringList args;
    if (!m_server.isEmpty())
        args << QStringLiteral("-s") << m_server;
    return args << QStringLiteral("--latency-msec=20") << QStringLiteral("--format=s16le")
                << QStringLiteral("--rate=44100") << QStringLiteral("--channels=1");
}

bool SinkMonitor::start()
{
    m_silence.setStandardInputFile(QStringLiteral("/dev/zero"));
    m_silence.start(QStringLiteral("pacat"),
                    common() << QStringLiteral("-d") << (m_sink.isEmpty() ? QStringLiteral("@DEFAULT_SINK@") : m_sink));
    if (!m_silence.waitForStarted())
        return false;
    m_recorder.start(QStringLiteral("parec"),
                     common() << QStringLiteral("--raw") << QStringLiteral("-d")
                              << (m_sink.isEmpty() ? QStringLiteral("@DEFAULT_MONITOR@") : m_sink + QStringLiteral(".monitor")));
    if (!m_recorder.waitForStarted())
        return false;
    // the recording runs once the first data arrives
    QElapsedTimer waiting;
    waiting.start();
    // qWait keeps events flowing while polling, for up to 5 s.
    while (m_recorder.bytesAvailable() == 0 && !waiting.hasExpired(5000))
        QTest::qWait(10);
    return m_recorder.bytesAvailable() > 0;
}

double SinkMonitor::stop()
{
    if (m_recorder.state() == QProcess::NotRunning)
        return -1;
    // The recorder ends first, so its output is complete when it is read.
    m_recorder.terminate();
    m_recorder.waitForFinished();
    m_silence.kill();
    m_silence.waitForFinished();
    const QByteArray data = m_recorder.readAllStandardOutput();
    if (data.isEmpty())
        return -1;
    double peak = 0;
    // Reads little-endian 16-bit pairs, skipping a trailing odd byte. Bytes 0x00 0x80 give -32768,
    // a peak of 1.0; 0xFF 0x7F give 32767, about 0.99997.
    for (qsizetype i = 0; i + 1 < data.size(); i += 2) {
        const qint16 v = qint16(quint16(quint8(data[i])) | quint16(quint8(data[i + 1])) << 8);
        peak = std::max(peak, std::abs(double(v)) / 32768.0);
    }
    return peak;
}
