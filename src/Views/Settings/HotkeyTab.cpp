/*
 * Builds the shortcut settings page in seven sections and wires each control to the view model in
 * both directions. Checkboxes and mode pickers write through the view model, save the settings
 * and, for shortcut settings, call the supplied apply callback. The view model's change signals
 * set the controls back and rerun refresh, which enables the recorders and shows the details that
 * match the current toggles and modes. Shortcut recorders store their own combinations and only
 * trigger the apply callback; recorder finds one of them by its shortcut name.
 */
#include "HotkeyTab.h"

#include "SettingsViewModel.h"
#include "SegmentedPicker.h"
#include "SettingsWidgets.h"
#include "ShortcutRecorder.h"
#include "Services/System/ShortcutName.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
// Stacks the given widgets vertically; leadingInset indents the whole column, and 20 lines it up
// with the indented rows and captions.
QWidget *column(std::initializer_list<QWidget *> children, int spacing = 4, int leadingInset = 0)
{
    auto *widget = new QWidget;
    auto *layout = new QVBoxLayout(widget);
    layout->setContentsMargins(leadingInset, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget *child : children)
        layout->addWidget(child);
    return widget;
}
} // namespace

HotkeyTab::HotkeyTab(SettingsViewModel *vm, std::function<void()> applyShortcutSettings, QWidget *parent)
    : QWidget(parent), m_vm(vm), m_applyShortcutSettings(std::move(applyShortcutSettings))
{
    QVBoxLayout *page = nullptr;
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // scrollingPage hands back the inner page layout through page, which every section below adds
    // to.
    outer->addWidget(SettingsWidgets::scrollingPage(this, &page));

    // Indented rows get the same 20-pixel left margin as the captions beneath them.
    const auto shortcutRow = [this](const ShortcutName &name, bool indented) {
        auto *row = new QWidget;
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(indented ? 20 : 0, 0, 0, 0);
        layout->addWidget(new QLabel(tr("Shortcut:")));
        // a recorded or cleared combination is stored by the facility; only the reload is ours
        auto *recorder = new ShortcutRecorder(name.rawValue, [this](auto) {
            if (m_applyShortcutSettings)
                m_applyShortcutSettings();
        });
        // Recorders are kept in the order created so recorder() and refresh can find them by name.
        m_recorders.append(recorder);
        layout->addWidget(recorder);
        layout->addStretch();
        return row;
    };

    // 1. recording start and stop
    QVBoxLayout *recording = SettingsWidgets::section(page, 10);
    recording->addWidget(SettingsWidgets::headline(tr("Recording Start/Stop Shortcut"), QStringLiteral("keyboard")));
    // The final true makes a click save and then call the apply callback.
    recording->addWidget(toggle(tr("Enable global shortcut"), &SettingsViewModel::hotkeyEnabled,
                                &SettingsViewModel::setHotkeyEnabled, &SettingsViewModel::hotkeyEnabledChanged, true));
    recording->addWidget(shortcutRow(ShortcutName::toggleRecording(), true));
    recording->addWidget(SettingsWidgets::caption(tr("You can start/stop recording with this shortcut from any app."), 20));
    page->addWidget(SettingsWidgets::divider());

    // 2. right Alt ("right Option")
    QVBoxLayout *rightOption = SettingsWidgets::section(page, 10);
    rightOption->addWidget(SettingsWidgets::headline(tr("Right Alt Key Shortcut"), QStringLiteral("option")));
    rightOption->addWidget(toggle(tr("Use right Alt key to start/stop recording"), &SettingsViewModel::useRightOptionHotkey,
                                  &SettingsViewModel::setUseRightOptionHotkey,
                                  &SettingsViewModel::useRightOptionHotkeyChanged, true));
    m_rightOptionTap = SettingsWidgets::caption(
        tr("Press and release the right Alt key to start/stop recording. If pressed with another key, it works as a "
           "normal modifier key."), 20);
    m_rightOptionHold = column({SettingsWidgets::caption(tr("Hold the right Alt key to record (release to stop).")),
                                SettingsWidgets::caption(tr("Double-tap quickly for continuous recording mode (tap again to stop).")),
                                SettingsWidgets::caption(tr("Alt+Tab and other normal shortcuts still work."))},
                               4, 20);
    // The mode row and both caption sets sit in one widget, so turning the right Alt toggle off
    // hides all of them.
    m_rightOptionDetails = column({modeRow(&SettingsViewModel::rightOptionMode, &SettingsViewModel::setRightOptionMode,
                                           &SettingsViewModel::rightOptionModeChanged),
                                   m_rightOptionTap, m_rightOptionHold},
                                  10);
    rightOption->addWidget(m_rightOptionDetails);
    page->addWidget(SettingsWidgets::divider());

    // 3. Fn
    QVBoxLayout *fn = SettingsWidgets::section(page, 10);
    fn->addWidget(SettingsWidgets::headline(tr("Fn Key Shortcut"), QStringLiteral("globe")));
    fn->addWidget(toggle(tr("Use Fn key to start/stop recording"), &SettingsViewModel::useFnKeyHotkey,
                         &SettingsViewModel::setUseFnKeyHotkey, &SettingsViewModel::useFnKeyHotkeyChanged, true));
    m_fnTap = SettingsWidgets::caption(tr("Press and release the Fn key to start/stop recording. If pressed with another "
                                          "key, it works as a normal modifier key."), 20);
    m_fnHold = column({SettingsWidgets::caption(tr("Hold the Fn key to record (release to stop).")),
                       SettingsWidgets::caption(tr("Double-tap quickly for continuous recording mode (tap again to stop).")),
                       SettingsWidgets::caption(tr("Fn+F1-F12 and other normal shortcuts still work."))},
                      4, 20);
    // X11 sees the Fn key only on keyboards whose keymap names it (XF86Fn); most handle it in
    // their firmware, so it never reaches any program.
    QLabel *need = SettingsWidgets::caption(tr("To use this feature, the keyboard must report the Fn key to the system:"));
    QLabel *why = SettingsWidgets::caption(tr("Most keyboards handle Fn themselves and never send it."));
    // The first two captions are switched to the window text colour to stand out from the third.
    for (QLabel *primary : {need, why})
        primary->setForegroundRole(QPalette::WindowText);
    QFont medium = need->font();
    medium.setWeight(QFont::Medium);
    need->setFont(medium);
    QWidget *fnWarning = SettingsWidgets::infoBox(
        QStringLiteral("exclamationmark.triangle"), QColor(255, 165, 0),
        column({need, why, SettingsWidgets::caption(tr("Fn key events may not reach apps on external keyboards."))}), 0.08);
    m_fnDetails = column({modeRow(&SettingsViewModel::fnKeyMode, &SettingsViewModel::setFnKeyMode,
                                  &SettingsViewModel::fnKeyModeChanged),
                          m_fnTap, m_fnHold, fnWarning},
                         10);
    fn->addWidget(m_fnDetails);
    page->addWidget(SettingsWidgets::divider());

    // 4. AI command
    QVBoxLayout *ai = SettingsWidgets::section(page, 10);
    ai->addWidget(SettingsWidgets::headline(tr("AI Command Shortcut"), QStringLiteral("wand.and.stars")));
    ai->addWidget(toggle(tr("Enable AI command shortcut"), &SettingsViewModel::aiCommandHotkeyEnabled,
                         &SettingsViewModel::setAiCommandHotkeyEnabled, &SettingsViewModel::aiCommandHotkeyEnabledChanged, true));
    ai->addWidget(shortcutRow(ShortcutName::aiCommand(), true));
    ai->addWidget(SettingsWidgets::caption(
        tr("With text selected, press this shortcut to give voice instructions for AI processing."), 20));
    // Shown only while the AI command shortcut is enabled; refresh sets its visibility.
    m_aiInfo = SettingsWidgets::infoBox(
        QStringLiteral("info.circle"), QColor(Qt::blue),
        tr("How to use AI Command:\n  1. Select text in any app\n  2. Press the AI command shortcut\n  3. Selected text is "
           "automatically captured\n  4. Speak your instruction (e.g., \"Translate to Japanese\", \"Summarize\", \"Make it "
           "polite\")\n  5. Press the AI command shortcut again\n  6. AI processing result is displayed and copied to "
           "clipboard\n\nVoice instruction examples:\n  \"Translate to Japanese\" \"Translate to English\"\n  \"Summarize\" "
           "\"Convert to bullet points\"\n  \"Make it polite\" \"Make it casual\"\n  \"Fix typos\" \"Make it shorter\""));
    ai->addWidget(m_aiInfo);
    QLabel *required = SettingsWidgets::caption(tr("※ Provider and API key settings are required in the AI Processing tab."), 20);
    required->setStyleSheet(QStringLiteral("color: orange"));
    ai->addWidget(required);
    page->addWidget(SettingsWidgets::divider());

    // 5. cancel
    QVBoxLayout *cancel = SettingsWidgets::section(page, 10);
    cancel->addWidget(SettingsWidgets::headline(tr("Recording Cancel Shortcut"), QStringLiteral("escape")));
    // Not indented, and refresh never disables this recorder because it has no toggle of its own.
    cancel->addWidget(shortcutRow(ShortcutName::cancelRecording(), false));
    cancel->addWidget(SettingsWidgets::caption(tr("Cancels recording without recognition."), 20));
    page->addWidget(SettingsWidgets::divider());

    // 6. auto-paste
    QVBoxLayout *paste = SettingsWidgets::section(page, 10);
    paste->addWidget(SettingsWidgets::headline(tr("Auto Paste"), QStringLiteral("doc.on.clipboard")));
    // The final false: auto-paste is saved but does not call the apply callback.
    paste->addWidget(toggle(tr("Auto-paste text to active app after recognition"), &SettingsViewModel::autoPaste,
                            &SettingsViewModel::setAutoPaste, &SettingsViewModel::autoPasteChanged, false));
    paste->addWidget(SettingsWidgets::caption(
        tr("Automatically sends Ctrl+V to paste text after recognition (Ctrl+Shift+V in terminals)."), 20));
    page->addWidget(SettingsWidgets::divider());

    // 7. usage
    QVBoxLayout *usage = SettingsWidgets::section(page, 8);
    usage->addWidget(SettingsWidgets::infoBox(
        QStringLiteral("info.circle"), QColor(Qt::blue),
        tr("Usage:\n1. Press the shortcut key to start recording\n2. When done speaking, press the same key to stop\n3. "
           "Recognized text is automatically copied\n\n※ Global shortcuts and auto-paste need an X11 session\n"
           "(with the XTest extension); no permission has to be granted.")));

    // These six signals cover every setting that refresh reads; the call after the loop sets the
    // initial enabled and visible states.
    for (auto signal : {&SettingsViewModel::hotkeyEnabledChanged, &SettingsViewModel::useRightOptionHotkeyChanged,
                        &SettingsViewModel::rightOptionModeChanged, &SettingsViewModel::useFnKeyHotkeyChanged,
                        &SettingsViewModel::fnKeyModeChanged, &SettingsViewModel::aiCommandHotkeyEnabledChanged})
        connect(m_vm, signal, this, &HotkeyTab::refresh);
    refresh();
}

