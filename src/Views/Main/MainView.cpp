/*
 * Builds the main window's content from top to bottom (header, notice and cards, record control,
 * transcript, footer) and keeps it in step with MainViewModel. The constructor connects the view
 * model's state-change signals to refresh(), which re-reads every value at once and pushes it into
 * the child views, whichever signal fired. Audio level changes skip refresh and only feed the
 * waveform. placeStatus() puts the status message beside the shortcut badge or on its own line,
 * and runs both at the end of refresh and on each resize of the status label through the event
 * filter. Showing the view starts the application's initialization and a permission check.
 */
#include "MainView.h"

#include "App/AppDelegate.h"
#include "App/AppState.h"
#include "App/MainViewModel.h"
#include "Views/Main/DownloadProgressView.h"
#include "Views/Main/ElidedLabel.h"
#include "Views/Main/FadeTransition.h"
#include "Views/Main/ModelLoadingView.h"
#include "Views/Main/RecordingView.h"
#include "Views/Main/SymbolPulse.h"
#include "Views/Main/Symbols.h"
#include "Views/Main/TranscriptionView.h"
#include "Views/Main/ViewStyle.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {
// Labels for the notice and the footer: factor 0.8 passed to ViewStyle::label, placeholder-text
// color unless the caller names another role.
QLabel *small(const QString &text, QWidget *parent, QPalette::ColorRole role = QPalette::PlaceholderText)
{
    return ViewStyle::label(text, parent, 0.8, role);
}

// A row with the standard side margins of the window's sections.
QHBoxLayout *inset(QWidget *w)
{
    // The row is created without a parent; the caller's addLayout takes ownership of it.
    auto *row = new QHBoxLayout;
    row->setContentsMargins(12, 0, 12, 0);
    row->addWidget(w);
    return row;
}
} // namespace

// Codes must match exactly, case included: "de" gives "🇩🇪 de", while "DE", "en-US" or "it" come
// back bare, and an empty code gives an empty label.
QString MainView::languageLabel(const QString &code)
{
    // Built once, on the first call, and shared by all later calls.
    static const QHash<QString, QString> flags = {
        {QStringLiteral("ja"), QStringLiteral("🇯🇵")}, {QStringLiteral("en"), QStringLiteral("🇺🇸")},
        {QStringLiteral("zh"), QStringLiteral("🇨🇳")}, {QStringLiteral("ko"), QStringLiteral("🇰🇷")},
        {QStringLiteral("de"), QStringLiteral("🇩🇪")}, {QStringLiteral("fr"), QStringLiteral("🇫🇷")},
        {QStringLiteral("es"), QStringLiteral("🇪🇸")},
    };
    const auto it = flags.find(code);
    return it == flags.end() ? code : *it + QLatin1Char(' ') + code;
}

