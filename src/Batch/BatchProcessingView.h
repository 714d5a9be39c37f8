#pragma once
#include <QSet>
#include <QUuid>
#include <QWidget>

#include "Batch/BatchProcessingViewModel.h"

class QLabel;
class QListView;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QToolButton;

// Content of the batch window: collect audio files (dialog or drag and drop), start and cancel a
// run, follow each file and the overall progress, remove files and export the results. All work
// is delegated to its view model; the view only removes the selected entries itself.
class BatchProcessingView : public QWidget
{
    Q_OBJECT
public:
    // Takes ownership of viewModel.
    explicit BatchProcessingView(BatchProcessingViewModel *viewModel, QWidget *parent = nullptr);

    BatchProcessingViewModel *viewModel() const { return m_viewModel; }
    // The ids of the selected rows.
    QSet<QUuid> selectedFiles() const;

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    QWidget *buildHeader();
    QWidget *buildDropArea();
    QWidget *buildFooter();
    void updateControls();
    void removeSelected();

    BatchProcessingViewModel *m_viewModel;

    QPushButton *m_addButton = nullptr;
    QPushButton *m_removeButton = nullptr;
    QPushButton *m_clearButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QPushButton *m_startButton = nullptr;
    QToolButton *m_exportButton = nullptr;
    QStackedWidget *m_content = nullptr;
    QListView *m_list = nullptr;
    QLabel *m_statusLabel = nullptr;
    QProgressBar *m_progressBar = nullptr;
    QLabel *m_percentLabel = nullptr;
    QLabel *m_countLabel = nullptr;
};
