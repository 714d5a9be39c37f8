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
        starting,    // checks, selection capture, permission, device start
        recording,   // the microphone captures
        stopping,    // the sound server hands over the samples
        recognizing, // the speech engine works
        delivering,  // pipeline or language model, copy and paste
    };

    Kind kind = Kind::buttonDictation;
    Phase phase = Phase::starting;
    // The application in front when the session started: where its text may be pasted.
    std::optional<DictationServices::RunningApp> target;
    // AI command: the selection, once captured.
    std::optional<QString> selection;
    // Custom instruction: the instruction being run.
    std::optional<CustomInstruction> instruction;
    // Dictation: the per-app processing mode chosen at the start.
    std::optional<ProcessingMode> mode;
    // What the user has to know beyond the final status (recording cut, text left unformatted).
    QStringList notes;
    // The audio service has been asked to start capture (from then on an end must wait for it).
    bool captureRequested = false;
    // The sound server has stopped the capture and handed over (or dropped) the samples.
    bool captureClosed = false;
    // A stop or cancel that came while capture was being started: applied once it runs.
    std::optional<DictationServices::HoldKeyAction> pendingEnd;

    bool isDictation() const { return kind == Kind::shortcutDictation || kind == Kind::buttonDictation; }
    bool isCapturing() const { return phase == Phase::starting || phase == Phase::recording || phase == Phase::stopping; }
};
