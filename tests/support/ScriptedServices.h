#pragma once
#include "App/DictationServices.h"

#include <QObject>
#include <QStringList>

#include <memory>
#include <vector>

// Stand-ins for the services behind the dictation controller where the real ones cannot run in a
// test of the windows: no speech model weights exist here, and the shell's logic is what is
// checked. Every call is logged in `calls`; the object must outlive the services it created.
class ScriptedServices
{
public:
    QStringList calls;
    int loadDelayMs = 0;             // how long a model load takes (after each progress report)
    bool modelMissing = false;       // the model has to be downloaded first
    QList<double> loadProgress;      // fractions the load reports, one per delay
    bool loadFails = false;          // the load throws after its delay
    bool accessibilityTrusted = true;
    QString hotkeyDisplay = QStringLiteral("Ctrl+Alt+Space");
    QString transcript = QStringLiteral("テストの文章");
    float level = 0.3f;
    std::vector<float> samples;      // what a stopped recording yields (1 s of tone by default)
    QString formattingFailure;       // why the pipeline left a text unformatted (empty: it did not)

    // Times what the services wait for; a wait still running when the rig goes ends with it.
    std::unique_ptr<QObject> lifetime = std::make_unique<QObject>();

    ScriptedServices();
    DictationServices create();
};
