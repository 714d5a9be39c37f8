// ctest-lock: audio
#include <QSignalSpy>
#include <QSoundEffect>
#include <QTest>

#include "platform/SoundPlayer.h"

// The start and stop sounds load from the program's resources and play through the real sound
// server of the test services.
class SoundPlayerTest : public QObject
{
    Q_OBJECT
private slots:
    void soundsLoadAndPlay()
    {
        SoundPlayer player;
        const auto effects = player.findChildren<QSoundEffect *>();
        QCOMPARE(effects.size(), 2);
        for (auto *e : effects)
            QTRY_COMPARE(e->status(), QSoundEffect::Ready);
        player.play(QStringLiteral("Unknown")); // nothing to play, nothing happens
        for (auto *e : effects)
            QVERIFY(!e->isPlaying());
        player.play(QStringLiteral("Tink"));
        QTRY_VERIFY(std::any_of(effects.begin(), effects.end(), [](auto *e) { return e->isPlaying(); }));
    }
};

QTEST_MAIN(SoundPlayerTest)
#include "tst_SoundPlayer.moc"
