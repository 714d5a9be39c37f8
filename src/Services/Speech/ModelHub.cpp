#include "ModelHub.h"

#include "ModelHubError.h"
#include "Models/Background.h"
#include "Models/Constants.h"
#include "Models/Log.h"
#include "Models/WriteProbe.h"

#include <QDir>
#include <QFileInfo>
#include <QPromise>
#include <QSaveFile>
#include <QTemporaryDir>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcoronetworkreply.h>

#include <cerrno>
#include <cstdio>
#include <memory>

ModelHub::ModelHub(QObject *parent) : QObject(parent)
{
}

QUrl ModelHub::endpoint()
{
    QString base = qEnvironmentVariable("HF_ENDPOINT");
    if (base.isEmpty())
        base = QStringLiteral("https://huggingface.co/");
    if (!base.endsWith(u'/'))
        base += u'/';
    return QUrl(base);
}

QString ModelHub::modelRepository()
{
    return QStringLiteral("ggerganov/whisper.cpp");
}

std::optional<QString> ModelHub::modelFileName(const QString &modelId)
{
    static const QHash<QString, QString> files = {
        {QStringLiteral("openai_whisper-tiny"), QStringLiteral("ggml-tiny.bin")},
        {QStringLiteral("openai_whisper-base"), QStringLiteral("ggml-base.bin")},
        {QStringLiteral("openai_whisper-small"), QStringLiteral("ggml-small.bin")},
        {QStringLiteral("openai_whisper-medium"), QStringLiteral("ggml-medium.bin")},
        {QStringLiteral("openai_whisper-large-v3_turbo"), QStringLiteral("ggml-large-v3-turbo.bin")},
        {QStringLiteral("openai_whisper-large-v3"), QStringLiteral("ggml-large-v3.bin")},
        {QStringLiteral("openai_whisper-large-v2"), QStringLiteral("ggml-large-v2.bin")},
    };
    const auto it = files.constFind(modelId);
    if (it == files.constEnd())
        return std::nullopt;
    return *it;
}

QString ModelHub::modelFolder(const QString &modelId)
{
    return Constants::appSupportDirectory() + QStringLiteral("/models/") + modelRepository()
           + u'/' + modelId;
}

QUrl ModelHub::fileUrl(const QString &repository, const QString &fileName)
{
    return endpoint().resolved(QUrl(repository + QStringLiteral("/resolve/main/") + fileName));
}

QHash<QString, QFuture<void>> &ModelHub::runningDownloads()
{
    static QHash<QString, QFuture<void>> running; // main thread only
    return running;
}

void ModelHub::cancel()
{
    ++m_cancelGeneration;
    const auto replies = m_replies;
    for (const auto &reply : replies) {
        if (reply)
            reply->abort();
    }
    // An aborted transfer's connection may still be open (a server can be stalled in the middle
    // of the body): none of it is kept, so the next download opens a connection of its own
    // instead of queueing behind it, and nothing of it is left when the service goes.
    m_network.clearConnectionCache();
}

QCoro::Task<QString> ModelHub::downloadModel(QString modelId, std::function<void(double)> progress)
{
    const auto fileName = modelFileName(modelId);
    if (!fileName)
        throw ModelHubError(ModelHubError::Case::unknownModel, modelId);
    const QString folder = modelFolder(modelId);
    const quint64 generation = m_cancelGeneration;
    for (;;) {
        if (QFileInfo::exists(folder + u'/' + *fileName))
            co_return folder;
        if (!runningDownloads().contains(modelId))
            break;
        // another download of this model runs in the process: wait for it, then look again
        const QFuture<void> other = runningDownloads().value(modelId);
        co_await other;
        if (generation != m_cancelGeneration)
            throw ModelHubError(ModelHubError::Case::cancelled);
    }

    auto done = std::make_shared<QPromise<void>>();
    done->start();
    runningDownloads().insert(modelId, done->future());
    std::exception_ptr failure;
    QString result;
    try {
        auto transfer = transferModel(modelId, *fileName, progress);
        result = co_await transfer;
    } catch (...) {
        failure = std::current_exception();
    }
    runningDownloads().remove(modelId);
    done->finish();
    if (failure)
        std::rethrow_exception(failure);
    co_return result;
}

QString ModelHub::stagingRoot()
{
    return Constants::appSupportDirectory() + QStringLiteral("/models/.staging");
}

void ModelHub::removeStaleStaging()
{
    removeStaleStagingBut({});
}

