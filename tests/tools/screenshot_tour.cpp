// Puts Tellwick's windows through their states one after another for scripts/screenshots.sh: the
// real application shell on scripted services (no speech model weights exist on a build machine).
// For each state it prints "shot <name> <X window id>" and waits for a line on standard input,
// sent once the picture has been taken; "done" ends the tour.
#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QSocketNotifier>
#include <QTextStream>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include "App/AppState.h"
#include "App/MainViewModel.h"
#include "ScriptedServices.h"
#include "ScriptedTranscriber.h"
#include "ShellSandbox.h"
#include "Models/SettingsService.h"
#include "Views/Main/MenuBarWindow.h"
#include "Views/Settings/AddMappingSheet.h"
#include "Views/Settings/CorrectionRuleEditorView.h"
#include "Views/Settings/CustomInstructionEditSheet.h"
#include "Views/Settings/ProcessingModeEditSheet.h"
#include "Views/Settings/SettingsViewModel.h"
#include "Views/Settings/SettingsWindow.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {
// Read notifier on standard input, set in main() before the tour runs; shot() waits on it for each
// reply line.
QSocketNotifier *g_input = nullptr;

// winId() gives the native window id printed for the script. The shot is not over until a reply
// arrives on standard input.
QCoro::Task<void> shot(const QString &name, QWidget *window)
{
    co_await QCoro::sleepFor(400ms); // let fades and layouts settle
    std::printf("shot %s %llu\n", qPrintable(name), static_cast<unsigned long long>(window->winId()));
    std::fflush(stdout);
    // Resumes on the notifier's next activation. Reading the reply afterwards, up to 256 bytes at
    // once, empties standard input so the notifier stops firing for that reply.
    co_await qCoro(g_input, &QSocketNotifier::activated);
    char buffer[256];
    [[maybe_unused]] const auto n = ::read(STDIN_FILENO, buffer, sizeof buffer);
}

// A few records of each kind, so that the settings lists have rows to show.
void seedSettings()
{
    SettingsService store;
    store.setCustomTerms({QStringLiteral("ChatGPT"), QStringLiteral("Tellwick"), QStringLiteral("Kubernetes")});
    WordDictionaryEntry tokyo;
    tokyo.setDisplay(QStringLiteral("東京"));
    tokyo.setReading(QStringLiteral("とうきょう"));
    tokyo.setCategory(QStringLiteral("地名"));
    WordDictionaryEntry whisper;
    whisper.setDisplay(QStringLiteral("Whisper"));
    whisper.setReading(QStringLiteral("wisper"));
    whisper.setEnabled(false);
    store.setWordDictionaryEntries({tokyo, whisper});
    VoiceLauncherEntry editor;
    editor.keyword = QStringLiteral("Editor");
    editor.targetPath = QStringLiteral("/usr/share/applications/org.gnome.TextEditor.desktop");
    VoiceLauncherEntry documents;
    documents.keyword = QStringLiteral("Documents");
    documents.targetPath = QStringLiteral("/home/name/Documents");
    documents.targetType = LaunchTargetType::folder;
    store.setVoiceLauncherEntries({editor, documents});
    ProcessingMode minutes;
    minutes.name = QStringLiteral("Minutes");
    minutes.description = QStringLiteral("Meeting notes with line breaks");
    minutes.autoNewLine = true;
    store.setProcessingModes({minutes}); // the user's own modes; the built-in ones are never stored
    AppModeMapping byId;
    byId.processName = QStringLiteral("org.gnome.TextEditor");
    byId.processingModeId = minutes.id;
    byId.priority = 100;
    AppModeMapping byTitle;
    byTitle.matchType = AppMatchType::processAndTitle;
    byTitle.processName = QStringLiteral("firefox");
    byTitle.windowTitlePattern = QStringLiteral("Gmail");
    byTitle.processingModeId = ProcessingMode::business().id;
    byTitle.priority = 100;
    byTitle.isEnabled = false;
    store.setAppModeMappings({byId, byTitle});
}

std::unique_ptr<AppState> makeState(ScriptedServices &services)
{
    // Each state gets services from ScriptedServices::create() and a factory that makes a
    // ScriptedTranscriber whenever one is requested.
    return std::make_unique<AppState>(services.create(), [] { return std::make_unique<ScriptedTranscriber>(); });
}

