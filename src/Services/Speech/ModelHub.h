#pragma once
#include <QFuture>
#include <QHash>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

// The model hub (Hugging Face): downloads of recognition models and of single files.
//
// A model's file is fetched into a staging folder inside the models folder (models/.staging, on
// the same file system even when models is a link to another disk) and renamed into place only
// when it is whole, so a model folder that exists is always complete; a rename that crosses file
// systems anyway becomes a copy beside the target and a rename there. One download per model
// runs in the process at a time; a second caller waits for it and then finds the model present.
// A model already on disk is returned without any request.
class ModelHub : public QObject
{
    Q_OBJECT
public:
    struct Fetch
    {
        enum class Outcome { ok, httpStatus, network, incomplete, cancelled, fileSystem };
        Outcome outcome = Outcome::ok;
        int httpStatus = 0; // 0 when no HTTP answer arrived
        QString detail;     // what went wrong, for logs and error texts
        bool ok() const { return outcome == Outcome::ok; }
    };

    explicit ModelHub(QObject *parent = nullptr);

    // The hub's base address, ending with "/": $HF_ENDPOINT when set, else https://huggingface.co/.
    static QUrl endpoint();
    // The repository of the recognition models: "ggerganov/whisper.cpp".
    static QString modelRepository();
    // The hub's file of a model id ("openai_whisper-small" → "ggml-small.bin"); nullopt for an
    // id the hub does not hold.
    static std::optional<QString> modelFileName(const QString &modelId);
    // <data folder>/models/ggerganov/whisper.cpp/<model id>
    static QString modelFolder(const QString &modelId);
    // <hub>/<repository>/resolve/main/<file>
    static QUrl fileUrl(const QString &repository, const QString &fileName);

    // Transfers stop when no data moves for this long (default 30 s).
    void setTransferTimeout(std::chrono::milliseconds timeout) { m_transferTimeout = timeout; }

    // The model's folder once its file is present; progress receives the completed fraction.
    // Throws ModelHubError.
    QCoro::Task<QString> downloadModel(QString modelId, std::function<void(double)> progress = {});

    // GET of `url` into `destination`, replaced atomically and only by a whole 200 answer;
    // redirects are followed. Never throws.
    QCoro::Task<Fetch> fetch(QUrl url, QString destination,
                             std::function<void(double)> progress = {});

    // Ends this hub's transfers; their downloads throw ModelHubError(cancelled).
    void cancel();

    // Removes what interrupted downloads left (staging folders, half-made copies) of every model
    // that has no download running in this process. Each download does it too.
    static void removeStaleStaging();

private:
    static QString stagingRoot();
    static void removeStaleStagingBut(const QString &starting);
    static void removePath(const QString &path);
    // Renames the staging folder to the model's folder; throws ModelHubError(fileSystem).
    static void moveIntoPlace(const QString &staging, const QString &folder, const QString &fileName);
    QCoro::Task<QString> transferModel(QString modelId, QString fileName,
                                       std::function<void(double)> progress);

    QNetworkAccessManager m_network;
    std::chrono::milliseconds m_transferTimeout = std::chrono::seconds(30);
    QList<QPointer<QNetworkReply>> m_replies;
    quint64 m_cancelGeneration = 0;

    // model id → the download that runs for it in this process
    static QHash<QString, QFuture<void>> &runningDownloads();
};
