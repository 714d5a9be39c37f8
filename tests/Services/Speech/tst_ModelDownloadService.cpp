#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "Services/Speech/ModelDownloadService.h"
#include "Services/Speech/ModelHubError.h"
#include "FakeModelHub.h"
#include "TestAwait.h"


using namespace std::chrono_literals;

namespace {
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
    std::unique_ptr<FakeModelHub> m_hub;
    QByteArray m_body;
    const QString m_file = QStringLiteral("ggerganov/whisper.cpp/ggml-tiny.bin");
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
        // the hub cannot be reached from here: a loopback server plays it
        m_hub = std::make_unique<FakeModelHub>();
        m_body.resize(1 << 20);
        for (qsizetype i = 0; i < m_body.size(); ++i)
            m_body[i] = char((i * 131) >> 3);
        qputenv("HF_ENDPOINT", m_hub->endpoint().toUtf8()); // no trailing slash on purpose
    }
    void cleanupTestCase() { m_hub.reset(); }
    void init()
    {
        QDir(appFolder()).removeRecursively();
        m_hub->setFile(m_file, m_body);
        m_hub->clearRequests();
    }

    void downloadsWithProgressThenReusesTheFile()
    {
        // a crashed run left half a download behind
        const QString leftover = appFolder() + QStringLiteral("/downloads/openai_whisper-tiny-Ab12Cd");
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
        QCOMPARE(m_hub->requestCount(m_file), 1);
        QVERIFY(!QFileInfo::exists(leftover));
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
        QCOMPARE(m_hub->requestCount(m_file), 1);
        QCOMPARE(reports.size(), 2);
        QCOMPARE(reports[0].fraction, 0.0);
        QCOMPARE(reports[1].fraction, 1.0);
    }

    void failedTransfersLeaveNoModelFolder_data()
    {
        QTest::addColumn<FakeModelHub::Mode>("mode");
        QTest::addColumn<ModelHubError::Case>("error");
        QTest::newRow("404") << FakeModelHub::Mode::notFound << ModelHubError::Case::httpStatus;
        QTest::newRow("connection closed half-way") << FakeModelHub::Mode::truncated
                                                    << ModelHubError::Case::incomplete;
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
        QVERIFY(!reports.isEmpty());
        QVERIFY(reports.last().fraction < 1.0); // no completion after a failure
    }

    void cancelMidwayLeavesNoModelFolder()
    {
        m_hub->setMode(m_file, FakeModelHub::Mode::stall);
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
        ModelDownloadService first, second;
        auto a = first.downloadModel(m_id);
        auto b = second.downloadModel(m_id);
        QCOMPARE(TestAwait::result(std::move(b)), modelFolder());
        QCOMPARE(TestAwait::result(std::move(a)), modelFolder());
        QCOMPARE(m_hub->requestCount(m_file), 1);
    }

    void unknownModelIsRefusedWithoutARequest()
    {
        ModelDownloadService service;
        try {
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
