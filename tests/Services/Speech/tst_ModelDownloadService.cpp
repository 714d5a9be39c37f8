/*
 * Checks the model download service against a loopback hub that serves a generated 1 MiB body. It
 * checks that a download lands in models/ggerganov/whisper.cpp/<id> with rising progress reports
 * and that a second call reuses the file. It also checks what failures, cancels, a full disk, a
 * models folder on another file system and concurrent callers leave on disk and in the request
 * counts. Each test starts from an empty app folder, a new settings sandbox and a cleared request
 * log, so counts and leftover checks see only that test's work.
 */
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "Services/Speech/ModelDownloadService.h"
#include "Services/Speech/ModelHubError.h"
#include "FakeModelHub.h"
#include "Models/SettingsService.h"
#include "SettingsSandbox.h"
#include "SmallFileSystem.h"
#include "TestAwait.h"

#include <sys/stat.h>


using namespace std::chrono_literals;

namespace {
// One progress callback call: the fraction in [0, 1] and the text shown with it.
struct Report
{
    double fraction;
    QString text;
};
} // namespace

class ModelDownloadServiceTest : public QObject
{
    Q_OBJECT
    QTemporaryDir m_data;
    // Created once in initTestCase and destroyed in cleanupTestCase, so every test talks to the
    // same server and endpoint.
    std::unique_ptr<FakeModelHub> m_hub;
    std::unique_ptr<SettingsSandbox> m_settings;
    // Served for m_file; filled once and compared byte for byte with the saved model.
    QByteArray m_body;
    // Hub path that downloading m_id requests; requestCount and setMode are keyed by it.
    const QString m_file = QStringLiteral("ggerganov/whisper.cpp/ggml-tiny.bin");
    const QString m_id = QStringLiteral("openai_whisper-tiny");

    // XDG_DATA_HOME points into m_data, so the service's data folder is expected at
    // <temp>/Tellwick.
    QString appFolder() const { return m_data.filePath(QStringLiteral("Tellwick")); }
    QString modelFolder() const
    {
        return appFolder() + QStringLiteral("/models/ggerganov/whisper.cpp/") + m_id;
    }
    // Nothing but empty folders may stay behind after a failed download.
    bool noFileLeft() const
    {
        // Hidden files count too, so a dot-named partial file also makes this false.
        QDirIterator it(appFolder(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        return !it.hasNext();
    }

private slots:
    void initTestCase()
    {
        // Set before any service exists, so every path the service derives lands inside the
        // temporary folder.
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_data.path()));
        // the hub cannot be reached from here: a loopback server plays it
        m_hub = std::make_unique<FakeModelHub>();
        // 1 << 20 = 1048576 bytes; (i*131)>>3 gives 0 at i=0, 16 at i=1 and 32 at i=2, so the
        // bytes vary along the file and a shifted or truncated write fails the comparison.
        m_body.resize(1 << 20);
        for (qsizetype i = 0; i < m_body.size(); ++i)
            m_body[i] = char((i * 131) >> 3);
        qputenv("HF_ENDPOINT", m_hub->endpoint().toUtf8()); // no trailing slash on purpose
    }
    void cleanupTestCase() { m_hub.reset(); }
    void init()
    {
        m_settings.reset(); // first: its end points the store back at the default folder
        m_settings = std::make_unique<SettingsSandbox>();
        // With no model on disk, each test's download really fetches.
        QDir(appFolder()).removeRecursively();
        // Serves the body at m_file again before each test.
        m_hub->setFile(m_file, m_body);
        // Zeroes the log so requestCount starts at 0 in each test.
        m_hub->clearRequests();
    }