ShortcutRecorder *HotkeyTab::recorder(const QString &name) const
{
    // Linear search over this page's recorders; the first with a matching name wins, and null
    // means none matches.
    for (ShortcutRecorder *r : m_recorders) {
        if (r->name() == name)
            return r;
    }
    return nullptr;
}

QCheckBox *HotkeyTab::toggle(const QString &title, bool (SettingsViewModel::*get)() const,
                             void (SettingsViewModel::*set)(bool), void (SettingsViewModel::*changed)(), bool reload)
{
    auto *box = new QCheckBox(title);
    box->setChecked((m_vm->*get)());
    // clicked fires only on user clicks, not on the setChecked calls below, so syncing from the
    // view model does not write back or save again.
    connect(box, &QCheckBox::clicked, this, [this, set, reload](bool on) {
        (m_vm->*set)(on);
        saveAndReload(reload);
    });
    // The box is the connection's context, so the connection ends when the box is destroyed.
    connect(m_vm, changed, box, [this, box, get] { box->setChecked((m_vm->*get)()); });
    return box;
}

QWidget *HotkeyTab::modeRow(QString (SettingsViewModel::*get)() const, void (SettingsViewModel::*set)(const QString &),
                            void (SettingsViewModel::*changed)())
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(20, 0, 0, 0);
    layout->addWidget(new QLabel(tr("Mode:")));
    // Two segments; their values index the stored mode texts.
    static const QStringList modes{QStringLiteral("tap"), QStringLiteral("hold")};
    auto *picker = new SegmentedPicker({{tr("Tap (Toggle)"), 0}, {tr("Hold (Push-to-Talk)"), 1}});
    picker->setMaximumWidth(300);
    // indexOf gives -1 when the stored mode is neither text.
    const auto show = [this, picker, get] { picker->setValue(int(modes.indexOf((m_vm->*get)()))); };
    show();
    connect(picker, &SegmentedPicker::picked, this, [this, get, set](int value) {
        const QString mode = modes.value(value);
        // Picking the mode that is already stored does nothing, so neither a save nor an apply
        // happens.
        if (mode == (m_vm->*get)())
            return;
        (m_vm->*set)(mode);
        saveAndReload(true);
    });
    // The picker is the context, so this resync stops when the picker is destroyed.
    connect(m_vm, changed, picker, show);
    layout->addWidget(picker);
    layout->addStretch();
    return row;
}

