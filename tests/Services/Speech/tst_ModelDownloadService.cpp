#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "Services/Speech/ModelDownloadService.h"
#include "Services/Speech/ModelHubError.h"
#include "TestAwait.h"

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;

namespace {
// The internet cannot be reached from here, so the model hub is played by an HTTP server on
// 127.0.0.1 that answers like the real one: /<repo>/resolve/main/<file> redirects to the file.
class FakeHub
{
public:
    enum class Mode { whole, notFound, truncated, stall };

    FakeHub()
    {
        m_body.resize(1 << 20);
        for (size_t i = 0; i < m_body.size(); ++i)
            m_body[i] = char((i * 131) >> 3);
        m_server.Get(R"(/([^/]+/[^/]+)/resolve/main/(.+))",
                     [this](const httplib::Request &req, httplib::Response &res) {
                         ++m_resolveRequests;
                         res.set_redirect("/cdn/" + req.matches[2].str(), 302);
                     });
        m_server.Get(R"(/cdn/(.+))", [this](const httplib::Request &, httplib::Response &res) {
            serve(res);
        });
        // one request per connection, so the client never resends on a connection the server
        // had just closed (which would count as a second request)
        m_server.set_keep_alive_max_count(1);
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::sleep_for(1ms);
    }
    ~FakeHub()
    {
        release();
        m_server.stop();
        m_thread.join();
    }

