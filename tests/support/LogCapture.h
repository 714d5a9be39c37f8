#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>

// What this program logs while the object lives (every Qt message, each also passed on) and what
// reaches its standard error meanwhile, its own or that of the programs it started.
class LogCapture
{
public:
    // debugLines: the program's debug lines are logged (and captured) too, as with its debug level on.
    explicit LogCapture(bool debugLines = false);
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    const QStringList &lines() const { return s_lines; }
    QByteArray standardError();

private:
    static void capture(QtMsgType type, const QMessageLogContext &context, const QString &message);
    static inline QStringList s_lines;
    static inline QtMessageHandler s_previous = nullptr;
    QTemporaryFile m_standardError;
    int m_savedStandardError = -1;
    bool m_debugLines;
};
