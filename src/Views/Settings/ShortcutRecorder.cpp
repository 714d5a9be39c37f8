/*
 * A widget that records one key combination for a named entry of KeyboardShortcuts. Clicking the
 * button starts recording: the global shortcuts are paused, the keyboard is grabbed, and the event
 * filter sends every key that reaches the button to keyPressEvent. A finished press becomes a
 * shortcut made of a key code from ShortcutKeys::carbonKeyCode and the stored modifier bits. It is
 * checked against the holders of our other actions, then written by store, which also calls the
 * change action. refresh rebuilds the button text, the clear button and the hint from the store
 * whenever this name's or another name's shortcut or availability changes.
 */
#include "ShortcutRecorder.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include "Services/System/ShortcutHolder.h"
#include "platform/ShortcutKeys.h"
#include "platform/X11Keyboard.h"

#include <X11/keysym.h>

namespace {
// A press of one of these keys alone does not finish a combination, so keyPressEvent keeps
// waiting. Caps Lock and Num Lock count as well, so toggling them while recording does nothing.
bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
        return true;
    default:
        return false;
    }
}

// Maps Qt's modifier flags to ShortcutKeys bits: Ctrl to Control, Alt to Option, Shift to Shift
// and Meta to Command. For example, Ctrl+Shift gives Control|Shift. Any other Qt flag, such as the
// keypad flag, is dropped.
int storedModifiers(Qt::KeyboardModifiers m)
{
    int out = 0;
    if (m & Qt::ControlModifier)
        out |= ShortcutKeys::Control;
    if (m & Qt::AltModifier)
        out |= ShortcutKeys::Option;
    if (m & Qt::ShiftModifier)
        out |= ShortcutKeys::Shift;
    if (m & Qt::MetaModifier) // Super on X11
        out |= ShortcutKeys::Command;
    return out;
}

// Ctrl, Alt or Super: what makes a combination safe to take from every other program.
bool hasCommandModifier(int storedModifiers)
{
    return storedModifiers & (ShortcutKeys::Control | ShortcutKeys::Option | ShortcutKeys::Command);
}

bool isFunctionKey(quint32 keysym)
{
    // A range check that relies on XK_F1 through XK_F24 being consecutive keysym values.
    return keysym >= XK_F1 && keysym <= XK_F24;
}

// The key as the layout's base level names it, so Shift+1 is "1" and not "!".
quint32 baseKeysym(const QKeyEvent *event)
{
    // Uses X11Keyboard only when an instance exists and the event carries a nonzero scan code.
    // Otherwise it falls back to the event's native virtual key.
    if (auto *keyboard = X11Keyboard::instance(); keyboard && event->nativeScanCode())
        return keyboard->baseKeysym(event->nativeScanCode());
    return event->nativeVirtualKey();
}
} // namespace

ShortcutRecorder::ShortcutRecorder(const QString &name, ChangeAction onChange, QWidget *parent)
    : QWidget(parent), m_name(name), m_onChange(std::move(onChange)), m_button(new QPushButton(this)),
      m_clear(new QToolButton(this)), m_hint(new QLabel(this))
{
    // The button and the clear button sit in one row, with the hint label under them. The label
    // stays hidden until showHint gets text.
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto *layout = new QHBoxLayout;
    layout->setSpacing(2);
    layout->addWidget(m_button, 1);
    layout->addWidget(m_clear);
    column->addLayout(layout);
    column->addWidget(m_hint);
    m_hint->setWordWrap(true);
    m_hint->setStyleSheet(QStringLiteral("color: #c0392b"));
    m_hint->hide();
    m_button->setMinimumWidth(140);
    // The filter lets the recorder see Space, Return and key releases before the button can turn
    // them into clicks.
    m_button->installEventFilter(this);
    m_clear->setText(QStringLiteral("×"));
    m_clear->setToolTip(tr("Clear Shortcut"));
    // Focus given to the recorder goes to the button, because the button is the widget that grabs
    // the keyboard.
    setFocusProxy(m_button);

    // The same button both starts and ends a recording, so a second click cancels it without
    // storing anything.
    connect(m_button, &QPushButton::clicked, this, [this] { m_recording ? stopRecording() : startRecording(); });
    connect(m_clear, &QToolButton::clicked, this, [this] {
        // Recording stops first so the store is unpaused. store then reports nullopt to the change
        // action.
        stopRecording();
        store(std::nullopt);
    });
    // another name's new combination may take this one's or free it
    connect(KeyboardShortcuts::instance(), &KeyboardShortcuts::shortcutChanged, this, &ShortcutRecorder::refresh);
    // Availability is tracked per name, so only a change for this name redraws this recorder.
    connect(KeyboardShortcuts::instance(), &KeyboardShortcuts::availabilityChanged, this, [this](const QString &changed) {
        if (changed == m_name)
            refresh();
    });
    refresh();
}

// Ends any recording still running, so the keyboard grab is released and the global shortcuts are
// not left paused.
ShortcutRecorder::~ShortcutRecorder()
{
    stopRecording();
}

QString ShortcutRecorder::hint() const
{
    // isVisibleTo is measured against this widget, so the hint reads correctly even while the
    // recorder itself is not on screen.
    return m_hint->isVisibleTo(this) ? m_hint->text() : QString();
}

