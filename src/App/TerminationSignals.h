#pragma once
#include <QObject>

class QSocketNotifier;

// Turns SIGTERM and SIGINT (session logout, kill, Ctrl+C in a terminal) into an ordinary quit of
// the event loop, so the clean-up at exit runs.
class TerminationSignals : public QObject
{
    Q_OBJECT
public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

private:
    QSocketNotifier *m_notifier = nullptr;
};
