/*
 * Builds the batch window's widgets (a header of buttons, a stack that switches between a drop
 * hint and the file list, and a footer with status and progress) and keeps every control in step
 * with the view model. The constructor connects the list model's row signals, the list's selection
 * changes and the view model's property signals to updateControls. updateControls recomputes every
 * enabled, visible and text state from scratch on each call, so no control holds state of its own.
 * Buttons and the export menu forward to view model operations. Drops add local files one at a
 * time.
 */
#include "Batch/BatchProcessingView.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "Batch/BatchFileDelegate.h"
#include "Views/Main/ElidedLabel.h"
#include "Views/Main/Symbols.h"

namespace {

// A sunken horizontal rule used between header, content and footer; it is created without a
// parent, and the layout that receives it becomes its owner.
QFrame *divider()
{
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// The footer labels take the same font the list delegate derives for row captions from this
// widget's font, so footer and rows match.
QFont captionFont(const QWidget *widget)
{
    return BatchFileDelegate::captionFont(widget->font());
}

// The toolkit's secondary text colour: the placeholder colour of the current palette.
QString secondaryStyle()
{
    // HexArgb keeps the alpha of the palette colour in the style sheet; the string is built when a
    // label is set up, so the colour is fixed from then on.
    return QStringLiteral("color: %1;").arg(
        QApplication::palette().color(QPalette::PlaceholderText).name(QColor::HexArgb));
}

} // namespace

BatchProcessingView::BatchProcessingView(BatchProcessingViewModel *viewModel, QWidget *parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
{
    // Reparenting makes the view model a child of this widget, deleted with it; this is how the
    // constructor takes ownership.
    m_viewModel->setParent(this);
    // Without this the drag and drop overrides below never receive events.
    setAcceptDrops(true);
    setMinimumSize(600, 400);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildHeader());
    layout->addWidget(divider());

    // Page 0 is the drop area and page 1 is the list; updateControls chooses the page by index, so
    // the order of addWidget calls matters.
    m_content = new QStackedWidget;
    m_content->addWidget(buildDropArea());
    // The view follows the model's own changes, so scroll position, current row and selection
    // stay where the user left them while a run updates rows.
    m_list = new QListView;
    m_list->setObjectName(QStringLiteral("fileList"));
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The view sizes rows from one item, which keeps long lists fast; the delegate must give every
    // row the same height.
    m_list->setUniformItemSizes(true);
    m_list->setItemDelegate(new BatchFileDelegate(m_list));
    // The list model is a member of the view model, so the view uses it without owning it.
    m_list->setModel(m_viewModel->fileModel());
    m_content->addWidget(m_list);
    layout->addWidget(m_content, 1);

    layout->addWidget(divider());
    layout->addWidget(buildFooter());

    // selectionModel() is only available once setModel has run, so this connection must come after
    // it.
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &BatchProcessingView::updateControls);
    BatchFileListModel *files = m_viewModel->fileModel();
    connect(files, &QAbstractItemModel::rowsInserted, this, &BatchProcessingView::updateControls);
    connect(files, &QAbstractItemModel::rowsRemoved, this, &BatchProcessingView::updateControls);
    connect(files, &QAbstractItemModel::modelReset, this, &BatchProcessingView::updateControls);
    // dataChanged is included because a row turning completed can enable Export, even though no
    // rows are added or removed.
    connect(files, &QAbstractItemModel::dataChanged, this, &BatchProcessingView::updateControls);
    // These are the view model properties that the controls show; currentFileIndex and
    // isModelLoaded are not followed.
    for (auto signal : {&BatchProcessingViewModel::isProcessingChanged,
                        &BatchProcessingViewModel::isBusyChanged,
                        &BatchProcessingViewModel::overallProgressChanged,
                        &BatchProcessingViewModel::statusMessageChanged}) {
        connect(m_viewModel, signal, this, &BatchProcessingView::updateControls);
    }
    // Brings the first display in line with the current state before any signal arrives.
    updateControls();
}