void HotkeyTab::saveAndReload(bool reload)
{
    // saving first: the controller reads the settings file, not this view model
    m_vm->saveSettings();
    // The apply callback runs only when asked for and only if one was supplied.
    if (reload && m_applyShortcutSettings)
        m_applyShortcutSettings();
}

void HotkeyTab::refresh()
{
    // The recorder is disabled while its toggle is off; the cancel recorder is never touched here.
    if (ShortcutRecorder *r = recorder(ShortcutName::toggleRecording().rawValue))
        r->setEnabled(m_vm->hotkeyEnabled());
    if (ShortcutRecorder *r = recorder(ShortcutName::aiCommand().rawValue))
        r->setEnabled(m_vm->aiCommandHotkeyEnabled());
    m_rightOptionDetails->setVisible(m_vm->useRightOptionHotkey());
    // Any mode other than "tap", including empty or unknown text, counts as hold, so exactly one
    // caption set is visible.
    m_rightOptionTap->setVisible(m_vm->rightOptionMode() == QLatin1String("tap"));
    m_rightOptionHold->setVisible(m_vm->rightOptionMode() != QLatin1String("tap"));
    m_fnDetails->setVisible(m_vm->useFnKeyHotkey());
    m_fnTap->setVisible(m_vm->fnKeyMode() == QLatin1String("tap"));
    m_fnHold->setVisible(m_vm->fnKeyMode() != QLatin1String("tap"));
    m_aiInfo->setVisible(m_vm->aiCommandHotkeyEnabled());
}
