#pragma once
#include <QHash>
#include <QObject>
#include <QString>

class QSoundEffect;

// The two short sounds of a recording: "Tink" when it starts, "Pop" when it stops. Plays through
// the default output and never waits for the sound to end; an unknown name plays nothing.
class SoundPlayer : public QObject
{
    Q_OBJECT
public:
    explicit SoundPlayer(QObject *parent = nullptr);
    void play(const QString &name);

private:
    QHash<QString, QSoundEffect *> m_effects;
};
