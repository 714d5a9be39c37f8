#pragma once
#include <QString>
#include <QUrl>

// Where the providers' interfaces are, and how request URLs are built from user input. The
// language-model service and the settings window's connection test both build their URLs here.
struct LlmEndpoints
{
    QString openAIChatCompletions;
    QString anthropicMessages;
    QString groqChatCompletions;
    QString geminiModels; // no trailing slash

    // The providers' public HTTPS interfaces.
    static LlmEndpoints publicHosts();
    // The same paths on another origin (scheme, host and port), such as a loopback server.
    static LlmEndpoints atOrigin(const QUrl &origin);

    // Chat-completions URL of an OpenAI-compatible server from the base URL as typed: blanks and
    // trailing slashes dropped, "/v1" added unless present, kept whole when it already names
    // ".../chat/completions".
    static QString openAICompatibleChatCompletionsUrl(const QString &baseUrl);
    // models base + "/" + model + ":generateContent?key=" + key. A leading "models/" of the model
    // id is dropped once; the model id is percent-encoded except for "/", the key completely,
    // so that neither can change the URL's structure.
    static QString geminiGenerateContentUrl(const QString &modelsBase, const QString &modelId,
                                            const QString &apiKey);
};
