#include "SoundPlayer.h"

#include "PlatformLog.h"
#include "PulseAudioError.h"
#include "PulseConnection.h"

#include <QFile>
#include <QtConcurrent/QtConcurrentRun>
#include <QtEndian>

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <optional>

using namespace std::chrono_literals;

namespace {

// A local server answers in milliseconds; one that does not is treated as absent, and the
// player's destruction never waits longer than this for an attempt under way.
constexpr auto kServerTimeout = 1000ms;
// A sound asked for while connecting is played once connected, unless that took so long that it
// would no longer belong to what the user did.
constexpr qint64 kPendingMs = 500;
constexpr double kVolume = 0.6;

QByteArray sampleName(const QString &name)
{
    return QByteArrayLiteral("tellwick-") + name.toLower().toUtf8();
}

// A little-endian number at a byte offset, or none past the end.
template<typename T>
std::optional<T> little(const QByteArray &b, qsizetype at)
{
    if (at < 0 || at + qsizetype(sizeof(T)) > b.size())
        return std::nullopt;
    return qFromLittleEndian<T>(b.constData() + at);
}

// The frames of a 16-bit PCM WAV file (the format of the sounds the program ships).
std::optional<SoundPlayer::Sound> readWav(const QString &name, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray wav = file.readAll();
    if (!wav.startsWith("RIFF") || wav.mid(8, 4) != "WAVE")
        return std::nullopt;
    SoundPlayer::Sound sound;
    sound.name = name;
    bool pcm16 = false;
    for (qsizetype at = 12; at + 8 <= wav.size();) {
        const QByteArray id = wav.mid(at, 4);
        const quint32 size = little<quint32>(wav, at + 4).value_or(0);
        const qsizetype body = at + 8;
        if (size > quint32(wav.size() - body))
            return std::nullopt;
        if (id == "fmt ") {
            const auto format = little<quint16>(wav, body), channels = little<quint16>(wav, body + 2);
            const auto bits = little<quint16>(wav, body + 14);
            const auto rate = little<quint32>(wav, body + 4);
            if (!format || !channels || !bits || !rate)
                return std::nullopt;
            pcm16 = *format == 1 && *bits == 16 && *channels >= 1 && *channels <= 2 && *rate > 0;
            sound.channels = quint8(*channels);
            sound.rate = *rate;
        } else if (id == "data") {
            sound.frames = wav.mid(body, qsizetype(size));
        }
        at = body + qsizetype(size) + (size & 1);
    }
    const qsizetype frameBytes = 2 * sound.channels;
    if (!pcm16 || sound.frames.isEmpty() || sound.frames.size() % frameBytes != 0)
        return std::nullopt;
    return sound;
}

// With the loop locked: puts one sound into the server's sample cache under its sample name.
bool upload(PulseConnection &c, const SoundPlayer::Sound &sound)
{
    const pa_sample_spec spec{PA_SAMPLE_S16LE, sound.rate, sound.channels};
    pa_stream *stream = pa_stream_new(c.context(), sampleName(sound.name).constData(), &spec, nullptr);
    if (!stream)
        return false;
    pa_stream_set_state_callback(
        stream, [](pa_stream *, void *connection) { static_cast<PulseConnection *>(connection)->signal(); }, &c);
    auto state = [stream] { return pa_stream_get_state(stream); };
    const size_t bytes = size_t(sound.frames.size());
    bool ok = pa_stream_connect_upload(stream, bytes) == 0
              && c.waitUntil([&] { return state() != PA_STREAM_CREATING; }, kServerTimeout)
              && state() == PA_STREAM_READY
              && pa_stream_write(stream, sound.frames.constData(), bytes, nullptr, 0, PA_SEEK_RELATIVE) == 0
              && pa_stream_finish_upload(stream) == 0
              // the server has stored it once the stream has ended
              && c.waitUntil([&] { return !PA_STREAM_IS_GOOD(state()); }, kServerTimeout)
              && state() == PA_STREAM_TERMINATED;
    if (PA_STREAM_IS_GOOD(state()))
        pa_stream_disconnect(stream);
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_unref(stream);
    return ok;
}

} // namespace

SoundPlayer::SoundPlayer(QObject *parent) : QObject(parent)
{
    // The sounds live in a static library: make sure its resources are registered.
    Q_INIT_RESOURCE(sounds);
    for (const auto &[name, path] : {std::pair{QStringLiteral("Tink"), QStringLiteral(":/sounds/start.wav")},
                                     std::pair{QStringLiteral("Pop"), QStringLiteral(":/sounds/stop.wav")}}) {
        if (auto sound = readWav(name, path))
            m_sounds.append(*sound);
        else
            qCCritical(lcSound, "効果音 %s を読み込めません", qUtf8Printable(path));
    }
    m_pool.setMaxThreadCount(1);
    connect(&m_connecting, &QFutureWatcherBase::finished, this, &SoundPlayer::connectionMade);
    connectToServer(); // ahead of the first recording, so its start sound is not late
}

SoundPlayer::~SoundPlayer()
{
    m_pool.waitForDone();
}

void SoundPlayer::play(const QString &name)
{
    if (std::none_of(m_sounds.cbegin(), m_sounds.cend(), [&](const Sound &s) { return s.name == name; }))
        return;
    if (m_connection && playNow(name))
        return;
    // none yet, or the server went away: connect (again) and play this one when connected
    m_connection.reset();
    m_pending = name;
    m_pendingSince.start();
    connectToServer();
}

bool SoundPlayer::playNow(const QString &name)
{
    PulseConnection::Lock lock(*m_connection);
    pa_context *context = m_connection->context();
    if (pa_context_get_state(context) != PA_CONTEXT_READY)
        return false;
    pa_operation *op = pa_context_play_sample(context, sampleName(name).constData(), nullptr,
                                              pa_sw_volume_from_linear(kVolume), nullptr, nullptr);
    if (!op)
        return false;
    pa_operation_unref(op); // nothing to wait for: the server plays it on its own
    return true;
}

void SoundPlayer::connectToServer()
{
    if (m_connecting.isRunning())
        return;
    m_connecting.setFuture(QtConcurrent::run(&m_pool, [sounds = m_sounds]() -> std::shared_ptr<PulseConnection> {
        try {
            auto connection = std::make_shared<PulseConnection>(kServerTimeout);
            PulseConnection::Lock lock(*connection);
            for (const Sound &sound : sounds)
                if (!upload(*connection, sound))
                    throw PulseAudioError(PulseAudioError::Kind::Stream,
                                          QStringLiteral("効果音 %1 を登録できません: %2")
                                              .arg(sound.name, QString::fromUtf8(connection->lastError())));
            return connection;
        } catch (const PulseAudioError &e) {
            qCInfo(lcSound, "効果音は鳴りません: %s", qUtf8Printable(e.localizedDescription()));
            return nullptr;
        }
    }));
}

void SoundPlayer::connectionMade()
{
    m_connection = m_connecting.result();
    if (m_connection && !m_pending.isEmpty() && m_pendingSince.elapsed() < kPendingMs)
        playNow(m_pending);
    m_pending.clear();
}
