#include "engine/AudioFile.h"

#include "engine/EngineError.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>

namespace tellwick::engine {

namespace {

std::string errorText(int code)
{
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buffer, sizeof buffer);
    return buffer;
}

EngineError fileError(const std::string &path, EngineError::Kind kind, const std::string &why)
{
    return EngineError(kind, "cannot read audio file '" + path + "': " + why);
}

std::string clockText(double seconds)
{
    const long long whole = static_cast<long long>(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
    return text;
}

EngineError tooLong(const std::string &path, double maxSeconds)
{
    return fileError(path, EngineError::Kind::Unsupported, "it is longer than " + clockText(maxSeconds) + " of audio");
}

// Rates and channel counts no recording has only come from broken or hostile headers; converting
// them would cost seconds and gigabytes before the first sample.
void checkFormat(const std::string &path, int rate, int channels)
{
    if (rate < AudioFile::kMinInputRate || rate > AudioFile::kMaxInputRate)
        throw fileError(path, EngineError::Kind::Unsupported,
                        "its sample rate of " + std::to_string(rate) + " Hz is outside "
                            + std::to_string(AudioFile::kMinInputRate) + " to "
                            + std::to_string(AudioFile::kMaxInputRate) + " Hz");
    if (channels < 1)
        throw fileError(path, EngineError::Kind::Unsupported, "it names no audio channels");
    if (channels > AudioFile::kMaxChannels)
        throw fileError(path, EngineError::Kind::Unsupported,
                        "its " + std::to_string(channels) + " channels are more than the "
                            + std::to_string(AudioFile::kMaxChannels) + " that can be mixed");
}

// What a stream's header states. A rate of 0 is left to the decoder to tell.
void checkStream(const std::string &path, const AVCodecParameters *parameters)
{
    checkFormat(path, parameters->sample_rate > 0 ? parameters->sample_rate : AudioFile::kMinInputRate,
                parameters->ch_layout.nb_channels);
}

struct FormatCloser {
    void operator()(AVFormatContext *p) const { avformat_close_input(&p); }
};
struct CodecFreer {
    void operator()(AVCodecContext *p) const { avcodec_free_context(&p); }
};
struct PacketFreer {
    void operator()(AVPacket *p) const { av_packet_free(&p); }
};
struct FrameFreer {
    void operator()(AVFrame *p) const { av_frame_free(&p); }
};
struct ResamplerFreer {
    void operator()(SwrContext *p) const { swr_free(&p); }
};

// Converts decoded frames of any format, rate and channel layout to 16 kHz mono float. The
// converter is rebuilt when a stream changes its parameters midway (chained Ogg, for example).
// Output beyond maxSamples throws: a header may claim any length, or none.
class MonoResampler
{
public:
    MonoResampler(std::vector<float> &out, const std::string &path, double maxSeconds)
        : m_out(out)
        , m_path(path)
        , m_maxSeconds(maxSeconds)
        , m_maxSamples(std::size_t(maxSeconds * AudioFile::kSampleRate))
    {
        av_channel_layout_default(&m_mono, 1);
    }
    ~MonoResampler()
    {
        av_channel_layout_uninit(&m_layout);
        av_channel_layout_uninit(&m_mono);
    }
    MonoResampler(const MonoResampler &) = delete;
    MonoResampler &operator=(const MonoResampler &) = delete;

    void add(const AVFrame *frame)
    {
        AVChannelLayout layout{};
        if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame->ch_layout.nb_channels < 1)
            av_channel_layout_default(&layout, std::max(1, frame->ch_layout.nb_channels));
        else if (av_channel_layout_copy(&layout, &frame->ch_layout) < 0)
            throw std::bad_alloc();
        if (!m_swr || frame->format != m_format || frame->sample_rate != m_rate
            || av_channel_layout_compare(&layout, &m_layout) != 0) {
            flush();
            start(layout, frame->format, frame->sample_rate);
        }
        av_channel_layout_uninit(&layout);
        convert(const_cast<const uint8_t **>(frame->extended_data), frame->nb_samples);
    }

    // Drains the samples the resampler still holds back.
    void flush()
    {
        if (m_swr)
            convert(nullptr, 0);
    }

private:
    void start(const AVChannelLayout &layout, int format, int rate)
    {
        if (format < 0)
            throw fileError(m_path, EngineError::Kind::InvalidData, "its audio stream has no valid sample format");
        checkFormat(m_path, rate, layout.nb_channels);
        SwrContext *swr = nullptr;
        int rc = swr_alloc_set_opts2(&swr, &m_mono, AV_SAMPLE_FMT_FLT, AudioFile::kSampleRate,
                                     const_cast<AVChannelLayout *>(&layout), // not written to
                                     AVSampleFormat(format), rate, 0, nullptr);
        m_swr.reset(swr);
        if (rc < 0)
            throw EngineError(EngineError::Kind::Internal, "cannot set up audio conversion: " + errorText(rc));
        // equal weights: libswresample's own mono down-mix would take stereo at -3 dB per channel
        const int channels = layout.nb_channels;
        const std::vector<double> matrix(std::size_t(channels), 1.0 / channels);
        rc = swr_set_matrix(m_swr.get(), matrix.data(), channels);
        if (rc >= 0)
            rc = swr_init(m_swr.get());
        if (rc < 0)
            throw EngineError(EngineError::Kind::Internal, "cannot set up audio conversion: " + errorText(rc));
        av_channel_layout_uninit(&m_layout);
        if (av_channel_layout_copy(&m_layout, &layout) < 0)
            throw std::bad_alloc();
        m_format = format;
        m_rate = rate;
    }

    void convert(const uint8_t **input, int samples)
    {
        for (;;) {
            const int room = swr_get_out_samples(m_swr.get(), samples);
            if (room <= 0)
                return;
            const std::size_t at = m_out.size();
            grow(at + std::size_t(room));
            uint8_t *dest = reinterpret_cast<uint8_t *>(m_out.data() + at);
            const int got = swr_convert(m_swr.get(), &dest, room, input, samples);
            m_out.resize(at + std::size_t(std::max(got, 0)));
            if (got < 0)
                throw EngineError(EngineError::Kind::Internal, "audio conversion failed: " + errorText(got));
            if (m_out.size() > m_maxSamples)
                throw tooLong(m_path, m_maxSeconds);
            // a flush may need several rounds; input is consumed whole in the first
            if (input || got == 0)
                return;
        }
    }

    // Doubling as usual, but never past the bound by more than the frame at hand.
    void grow(std::size_t size)
    {
        if (size > m_out.capacity())
            m_out.reserve(std::max(size, std::min(m_out.capacity() * 2, m_maxSamples)));
        m_out.resize(size);
    }

    std::vector<float> &m_out;
    const std::string &m_path;
    const double m_maxSeconds;
    const std::size_t m_maxSamples;
    std::unique_ptr<SwrContext, ResamplerFreer> m_swr;
    AVChannelLayout m_layout{};
    AVChannelLayout m_mono{};
    int m_format = -1;
    int m_rate = 0;
};

} // namespace

