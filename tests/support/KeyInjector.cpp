#include "KeyInjector.h"

#include "platform/X11Keyboard.h"

#include <QProcess>
#include <QTest>

#include <X11/XKBlib.h>
#include <X11/extensions/XKBstr.h>

#include <cstring>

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

bool KeyInjector::useLayout(const QString &layout)
{
    auto *kb = X11Keyboard::instance();
    if (!kb || QProcess::execute(QStringLiteral("setxkbmap"), {layout}) != 0)
        return false;
    // what the server now has on the right Alt key, read on a connection of its own
    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy)
        return false;
    const quint32 rightAlt = keycodeNamed("RALT");
    const quint32 now = quint32(XkbKeycodeToKeysym(dpy, KeyCode(rightAlt), 0, 0));
    XCloseDisplay(dpy);
    return QTest::qWaitFor([&] { return kb->baseKeysym(rightAlt) == now; }, 5000);
}
