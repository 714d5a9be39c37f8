#pragma once
#include <QString>
#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>

#include "Models/SettingsService.h"
#include "Models/VoiceLauncherEntry.h"

// A spoken keyword opens an application, document, folder or URL in place of text output.
class VoiceLauncherService
{
public:
    struct LaunchResult
    {
        bool matched = false;
        bool launched = false;
        std::optional<VoiceLauncherEntry> entry;
        std::optional<QString> errorMessage;
    };

    class LaunchError : public std::exception
    {
    public:
        enum Case { invalidURL, fileNotFound, openFailed };
        // openFailed carries the reason the system gave, for the user
        LaunchError(Case c, QString path, QString reason = {})
            : m_case(c), m_path(std::move(path)), m_reason(std::move(reason))
        {
        }
        Case errorCase() const { return m_case; }
        QString localizedDescription() const;
        // What the user is told: "起動失敗: " and the description.
        QString message() const { return QStringLiteral("起動失敗: ") + localizedDescription(); }
        // Why the system could not open it (openFailed), without the target.
        const QString &reason() const { return m_reason; }
        const char *what() const noexcept override { return "LaunchError"; }

    private:
        Case m_case;
        QString m_path;
        QString m_reason;
    };

    // Never throws; a failed launch comes back as matched but not launched, with its message.
    QCoro::Task<LaunchResult> matchAndLaunch(QString text);
    // Throws LaunchError. Voice search opens its page through it too.
    static QCoro::Task<void> launch(VoiceLauncherEntry entry);
    // Launches the entry's target: none when it was started or opened, else what the user is
    // told (LaunchError::message).
    static QCoro::Task<std::optional<QString>> open(VoiceLauncherEntry entry);

    // How a target is named in logs and status texts.
    static QString displayName(const VoiceLauncherEntry &entry);
    // Removes "。、．，.!?！？…‥" from both ends (voice search trims the same set).
    static QString trimmingPunctuation(const QString &text);

private:
    SettingsService m_settings;
};