// The view model pointer is read from the application state once and kept for the view's lifetime.
MainView::MainView(AppState &appState, QWidget *parent)
    : QWidget(parent), m_appState(appState), m_viewModel(appState.viewModel())
{
    setObjectName(QStringLiteral("mainView"));
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // the style's spacing between a row's items; left unset, a row takes its parent's
    const int rowSpacing = style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, this);

    // header
    auto *header = new QHBoxLayout;
    header->setContentsMargins(16, 10, 16, 10);
    header->setSpacing(rowSpacing);
    m_headerIcon = new QLabel(this);
    m_headerIcon->setObjectName(QStringLiteral("headerIcon"));
    m_headerIcon->setPixmap(Symbols::bundled(QStringLiteral("waveform-circle")).pixmap(22, 22));
    header->addWidget(m_headerIcon);
    // The pulse decorates the header icon; refresh switches it on only while recording.
    m_headerPulse = new SymbolPulse(m_headerIcon);
    auto *title = new QLabel(tr("Tellwick"), this);
    title->setObjectName(QStringLiteral("headerTitle"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    header->addWidget(title);
    header->addStretch();
    // Each button is appended to the header after the stretch, so they stand at the right edge in
    // creation order: batch, settings, About, quit.
    auto headerButton = [this, header](const QString &name, const QString &symbol, const QString &tip) {
        auto *b = new QToolButton(this);
        b->setObjectName(name);
        b->setIcon(Symbols::icon(symbol));
        b->setIconSize(QSize(18, 18));
        b->setAutoRaise(true);
        b->setToolTip(tip);
        header->addWidget(b);
        return b;
    };
    auto *batch = headerButton(QStringLiteral("batchButton"), QStringLiteral("doc-on-doc"), tr("Batch Processing"));
    auto *settings = headerButton(QStringLiteral("settingsButton"), QStringLiteral("gear"), tr("Settings"));
    auto *about = headerButton(QStringLiteral("aboutButton"), QStringLiteral("info-circle"), tr("About"));
    auto *quit = headerButton(QStringLiteral("quitButton"), QStringLiteral("power"), tr("Quit Tellwick"));
    connect(batch, &QToolButton::clicked, this, [this] { m_appState.batchProcessingWindowManager().show(); });
    connect(settings, &QToolButton::clicked, this, [this] {
        // openSettings may be unset, and the button then does nothing.
        if (m_appState.openSettings)
            m_appState.openSettings();
    });
    connect(about, &QToolButton::clicked, this, [this] { m_appState.showAbout(); });
    // terminate is connected as a plain function with this view as context, so the connection ends
    // when the view is destroyed.
    connect(quit, &QToolButton::clicked, this, &AppDelegate::terminate);
    root->addLayout(header);
    root->addLayout(inset(ViewStyle::divider(this)));

    // main section
    auto *main = new QVBoxLayout;
    main->setContentsMargins(0, 12, 0, 0);
    main->setSpacing(12);

    m_accessibilityWarning = new QWidget(this);
    m_accessibilityWarning->setObjectName(QStringLiteral("accessibilityWarning"));
    // A plain QWidget paints a style-sheet background only with this attribute; the object-name
    // selector keeps the tint off its children.
    m_accessibilityWarning->setAttribute(Qt::WA_StyledBackground);
    m_accessibilityWarning->setStyleSheet(
        QStringLiteral("QWidget#accessibilityWarning { background: rgba(255,120,0,0.08); border-radius: 8px; }"));
    auto *warning = new QVBoxLayout(m_accessibilityWarning);
    warning->setContentsMargins(10, 10, 10, 10);
    warning->setSpacing(6);
    auto *warningTitle = new QHBoxLayout;
    warningTitle->setSpacing(6);
    auto *triangle = new QLabel(m_accessibilityWarning);
    triangle->setPixmap(Symbols::bundled(QStringLiteral("exclamation-triangle")).pixmap(14, 14));
    warningTitle->addWidget(triangle);
    warningTitle->addWidget(small(tr("Accessibility permission required"), m_accessibilityWarning, QPalette::WindowText));
    warningTitle->addStretch();
    warning->addLayout(warningTitle);
    // X11 has no permission to grant: what is missing is an X display with the XTest extension.
    auto *explanation = small(tr("To use global shortcuts and auto-paste, Tellwick needs an X11 session "
                                  "(or XWayland) with the XTest extension."),
                              m_accessibilityWarning);
    explanation->setWordWrap(true);
    warning->addWidget(explanation);
    auto *check = new QPushButton(Symbols::icon(QStringLiteral("arrow-clockwise")), tr("Check Permission"),
                                  m_accessibilityWarning);
    check->setObjectName(QStringLiteral("checkPermissionButton"));
    auto *warningButtons = new QHBoxLayout;
    warningButtons->addWidget(check);
    warningButtons->addStretch();
    warning->addLayout(warningButtons);
    // If the check finds the permission granted, the resulting refresh fades the notice out;
    // otherwise nothing visible changes.
    connect(check, &QPushButton::clicked, this, [this] { m_viewModel->checkAccessibilityPermission(); });
    main->addLayout(inset(m_accessibilityWarning));
    // From here on the notice is shown and hidden only through its fade, driven by refresh.
    m_warningFade = new FadeTransition(m_accessibilityWarning);

    m_downloadView = new DownloadProgressView(this);
    m_downloadView->setObjectName(QStringLiteral("downloadProgressView"));
    main->addLayout(inset(m_downloadView));
    m_downloadFade = new FadeTransition(m_downloadView);
    m_loadingView = new ModelLoadingView(this);
    m_loadingView->setObjectName(QStringLiteral("modelLoadingView"));
    main->addLayout(inset(m_loadingView));
    m_loadingFade = new FadeTransition(m_loadingView);

    m_recordingView = new RecordingView(this);
    m_recordingView->setObjectName(QStringLiteral("recordingView"));
    main->addWidget(m_recordingView);
    // The recording lambdas hold a guarded pointer and do nothing once the view model has been
    // destroyed.
    QPointer<MainViewModel> vm(m_viewModel);
    connect(m_recordingView, &RecordingView::toggleRecordingRequested, this, [vm] {
        if (vm)
            vm->toggleRecording();
    });
    connect(m_recordingView, &RecordingView::cancelRecordingRequested, this, [vm] {
        if (vm)
            vm->cancelRecording();
    });
    root->addLayout(main);
    root->addSpacing(12);

    // transcript
    m_transcriptionView = new TranscriptionView(this);
    m_transcriptionView->setObjectName(QStringLiteral("transcriptionView"));
    // Stretch factor 1: the transcript takes all height the fixed sections leave over.
    root->addWidget(m_transcriptionView, 1);
    root->addSpacing(12);
    connect(m_transcriptionView, &TranscriptionView::copyRequested, this, [this] { m_viewModel->copyToClipboard(); });
    connect(m_transcriptionView, &TranscriptionView::saveRequested, this, &MainView::saveToFile);
    // Clearing empties the transcript and resets the status to "Ready" in the view model; the view
    // updates through the usual signals.
    connect(m_transcriptionView, &TranscriptionView::clearRequested, this, [this] {
        m_viewModel->setTranscribedText(QString());
        m_viewModel->setStatusMessage(tr("Ready"));
    });

    root->addLayout(inset(ViewStyle::divider(this)));

    // footer
    auto *footer = new QVBoxLayout;
    footer->setContentsMargins(16, 8, 16, 8);
    footer->setSpacing(2);
    auto *first = new QHBoxLayout;
    first->setSpacing(4);
    auto *cpu = new QLabel(this);
    cpu->setPixmap(Symbols::bundled(QStringLiteral("cpu")).pixmap(11, 11));
    first->addWidget(cpu);
    m_modelLabel = small(QString(), this);
    m_modelLabel->setObjectName(QStringLiteral("modelLabel"));
    first->addWidget(m_modelLabel);
    first->addStretch();
    m_languageLabel = small(QString(), this);
    m_languageLabel->setObjectName(QStringLiteral("languageLabel"));
    first->addWidget(m_languageLabel);
    footer->addLayout(first);
    // A status too long to stand beside the shortcut badge gets a line of its own above it, two
    // lines at most, so that what it names (the keys to press) stays readable.
    m_statusLine = new ElidedLabel(this, 2);
    m_statusLine->setFont(m_modelLabel->font());
    m_statusLine->setObjectName(QStringLiteral("statusLine"));
    ViewStyle::tertiary(m_statusLine);
    m_statusLine->hide();
    footer->addWidget(m_statusLine);
    auto *second = new QHBoxLayout;
    second->setSpacing(rowSpacing);
    // one line, cut at the end with an ellipsis
    m_statusLabel = new ElidedLabel(this);
    m_statusLabel->setFont(m_modelLabel->font());
    m_statusLabel->setObjectName(QStringLiteral("statusLabel"));
    ViewStyle::tertiary(m_statusLabel);
    // Watching the label's resizes lets placeStatus re-decide whenever the available width
    // changes, not only when the text does.
    m_statusLabel->installEventFilter(this);
    // Stretch 1 gives the label all the row's width the badge does not need.
    second->addWidget(m_statusLabel, 1);
    m_hotkeyBadge = small(QString(), this);
    m_hotkeyBadge->setObjectName(QStringLiteral("hotkeyBadge"));
    // Plain text so that key names containing characters such as "<" or "&" are shown literally
    // instead of as markup.
    m_hotkeyBadge->setTextFormat(Qt::PlainText);
    // never narrower than its text: the badge is shown whole
    m_hotkeyBadge->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    ViewStyle::quaternary(m_hotkeyBadge);
    // The tint is taken from the palette once, here; the style sheet keeps this color if the
    // palette changes later.
    const QColor badge = ViewStyle::withAlpha(palette().color(QPalette::WindowText), 0.06);
    m_hotkeyBadge->setStyleSheet(QStringLiteral("QLabel { background: rgba(%1,%2,%3,%4); border-radius: 3px; padding: 1px 4px; }")
                                     .arg(badge.red())
                                     .arg(badge.green())
                                     .arg(badge.blue())
                                     .arg(badge.alphaF()));
    second->addWidget(m_hotkeyBadge);
    footer->addLayout(second);
    root->addLayout(footer);

    // The braced list must deduce one pointer type, so every signal listed needs the same
    // argument-less signature; a signal with parameters would not compile here.
    for (auto signal : {&MainViewModel::isRecordingChanged, &MainViewModel::isProcessingChanged,
                        &MainViewModel::isModelLoadedChanged, &MainViewModel::isModelDownloadingChanged,
                        &MainViewModel::isAccessibilityGrantedChanged, &MainViewModel::downloadProgressChanged,
                        &MainViewModel::downloadProgressTextChanged, &MainViewModel::selectedModelChanged,
                        &MainViewModel::transcribedTextChanged,
                        &MainViewModel::statusMessageChanged, &MainViewModel::currentModelDisplayChanged,
                        &MainViewModel::selectedLanguageChanged, &MainViewModel::hotkeyDisplayStringChanged})
        connect(m_viewModel, signal, this, &MainView::refresh);
    // the levels tick many times a second while recording: they redraw the waveform only
    connect(m_viewModel, &MainViewModel::audioLevelsChanged, this,
            [this] { m_recordingView->setAudioLevels(m_viewModel->audioLevels()); });
    // The first refresh fills every widget before any signal has fired.
    refresh();
}

bool MainView::isAccessibilityWarningShown() const
{
    // Reports the fade's target, so it can be true while the notice is still fading in.
    return m_warningFade->isShown();
}

bool MainView::isDownloadViewShown() const
{
    return m_downloadFade->isShown();
}

bool MainView::isLoadingViewShown() const
{
    return m_loadingFade->isShown();
}

int MainView::idealHeight() const
{
    // MenuBarWindow clamps this to its own limits and animates between the two heights.
    return m_viewModel->isRecording() ? 460 : 400;
}

void MainView::refresh()
{
    const MainViewModel &vm = *m_viewModel;
    m_warningFade->setShown(!vm.isAccessibilityGranted());
    m_downloadFade->setShown(vm.isModelDownloading());
    // The card gets new values only while downloading; while it fades out it keeps the last ones.
    if (vm.isModelDownloading())
        m_downloadView->setValues(vm.downloadProgress(), vm.downloadProgressText(), vm.selectedModel());
    // The loading card appears only for processing with no transcript yet, outside recording and
    // downloading; once text exists the transcription view shows the processing state instead.
    m_loadingFade->setShown(vm.isProcessing() && !vm.isRecording() && vm.transcribedText().isEmpty()
                            && !vm.isModelDownloading());
    // The name is updated even while hidden so the card is current when it fades in.
    m_loadingView->setModelName(vm.selectedModel());
    m_headerPulse->setActive(vm.isRecording());
    m_recordingView->setState(vm.isRecording(), vm.isModelLoaded(), vm.isProcessing());
    m_recordingView->setAudioLevels(vm.audioLevels());
    m_transcriptionView->setTranscribedText(vm.transcribedText());
    // The transcript's processing indicator is off during recording even when the view model
    // reports processing.
    m_transcriptionView->setProcessing(vm.isProcessing() && !vm.isRecording(), vm.statusMessage());
    m_modelLabel->setText(vm.currentModelDisplay());
    m_languageLabel->setText(languageLabel(vm.selectedLanguage()));
    m_hotkeyBadge->setText(vm.hotkeyDisplayString());
    m_hotkeyBadge->setVisible(!vm.hotkeyDisplayString().isEmpty());
    // Last, since the status message and the badge's visibility both affect where the status goes.
    placeStatus();
}

void MainView::placeStatus()
{
    const QString status = m_viewModel->statusMessage();
    // the label beside the badge keeps its place (and width) even while the status is elsewhere
    const bool fits = m_statusLabel->fontMetrics().horizontalAdvance(status) <= m_statusLabel->contentsRect().width();
    m_statusLabel->setText(fits ? status : QString());
    m_statusLine->setText(fits ? QString() : status);
    m_statusLine->setVisible(!fits);
}

bool MainView::eventFilter(QObject *watched, QEvent *event)
{
    // Only resizes of the status label matter; every event still goes on to the base class.
    if (watched == m_statusLabel && event->type() == QEvent::Resize)
        placeStatus();
    return QWidget::eventFilter(watched, event);
}

void MainView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Runs on every show, not only the first, and so does the permission check after it.
    m_appState.initialize();
    m_viewModel->checkAccessibilityPermission();
}

void MainView::saveToFile()
{
    if (m_viewModel->transcribedText().isEmpty())
        return;
    // Its own window: the main panel may be dismissed while the dialog is up.
    auto *dialog = new QFileDialog(nullptr, tr("Save Text"));
    dialog->setObjectName(QStringLiteral("saveTextDialog"));
    // The dialog deletes itself once closed, whichever way.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setNameFilter(tr("Plain text (*.txt)"));
    dialog->setDefaultSuffix(QStringLiteral("txt"));
    // The starting folder is set only when the view model remembers one.
    if (const auto folder = m_viewModel->lastFolder())
        dialog->setDirectory(*folder);
    dialog->selectFile(QStringLiteral("transcription.txt"));
    QPointer<MainViewModel> vm(m_viewModel);
    // With the dialog as context the connection ends with it, and the guarded pointer skips saving
    // if the view model is gone; an empty path saves nothing.
    connect(dialog, &QFileDialog::fileSelected, dialog, [vm](const QString &path) {
        if (vm && !path.isEmpty())
            vm->saveTranscript(path);
    });
    // open() returns at once; the chosen path arrives later through fileSelected.
    dialog->open();
}
