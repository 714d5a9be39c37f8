/*
 * Builds a random-weight model of any shape and serializes it in the ggml layout the engine reads:
 * a header of hyperparameters, a mel filter bank, token bytes, then one record per tensor in the
 * order expectedTensors() gives. The constructor fills every tensor from one seeded generator, so
 * a seed and shape always yield the same weights. write() chooses each tensor's storage type,
 * encodes it, then decodes the bytes back into the tensor. writeZeroWeights() needs no instance
 * and seeks over each tensor's data.
 */
#include "SyntheticWhisperModel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>

using tellwick::engine::TensorCodec;
using tellwick::engine::TensorType;
using tellwick::engine::WhisperModelFile;

namespace {

void put32(std::ofstream &out, std::int32_t v) { out.write(reinterpret_cast<const char *>(&v), 4); }

// Audio and text share state and head counts, and the context lengths are fixed at 1500 and 448.
// ftype starts at 1 until write() replaces it.
tellwick::engine::WhisperHyperParams hyperParams(const SyntheticWhisperModel::Shape &shape)
{
    tellwick::engine::WhisperHyperParams hp;
    hp.nVocab = shape.vocabulary;
    hp.nAudioCtx = 1500;
    hp.nAudioState = hp.nTextState = shape.state;
    hp.nAudioHead = hp.nTextHead = shape.heads;
    hp.nAudioLayer = shape.audioLayers;
    hp.nTextLayer = shape.textLayers;
    hp.nTextCtx = 448;
    hp.nMels = shape.mels;
    hp.ftype = 1;
    return hp;
}

// Everything before the tensor records: header, filter bank and token bytes.
void writeHead(std::ofstream &out, const tellwick::engine::WhisperHyperParams &hp, const std::vector<float> &filters,
               const std::vector<std::string> &vocabulary)
{
    // The magic number, then eleven hyperparameters in this fixed order, which is part of the file
    // layout.
    put32(out, 0x67676d6c);
    for (int v : {hp.nVocab, hp.nAudioCtx, hp.nAudioState, hp.nAudioHead, hp.nAudioLayer, hp.nTextCtx,
                  hp.nTextState, hp.nTextHead, hp.nTextLayer, hp.nMels, hp.ftype})
        put32(out, v);
    put32(out, hp.nMels);
    put32(out, 201);
    out.write(reinterpret_cast<const char *>(filters.data()), std::streamsize(filters.size() * 4));
    put32(out, std::int32_t(vocabulary.size()));
    for (const std::string &s : vocabulary) {
        put32(out, std::int32_t(s.size()));
        out.write(s.data(), std::streamsize(s.size()));
    }
}

void writeRecordHead(std::ofstream &out, const std::string &name, const std::vector<std::int64_t> &dims, TensorType type)
{
    put32(out, std::int32_t(dims.size()));
    put32(out, std::int32_t(name.size()));
    put32(out, std::int32_t(type));
    for (auto v : dims)
        put32(out, std::int32_t(v));
    out.write(name.data(), std::streamsize(name.size()));
}

// The type a tensor is stored in: matrices as matrixType, convolutions as f16 (f32 when the
// matrices are), vectors and positional embeddings as f32.
TensorType storedType(const std::string &name, const std::vector<std::int64_t> &dims, TensorType matrixType)
{
    const bool isMatrix = dims.size() == 2 && name.find("bias") == std::string::npos
        && name.find("positional_embedding") == std::string::npos;
    if (isMatrix)
        return matrixType;
    if (dims.size() == 3)
        return matrixType == TensorType::F32 ? TensorType::F32 : TensorType::F16;
    return TensorType::F32;
}

// Quantizes one 32-element block the way the published converter does (scale from the largest
// magnitude) and writes its bytes.
void quantizeBlock(TensorType type, const float *x, std::uint8_t *out)
{
    auto putHalf = [](std::uint8_t *p, float f) {
        const std::uint16_t h = TensorCodec::floatToHalf(f);
        p[0] = std::uint8_t(h & 0xff);
        p[1] = std::uint8_t(h >> 8);
    };
    // amax and maxv keep the largest magnitude and that element with its sign; mn and mx give the
    // range used by the offset formats.
    float amax = 0, maxv = 0, mn = x[0], mx = x[0];
    for (int j = 0; j < 32; ++j) {
        if (std::fabs(x[j]) > amax) {
            amax = std::fabs(x[j]);
            maxv = x[j];
        }
        mn = std::min(mn, x[j]);
        mx = std::max(mx, x[j]);
    }
    auto halfRound = [](float f) { return TensorCodec::halfToFloat(TensorCodec::floatToHalf(f)); };
    switch (type) {
    case TensorType::Q8_0: {
        // d = amax/127 rounded through f16, so the largest element maps to about ±127. An all-zero
        // block gives d = 0 and id = 0, and encodes zeros without dividing by zero. Layout: 2
        // bytes of d, then 32 signed bytes.
        const float d = halfRound(amax / 127.0f), id = d ? 1.0f / d : 0.0f;
        putHalf(out, d);
        for (int j = 0; j < 32; ++j)
            out[2 + j] = std::uint8_t(std::int8_t(std::lround(std::clamp(x[j] * id, -127.0f, 127.0f))));
        break;
    }
    case TensorType::Q4_0:
    case TensorType::Q5_0: {
        const bool five = type == TensorType::Q5_0;
        // The scale is the signed extreme over -8 (or -16), so that element lands on quant 0 once
        // the offset is added. For example, maxv = 4 gives d = -0.5 and id = -2, and 4 * -2 + 8 =
        // 0; an element of -4 would give 16, which is clamped to 15.
        const float d = halfRound(maxv / (five ? -16.0f : -8.0f)), id = d ? 1.0f / d : 0.0f;
        putHalf(out, d);
        std::uint32_t qh = 0;
        std::uint8_t *qs = out + (five ? 6 : 2);
        const int top = five ? 31 : 15, off = five ? 16 : 8;
        for (int j = 0; j < 16; ++j) {
            const int a = std::clamp(int(std::lround(x[j] * id)) + off, 0, top);
            const int b = std::clamp(int(std::lround(x[j + 16] * id)) + off, 0, top);
            // Element j goes in the low nibble and element j+16 in the high nibble of byte j; the
            // fifth bits go to qh as bits j and j+16.
            qs[j] = std::uint8_t((a & 0xf) | ((b & 0xf) << 4));
            qh |= std::uint32_t((a >> 4) & 1) << j;
            qh |= std::uint32_t((b >> 4) & 1) << (j + 16);
        }
        if (five)
            std::memcpy(out + 2, &qh, 4);
        break;
    }
    case TensorType::Q4_1:
    case TensorType::Q5_1: {
        const bool five = type == TensorType::Q5_1;
        const int top = five ? 31 : 15;
        // Offset formats: quant q decodes to m + q*d, with d = (mx - mn)/15 (or /31) and m = mn,
        // both rounded through f16. For example, values spanning -1..2 in Q4_1 give d = 0.2, and
        // 0.4 encodes as round(1.4 / 0.2) = 7.
        const float d = halfRound((mx - mn) / float(top)), id = d ? 1.0f / d : 0.0f;
        const float m = halfRound(mn);
        putHalf(out, d);
        putHalf(out + 2, m);
        std::uint32_t qh = 0;
        std::uint8_t *qs = out + (five ? 8 : 4);
        for (int j = 0; j < 16; ++j) {
            const int a = std::clamp(int(std::lround((x[j] - m) * id)), 0, top);
            const int b = std::clamp(int(std::lround((x[j + 16] - m) * id)), 0, top);
            qs[j] = std::uint8_t((a & 0xf) | ((b & 0xf) << 4));
            qh |= std::uint32_t((a >> 4) & 1) << j;
            qh |= std::uint32_t((b >> 4) & 1) << (j + 16);
        }
        if (five)
            std::memcpy(out + 4, &qh, 4);
        break;
    }
    default:
        break;
    }
}

} // namespace

