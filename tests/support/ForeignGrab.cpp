/*
 * Opens a separate X connection and grabs one key combination on the root window; closing that
 * connection in release() drops the grab.
 */
#include "ForeignGrab.h"

#include <X11/Xlib.h>

ForeignGrab::ForeignGrab(quint32 keysym, unsigned int modifierMask) : m_display(XOpenDisplay(nullptr))
{
    if (!m_display)
        return;
    XGrabKey(m_display, XKeysymToKeycode(m_display, keysym), modifierMask, DefaultRootWindow(m_display), False,
             GrabModeAsync, GrabModeAsync);
    XSync(m_display, False);
}

ForeignGrab::~ForeignGrab()
{
    release();
}

void ForeignGrab::release()
{
    if (m_display)
        XCloseDisplay(m_display);
    m_display = nullptr;
}