QWidget *BatchProcessingView::buildHeader()
{
    auto *header = new QWidget;
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(12);

    m_addButton = new QPushButton(Symbols::icon(QStringLiteral("plus")),
                                  tr("Add Files"));
    m_addButton->setObjectName(QStringLiteral("addFilesButton"));
    // The dialog is parented to this view and opens without blocking; chosen files arrive later
    // through the view model.
    connect(m_addButton, &QPushButton::clicked, this, [this] { m_viewModel->selectFiles(this); });

    m_removeButton = new QPushButton(Symbols::icon(QStringLiteral("minus")),
                                     tr("Remove Selected"));
    m_removeButton->setObjectName(QStringLiteral("removeSelectedButton"));
    connect(m_removeButton, &QPushButton::clicked, this, &BatchProcessingView::removeSelected);

    m_clearButton = new QPushButton(Symbols::icon(QStringLiteral("trash")),
                                    tr("Clear All"));
    m_clearButton->setObjectName(QStringLiteral("clearAllButton"));
    // Clear goes straight to the view model, which also resets progress and status text; it does
    // not stop a run.
    connect(m_clearButton, &QPushButton::clicked, m_viewModel, &BatchProcessingViewModel::clearFiles);

    m_cancelButton = new QPushButton(Symbols::icon(QStringLiteral("stop.fill")),
                                     tr("Cancel"));
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_cancelButton->setStyleSheet(QStringLiteral("color: #d12f2f;"));
    connect(m_cancelButton, &QPushButton::clicked, m_viewModel,
            &BatchProcessingViewModel::cancelProcessing);

    m_startButton = new QPushButton(Symbols::icon(QStringLiteral("play.fill")),
                                    tr("Start Batch Recognition"));
    m_startButton->setObjectName(QStringLiteral("startButton"));
    // Pressing Enter in the window triggers Start.
    m_startButton->setDefault(true);
    // The run goes on after the click returns; its progress arrives through the view model.
    connect(m_startButton, &QPushButton::clicked, this,
            [this] { (void)m_viewModel->startProcessing(); });

    m_exportButton = new QToolButton;
    m_exportButton->setObjectName(QStringLiteral("exportButton"));
    m_exportButton->setText(tr("Export"));
    m_exportButton->setIcon(Symbols::icon(QStringLiteral("square.and.arrow.up")));
    m_exportButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The button has no action of its own; a click opens the format menu at once.
    m_exportButton->setPopupMode(QToolButton::InstantPopup);
    auto *menu = new QMenu(m_exportButton);
    // One entry per format, in ExportFormats::all order; each lambda captures its format by value,
    // so every action exports its own format.
    for (ExportFormat format : ExportFormats::all()) {
        menu->addAction(ExportFormats::displayName(format), this,
                        [this, format] { m_viewModel->exportResults(format, this); });
    }
    m_exportButton->setMenu(menu);

    row->addWidget(m_addButton);
    row->addWidget(m_removeButton);
    row->addWidget(m_clearButton);
    // The stretch pushes Cancel, Start and Export to the right edge.
    row->addStretch(1);
    row->addWidget(m_cancelButton);
    row->addWidget(m_startButton);
    row->addWidget(m_exportButton);
    return header;
}

QWidget *BatchProcessingView::buildDropArea()
{
    auto *area = new QWidget;
    area->setObjectName(QStringLiteral("dropArea"));
    auto *column = new QVBoxLayout(area);
    column->setSpacing(16);
    column->addStretch(1);
    auto *symbol = new QLabel;
    // The symbol is tinted with the placeholder colour of this widget's palette and drawn at 48 by
    // 48.
    symbol->setPixmap(
        Symbols::bundled(QStringLiteral("waveform.badge.plus"), palette().color(QPalette::PlaceholderText)).pixmap(48, 48));
    symbol->setAlignment(Qt::AlignCenter);
    column->addWidget(symbol);
    auto *hint = new QLabel(tr("Drag and drop audio files here\nor click 'Add Files' to select"));
    hint->setAlignment(Qt::AlignCenter);
    hint->setStyleSheet(secondaryStyle());
    column->addWidget(hint);
    column->addStretch(1);
    return area;
}