// Any other name throws std::invalid_argument; only large-v3 changes the vocabulary and mel count
// from the Shape defaults.
SyntheticWhisperModel::Shape SyntheticWhisperModel::realShape(const std::string &size)
{
    Shape s;
    if (size == "tiny") {
        s.state = 384; s.heads = 6; s.audioLayers = s.textLayers = 4;
    } else if (size == "base") {
        s.state = 512; s.heads = 8; s.audioLayers = s.textLayers = 6;
    } else if (size == "small") {
        s.state = 768; s.heads = 12; s.audioLayers = s.textLayers = 12;
    } else if (size == "large-v3") {
        s.vocabulary = 51866; s.mels = 128;
        s.state = 1280; s.heads = 20; s.audioLayers = s.textLayers = 32;
    } else {
        throw std::invalid_argument("unknown model size " + size);
    }
    return s;
}

SyntheticWhisperModel::SyntheticWhisperModel(const Shape &shape, std::uint64_t seed) : m_hp(hyperParams(shape))
{

    // Tensors draw from one generator in expectedTensors() order, so a different shape shifts
    // every later value for the same seed.
    std::mt19937_64 rng(seed);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    for (const auto &[name, dims] : WhisperModelFile::expectedTensors(m_hp)) {
        std::int64_t n = 1;
        for (auto v : dims)
            n *= v;
        std::vector<float> &t = m_tensors[name];
        t.resize(std::size_t(n));
        const bool vector = dims.size() == 1 || name.find("bias") != std::string::npos;
        // Names containing both ln and weight are treated as layer-norm gains centred on 1, while
        // other vectors and biases centre on 0; both spread 0.1.
        const bool ln = name.find("ln") != std::string::npos && name.find("weight") != std::string::npos;
        // Scaled so that activations keep unit size through the layers.
        const float fanIn = dims.size() == 3 ? float(dims[0] * dims[1]) : float(dims[0]);
        const float scale = ln ? 0.1f : vector ? 0.1f : 1.0f / std::sqrt(fanIn);
        for (float &v : t)
            v = (ln ? 1.0f : 0.0f) + scale * normal(rng);
    }
    // Each mel row gets three 0.01 weights at columns 2m+1 to 2m+3, capped at 200. Row 0 fills
    // columns 1-3, and from row 99 on the entries pile onto column 200.
    m_filters.assign(std::size_t(m_hp.nMels) * 201, 0.0f);
    for (int m = 0; m < m_hp.nMels; ++m)
        for (int k = 0; k < 3; ++k)
            m_filters[std::size_t(m) * 201 + std::size_t(std::min(200, 2 * m + k + 1))] = 0.01f;
}

