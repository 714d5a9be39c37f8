#pragma once
#include "App/DictationServices.h"

// The dictation controller's services as the application runs them: the microphone on the sound
// server, the speech engine, the model hub, the X11 shortcuts and paste, the processing pipeline
// with its language-model step, the launcher and the sounds.
class RealDictationServices
{
public:
    static DictationServices create();
};
