#pragma once
#include <QWidget>

class AppState;
class DownloadProgressView;
class ElidedLabel;
class FadeTransition;
class MainViewModel;
class ModelLoadingView;
class QLabel;
class RecordingView;
class SymbolPulse;
class TranscriptionView;

// The main window's content: header with the batch, settings, About and quit buttons, the
// accessibility notice, download and loading cards, the record control, the transcript with its
// actions and a footer with model, language, status and shortcut. Everything shown is read from
// the controller; every control calls the controller or the application state.
class MainView : public QWidget
{
    Q_OBJECT
public:
    explicit MainView(AppState &appState, QWidget *parent = nullptr);

    // "🇯🇵 ja" for the codes with a flag, the bare code otherwise.
    static QString languageLabel(const QString &code);
    // Ideal height of the window's content: taller while recording.
    int idealHeight() const;

    // Where each card is going (shown or hidden), whether or not its fade has ended.
    bool isAccessibilityWarningShown() const;
    bool isDownloadViewShown() const;
    bool isLoadingViewShown() const;

    // Opens the save dialog for the transcript (non-blocking); nothing when it is empty.
    void saveToFile();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    // The status beside the badge when it fits there, else on its own line.
    void placeStatus();

    AppState &m_appState;
    MainViewModel *m_viewModel;
    QWidget *m_accessibilityWarning;
    DownloadProgressView *m_downloadView;
    ModelLoadingView *m_loadingView;
    RecordingView *m_recordingView;
    TranscriptionView *m_transcriptionView;
    QLabel *m_modelLabel;
    QLabel *m_languageLabel;
    ElidedLabel *m_statusLabel;
    ElidedLabel *m_statusLine;
    QLabel *m_hotkeyBadge;
    QLabel *m_headerIcon;
    SymbolPulse *m_headerPulse;
    // the three cards above the record control fade in and out on their own
    FadeTransition *m_warningFade;
    FadeTransition *m_downloadFade;
    FadeTransition *m_loadingFade;
};