void SyntheticWhisperModel::write(const std::string &path, TensorType matrixType)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        throw std::runtime_error("cannot write " + path);
    const bool quantized = TensorCodec::isQuantized(matrixType);
    // The header's ftype follows matrixType: 0 for f32, 1 for f16, otherwise 2000 plus a
    // per-format code.
    m_hp.ftype = matrixType == TensorType::F32 ? 0 : matrixType == TensorType::F16 ? 1
        : 2000 + (matrixType == TensorType::Q8_0 ? 7 : matrixType == TensorType::Q5_0 ? 8
                  : matrixType == TensorType::Q5_1 ? 9 : matrixType == TensorType::Q4_0 ? 2 : 3);
    writeHead(out, m_hp, m_filters, m_vocab);

    for (const auto &[name, dims] : WhisperModelFile::expectedTensors(m_hp)) {
        std::vector<float> &t = m_tensors.at(name);
        TensorType type = storedType(name, dims, matrixType);
        // Block formats need whole 32-element blocks along the first dimension, and otherwise the
        // matrix falls back to f16. For example, a first dimension of 51865 leaves 25 over.
        if (quantized && type == matrixType && dims[0] % 32 != 0)
            type = TensorType::F16;
        writeRecordHead(out, name, dims, type);
        // rowBytes sizes the whole tensor as one row; block types then fill t.size()/32 blocks of
        // blockBytes each.
        std::vector<std::uint8_t> bytes(TensorCodec::rowBytes(type, std::int64_t(t.size())));
        if (type == TensorType::F32) {
            std::memcpy(bytes.data(), t.data(), bytes.size());
        } else if (type == TensorType::F16) {
            for (std::size_t i = 0; i < t.size(); ++i) {
                const std::uint16_t h = TensorCodec::floatToHalf(t[i]);
                bytes[2 * i] = std::uint8_t(h & 0xff);
                bytes[2 * i + 1] = std::uint8_t(h >> 8);
            }
        } else {
            const int bb = TensorCodec::blockBytes(type);
            for (std::size_t b = 0; b < t.size() / 32; ++b)
                quantizeBlock(type, t.data() + 32 * b, bytes.data() + b * std::size_t(bb));
        }
        out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
        // Keep exactly what the file holds.
        TensorCodec::toFloat(type, bytes.data(), t.data(), std::int64_t(t.size()));
    }
    // A failed write leaves the stream in a failed state, so errors surface here at the end rather
    // than per record.
    if (!out.flush())
        throw std::runtime_error("cannot write " + path);
}

void SyntheticWhisperModel::writeZeroWeights(const Shape &shape, const std::string &path)
{
    const tellwick::engine::WhisperHyperParams hp = hyperParams(shape);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        throw std::runtime_error("cannot write " + path);
    writeHead(out, hp, std::vector<float>(std::size_t(hp.nMels) * 201, 0.0f), {});
    for (const auto &[name, dims] : WhisperModelFile::expectedTensors(hp)) {
        const TensorType type = storedType(name, dims, TensorType::F16);
        std::int64_t n = 1;
        for (auto v : dims)
            n *= v;
        writeRecordHead(out, name, dims, type);
        // the data is a hole: zeros that take no disk
        out.seekp(std::streamoff(TensorCodec::rowBytes(type, n)), std::ios::cur);
    }
    // a seek alone does not make the file longer: its last byte is written
    out.seekp(-1, std::ios::cur);
    out.put('\0');
    if (!out.flush())
        throw std::runtime_error("cannot write " + path);
}
