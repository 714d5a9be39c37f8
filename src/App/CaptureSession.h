#pragma once
#include "App/DictationServices.h"
#include "Models/CustomInstruction.h"
#include "Models/ProcessingMode.h"

#include <QString>
#include <QStringList>

#include <optional>

// One use of the microphone, from the trigger that started it to the delivery of what it
// produced. The controller holds at most one; every trigger is decided by the current session's
// kind and phase, and delivery reads the session that produced the text, never a field that a
// later session could have overwritten.
struct CaptureSession
{
    enum class Kind {
        shortcutDictation, // recording shortcut, right-Alt or Fn key: pasted into the front application
        buttonDictation,   // record button: shown and copied, never pasted
        aiCommand,         // spoken instruction applied to the selection: never pasted
        customInstruction, // stored prompt applied to the speech: pasted when auto-paste is on
    };
    enum class Phase {
        readingKey,         // AI command, custom instruction: the provider's settings and key are read
        capturingSelection, // AI command: the selection is copied out of the front window
        openingCapture,     // microphone checked, start sound, pause, device start
        recording,          // the microphone captures
        stopping,           // the sound server hands over the samples
        recognizing,        // the speech engine works
        delivering,         // pipeline or language model, copy and paste
    };
    static constexpr int phaseCount = int(Phase::delivering) + 1;
    // How a capture that is still being started is to end once it runs.
    enum class End { stop, cancel };

    Kind kind = Kind::buttonDictation;
    Phase phase = Phase::openingCapture;
    // The application in front when the session started: where its text may be pasted.
    std::optional<DictationServices::RunningApp> target;
    // AI command: the selection, once captured.
    std::optional<QString> selection;
    // Custom instruction: the instruction being run.
    std::optional<CustomInstruction> instruction;
    // Dictation: the processing mode, chosen for the front application or left by the last one.
    std::optional<ProcessingMode> mode;
    // What the user has to know beyond the final status (recording cut, text left unformatted).
    QStringList notes;
    // A stop or cancel that came before capture ran: applied once it runs.
    std::optional<End> pendingEnd;
    // Cancelled once capture had ended: the work goes on and its text is shown and copied, but
    // what the session remembered (application, selection, instruction) is no longer used, so
    // nothing is pasted.
    bool cancelled = false;

    bool isDictation() const { return kind == Kind::shortcutDictation || kind == Kind::buttonDictation; }
};
