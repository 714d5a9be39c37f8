#pragma once
#include <QByteArray>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QList>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <memory>

class PulseConnection;

// The two short sounds of a recording: "Tink" when it starts, "Pop" when it stops. They are
// uploaded once into the sound server's sample cache and played from there on the default
// output, so that a sound of any length is heard at once; play() never waits for the server.
// Without a sound server play() is silent; the next play() connects again in the background and
// plays its sound as soon as the server answers, so the sounds come back with the server.
class SoundPlayer : public QObject
{
    Q_OBJECT
public:
    explicit SoundPlayer(QObject *parent = nullptr);
    ~SoundPlayer() override;

    // An unknown name plays nothing.
    void play(const QString &name);

    // One sound: 16-bit little-endian PCM frames.
    struct Sound
    {
        QString name;
        QByteArray frames;
        quint32 rate = 0;
        quint8 channels = 0;
    };

private:
    void connectToServer();
    void connectionMade();
    bool playNow(const QString &name);

    QList<Sound> m_sounds;
    std::shared_ptr<PulseConnection> m_connection; // holds the uploaded sounds; none while down
    QThreadPool m_pool;                            // connecting and uploading wait on the server
    QFutureWatcher<std::shared_ptr<PulseConnection>> m_connecting;
    QString m_pending; // asked for while there was no connection
    QElapsedTimer m_pendingSince;
};
