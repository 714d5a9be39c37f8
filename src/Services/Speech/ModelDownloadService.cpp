/*
 * Wraps ModelHub's download with progress state that owners can poll plus an optional callback,
 * and records finished downloads in the settings. cancel() bumps m_cancels, and downloadModel
 * compares it with its own snapshot, so a download that returns after a cancel is not recorded.
 */
#include "ModelDownloadService.h"

#include "Models/Constants.h"
#include "Models/SettingsService.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

ModelDownloadService::ModelDownloadService(QObject *parent) : QObject(parent)
{
}

QString ModelDownloadService::modelsDirectory() const
{
    const QString path = Constants::appSupportDirectory() + QStringLiteral("/models");
    if (!QFileInfo::exists(path))
        QDir().mkpath(path);
    return path;
}

QCoro::Task<QString> ModelDownloadService::downloadModel(QString modelId,
                                                         std::function<void(double, QString)> progress)
{
    m_isDownloading = true;
    m_downloadProgress = 0;
    m_downloadProgressText = QStringLiteral("モデルのダウンロードを準備しています...");
    if (progress)
        progress(0, QStringLiteral("モデル '%1' のダウンロードを開始します...").arg(modelId));

    const quint64 cancels = m_cancels;
    // Through the QPointer, a transfer callback that outlives the service skips its fields but
    // still reports to progress.
    QPointer<ModelDownloadService> self(this);
    auto onTransfer = [self, progress](double x) {
        if (self) {
            self->m_downloadProgress = x;
            self->m_downloadProgressText = QString::asprintf("%.0f%%", x * 100);
        }
        if (progress)
            progress(x, QString::asprintf("ダウンロード中... %.0f%%", x * 100));
    };
    QString folder;
    try {
        auto download = m_hub.downloadModel(modelId, onTransfer);
        folder = co_await download;
    } catch (...) {
        m_isDownloading = false;
        m_downloadProgress = 0;
        m_downloadProgressText.clear();
        throw;
    }
    if (cancels == m_cancels)
        SettingsService().addDownloadedModelId(modelId);
    m_downloadProgress = 1.0;
    m_downloadProgressText = QStringLiteral("ダウンロード完了");
    if (progress)
        progress(1.0, QStringLiteral("モデル '%1' のダウンロードが完了しました").arg(modelId));
    // Resetting right after setting 1.0 and the completion text means only the callback sees them,
    // while pollers find the idle state.
    m_isDownloading = false;
    m_downloadProgress = 0;
    m_downloadProgressText.clear();
    co_return folder;
}
