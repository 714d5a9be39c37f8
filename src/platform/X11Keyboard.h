#pragma once
#include <array>
#include <utility>

#include <QFlags>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>

class X11Connection;
typedef union _XEvent XEvent;

// The keyboard side of the X connection: passive key grabs for global shortcuts, raw key events
// of the whole keyboard (also while another client holds a grab), synthetic key presses, and
// questions about the current keymap. Which modifier a key is follows the layout group in effect
// (several layouts switched by a key): XKB tells this connection of every group switch and keymap
// change.
class X11Keyboard : public QObject
{
    Q_OBJECT
public:
    // The modifier keys the program tells apart, by side.
    enum ModifierKey : quint32 {
        NoModifierKey = 0,
        ShiftLeft = 1 << 0,
        ShiftRight = 1 << 1,
        ControlLeft = 1 << 2,
        ControlRight = 1 << 3,
        AltLeft = 1 << 4,
        // The key XKB names <RALT>, typing Alt_R or AltGr (ISO_Level3_Shift, Mode_switch); any
        // key typing one of these where the keymap names no <RALT>.
        AltRight = 1 << 5,
        SuperLeft = 1 << 6,
        SuperRight = 1 << 7,
        Fn = 1 << 8, // only when the keymap has an XF86Fn key
    };
    Q_DECLARE_FLAGS(ModifierKeys, ModifierKey)

    // Modifiers of a grabbed combination, independent of the keymap's ModN assignment.
    enum GrabModifier : quint32 { Shift = 1, Control = 2, Alt = 4, Super = 8 };
    Q_DECLARE_FLAGS(GrabModifiers, GrabModifier)

    struct RawKey
    {
        bool press = false;
        ModifierKey modifier = NoModifierKey; // which watched modifier key this is, if any
        bool isModifier = false;              // any modifier key (Caps Lock too, AltGr on any key)
        // The key picks other keys' third level in the layout group in effect at this event
        // (AltGr: ISO_Level3_Shift or Mode_switch): pressed with another key it types a character.
        bool isLevelShift = false;
        // Modifiers down after this event, by what the keys type (AltRight: any key typing Alt_R
        // or AltGr, the right Alt key or not): a held key blocks as the modifier it acts as.
        ModifierKeys held;
        quint32 time = 0;                     // server time in ms
    };

    // nullptr without an X display.
    static X11Keyboard *instance();

    bool hasRawEvents() const { return m_xiOpcode != 0; }
    bool hasXTest() const { return m_hasXTest; }

    // Grabs keysym + modifiers on the root window, also with NumLock and CapsLock on, and keeps
    // the grab on the keysym's key, whatever keycode and modifier mask the keymap gives it, until
    // ungrab(). A keymap change touches only the grabs whose keycode or mask it changes, and takes
    // a moved combination before it lets the old one go; grabStateChanged() tells when a grab's
    // key left the keymap, came into it, or moved where another client holds the combination.
    enum class GrabState {
        held,
        refused,     // another client holds the combination
        notInKeymap, // the keymap has no key for the keysym
    };
    int grab(quint32 keysym, GrabModifiers modifiers);
    GrabState grabState(int id) const;
    void ungrab(int id);

    // Keymap questions.
    quint32 keycode(quint32 keysym) const; // 0 when the current keymap lacks it
    quint32 baseKeysym(quint32 keycode) const; // in the first layout group
    bool isModifierKeycode(quint32 keycode) const;
    // Whether any Shift, Control, Alt or Super key is down right now (asks the server).
    bool anyModifierDown() const;

    // Synthetic key events through XTest; the server holds each event back by delayMs, so a
    // sequence keeps its spacing without blocking us. False without XTest or keycode.
    bool fakeKey(quint32 keycode, bool press, unsigned long delayMs = 0);
    // Presses the modifiers in order, then the key, releases the key after holdMs and the
    // modifiers in reverse order.
    bool sendChord(const QList<quint32> &modifierKeysyms, quint32 keysym, unsigned long holdMs);

signals:
    void rawKey(const X11Keyboard::RawKey &key);
    void grabReleased(int id);
    void grabStateChanged(int id);

private:
    explicit X11Keyboard(X11Connection *connection);
    void onEvent(XEvent *event);
    // One key event of the whole keyboard, from a raw event or, while our own grab is active and
    // the server sends us no raw events, from the core event; each reaches rawKey once.
    void keyEvent(quint32 keycode, bool press, quint32 time);
    void readKeymap();
    // Reads the new keymap and moves the grabs whose keycode or mask it changed.
    void followKeymap();
    // Which watched modifier key this is in the layout group in effect: what it types, except
    // that only the right Alt key is AltRight.
    ModifierKey watchedKey(quint32 keycode) const;
    unsigned int realMask(GrabModifiers modifiers) const;

    // The modifier keys of one layout group. XKB has up to four groups; a key with fewer groups
    // than the one in effect types one of its own, as the keymap says.
    struct GroupKeys
    {
        QHash<quint32, ModifierKey> modifiers; // by the keysym alone
        QSet<quint32> levelShift;
    };
    const GroupKeys &activeKeys() const { return m_groupKeys[size_t(m_group) % m_groupKeys.size()]; }

    struct Grab
    {
        quint32 keysym;
        GrabModifiers modifiers;
        quint32 keycode = 0; // in the keymap in effect; 0 when it lacks the keysym
        unsigned int mask = 0;
        GrabState state = GrabState::notInKeymap;
    };
    // One passive grab on the X server: a keycode and a whole modifier mask, lock variant included.
    using KeyCombination = std::pair<quint32, unsigned int>;
    QSet<KeyCombination> heldCombinations(unsigned int numLockMask) const;
    // Resolves the grab in the keymap in effect and grabs whatever of it `held` lacks; `held`
    // then has it too.
    void take(Grab &grab, QSet<KeyCombination> &held);

    X11Connection *m_connection;
    int m_xiOpcode = 0;
    bool m_hasXTest = false;
    QHash<int, Grab> m_grabs;
    int m_nextGrabId = 1;
    QHash<quint32, QList<int>> m_pendingRelease; // keycode -> the grabs its press activated
    int m_xkbEventBase = -1;
    std::array<GroupKeys, 4> m_groupKeys;
    int m_group = 0; // the layout group in effect, as XKB last told
    quint32 m_rightAltKeycode = 0; // <RALT>; 0 when the keymap names no such key
    QSet<quint32> m_modifierMapKeycodes;
    QSet<quint32> m_down; // keycodes down, from raw and core events
    // The last key events passed on: the same event may come both raw and core.
    struct Seen
    {
        quint32 keycode;
        bool press;
        quint32 time;
        bool operator==(const Seen &) const = default;
    };
    QList<Seen> m_recent;
    unsigned int m_altMask = 0, m_superMask = 0, m_numLockMask = 0;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(X11Keyboard::ModifierKeys)
Q_DECLARE_OPERATORS_FOR_FLAGS(X11Keyboard::GrabModifiers)