void ShortcutRecorder::showHint(const QString &text)
{
    m_hint->setText(text);
    // Empty text hides the label, so showHint(QString()) clears the hint.
    m_hint->setVisible(!text.isEmpty());
}

void ShortcutRecorder::refresh()
{
    // While recording, only the prompt text changes; any refusal hint shown by keyPressEvent stays
    // in place.
    if (m_recording) {
        m_button->setText(tr("Press Shortcut…"));
        return;
    }
    const auto shortcut = KeyboardShortcuts::instance()->shortcut(m_name);
    m_button->setText(shortcut ? KeyboardShortcuts::displayText(*shortcut) : tr("Record Shortcut"));
    m_clear->setEnabled(shortcut.has_value());
    if (!shortcut) {
        showHint(QString());
        return;
    }
    // a settings file that gives this combination to an action ranked ahead leaves it to that one
    if (const auto holder = ShortcutHolder::ahead(m_name)) {
        showHint(holder->usedText(*shortcut));
        return;
    }
    // An empty reason means the system accepted the combination, so no hint is shown.
    const QString reason = KeyboardShortcuts::unavailableReason(KeyboardShortcuts::instance()->availability(m_name));
    showHint(reason.isEmpty() ? QString() : tr("Unavailable: %1").arg(reason));
}

void ShortcutRecorder::startRecording()
{
    // The guard ensures pausing and the keyboard grab happen once per recording, and never while
    // the recorder is disabled.
    if (m_recording || !isEnabled())
        return;
    m_recording = true;
    // With the global shortcuts paused, a combination that is already registered, even this name's
    // own, arrives here as a key event instead of firing its action.
    KeyboardShortcuts::instance()->setPaused(true);
    m_button->setFocus();
    m_button->grabKeyboard();
    showHint(QString());
    refresh();
}

void ShortcutRecorder::stopRecording()
{
    // Returning early lets the destructor, the clear button, focus loss and disabling all call
    // this without unpausing the shortcuts a second time.
    if (!m_recording)
        return;
    m_recording = false;
    m_button->releaseKeyboard();
    KeyboardShortcuts::instance()->setPaused(false);
    refresh();
}

void ShortcutRecorder::store(std::optional<KeyboardShortcuts::Shortcut> shortcut)
{
    // The store is written before refresh so that refresh reads the new value. The change action
    // comes last.
    KeyboardShortcuts::instance()->setShortcut(m_name, shortcut);
    refresh();
    if (m_onChange)
        m_onChange(shortcut);
}

void ShortcutRecorder::keyPressEvent(QKeyEvent *event)
{
    if (!m_recording) {
        QWidget::keyPressEvent(event);
        return;
    }
    // The event is accepted so that, while recording, the key does not travel on to parent
    // widgets.
    event->accept();
    if (isModifierKey(event->key()))
        return; // wait for the key that completes the combination
    // Example: Ctrl+Shift+1 yields the keysym for "1" with Control|Shift as modifiers.
    const quint32 keysym = baseKeysym(event);
    const int modifiers = storedModifiers(event->modifiers());
    // Plain Escape or Shift+Escape cancels the recording. With Ctrl, Alt or Super held, Escape is
    // recorded like any other key.
    if (keysym == XK_Escape && !hasCommandModifier(modifiers)) {
        stopRecording();
        return;
    }
    // The press is refused but recording goes on, so the user can try again. Example: Shift+A is
    // refused, while Shift+F5 passes because F5 is a function key.
    if (!hasCommandModifier(modifiers) && !isFunctionKey(keysym)) {
        showHint(tr("Add Ctrl, Alt or Super: a key alone would be taken from every application (F1–F24 may be used alone)."));
        return;
    }
    const int code = ShortcutKeys::carbonKeyCode(keysym);
    // A negative code means ShortcutKeys has no key code for this keysym; recording continues.
    if (code < 0) {
        showHint(tr("This key cannot be used for a shortcut."));
        return;
    }
    const KeyboardShortcuts::Shortcut shortcut{code, modifiers};
    // one press runs one action: what another of ours holds stays with it
    if (const auto holder = ShortcutHolder::find(shortcut, m_name)) {
        // The holder's text names the action that keeps the combination, and recording continues.
        showHint(holder->usedText(shortcut));
        return;
    }
    // Recording stops before storing, so the store is unpaused and refresh shows the new
    // combination instead of the prompt.
    stopRecording();
    store(shortcut);
}

bool ShortcutRecorder::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_button && m_recording) {
        // the button would take Space and Return as clicks: while recording every key is ours
        if (event->type() == QEvent::KeyPress) {
            keyPressEvent(static_cast<QKeyEvent *>(event));
            return true;
        }
        // Releases and shortcut overrides are swallowed, so no application shortcut fires while
        // recording.
        if (event->type() == QEvent::KeyRelease || event->type() == QEvent::ShortcutOverride) {
            event->accept();
            return true;
        }
        // Losing focus ends the recording without a change; the event is still passed on.
        if (event->type() == QEvent::FocusOut)
            stopRecording();
    }
    return QWidget::eventFilter(watched, event);
}

void ShortcutRecorder::changeEvent(QEvent *event)
{
    // Disabling the recorder ends a recording in progress, matching startRecording's refusal to
    // start while disabled.
    if (event->type() == QEvent::EnabledChange && !isEnabled())
        stopRecording();
    QWidget::changeEvent(event);
}
