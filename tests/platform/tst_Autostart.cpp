/*
 * Tests Autostart against a temporary XDG_CONFIG_HOME. Enabling writes a desktop entry whose Exec
 * line runs this test binary in quotes, and disabling removes it, even when nothing is there. An
 * entry someone else marked Hidden=true counts as off. A plain file standing where the autostart
 * folder belongs makes enabling fail.
 */
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "platform/Autostart.h"

// Each test points XDG_CONFIG_HOME at a folder of its own.
class AutostartTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_config;

private slots:
    void init()
    {
        // Replacing the pointer deletes the previous test's directory, so entries never carry over
        // between tests.
        m_config = std::make_unique<QTemporaryDir>();
        qputenv("XDG_CONFIG_HOME", m_config->path().toUtf8());
    }

    void enableWritesAnEntryThatStartsThisProgram()
    {
        QCOMPARE(Autostart::entryPath(), m_config->path() + "/autostart/io.tellwick.Tellwick.desktop");
        QVERIFY(!Autostart::isEnabled());
        QVERIFY(Autostart::setEnabled(true)); // the folder is made as well
        QVERIFY(Autostart::isEnabled());
        QFile entry(Autostart::entryPath());
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = entry.readAll().split('\n');
        QCOMPARE(lines.first(), "[Desktop Entry]");
        QVERIFY(lines.contains("Type=Application"));
        QVERIFY(lines.contains("Exec=\"" + QCoreApplication::applicationFilePath().toUtf8() + '"'));
        entry.close();

        QVERIFY(Autostart::setEnabled(false));
        QVERIFY(!QFile::exists(Autostart::entryPath()));
        QVERIFY(Autostart::setEnabled(false)); // nothing to remove is fine
    }

    void entrySwitchedOffElsewhereIsOff()
    {
        QVERIFY(Autostart::setEnabled(true));
        QFile file(Autostart::entryPath());
        // Appending keeps the entry as written, so isEnabled must judge the file's contents and
        // not merely that it exists.
        QVERIFY(file.open(QIODevice::Append));
        file.write("Hidden=true\n");
        file.close();
        QVERIFY(!Autostart::isEnabled());
    }

    void unwritableFolderFails()
    {
        // a regular file where the autostart folder belongs (tests may run as root)
        QFile blocker(m_config->path() + "/autostart");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // The folder cannot be created over the file, so nothing is written and enabling reports
        // failure.
        QVERIFY(!Autostart::setEnabled(true));
        QVERIFY(!Autostart::isEnabled());
    }
};

QTEST_GUILESS_MAIN(AutostartTest)
#include "tst_Autostart.moc"
