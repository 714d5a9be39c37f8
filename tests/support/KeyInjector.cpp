#include "KeyInjector.h"

#include "platform/X11Connection.h"
#include "platform/X11Keyboard.h"

#include <QProcess>
#include <QTest>

#include <X11/XKBlib.h>
#include <X11/extensions/XKBstr.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstring>
#include <vector>

void KeyInjector::press(const QList<quint32> &keysyms, unsigned long holdMs)
{
    auto *kb = X11Keyboard::instance();
    if (!kb)
        return;
    for (quint32 sym : keysyms)
        kb->fakeKey(kb->keycode(sym), true, 20);
    for (qsizetype i = keysyms.size() - 1; i >= 0; --i)
        kb->fakeKey(kb->keycode(keysyms.at(i)), false, i == keysyms.size() - 1 ? holdMs : 20);
}

quint32 KeyInjector::keycodeNamed(const char *name)
{
    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy)
        return 0;
    quint32 found = 0;
    if (XkbDescPtr desc = XkbGetMap(dpy, 0, XkbUseCoreKbd)) {
        if (XkbGetNames(dpy, XkbKeyNamesMask, desc) == Success) {
            for (int kc = desc->min_key_code; kc <= desc->max_key_code && !found; ++kc) {
                if (std::strncmp(desc->names->keys[kc].name, name, XkbKeyNameLength) == 0)
                    found = quint32(kc);
            }
        }
        XkbFreeKeyboard(desc, 0, True);
    }
    XCloseDisplay(dpy);
    return found;
}

namespace {
// The X server has sent this program every notice of what happened so far before it answers a
// request made now: ask, then read the events that came with the answer.
bool readEverythingTold()
{
    auto *connection = X11Connection::instance();
    connection->checked([] {});
    return QTest::qWaitFor([&] { return XEventsQueued(connection->display(), QueuedAlready) == 0; }, 5000);
}

// Another device's connection, open for the rest of the process: its delayed key events must
// not be cut off by a close.
Display *otherDevice()
{
    static Display *const display = XOpenDisplay(nullptr);
    return display;
}

void changeMapping(Display *dpy, quint32 first, const QList<quint32> &keysyms)
{
    const std::vector<KeySym> syms(keysyms.cbegin(), keysyms.cend());
    XChangeKeyboardMapping(dpy, int(first), 1, const_cast<KeySym *>(syms.data()), int(syms.size()));
}
} // namespace

bool KeyInjector::useLayout(const QString &layouts, int switches, const QString &option)
{
    auto *kb = X11Keyboard::instance();
    if (!kb)
        return false;
    QStringList args{QStringLiteral("-layout"), layouts, QStringLiteral("-option"), QString()};
    if (layouts.contains(u','))
        args << QStringLiteral("-option") << QStringLiteral("grp:caps_toggle");
    if (!option.isEmpty())
        args << QStringLiteral("-option") << option;
    if (QProcess::execute(QStringLiteral("setxkbmap"), args) != 0)
        return false;
    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy)
        return false;
    // a new keymap keeps the group locked before; start from the first layout
    XkbLockGroup(dpy, XkbUseCoreKbd, 0);
    XSync(dpy, False);
    // The first key after a new keymap makes the server announce the keymap once more (the
    // keyboard takes it over from the device that typed): press one that does nothing, as a user
    // types before switching, so that the switches below come alone, as a user's would.
    bool released = false;
    const auto watch = QObject::connect(kb, &X11Keyboard::rawKey, [&](const X11Keyboard::RawKey &key) {
        released = released || !key.press;
    });
    const quint32 shift = kb->keycode(XK_Shift_L);
    kb->fakeKey(shift, true, 20);
    kb->fakeKey(shift, false, 20);
    bool done = QTest::qWaitFor([&] { return released; }, 5000) && readEverythingTold();
    QObject::disconnect(watch);
    const quint32 caps = keycodeNamed("CAPS");
    for (int i = 0; i < switches; ++i) {
        kb->fakeKey(caps, true, 20);
        kb->fakeKey(caps, false, 20);
    }
    const int wanted = switches % int(layouts.count(u',') + 1);
    done = done && QTest::qWaitFor(
                       [&] {
                           XkbStateRec state;
                           return XkbGetState(dpy, XkbUseCoreKbd, &state) == Success && state.group == wanted;
                       },
                       5000);
    XCloseDisplay(dpy);
    return done && readEverythingTold();
}

bool KeyInjector::remap(quint32 first, const QList<quint32> &keysyms)
{
    Display *dpy = otherDevice();
    if (!dpy || !X11Keyboard::instance())
        return false;
    changeMapping(dpy, first, keysyms);
    XSync(dpy, False);
    return readEverythingTold();
}

void KeyInjector::remapThenPress(quint32 first, const QList<quint32> &keysyms, const QList<quint32> &keys,
                                 unsigned long pressMs)
{
    Display *dpy = otherDevice();
    auto *kb = X11Keyboard::instance();
    if (!dpy || !kb)
        return;
    QList<quint32> keycodes;
    for (quint32 sym : keys)
        keycodes << kb->keycode(sym);
    changeMapping(dpy, first, keysyms);
    for (qsizetype i = 0; i < keycodes.size(); ++i)
        XTestFakeKeyEvent(dpy, keycodes.at(i), True, i == 0 ? pressMs : 0);
    for (qsizetype i = keycodes.size() - 1; i >= 0; --i)
        XTestFakeKeyEvent(dpy, keycodes.at(i), False, i == keycodes.size() - 1 ? 20 : 0);
    XFlush(dpy);
}

int KeyInjector::moveModifier(quint32 keysym, int index)
{
    Display *dpy = otherDevice();
    auto *kb = X11Keyboard::instance();
    const KeyCode kc = kb ? KeyCode(kb->keycode(keysym)) : 0;
    if (!dpy || !kc)
        return -1;
    XModifierKeymap *map = XGetModifierMapping(dpy);
    if (!map)
        return -1;
    int before = -1;
    for (int mod = 0; mod < 8; ++mod) {
        for (int i = 0; i < map->max_keypermod; ++i) {
            if (map->modifiermap[mod * map->max_keypermod + i] == kc)
                before = mod;
        }
    }
    if (before >= 0)
        map = XDeleteModifiermapEntry(map, kc, before);
    map = XInsertModifiermapEntry(map, kc, index);
    const int status = XSetModifierMapping(dpy, map);
    XFreeModifiermap(map);
    return status == MappingSuccess && readEverythingTold() ? before : -1;
}

quint32 KeyInjector::spareKeycode(int fromTop)
{
    int minKeycode = 8, maxKeycode = 255;
    if (Display *dpy = otherDevice())
        XDisplayKeycodes(dpy, &minKeycode, &maxKeycode);
    return quint32(maxKeycode - fromTop);
}
