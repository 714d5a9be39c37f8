/*
 * Builds the batch window on the first show() and raises it on every call. The transcriber factory
 * runs only when the window is built, and the QPointer turns null if the window is deleted
 * elsewhere.
 */
#include "BatchProcessingWindowManager.h"

#include "Batch/BatchProcessingView.h"
#include "Batch/BatchTranscriber.h"
#include "Views/Main/Windows.h"

#include <QVBoxLayout>

BatchProcessingWindowManager::BatchProcessingWindowManager(TranscriberFactory transcriber)
    : m_transcriber(std::move(transcriber))
{
}

BatchProcessingWindowManager::~BatchProcessingWindowManager()
{
    // Deleting a null QPointer does nothing, so this works whether or not the window was ever
    // shown.
    delete m_window;
}

void BatchProcessingWindowManager::show()
{
    if (!m_window) {
        auto *window = new QWidget(nullptr, Qt::Window);
        window->setObjectName(QStringLiteral("batchWindow"));
        window->setWindowTitle(QStringLiteral("バッチ処理 - Tellwick"));
        auto *layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        // The view model receives the transcriber the factory makes.
        layout->addWidget(new BatchProcessingView(new BatchProcessingViewModel(m_transcriber()), window));
        window->setMinimumSize(600, 400);
        window->resize(700, 500);
        Windows::centreOnScreen(window);
        m_window = window;
    }
    Windows::bringToFront(m_window);
}
