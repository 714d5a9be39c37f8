#pragma once
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class BatchTranscriber;
#include <QWidget>

// The batch window: created on first use with its own view and view model, kept for the rest of
// the run; closing it only hides it.
class BatchProcessingWindowManager : public QObject
{
    Q_OBJECT
public:
    // Builds the batch window's own speech service.
    using TranscriberFactory = std::function<std::unique_ptr<BatchTranscriber>()>;

    explicit BatchProcessingWindowManager(TranscriberFactory transcriber);
    ~BatchProcessingWindowManager() override;

    void show();
    QWidget *window() const { return m_window; }

private:
    TranscriberFactory m_transcriber;
    QPointer<QWidget> m_window;
};
