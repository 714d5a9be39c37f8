#pragma once
#include "ModelHub.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>

// Downloads a speech model into the data folder and reports the progress as a fraction with a
// short text. Each owner (controller, settings window, batch window) has its own instance.
class ModelDownloadService : public QObject
{
    Q_OBJECT
public:
    explicit ModelDownloadService(QObject *parent = nullptr);

    double downloadProgress() const { return m_downloadProgress; }
    bool isDownloading() const { return m_isDownloading; }
    QString downloadProgressText() const { return m_downloadProgressText; }

    // <data folder>/models, created when missing; the same folder the downloads go to.
    QString modelsDirectory() const;

    // The model's local folder once its file is there. progress (fraction, text) gets the start,
    // every step of the transfer and the completion, in that order. Throws ModelHubError.
    // A download that ends without having been cancelled is recorded in the settings'
    // "DownloadedModelIds" here, whether or not its caller still exists.
    QCoro::Task<QString> downloadModel(QString modelId,
                                       std::function<void(double, QString)> progress = {});

    // Stops this service's running download; it throws ModelHubError(cancelled) and leaves no
    // model folder behind.
    void cancel()
    {
        ++m_cancels;
        m_hub.cancel();
    }
    void setTransferTimeout(std::chrono::milliseconds timeout) { m_hub.setTransferTimeout(timeout); }

private:
    ModelHub m_hub;
    double m_downloadProgress = 0;
    bool m_isDownloading = false;
    QString m_downloadProgressText;
    quint64 m_cancels = 0;
};
