/*
 * Fakes batch transcription from public fields. Each load and file call is logged before it
 * suspends once; then the matching hook runs, and the scripted failure, if any, is thrown.
 */
#include "ScriptedTranscriber.h"

#include <qcoro/qcorotimer.h>
#include <stdexcept>

using namespace std::chrono_literals;

QStringList ScriptedTranscriber::callNames() const
{
    QStringList names;
    for (const Call &call : calls)
        names << call.fileName;
    return names;
}

QList<QUrl> ScriptedTranscriber::fileUrls(const QStringList &names)
{
    QList<QUrl> urls;
    for (const QString &name : names)
        urls << QUrl::fromLocalFile("/audio/" + name);
    return urls;
}

QCoro::Task<void> ScriptedTranscriber::loadModel(QString modelId, QString language)
{
    loads << modelId + "/" + language;
    co_await QCoro::sleepFor(0ms);
    if (duringLoad)
        duringLoad();
    // failingLoads counts down: with 2, the first two loads throw and the third succeeds. Every
    // attempt is still logged.
    if (failingLoads > 0) {
        --failingLoads;
        throw std::runtime_error("モデルが見つかりません");
    }
}

QCoro::Task<TranscriptionResult> ScriptedTranscriber::transcribeFile(QUrl url, QString language,
                                                                     std::optional<QString> prompt)
{
    const QString name = url.fileName();
    calls.append({name, language, prompt});
    co_await QCoro::sleepFor(0ms);
    if (duringCall)
        duringCall(name);
    // A failing name throws on every call, and its call is still recorded.
    if (failingFiles.contains(name))
        throw std::runtime_error(("読めません: " + name).toStdString());
    TranscriptionResult result;
    result.text = "text of " + name;
    result.segments = {{0.0, 1.5, result.text}};
    result.duration = 1.5;
    result.language = language;
    co_return result;
}
