#include "SoundPlayer.h"

#include <QSoundEffect>
#include <QUrl>

static void initSoundResources()
{
    // The sounds live in a static library: make sure its resources are registered.
    Q_INIT_RESOURCE(sounds);
}

SoundPlayer::SoundPlayer(QObject *parent)
    : QObject(parent)
{
    initSoundResources();
    const QList<QPair<QString, QString>> sounds = {
        {QStringLiteral("Tink"), QStringLiteral("qrc:/sounds/start.wav")},
        {QStringLiteral("Pop"), QStringLiteral("qrc:/sounds/stop.wav")},
    };
    for (const auto &[name, url] : sounds) {
        auto *effect = new QSoundEffect(this);
        effect->setSource(QUrl(url)); // loaded ahead, so the start sound is not late
        effect->setVolume(0.6f);
        m_effects.insert(name, effect);
    }
}

void SoundPlayer::play(const QString &name)
{
    if (auto *effect = m_effects.value(name))
        effect->play();
}
