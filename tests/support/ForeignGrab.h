#pragma once
#include <QtGlobal>

typedef struct _XDisplay Display;

// A key combination held by another X client, as a desktop or another program would hold it:
// its own connection grabs keysym + X modifier mask on the root window until destroyed or
// release() is called.
class ForeignGrab
{
public:
    ForeignGrab(quint32 keysym, unsigned int modifierMask);
    ~ForeignGrab();
    ForeignGrab(const ForeignGrab &) = delete;
    ForeignGrab &operator=(const ForeignGrab &) = delete;

    bool isHeld() const { return m_display != nullptr; }
    void release();

private:
    Display *m_display = nullptr;
};