QWidget *BatchProcessingView::buildFooter()
{
    auto *footer = new QWidget;
    auto *row = new QHBoxLayout(footer);
    row->setContentsMargins(16, 8, 16, 8);

    // one line, cut with an ellipsis: a file name in it cannot stretch or break the footer
    m_statusLabel = new ElidedLabel;
    m_statusLabel->setObjectName(QStringLiteral("statusLabel"));
    m_statusLabel->setFont(captionFont(this));
    m_statusLabel->setStyleSheet(secondaryStyle());

    m_progressBar = new QProgressBar;
    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    // A range of 0 to 1000 gives tenth-of-a-percent steps: a progress of 0.4567 becomes value 456.
    m_progressBar->setRange(0, 1000);
    m_progressBar->setTextVisible(false);
    m_progressBar->setFixedWidth(120);

    m_percentLabel = new QLabel;
    m_percentLabel->setObjectName(QStringLiteral("percentLabel"));
    m_percentLabel->setFont(captionFont(this));
    m_percentLabel->setStyleSheet(secondaryStyle());
    // A fixed width keeps the bar from moving as the text changes from "9%" to "100%".
    m_percentLabel->setFixedWidth(40);
    m_percentLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    m_countLabel = new QLabel;
    m_countLabel->setObjectName(QStringLiteral("countLabel"));
    m_countLabel->setFont(captionFont(this));
    m_countLabel->setStyleSheet(secondaryStyle());

    // A stretch factor of 1 gives the status label all the spare width, with the other items at
    // their own sizes.
    row->addWidget(m_statusLabel, 1);
    row->addWidget(m_progressBar);
    row->addWidget(m_percentLabel);
    row->addWidget(m_countLabel);
    return footer;
}

QSet<QUuid> BatchProcessingView::selectedFiles() const
{
    QSet<QUuid> ids;
    // The list has one column, so each selected row yields one index; ids are read through IdRole,
    // and the returned set stays valid even when rows move afterwards.
    for (const QModelIndex &index : m_list->selectionModel()->selectedRows())
        ids.insert(index.data(BatchFileListModel::IdRole).toUuid());
    return ids;
}

void BatchProcessingView::removeSelected()
{
    // The ids are collected before removal because the row indexes shift once entries go.
    m_viewModel->removeFiles(selectedFiles());
    m_list->selectionModel()->clearSelection();
    // If none of the ids was listed, the model announces no removal, so this call is what
    // refreshes the Remove button in that case.
    updateControls();
}

void BatchProcessingView::updateControls()
{
    const bool hasFiles = !m_viewModel->files().isEmpty();
    const bool processing = m_viewModel->isProcessing();
    // With files the list shows; with an empty list the drop hint shows.
    m_content->setCurrentIndex(hasFiles ? 1 : 0);

    m_removeButton->setEnabled(m_list->selectionModel()->hasSelection());
    m_clearButton->setEnabled(hasFiles);
    // Cancel and Start occupy the same place: exactly one of them is visible.
    m_cancelButton->setVisible(processing);
    m_startButton->setVisible(!processing);
    // also while a cancelled run still finishes its file: a start then would do nothing
    m_startButton->setEnabled(hasFiles && !m_viewModel->isBusy());
    m_exportButton->setEnabled(m_viewModel->hasCompletedFiles());

    m_statusLabel->setText(m_viewModel->statusMessage());
    // The clamp keeps out-of-range values off the bar, and trunc rounds the label down: 2 of 3
    // handled gives 0.6667, bar value 666, label "66%"; 0.999 shows "99%" and not "100%".
    const double progress = std::clamp(m_viewModel->overallProgress(), 0.0, 1.0);
    m_progressBar->setValue(int(progress * 1000));
    m_percentLabel->setText(tr("%1%").arg(int(std::trunc(progress * 100))));
    m_countLabel->setText(tr("%1 files").arg(m_viewModel->files().size()));
    // While idle the footer shows the file count; during a run it shows the bar and the
    // percentage.
    m_progressBar->setVisible(processing);
    m_percentLabel->setVisible(processing);
    m_countLabel->setVisible(!processing);
}

void BatchProcessingView::dragEnterEvent(QDragEnterEvent *event)
{
    // Only drags that carry URLs are accepted; any other payload keeps the forbidden cursor.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void BatchProcessingView::dragMoveEvent(QDragMoveEvent *event)
{
    // Accepting again on each move keeps the drop allowed while the cursor crosses child widgets.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void BatchProcessingView::dropEvent(QDropEvent *event)
{
    // Each dropped file is added on its own; items that are no local file are ignored.
    for (const QUrl &url : event->mimeData()->urls()) {
        // addFiles also filters by audio extension, so non-audio local files vanish silently too;
        // each call appends separately, so each file becomes its own row insertion.
        if (url.isLocalFile())
            m_viewModel->addFiles({url});
    }
    // The drop is accepted even when nothing was added.
    event->acceptProposedAction();
}