std::vector<float> AudioFile::decode(const std::string &path, double maxSeconds, const std::stop_token &stop)
{
    const auto fail = [&](EngineError::Kind kind, const std::string &why) { return fileError(path, kind, why); };

    // "file:" keeps a name such as "http://x" or "concat:a|b" a local path; the whitelist keeps
    // formats that open further resources (playlists) from leaving the local disk
    AVDictionary *options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVFormatContext *rawFormat = nullptr;
    int rc = avformat_open_input(&rawFormat, ("file:" + path).c_str(), nullptr, &options);
    av_dict_free(&options);
    if (rc < 0) {
        const bool missing = rc == AVERROR(ENOENT) || rc == AVERROR(EACCES) || rc == AVERROR(EISDIR);
        throw fail(missing ? EngineError::Kind::Io : EngineError::Kind::InvalidData, errorText(rc));
    }
    std::unique_ptr<AVFormatContext, FormatCloser> format(rawFormat);
    if ((rc = avformat_find_stream_info(format.get(), nullptr)) < 0)
        throw fail(EngineError::Kind::InvalidData, errorText(rc));

    const AVCodec *codec = nullptr;
    const int stream = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (stream == AVERROR_DECODER_NOT_FOUND)
        throw fail(EngineError::Kind::Unsupported, "no decoder for its audio format");
    if (stream < 0 || !codec) {
        // an audio stream without channels or rate is passed over by the search: name its fault
        for (unsigned i = 0; i < format->nb_streams; ++i) {
            if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
                checkStream(path, format->streams[i]->codecpar);
        }
        throw fail(EngineError::Kind::InvalidData, "it holds no audio");
    }
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        if (int(i) != stream)
            format->streams[i]->discard = AVDISCARD_ALL;
    }

    // What the header states is checked before anything is set up. A length estimated from the
    // bit rate may be far off either way, so only the bound during decoding applies to it.
    const AVStream *audio = format->streams[stream];
    checkStream(path, audio->codecpar);
    if (format->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE) {
        double seconds = -1;
        if (audio->duration != AV_NOPTS_VALUE && audio->duration > 0)
            seconds = double(audio->duration) * av_q2d(audio->time_base);
        else if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
            seconds = double(format->duration) / AV_TIME_BASE;
        if (seconds > maxSeconds)
            throw tooLong(path, maxSeconds);
    }

    std::unique_ptr<AVCodecContext, CodecFreer> decoder(avcodec_alloc_context3(codec));
    if (!decoder)
        throw std::bad_alloc();
    if ((rc = avcodec_parameters_to_context(decoder.get(), format->streams[stream]->codecpar)) < 0)
        throw fail(EngineError::Kind::InvalidData, errorText(rc));
    decoder->pkt_timebase = format->streams[stream]->time_base;
    if ((rc = avcodec_open2(decoder.get(), codec, nullptr)) < 0)
        throw fail(EngineError::Kind::Unsupported, errorText(rc));

    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
    if (!packet || !frame)
        throw std::bad_alloc();

    std::vector<float> samples;
    MonoResampler resampler(samples, path, maxSeconds);
    const auto drain = [&] {
        for (;;) {
            const int r = avcodec_receive_frame(decoder.get(), frame.get());
            if (r < 0)
                return; // EAGAIN, EOF, or a damaged frame that is left out
            resampler.add(frame.get());
            av_frame_unref(frame.get());
        }
    };
    // A read error ends the file early: what decoded before it is kept.
    // Hours of audio take up to a minute to decode: the stop is looked at for every packet.
    while (!stop.stop_requested() && av_read_frame(format.get(), packet.get()) >= 0) {
        if (packet->stream_index == stream) {
            int sent = avcodec_send_packet(decoder.get(), packet.get());
            if (sent == AVERROR(EAGAIN)) { // output queue full: empty it and offer the packet again
                drain();
                sent = avcodec_send_packet(decoder.get(), packet.get());
            }
            if (sent >= 0) // a packet the decoder refuses is damaged and left out
                drain();
        }
        av_packet_unref(packet.get());
    }
    EngineError::throwIfStopped(stop);
    if (avcodec_send_packet(decoder.get(), nullptr) >= 0)
        drain();
    resampler.flush();

    if (samples.empty())
        throw fail(EngineError::Kind::InvalidData, "it holds no decodable audio");
    return samples;
}

} // namespace tellwick::engine