void ModelHub::removeStaleStagingBut(const QString &starting)
{
    // the download that is starting has nothing on disk yet: what bears its id is stale
    const auto running = [&starting](const QString &modelId) {
        return modelId != starting && runningDownloads().contains(modelId);
    };
    // earlier versions staged outside the models folder
    QDir(Constants::appSupportDirectory() + QStringLiteral("/downloads")).removeRecursively();
    const QDir staging(stagingRoot());
    for (const QString &name : staging.entryList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (!running(name.left(name.lastIndexOf(u'-'))))
            removePath(staging.filePath(name));
    }
    // copies beside the model folders, from a move across file systems that did not finish
    const QDir repository(Constants::appSupportDirectory() + QStringLiteral("/models/") + modelRepository());
    for (const QString &name : repository.entryList({QStringLiteral(".*.partial-*")},
                                                    QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (!running(name.mid(1, name.indexOf(QStringLiteral(".partial-")) - 1)))
            removePath(repository.filePath(name));
    }
}

void ModelHub::removePath(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

void ModelHub::moveIntoPlace(const QString &staging, const QString &folder, const QString &fileName)
{
    if (::rename(QFile::encodeName(staging).constData(), QFile::encodeName(folder).constData()) == 0)
        return;
    if (errno != EXDEV)
        throw ModelHubError(ModelHubError::Case::fileSystem, WriteProbe::cause(errno));
    // The model's folder lies on another file system than the staging folder (a linked
    // folder): copy beside it, on its own file system, and rename there.
    const QString parent = QFileInfo(folder).path();
    QTemporaryDir near(parent + u'/' + u'.' + QFileInfo(folder).fileName() + QStringLiteral(".partial-XXXXXX"));
    if (!near.isValid())
        throw ModelHubError(ModelHubError::Case::fileSystem, WriteProbe::cause(errno ? errno : EACCES));
    const QString copy = near.filePath(fileName);
    if (!QFile::copy(staging + u'/' + fileName, copy)) {
        const QString cause = WriteProbe::failure(parent);
        throw ModelHubError(ModelHubError::Case::fileSystem, cause.isEmpty() ? QFile(copy).errorString() : cause);
    }
    if (::rename(QFile::encodeName(near.path()).constData(), QFile::encodeName(folder).constData()) != 0)
        throw ModelHubError(ModelHubError::Case::fileSystem, WriteProbe::cause(errno));
    near.setAutoRemove(false); // it is the model folder now
    QDir(staging).removeRecursively();
}

QCoro::Task<QString> ModelHub::transferModel(QString modelId, QString fileName,
                                             std::function<void(double)> progress)
{
    const QString folder = modelFolder(modelId);
    // Staging lies inside the models folder, so on its file system even when that folder is a
    // link to another disk; below ".staging", where no folder means "downloaded".
    const QString root = stagingRoot();
    if (!QDir().mkpath(root))
        throw ModelHubError(ModelHubError::Case::fileSystem, WriteProbe::cause(errno ? errno : EACCES));
    // whatever a crashed run left can go: only downloads of this process are running
    removeStaleStagingBut(modelId);
    QTemporaryDir staging(root + u'/' + modelId + QStringLiteral("-XXXXXX"));
    if (!staging.isValid()) {
        const QString cause = WriteProbe::failure(root);
        throw ModelHubError(ModelHubError::Case::fileSystem, cause.isEmpty() ? staging.errorString() : cause);
    }

    const QUrl url = fileUrl(modelRepository(), fileName);
    qCInfo(lcModelDownload, "モデルをダウンロード: %s", qUtf8Printable(url.toString()));
    auto fetching = fetch(url, staging.filePath(fileName), progress);
    const Fetch got = co_await fetching;
    if (!got.ok())
        qCCritical(lcModelDownload, "モデルのダウンロードに失敗: %s", qUtf8Printable(got.detail));
    switch (got.outcome) {
    case Fetch::Outcome::ok:
        break;
    case Fetch::Outcome::httpStatus:
        throw ModelHubError(ModelHubError::Case::httpStatus, QString::number(got.httpStatus));
    case Fetch::Outcome::network:
        throw ModelHubError(ModelHubError::Case::network, got.detail);
    case Fetch::Outcome::incomplete:
        throw ModelHubError(ModelHubError::Case::incomplete);
    case Fetch::Outcome::cancelled:
        throw ModelHubError(ModelHubError::Case::cancelled);
    case Fetch::Outcome::fileSystem:
        throw ModelHubError(ModelHubError::Case::fileSystem, got.detail);
    }

    if (!QDir().mkpath(QFileInfo(folder).path()))
        throw ModelHubError(ModelHubError::Case::fileSystem, WriteProbe::cause(errno ? errno : EACCES));
    // a folder without the file is a leftover that nothing can use
    if (QFileInfo::exists(folder) && !QFileInfo::exists(folder + u'/' + fileName))
        QDir(folder).removeRecursively();
    if (!QFileInfo::exists(folder)) {
        // across file systems this copies the whole model: off the main thread
        auto move = [from = staging.path(), folder, fileName] { moveIntoPlace(from, folder, fileName); };
        auto moving = Background::run(QThreadPool::globalInstance(), std::move(move));
        co_await moving;
        staging.setAutoRemove(false); // moved or removed by now
    }
    qCInfo(lcModelDownload, "モデルを保存: %s", qUtf8Printable(folder));
    co_return folder;
}

QCoro::Task<ModelHub::Fetch> ModelHub::fetch(QUrl url, QString destination,
                                             std::function<void(double)> progress)
{
    using Outcome = Fetch::Outcome;
    Fetch result;
    QSaveFile file(destination);
    // a library's write error loses its cause: ask the folder itself why it takes no data
    const auto whyNot = [&file, folder = QFileInfo(destination).path()] {
        const QString cause = WriteProbe::failure(folder);
        return cause.isEmpty() ? file.errorString() : cause;
    };
    // unbuffered: a full disk shows at the write that meets it, not at a later flush
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        result.outcome = Outcome::fileSystem;
        result.detail = whyNot();
        co_return result;
    }
    QNetworkRequest request(url);
    request.setTransferTimeout(int(m_transferTimeout.count()));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    const quint64 generation = m_cancelGeneration;
    QNetworkReply *reply = m_network.get(request);
    m_replies.append(reply);

    qint64 expected = -1;
    qint64 written = 0;
    double reported = 0;
    QString writeError;
    auto statusOf = [reply] {
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    };
    // Only a 200 answer's body goes into the file: an error page is not a model. Progress is
    // counted here rather than from downloadProgress, which Qt emits at most every 100 ms and
    // not at all for data that arrives within the first 100 ms.
    auto store = [&] {
        if (!reply->isOpen())
            return;
        const QByteArray chunk = reply->readAll();
        if (statusOf() != 200 || !writeError.isEmpty())
            return;
        if (file.write(chunk) != chunk.size()) {
            writeError = whyNot();
            reply->abort();
            return;
        }
        written += chunk.size();
        if (expected < 0) {
            bool known = false;
            const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
            expected = known && length > 0 ? length : 0;
        }
        if (progress && expected > 0 && written <= expected) {
            const double fraction = double(written) / double(expected);
            // a step per tenth of a percent is all anyone can see
            if (fraction - reported >= 0.001 || written == expected) {
                reported = fraction;
                progress(fraction);
            }
        }
    };
    QObject::connect(reply, &QNetworkReply::readyRead, reply, store);
    co_await reply;
    store();
    if (expected < 0) {
        bool known = false;
        const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        expected = known && length > 0 ? length : 0;
    }

    result.httpStatus = statusOf();
    const auto error = reply->error();
    if (!writeError.isEmpty()) {
        result.outcome = Outcome::fileSystem;
        result.detail = writeError;
    } else if (error == QNetworkReply::OperationCanceledError && generation != m_cancelGeneration) {
        result.outcome = Outcome::cancelled;
        result.detail = QStringLiteral("cancelled");
    } else if (error == QNetworkReply::OperationCanceledError) {
        // nobody cancelled: the transfer time-out struck
        result.outcome = Outcome::network;
        result.detail = QStringLiteral("転送がタイムアウトしました");
    } else if (result.httpStatus == 200 && expected > 0 && written != expected) {
        // the connection ended before the announced length
        result.outcome = Outcome::incomplete;
        result.detail = QStringLiteral("%1 of %2 bytes").arg(written).arg(expected);
    } else if (result.httpStatus != 0 && result.httpStatus != 200) {
        result.outcome = Outcome::httpStatus;
        result.detail = QStringLiteral("HTTP %1").arg(result.httpStatus);
    } else if (error != QNetworkReply::NoError || result.httpStatus != 200) {
        result.outcome = Outcome::network;
        result.detail = reply->errorString();
    }
    m_replies.removeAll(reply);
    reply->disconnect();
    reply->deleteLater();

    if (result.ok() && !file.commit()) {
        result.outcome = Outcome::fileSystem;
        result.detail = whyNot();
    }
    // an uncommitted QSaveFile discards what it wrote
    co_return result;
}