QCoro::Task<void> tour()
{
    // The sandbox lasts the whole tour. The first block's services and state are destroyed at its
    // closing brace, before the model folder is added and a second state is built.
    ShellSandbox sandbox;
    {
        // First start: no model yet, the setup window follows the loading.
        ScriptedServices services;
        // modelMissing, a partial progress value and a 2 s load delay keep the setup window up for
        // three pictures: before, during and after the download.
        services.modelMissing = true;
        services.loadProgress = {0.0, 0.45};
        services.loadDelayMs = 2000;
        auto state = makeState(services);
        co_await QCoro::sleepFor(300ms);
        co_await shot(QStringLiteral("setup-window"), state->initialSetupWindowManager().window());
        // Polled every 100 ms with no time limit; the tour moves on only once the view model
        // reports progress.
        while (state->viewModel()->downloadProgress() <= 0)
            co_await QCoro::sleepFor(100ms);
        co_await QCoro::sleepFor(800ms);
        co_await shot(QStringLiteral("setup-window-downloading"), state->initialSetupWindowManager().window());
        while (state->viewModel()->isProcessing())
            co_await QCoro::sleepFor(100ms);
        co_await shot(QStringLiteral("setup-window-complete"), state->initialSetupWindowManager().window());
        co_await QCoro::sleepFor(2500ms);
    }
    // The second start has a model folder present and leaves modelMissing at its default.
    sandbox.addModelFolder();
    ScriptedServices services;
    services.loadDelayMs = 4000; // still loading when the main window is pictured
    auto state = makeState(services);
    MenuBarWindow window(*state, true);
    co_await QCoro::sleepFor(1000ms);
    co_await shot(QStringLiteral("status-popup"), state->statusPopupManager().panel());
    state->clickStatusItem();
    co_await QCoro::sleepFor(400ms);
    co_await shot(QStringLiteral("main-window-loading"), &window);
    while (state->viewModel()->isProcessing())
        co_await QCoro::sleepFor(100ms);
    // another model: the download card while it is fetched and loaded
    services.loadDelayMs = 2000;
    state->viewModel()->changeModel(QStringLiteral("openai_whisper-large-v3_turbo"));
    co_await QCoro::sleepFor(700ms);
    co_await shot(QStringLiteral("main-window-downloading"), &window);
    while (state->viewModel()->isProcessing())
        co_await QCoro::sleepFor(100ms);
    state->viewModel()->setStatusMessage(
        QStringLiteral("Recognition finished: the text was copied to the clipboard and pasted"));
    co_await shot(QStringLiteral("main-window-idle"), &window);

    MainViewModel *vm = state->viewModel();
    // The first toggle starts recording, and after 1.5 s both the main window and the floating
    // waveform panel are pictured. The second toggle stops recording, and the loop waits until
    // neither recording nor processing is reported.
    vm->toggleRecording();
    co_await QCoro::sleepFor(1500ms);
    co_await shot(QStringLiteral("main-window-recording"), &window);
    co_await shot(QStringLiteral("floating-waveform"), state->floatingWaveformManager().panel());
    vm->toggleRecording();
    while (vm->isProcessing() || vm->isRecording())
        co_await QCoro::sleepFor(100ms);
    co_await shot(QStringLiteral("main-window-result"), &window);

    state->showAbout();
    co_await shot(QStringLiteral("about-window"), state->aboutWindow());
    state->batchProcessingWindowManager().show();
    co_await shot(QStringLiteral("batch-window"), state->batchProcessingWindowManager().window());
    state->batchProcessingWindowManager().window()->close();

    // the settings window: every tab, then every sheet
    seedSettings();
    SettingsWindow settings;
    settings.show();
    // Shot names come from tab titles, lowercased with spaces turned into hyphens; e.g. a tab
    // titled "Word Dictionary" becomes settings-word-dictionary.
    for (int i = 0; i < settings.tabCount(); ++i) {
        settings.setCurrentTab(i);
        QString name = settings.tabTitle(i).toLower();
        name.replace(QLatin1Char(' '), QLatin1Char('-'));
        co_await shot(QStringLiteral("settings-") + name, &settings);
        // and the end of a page taller than the window
        QScrollArea *page = settings.tab(i)->findChild<QScrollArea *>();
        // A scroll bar with a nonzero maximum means the page is taller than its area. Such a page
        // gets a second picture at the bottom, and is reset to the top before the next tab.
        if (page && page->verticalScrollBar()->maximum() > 0) {
            page->verticalScrollBar()->setValue(page->verticalScrollBar()->maximum());
            co_await shot(QStringLiteral("settings-%1-end").arg(name), &settings);
            page->verticalScrollBar()->setValue(0);
        }
    }
    SettingsViewModel *settingsVM = settings.viewModel();
    {
        // Each sheet lives in its own block, so it is destroyed after its picture and before the
        // next sheet opens.
        AddMappingSheet sheet(settingsVM, &settings);
        sheet.open();
        co_await shot(QStringLiteral("settings-add-mapping-sheet"), &sheet);
    }
    {
        // Opens the mode editor on the last processing mode in the view model's list. The
        // instruction sheet below gets std::nullopt instead of an existing instruction.
        ProcessingModeEditSheet sheet(settingsVM, settingsVM->processingModes().constLast(), &settings);
        sheet.open();
        co_await shot(QStringLiteral("settings-mode-editor-sheet"), &sheet);
    }
    {
        CustomInstructionEditSheet sheet(settingsVM, std::nullopt, &settings);
        sheet.open();
        co_await shot(QStringLiteral("settings-instruction-editor-sheet"), &sheet);
    }
    // rules to show in the editor's list: plain and regular-expression ones, one switched off
    for (const auto *preset : {&CorrectionRule::numbersDatesPreset(), &CorrectionRule::techTermsPreset()})
        settingsVM->addCorrectionPreset(preset->name, preset->rules);
    // The second rule is switched off, so the editor's list shows one disabled row.
    if (!settingsVM->correctionRules().isEmpty()) {
        QList<CorrectionRule> rules = settingsVM->correctionRules();
        rules[1].isEnabled = false;
        settingsVM->setCorrectionRules(rules);
    }
    settingsVM->setShowCorrectionRuleEditor(true);
    // The editor is looked up among the settings window's children; when none is found, its
    // picture is skipped.
    if (auto *editor = settings.findChild<CorrectionRuleEditorView *>())
        co_await shot(QStringLiteral("settings-correction-rule-editor"), editor);
    // "done" tells the script the tour is over, and exit(0) then ends app.exec() in main().
    std::printf("done\n");
    std::fflush(stdout);
    QCoreApplication::exit(0);
}
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tellwick"));
    QApplication::setOrganizationName(QStringLiteral("Tellwick"));
    QApplication::setQuitOnLastWindowClosed(false);
    // shot() waits on g_input, which points at this stack object; the object lives as long as
    // exec() runs.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    g_input = &input;
    // Queued, so that tour() begins only once app.exec() is running the event loop its timers and
    // notifier need.
    QMetaObject::invokeMethod(&app, [] { tour(); }, Qt::QueuedConnection);
    return app.exec();
}
