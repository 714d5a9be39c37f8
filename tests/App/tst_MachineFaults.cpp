// ctest-lock: x11keys
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "App/ApplicationServices.h"
#include "App/MainViewModel.h"
#include "FakeModelHub.h"
#include "Models/SettingsService.h"
#include "RiggedWhisperModel.h"
#include "SettingsSandbox.h"
#include "SmallFileSystem.h"
#include "TestAwait.h"
#include "Services/Speech/ModelHub.h"

#include <unistd.h>

// Faults of the machine under the program, each met at start-up through the real services: what
// the user is told, and what is left of their data. The model hub is on the internet, which
// cannot be reached from here (FakeModelHub plays it), and real weights cannot exist here (a
// rigged model stands in).
class MachineFaultsTest : public QObject
{
    Q_OBJECT
    const QString m_model = QStringLiteral("openai_whisper-small");
    QByteArray m_weights;

    QString hubFile() const { return ModelHub::modelRepository() + u'/' + *ModelHub::modelFileName(m_model); }

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("TELLWICK_TEST_SERVICES"))
            QSKIP("needs the X server and PulseAudio of scripts/test-services.sh");
        QTemporaryDir dir;
        RiggedWhisperModel rig;
        QFile file(QString::fromStdString(rig.write(dir)));
        QVERIFY(file.open(QIODevice::ReadOnly));
        m_weights = file.readAll();
    }

    void startUpAfterAFault_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("status");
        const QString kept = QStringLiteral("Settings file was damaged; kept as ");
        QTest::newRow("damaged settings file") << "damaged" << kept;
        QTest::newRow("unreadable settings file") << "unreadable" << kept;
        QTest::newRow("folder in the settings file's place") << "folder" << kept;
        QTest::newRow("model download into a full disk")
            << "full disk"
            << QStringLiteral("Model loading error: ファイルを保存できません: ディスクの空き容量が足りません (No space left on device)");
        QTest::newRow("cut-off model file") << "cut-off model" << QStringLiteral("Model loading error: ");
        QTest::newRow("unreadable word dictionary") << "dictionary" << QStringLiteral("Word dictionary file ");
    }
    void startUpAfterAFault()
    {
        QFETCH(QString, fault);
        QFETCH(QString, status);
        QTemporaryDir data;
        qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
        SettingsSandbox settings;
        FakeModelHub hub;
        qputenv("HF_ENDPOINT", hub.endpoint().toUtf8());
        hub.setFile(hubFile(), m_weights);
        const QString models = data.path() + QStringLiteral("/Tellwick/models");
        const QString modelFile = ModelHub::modelFolder(m_model) + u'/' + *ModelHub::modelFileName(m_model);
        const QByteArray damaged("[General]\nLanguage=en\nWordDictionary=\"@ByteArray([{\\\"display");
        std::unique_ptr<SmallFileSystem> disk;

        if (fault == "damaged") {
            settings.writeFile(damaged);
        } else if (fault == "unreadable") {
            settings.writeFile(damaged);
            if (::geteuid() == 0) { // root reads any mode: a link to itself cannot be read by anyone
                QVERIFY(QFile::remove(settings.fileName()));
                QVERIFY(QFile::link(settings.fileName(), settings.fileName()));
            } else {
                QVERIFY(QFile::setPermissions(settings.fileName(), {}));
            }
        } else if (fault == "folder") {
            QVERIFY(QDir().mkpath(settings.fileName()));
        } else if (fault == "full disk") {
            disk = std::make_unique<SmallFileSystem>(models, 512 * 1024); // smaller than the model
            if (!disk->available())
                QSKIP(qPrintable(disk->reason()));
        } else if (fault == "dictionary") {
            QVERIFY(QDir().mkpath(QFileInfo(SettingsService::wordDictionaryFile()).path()));
            QFile file(SettingsService::wordDictionaryFile());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(damaged);
        } else if (fault == "cut-off model") {
            QVERIFY(QDir().mkpath(ModelHub::modelFolder(m_model)));
            QFile half(modelFile);
            QVERIFY(half.open(QIODevice::WriteOnly));
            QCOMPARE(half.write(m_weights.left(m_weights.size() / 2)), m_weights.size() / 2);
            half.close();
            SettingsService().addDownloadedModelId(m_model);
        }
        // a damaged file must be met before anything else touches the store
        const QString aside = settings.fileName() + ".damaged-" + QDate::currentDate().toString(Qt::ISODate);

        auto vm = std::make_unique<MainViewModel>(ApplicationServices::dictation());
        TestAwait::result(vm->startup());
        QVERIFY2(vm->statusMessage().startsWith(status), qPrintable(vm->statusMessage()));

        // what is left
        if (status.startsWith("Settings")) {
            QVERIFY(vm->statusMessage().contains(aside));
            QVERIFY(QFileInfo(aside).exists() || QFileInfo(aside).isSymLink());
            if (fault == "damaged") {
                QFile kept(aside);
                QVERIFY(kept.open(QIODevice::ReadOnly));
                QCOMPARE(kept.readAll(), damaged);
            }
            QCOMPARE(vm->selectedLanguage(), QStringLiteral("ja")); // defaults
            QVERIFY(vm->isModelLoaded()); // the model was fetched and loaded as on a first run
        } else if (fault == "dictionary") {
            QVERIFY(vm->statusMessage().contains(SettingsService::wordDictionaryFile()));
            QFile kept(SettingsService::wordDictionaryFile()); // left as it is
            QVERIFY(kept.open(QIODevice::ReadOnly));
            QCOMPARE(kept.readAll(), damaged);
            QVERIFY(vm->isModelLoaded());
        } else if (fault == "full disk") {
            QVERIFY(!vm->isModelLoaded());
            QDirIterator files(models, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            QVERIFY(!files.hasNext()); // no half model anywhere
            QVERIFY(SettingsService().stringList("DownloadedModelIds").isEmpty());
        } else if (fault == "cut-off model") {
            QVERIFY(!vm->isModelLoaded());
            // offered again: not listed, not on disk, and the next load fetches it whole
            QVERIFY(!SettingsService().stringList("DownloadedModelIds").contains(m_model));
            QVERIFY(!QFileInfo::exists(ModelHub::modelFolder(m_model)));
            QCOMPARE(hub.requestCount(hubFile()), 0);
            TestAwait::result(vm->loadModel());
            QVERIFY2(vm->isModelLoaded(), qPrintable(vm->statusMessage()));
            QCOMPARE(hub.requestCount(hubFile()), 1);
            QVERIFY(SettingsService().stringList("DownloadedModelIds").contains(m_model));
        }
        vm->cleanup();
    }
};

QTEST_MAIN(MachineFaultsTest)
#include "tst_MachineFaults.moc"
