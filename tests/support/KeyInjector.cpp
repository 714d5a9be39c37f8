#include "KeyInjector.h"

#include "platform/X11Keyboard.h"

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