    void downloadsWithProgressThenReusesTheFile()
    {
        // a crashed run left half a download behind
        const QString leftover = appFolder() + QStringLiteral("/downloads/openai_whisper-tiny-Ab12Cd");
        // Named like a staged download of this id plus a suffix; the download must sweep it away.
        QVERIFY(QDir().mkpath(leftover));
        QFile partial(leftover + QStringLiteral("/ggml-tiny.bin"));
        QVERIFY(partial.open(QIODevice::WriteOnly) && partial.write("half") == 4);
        partial.close();

        ModelDownloadService service;
        QList<Report> reports;
        auto record = [&](double f, QString t) { reports.append({f, t}); };
        const QString folder = TestAwait::result(service.downloadModel(m_id, record));

        QCOMPARE(folder, modelFolder());
        QFile file(folder + QStringLiteral("/ggml-tiny.bin"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll() == m_body);
        // A single request: the whole body came from one fetch.
        QCOMPARE(m_hub->requestCount(m_file), 1);
        QVERIFY(!QFileInfo::exists(leftover));
        // After completion the service's observable state is idle again: not downloading, progress
        // 0 and empty text.
        QVERIFY(!service.isDownloading());
        QCOMPARE(service.downloadProgress(), 0.0);
        QCOMPARE(service.downloadProgressText(), QString());
        QCOMPARE(service.modelsDirectory(), appFolder() + QStringLiteral("/models"));

        // At least the start report, one intermediate report and the completion report.
        QVERIFY(reports.size() >= 3);
        QCOMPARE(reports.first().fraction, 0.0);
        QCOMPARE(reports.first().text, QStringLiteral("モデル 'openai_whisper-tiny' のダウンロードを開始します..."));
        QCOMPARE(reports.last().fraction, 1.0);
        QCOMPARE(reports.last().text, QStringLiteral("モデル 'openai_whisper-tiny' のダウンロードが完了しました"));
        double previous = 0;
        // Skips the first and last report; each one in between must not go down and must show its
        // fraction as a whole percentage, e.g. 0.5 as 50%.
        for (qsizetype i = 1; i + 1 < reports.size(); ++i) {
            const auto &r = reports[i];
            QVERIFY(r.fraction >= previous && r.fraction <= 1.0);
            previous = r.fraction;
            QCOMPARE(r.text, QString::asprintf("ダウンロード中... %.0f%%", r.fraction * 100));
        }
        // The last intermediate report is at the full size, so " 100%" comes before the completion
        // text.
        QVERIFY(reports[reports.size() - 2].text.endsWith(QStringLiteral(" 100%")));

        // on disk already: start and completion reported, nothing fetched
        reports.clear();
        // The model folder is already there: the same path comes back without a new request.
        QCOMPARE(TestAwait::result(service.downloadModel(m_id, record)), folder);
        QCOMPARE(m_hub->requestCount(m_file), 1);
        // Only start at 0 and completion at 1, with nothing in between.
        QCOMPARE(reports.size(), 2);
        QCOMPARE(reports[0].fraction, 0.0);
        QCOMPARE(reports[1].fraction, 1.0);
        // the service itself records what it downloaded
        QCOMPARE(SettingsService().stringList("DownloadedModelIds"), QStringList{m_id});
    }

    // A models folder (or a folder in it) linked to another disk: /dev/shm is a tmpfs, another
    // file system than the temporary folder's.
    void modelsOnAnotherFileSystem_data()
    {
        QTest::addColumn<QString>("linked");
        QTest::newRow("models folder") << "models";
        QTest::newRow("repository folder") << "models/ggerganov/whisper.cpp";
    }
    void modelsOnAnotherFileSystem()
    {
        QFETCH(QString, linked);
        // XXXXXX is replaced with a unique suffix; creation fails where /dev/shm is missing.
        QTemporaryDir elsewhere(QStringLiteral("/dev/shm/tellwick-models-XXXXXX"));
        if (!elsewhere.isValid())
            QSKIP("no /dev/shm to put the models on");
        // Equal st_dev means one file system, where no cross-device move would happen, so the test
        // skips.
        struct stat here {}, there {};
        if (::stat(QFile::encodeName(m_data.path()).constData(), &here) != 0
            || ::stat(QFile::encodeName(elsewhere.path()).constData(), &there) != 0 || here.st_dev == there.st_dev)
            QSKIP("/dev/shm is on the same file system as the temporary folder here");
        const QString link = appFolder() + u'/' + linked;
        QVERIFY(QDir().mkpath(QFileInfo(link).path()));
        // In the repository-folder row, models/.staging stays on the temporary folder's file
        // system while the model folder is on tmpfs.
        QVERIFY(QFile::link(elsewhere.path(), link));

        ModelDownloadService service;
        QCOMPARE(TestAwait::result(service.downloadModel(m_id)), modelFolder());
        QFile file(modelFolder() + QStringLiteral("/ggml-tiny.bin"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll() == m_body);
        // Resolving the link shows the file really lies on the other file system.
        QVERIFY(QFileInfo(file).canonicalFilePath().startsWith(elsewhere.path()));
        // Staging is left empty once the model is in place.
        QCOMPARE(QDir(appFolder() + QStringLiteral("/models/.staging")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
        // The repository folder holds only the model folder, with no partial or hidden folders.
        QCOMPARE(QDir(QFileInfo(modelFolder()).path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{m_id});
    }

    void leftoversOfEveryModelAreRemoved()
    {
        // One leftover of each shape: two under models/.staging (one of another model), one under
        // downloads and a hidden .partial folder in the repository folder.
        const QStringList leftovers = {
            appFolder() + QStringLiteral("/models/.staging/openai_whisper-large-v3-Xy12Zw/ggml-large-v3.bin"),
            appFolder() + QStringLiteral("/models/.staging/openai_whisper-tiny-Ab12Cd/ggml-tiny.bin"),
            appFolder() + QStringLiteral("/downloads/openai_whisper-medium-Ab12Cd/ggml-medium.bin"),
            appFolder() + QStringLiteral("/models/ggerganov/whisper.cpp/.openai_whisper-base.partial-Qw12Er/ggml-base.bin"),
        };
        const auto place = [&] {
            for (const QString &path : leftovers) {
                QVERIFY(QDir().mkpath(QFileInfo(path).path()));
                QFile f(path);
                QVERIFY(f.open(QIODevice::WriteOnly) && f.write("half") == 4);
            }
        };
        // Checks the containing folders, so each swept folder must be gone as a whole, not just
        // emptied.
        const auto gone = [&] {
            for (const QString &path : leftovers) {
                if (QFileInfo::exists(QFileInfo(path).path()))
                    return false;
            }
            return true;
        };
        place();
        ModelDownloadService service;
        // Downloading this model also sweeps the other models' leftovers.
        TestAwait::result(service.downloadModel(m_id)); // the next download
        QVERIFY(gone());

        place();
        // The same sweep, run on its own with no service or download.
        ModelHub::removeStaleStaging(); // the next start
        QVERIFY(gone());

        // but never the staging of a download that runs
        QDir(modelFolder()).removeRecursively();
        // Started but not awaited, so the sweep below runs while the download is in flight.
        auto running = service.downloadModel(m_id);
        ModelHub::removeStaleStaging();
        // The download survives the sweep and still yields the complete file.
        QCOMPARE(TestAwait::result(std::move(running)), modelFolder());
        QVERIFY(QFileInfo::exists(modelFolder() + QStringLiteral("/ggml-tiny.bin")));
    }

    void aFullDiskIsNamedInTheError()
    {
        // 256 KiB = 262144 bytes, a quarter of the 1048576-byte body, so saving the model must run
        // out of space.
        SmallFileSystem disk(appFolder() + QStringLiteral("/models"), 256 * 1024); // the model is 1 MiB
        if (!disk.available())
            QSKIP(qPrintable(disk.reason()));
        ModelDownloadService service;
        try {
            TestAwait::result(service.downloadModel(m_id));
            QFAIL("the download succeeded");
        } catch (const ModelHubError &e) {
            // Classed as a file-system error, with the system's message carried in the text.
            QCOMPARE(e.errorCase(), ModelHubError::Case::fileSystem);
            QCOMPARE(e.localizedDescription(),
                     QStringLiteral("ファイルを保存できません: ディスクの空き容量が足りません (No space left on device)"));
        }
        // After the failure: no model folder, no stray files, and the id is not recorded as
        // downloaded.
        QVERIFY(!QFileInfo::exists(modelFolder()));
        QVERIFY(noFileLeft());
        QVERIFY(SettingsService().stringList("DownloadedModelIds").isEmpty());
    }

    void failedTransfersLeaveNoModelFolder_data()
    {
        // Each row: how the hub serves the file, and the error case the service must report.
        QTest::addColumn<FakeModelHub::Mode>("mode");
        QTest::addColumn<ModelHubError::Case>("error");
        QTest::newRow("404") << FakeModelHub::Mode::notFound << ModelHubError::Case::httpStatus;
        QTest::newRow("connection closed half-way") << FakeModelHub::Mode::truncated
                                                    << ModelHubError::Case::incomplete;
        // A stalled body becomes a network error through the 500 ms transfer timeout set below.
        QTest::newRow("stalled half-way") << FakeModelHub::Mode::stall << ModelHubError::Case::network;
    }
    void failedTransfersLeaveNoModelFolder()
    {
        QFETCH(FakeModelHub::Mode, mode);
        QFETCH(ModelHubError::Case, error);
        m_hub->setMode(m_file, mode);
        ModelDownloadService service;
        service.setTransferTimeout(500ms);
        QList<Report> reports;
        try {
            TestAwait::result(service.downloadModel(m_id, [&](double f, QString t) {
                reports.append({f, t});
            }));
            QFAIL("the download succeeded");
        } catch (const ModelHubError &e) {
            QCOMPARE(e.errorCase(), error);
        }
        m_hub->release();
        QVERIFY(!QFileInfo::exists(modelFolder()));
        QVERIFY(noFileLeft());
        QVERIFY(!service.isDownloading());
        // At least the start report came before the failure.
        QVERIFY(!reports.isEmpty());
        QVERIFY(reports.last().fraction < 1.0); // no completion after a failure
    }

    void cancelMidwayLeavesNoModelFolder()
    {
        // A stalled transfer keeps the download running long enough to cancel from inside a
        // progress report.
        m_hub->setMode(m_file, FakeModelHub::Mode::stall);
        ModelDownloadService service;
        bool cancelled = false;
        try {
            TestAwait::result(service.downloadModel(m_id, [&](double f, QString) {
                // Only an intermediate report triggers the cancel, and only once; the flag stops
                // later reports from cancelling again.
                if (f > 0 && f < 1 && !cancelled) {
                    cancelled = true;
                    service.cancel();
                }
            }));
            QFAIL("the download succeeded");
        } catch (const ModelHubError &e) {
            QCOMPARE(e.errorCase(), ModelHubError::Case::cancelled);
            QCOMPARE(e.localizedDescription(), QStringLiteral("ダウンロードがキャンセルされました"));
        }
        // Proves the cancel came from the callback.
        QVERIFY(cancelled);
        m_hub->release();
        QVERIFY(!QFileInfo::exists(modelFolder()));
        QVERIFY(noFileLeft());
    }

    void concurrentDownloadsOfOneModelFetchOnce()
    {
        // Two separate services download the same model.
        ModelDownloadService first, second;
        auto a = first.downloadModel(m_id);
        auto b = second.downloadModel(m_id);
        // Awaited in reverse order, so the second caller's result does not depend on the first
        // being awaited.
        QCOMPARE(TestAwait::result(std::move(b)), modelFolder());
        QCOMPARE(TestAwait::result(std::move(a)), modelFolder());
        // Both callers share one fetch.
        QCOMPARE(m_hub->requestCount(m_file), 1);
    }

    void unknownModelIsRefusedWithoutARequest()
    {
        ModelDownloadService service;
        try {
            // An id with parent-folder steps, refused before any request is sent.
            TestAwait::result(service.downloadModel(QStringLiteral("../../etc")));
            QFAIL("accepted");
        } catch (const ModelHubError &e) {
            QCOMPARE(e.errorCase(), ModelHubError::Case::unknownModel);
        }
        QVERIFY(m_hub->requests().isEmpty());
        QVERIFY(!service.isDownloading());
    }
};

QTEST_GUILESS_MAIN(ModelDownloadServiceTest)
#include "tst_ModelDownloadService.moc"