    QString endpoint() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    QByteArray body() const { return QByteArray(m_body.data(), qsizetype(m_body.size())); }
    int resolveRequests() const { return m_resolveRequests; }
    void setMode(Mode mode)
    {
        std::lock_guard lock(m_mutex);
        m_mode = mode;
        m_released = false;
    }
    // Lets a stalled answer end.
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_wake.notify_all();
    }

private:
    void serve(httplib::Response &res)
    {
        Mode mode;
        {
            std::lock_guard lock(m_mutex);
            mode = m_mode;
        }
        if (mode == Mode::notFound) {
            res.status = 404;
            res.set_content("Entry not found", "text/plain");
            return;
        }
        res.set_content_provider(
            m_body.size(), "application/octet-stream",
            [this, mode](size_t offset, size_t, httplib::DataSink &sink) {
                const size_t half = m_body.size() / 2;
                const size_t piece = 64 * 1024;
                if (mode != Mode::whole && offset >= half) {
                    if (mode == Mode::stall) {
                        std::unique_lock lock(m_mutex);
                        m_wake.wait(lock, [this] { return m_released; });
                    }
                    return false; // ends the connection short of the announced length
                }
                sink.write(m_body.data() + offset, std::min(piece, m_body.size() - offset));
                return true;
            });
    }

    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    std::vector<char> m_body;
    std::atomic<int> m_resolveRequests{0};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    Mode m_mode = Mode::whole;
    bool m_released = false;
};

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
    std::unique_ptr<FakeHub> m_hub;
    const QString m_id = QStringLiteral("openai_whisper-tiny");

    QString appFolder() const { return m_data.filePath(QStringLiteral("Tellwick")); }
    QString modelFolder() const
    {
        return appFolder() + QStringLiteral("/models/ggerganov/whisper.cpp/") + m_id;
    }
    // Nothing but empty folders may stay behind after a failed download.
    bool noFileLeft() const
    {
        QDirIterator it(appFolder(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        return !it.hasNext();
    }

private slots:
    void initTestCase()
    {
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_data.path()));
        m_hub = std::make_unique<FakeHub>();
        qputenv("HF_ENDPOINT", m_hub->endpoint().toUtf8()); // no trailing slash on purpose
    }
    void cleanupTestCase() { m_hub.reset(); }
    void init()
    {
        QDir(appFolder()).removeRecursively();
        m_hub->setMode(FakeHub::Mode::whole);
    }

    void downloadsWithProgressThenReusesTheFile()
    {
        ModelDownloadService service;
        QList<Report> reports;
        auto record = [&](double f, QString t) { reports.append({f, t}); };
        const QString folder = TestAwait::result(service.downloadModel(m_id, record));

        QCOMPARE(folder, modelFolder());
        QFile file(folder + QStringLiteral("/ggml-tiny.bin"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll() == m_hub->body());
        QCOMPARE(m_hub->resolveRequests(), 1);
        QVERIFY(!service.isDownloading());
        QCOMPARE(service.downloadProgress(), 0.0);
        QCOMPARE(service.downloadProgressText(), QString());
        QCOMPARE(service.modelsDirectory(), appFolder() + QStringLiteral("/models"));

        QVERIFY(reports.size() >= 3);
        QCOMPARE(reports.first().fraction, 0.0);
        QCOMPARE(reports.first().text, QStringLiteral("モデル 'openai_whisper-tiny' のダウンロードを開始します..."));
        QCOMPARE(reports.last().fraction, 1.0);
        QCOMPARE(reports.last().text, QStringLiteral("モデル 'openai_whisper-tiny' のダウンロードが完了しました"));
        double previous = 0;
        for (qsizetype i = 1; i + 1 < reports.size(); ++i) {
            const auto &r = reports[i];
            QVERIFY(r.fraction >= previous && r.fraction <= 1.0);
            previous = r.fraction;
            QCOMPARE(r.text, QString::asprintf("ダウンロード中... %.0f%%", r.fraction * 100));
        }
        QVERIFY(reports[reports.size() - 2].text.endsWith(QStringLiteral(" 100%")));

        // on disk already: start and completion reported, nothing fetched
        reports.clear();
        QCOMPARE(TestAwait::result(service.downloadModel(m_id, record)), folder);
        QCOMPARE(m_hub->resolveRequests(), 1);
        QCOMPARE(reports.size(), 2);
        QCOMPARE(reports[0].fraction, 0.0);
        QCOMPARE(reports[1].fraction, 1.0);
    }

    void failedTransfersLeaveNoModelFolder_data()
    {
        QTest::addColumn<FakeHub::Mode>("mode");
        QTest::addColumn<ModelHubError::Case>("error");
        QTest::newRow("404") << FakeHub::Mode::notFound << ModelHubError::Case::httpStatus;
        QTest::newRow("connection closed half-way") << FakeHub::Mode::truncated
                                                    << ModelHubError::Case::incomplete;
        QTest::newRow("stalled half-way") << FakeHub::Mode::stall << ModelHubError::Case::network;
    }
    void failedTransfersLeaveNoModelFolder()
    {
        QFETCH(FakeHub::Mode, mode);
        QFETCH(ModelHubError::Case, error);
        m_hub->setMode(mode);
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
        QVERIFY(!reports.isEmpty());
        QVERIFY(reports.last().fraction < 1.0); // no completion after a failure
    }

    void cancelMidwayLeavesNoModelFolder()
    {
        m_hub->setMode(FakeHub::Mode::stall);
        ModelDownloadService service;
        bool cancelled = false;
        try {
            TestAwait::result(service.downloadModel(m_id, [&](double f, QString) {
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
        QVERIFY(cancelled);
        m_hub->release();
        QVERIFY(!QFileInfo::exists(modelFolder()));
        QVERIFY(noFileLeft());
    }

    void concurrentDownloadsOfOneModelFetchOnce()
    {
        const int before = m_hub->resolveRequests();
        ModelDownloadService first, second;
        auto a = first.downloadModel(m_id);
        auto b = second.downloadModel(m_id);
        QCOMPARE(TestAwait::result(std::move(b)), modelFolder());
        QCOMPARE(TestAwait::result(std::move(a)), modelFolder());
        QCOMPARE(m_hub->resolveRequests(), before + 1);
    }

    void unknownModelIsRefusedWithoutARequest()
    {
        const int before = m_hub->resolveRequests();
        ModelDownloadService service;
        try {
            TestAwait::result(service.downloadModel(QStringLiteral("../../etc")));
            QFAIL("accepted");
        } catch (const ModelHubError &e) {
            QCOMPARE(e.errorCase(), ModelHubError::Case::unknownModel);
        }
        QCOMPARE(m_hub->resolveRequests(), before);
        QVERIFY(!service.isDownloading());
    }
};

QTEST_GUILESS_MAIN(ModelDownloadServiceTest)
#include "tst_ModelDownloadService.moc"
