#include "engine/WhisperNetwork.h"

#include "engine/EngineError.h"

#include <algorithm>
#include <cblas.h>
#include <cmath>
#include <cstring>
#include <numeric>

namespace tellwick::engine {

namespace {

constexpr float kLayerNormEps = 1e-5f;
// Most query rows per block of encoder attention: the block's scores stay in the core's cache.
constexpr std::int64_t kAttentionBlock = 256;
// Below this many rows a product reads each weight row once and dots it with every input row;
// above it, widening the matrix for sgemm pays off.
constexpr std::int64_t kGemmRows = 16;

} // namespace

WhisperNetwork::WhisperNetwork(const WhisperModelFile &file, int threads, const std::stop_token &stop)
    : m_file(file), m_hp(file.hparams()), m_pool(threads)
{
    // One threading layer: OpenBLAS runs in the caller's thread and the engine splits every
    // product over its own workers, so the two never compete for cores.
    openblas_set_num_threads(1);
    if (!file.hasWeights())
        throw EngineError(EngineError::Kind::InvalidData,
                          "model file " + file.path()
                              + " holds no weights (a test file with header and vocabulary only)");
    m_conv1 = convolution("encoder.conv1.weight", m_conv1W);
    EngineError::throwIfStopped(stop);
    m_conv2 = convolution("encoder.conv2.weight", m_conv2W);
    EngineError::throwIfStopped(stop);
    m_conv1B = vector("encoder.conv1.bias");
    m_conv2B = vector("encoder.conv2.bias");
    m_encPos = vector("encoder.positional_embedding");
    EngineError::throwIfStopped(stop);
    m_lnPostW = vector("encoder.ln_post.weight");
    m_lnPostB = vector("encoder.ln_post.bias");
    m_tokenEmbedding = matrix("decoder.token_embedding.weight");
    m_decPos = vector("decoder.positional_embedding");
    m_lnW = vector("decoder.ln.weight");
    m_lnB = vector("decoder.ln.bias");
    auto block = [this, &stop](const std::string &p, bool cross) {
        EngineError::throwIfStopped(stop); // a block's vectors are read from disk on a cold cache
        Block b;
        b.attn = attention(p + "attn");
        if (cross)
            b.cross = attention(p + "cross_attn");
        b.mlpLnW = vector(p + "mlp_ln.weight");
        b.mlpLnB = vector(p + "mlp_ln.bias");
        b.mlp0 = matrix(p + "mlp.0.weight");
        b.mlp0B = vector(p + "mlp.0.bias");
        b.mlp2 = matrix(p + "mlp.2.weight");
        b.mlp2B = vector(p + "mlp.2.bias");
        return b;
    };
    for (int i = 0; i < m_hp.nAudioLayer; ++i)
        m_enc.push_back(block("encoder.blocks." + std::to_string(i) + ".", false));
    for (int i = 0; i < m_hp.nTextLayer; ++i)
        m_dec.push_back(block("decoder.blocks." + std::to_string(i) + ".", true));
    m_workerRows.resize(std::size_t(m_pool.size()));
    m_scores.resize(std::size_t(m_pool.size()));
}

float *WhisperNetwork::Buffer::ensure(std::size_t n)
{
    if (n > m_size) {
        m_data.reset(); // the old pages go before the new ones come
        m_data.reset(new float[n]);
        m_size = n;
    }
    return m_data.get();
}

void WhisperNetwork::Buffer::release()
{
    m_data.reset();
    m_size = 0;
}

WhisperNetwork::Matrix WhisperNetwork::matrix(const std::string &name) const
{
    const TensorRecord &t = m_file.tensor(name);
    Matrix m;
    m.type = t.type;
    m.data = t.data;
    m.cols = t.nDims == 3 ? t.ne[0] * t.ne[1] : t.ne[0];
    m.rows = t.elements() / m.cols;
    m.rowBytes = TensorCodec::rowBytes(t.type, m.cols);
    return m;
}

WhisperNetwork::Matrix WhisperNetwork::convolution(const std::string &name, std::vector<float> &storage) const
{
    // Stored [out][in][tap]; reordered to [out][tap][in] so that each tap's input row can be
    // copied whole into the product's operand.
    const TensorRecord &t = m_file.tensor(name);
    const std::int64_t taps = t.ne[0], in = t.ne[1], out = t.ne[2];
    std::vector<float> stored(std::size_t(t.elements()));
    TensorCodec::toFloat(t.type, t.data, stored.data(), t.elements());
    storage.resize(stored.size());
    for (std::int64_t o = 0; o < out; ++o)
        for (std::int64_t c = 0; c < in; ++c)
            for (std::int64_t k = 0; k < taps; ++k)
                storage[std::size_t((o * taps + k) * in + c)] = stored[std::size_t((o * in + c) * taps + k)];
    Matrix m;
    m.type = TensorType::F32;
    m.data = reinterpret_cast<const std::uint8_t *>(storage.data());
    m.rows = out;
    m.cols = taps * in;
    m.rowBytes = std::size_t(m.cols) * sizeof(float);
    return m;
}

std::vector<float> WhisperNetwork::vector(const std::string &name) const
{
    const TensorRecord &t = m_file.tensor(name);
    std::vector<float> v(std::size_t(t.elements()));
    TensorCodec::toFloat(t.type, t.data, v.data(), t.elements());
    for (float f : v)
        if (!std::isfinite(f))
            throw EngineError(EngineError::Kind::InvalidData,
                              "model file " + m_file.path() + ": tensor '" + name
                                  + "' holds invalid numbers");
    return v;
}

WhisperNetwork::Attention WhisperNetwork::attention(const std::string &prefix) const
{
    Attention a;
    a.lnW = vector(prefix + "_ln.weight");
    a.lnB = vector(prefix + "_ln.bias");
    a.q = matrix(prefix + ".query.weight");
    a.qB = vector(prefix + ".query.bias");
    a.k = matrix(prefix + ".key.weight");
    a.v = matrix(prefix + ".value.weight");
    a.vB = vector(prefix + ".value.bias");
    a.o = matrix(prefix + ".out.weight");
    a.oB = vector(prefix + ".out.bias");
    return a;
}

void WhisperNetwork::linear(const float *X, std::int64_t n, const Matrix &W, const float *bias, float *Y,
                            bool accumulate)
{
    linear(X, n, {{&W, bias}}, Y, accumulate);
}

void WhisperNetwork::linear(const float *X, std::int64_t n, std::initializer_list<Part> parts, float *Y,
                            bool accumulate)
{
    // The parts' matrices act as one, stacked: one product (and one wait for the workers)
    // instead of one per matrix.
    const std::int64_t cols = parts.begin()->W->cols;
    std::int64_t rows = 0;
    bool anyBias = false;
    for (const Part &p : parts) {
        rows += p.W->rows;
        anyBias = anyBias || p.bias;
    }
    m_bias.assign(std::size_t(rows), 0.0f);
    std::int64_t offset = 0;
    for (const Part &p : parts) {
        if (p.bias)
            std::copy(p.bias, p.bias + p.W->rows, m_bias.begin() + offset);
        offset += p.W->rows;
    }
    const float *bias = anyBias ? m_bias.data() : nullptr;
    auto rowOf = [&parts](std::int64_t r) {
        for (const Part &p : parts) {
            if (r < p.W->rows)
                return std::pair{p.W, r};
            r -= p.W->rows;
        }
        return std::pair{parts.begin()->W, std::int64_t(0)}; // not reached
    };

    if (n >= kGemmRows) {
        float *wf = m_widened.ensure(std::size_t(rows * cols));
        m_pool.parallelFor(rows, [&](std::int64_t b, std::int64_t e, int) {
            for (std::int64_t r = b; r < e; ++r) {
                const auto [M, local] = rowOf(r);
                TensorCodec::toFloat(M->type, M->data + std::size_t(local) * M->rowBytes, wf + r * cols, cols);
            }
        });
        // A grid of output tiles, one per worker, so that each packs only part of both operands.
        // Each worker packs its tile's rows of X and of W once per product: tiles as near square
        // as the grid allows pack the least for the work they do.
        const int threads = m_pool.size();
        auto packing = [&](int c) { return double(c) / double(n) + double(threads / c) / double(rows); };
        int tm = 1;
        for (int c = 2; c <= threads; ++c)
            if (threads % c == 0 && packing(c) < packing(tm))
                tm = c;
        const int tn = threads / tm;
        m_pool.parallelFor(std::int64_t(tm) * tn, [&](std::int64_t b, std::int64_t e, int) {
            for (std::int64_t task = b; task < e; ++task) {
                const std::int64_t i = task / tn, j = task % tn;
                const std::int64_t r0 = n * i / tm, r1 = n * (i + 1) / tm;
                const std::int64_t c0 = (rows * j / tn) & ~std::int64_t(15);
                const std::int64_t c1 = j + 1 == tn ? rows : (rows * (j + 1) / tn) & ~std::int64_t(15);
                if (r1 <= r0 || c1 <= c0)
                    continue;
                cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, int(r1 - r0), int(c1 - c0), int(cols),
                            1.0f, X + r0 * cols, int(cols), wf + c0 * cols, int(cols),
                            accumulate ? 1.0f : 0.0f, Y + r0 * rows + c0, int(rows));
                if (bias)
                    for (std::int64_t r = r0; r < r1; ++r)
                        TensorCodec::axpy(1.0f, bias + c0, Y + r * rows + c0, c1 - c0);
            }
        });
        return;
    }
    m_pool.parallelFor(rows, [&](std::int64_t b, std::int64_t e, int worker) {
        std::vector<float> &row = m_workerRows[std::size_t(worker)];
        row.resize(std::size_t(cols));
        for (std::int64_t r = b; r < e; ++r) {
            const auto [M, local] = rowOf(r);
            const std::uint8_t *stored = M->data + std::size_t(local) * M->rowBytes;
            const float add = bias ? bias[r] : 0.0f;
            if (n == 1) {
                const float v = TensorCodec::dotStored(M->type, stored, X, cols, row.data()) + add;
                Y[r] = accumulate ? Y[r] + v : v;
                continue;
            }
            TensorCodec::toFloat(M->type, stored, row.data(), cols);
            for (std::int64_t i = 0; i < n; ++i) {
                const float v = TensorCodec::dot(X + i * cols, row.data(), cols) + add;
                float &y = Y[i * rows + r];
                y = accumulate ? y + v : v;
            }
        }
    });
}

void WhisperNetwork::layerNorm(const float *X, std::int64_t n, std::int64_t d,
                               const std::vector<float> &w, const std::vector<float> &b, float *Y)
{
    m_pool.parallelFor(n, [&](std::int64_t begin, std::int64_t end, int) {
        for (std::int64_t i = begin; i < end; ++i) {
            const float *x = X + i * d;
            float *y = Y + i * d;
            double mean = 0;
            for (std::int64_t j = 0; j < d; ++j)
                mean += x[j];
            mean /= double(d);
            double var = 0;
            for (std::int64_t j = 0; j < d; ++j)
                var += (x[j] - mean) * (x[j] - mean);
            var /= double(d);
            const float inv = float(1.0 / std::sqrt(var + kLayerNormEps)), m = float(mean);
            for (std::int64_t j = 0; j < d; ++j)
                y[j] = (x[j] - m) * inv * w[std::size_t(j)] + b[std::size_t(j)];
        }
    });
}

void WhisperNetwork::gelu(float *X, std::int64_t count)
{
    if (count <= 16384) // one decoder step: cheaper than waking the workers
        return TensorCodec::gelu(X, count);
    m_pool.parallelFor(count, [&](std::int64_t b, std::int64_t e, int) {
        TensorCodec::gelu(X + b, e - b);
    });
}

void WhisperNetwork::encode(const float *mel, std::vector<float> &out, const std::stop_token &stop)
{
    const std::int64_t nm = m_hp.nMels, d = m_hp.nAudioState, T = m_hp.nAudioCtx;
    const std::int64_t F = kFrames;

    // conv1 (kernel 3, stride 1, padding 1) as one product over the frames' 3-tap windows:
    // row t of the operand holds frames t-1, t, t+1 (zeros past the edges).
    // The stages share five buffers, each sized for its largest use: the convolutions' operands
    // live in those of the blocks' products.
    float *x = m_encX.ensure(std::size_t(T * d));
    float *h = m_encH.ensure(std::size_t(T * d));
    float *qkv = m_encQkv.ensure(std::size_t(std::max(T * 3 * d, F * d)));
    float *o = m_encO.ensure(std::size_t(std::max(T * d, F * nm)));
    float *mlp = m_encMlp.ensure(std::size_t(std::max({T * 4 * d, T * 3 * d, F * 3 * nm})));

    // Split by frames: split by channels, the workers would write into the same cache lines.
    float *melT = o;
    m_pool.parallelFor(F, [&](std::int64_t b, std::int64_t e, int) {
        for (std::int64_t c = 0; c < nm; ++c)
            for (std::int64_t t = b; t < e; ++t)
                melT[t * nm + c] = mel[c * F + t];
    });
    auto taps = [this](const float *src, std::int64_t srcRows, std::int64_t width, std::int64_t outRows,
                       std::int64_t stride, float *dst) {
        m_pool.parallelFor(outRows, [&](std::int64_t b, std::int64_t e, int) {
            for (std::int64_t t = b; t < e; ++t)
                for (std::int64_t k = 0; k < 3; ++k) {
                    const std::int64_t s = stride * t + k - 1;
                    float *out = dst + (t * 3 + k) * width;
                    if (s < 0 || s >= srcRows)
                        std::fill(out, out + width, 0.0f);
                    else
                        std::copy_n(src + s * width, width, out);
                }
        });
    };
    float *cols = mlp;
    EngineError::throwIfStopped(stop);
    taps(melT, F, nm, F, 1, cols);
    float *h1 = qkv;
    linear(cols, F, m_conv1, m_conv1B.data(), h1, false);
    gelu(h1, F * d);

    // conv2 (kernel 3, stride 2, padding 1).
    EngineError::throwIfStopped(stop);
    taps(h1, F, d, T, 2, cols);
    linear(cols, T, m_conv2, m_conv2B.data(), x, false);
    m_pool.parallelFor(T, [&](std::int64_t b, std::int64_t e, int) {
        TensorCodec::gelu(x + b * d, (e - b) * d);
        TensorCodec::axpy(1.0f, m_encPos.data() + b * d, x + b * d, (e - b) * d);
    });

    // A layer of the large models takes a good part of a second: the stop is looked at before
    // each of its products.
    for (const Block &blk : m_enc) {
        EngineError::throwIfStopped(stop);
        layerNorm(x, T, d, blk.attn.lnW, blk.attn.lnB, h);
        linear(h, T, {{&blk.attn.q, blk.attn.qB.data()}, {&blk.attn.k, nullptr}, {&blk.attn.v, blk.attn.vB.data()}},
               qkv, false);
        EngineError::throwIfStopped(stop);
        encoderAttention(qkv, qkv + d, qkv + 2 * d, 3 * d, o);
        linear(o, T, blk.attn.o, blk.attn.oB.data(), x, true);

        EngineError::throwIfStopped(stop);
        layerNorm(x, T, d, blk.mlpLnW, blk.mlpLnB, h);
        linear(h, T, blk.mlp0, blk.mlp0B.data(), mlp, false);
        gelu(mlp, T * 4 * d);
        EngineError::throwIfStopped(stop);
        linear(mlp, T, blk.mlp2, blk.mlp2B.data(), x, true);
    }
    out.resize(std::size_t(T * d));
    layerNorm(x, T, d, m_lnPostW, m_lnPostB, out.data());
}

void WhisperNetwork::encoderAttention(const float *Q, const float *K, const float *V, std::int64_t ld, float *O)
{
    const std::int64_t T = m_hp.nAudioCtx, d = m_hp.nAudioState, H = m_hp.nAudioHead;
    const std::int64_t dh = d / H;
    const float scale = 1.0f / std::sqrt(float(dh));
    // Each task is one head and one block of queries. Blocks as large as kAttentionBlock run
    // sgemm best; more of them where that makes the tasks a whole number of rounds of the
    // workers (else the last round leaves workers idle).
    const std::int64_t fewest = (T + kAttentionBlock - 1) / kAttentionBlock;
    std::int64_t blocks = fewest;
    for (std::int64_t b = fewest; b <= 2 * fewest; ++b)
        if (H * b % m_pool.size() == 0) {
            blocks = b;
            break;
        }
    const std::int64_t blockRows = (T + blocks - 1) / blocks;
    m_pool.parallelFor(H * blocks, [&](std::int64_t b, std::int64_t e, int worker) {
        float *s = m_scores[std::size_t(worker)].ensure(std::size_t(blockRows * T));
        for (std::int64_t task = b; task < e; ++task) {
            const std::int64_t head = task / blocks, q0 = (task % blocks) * blockRows;
            const std::int64_t rows = std::min(blockRows, T - q0);
            cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, int(rows), int(T), int(dh), scale,
                        Q + q0 * ld + head * dh, int(ld), K + head * dh, int(ld), 0.0f, s, int(T));
            // Softmax normalised after the product: dh values per row to scale instead of T.
            float inv[kAttentionBlock];
            for (std::int64_t r = 0; r < rows; ++r)
                inv[r] = float(1.0 / TensorCodec::expShifted(s + r * T, T));
            cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, int(rows), int(dh), int(T), 1.0f,
                        s, int(T), V + head * dh, int(ld), 0.0f, O + q0 * d + head * dh, int(d));
            for (std::int64_t r = 0; r < rows; ++r) {
                float *o = O + (q0 + r) * d + head * dh;
                for (std::int64_t c = 0; c < dh; ++c)
                    o[c] *= inv[r];
            }
        }
    });
}

void WhisperNetwork::decoderAttention(const float *Q, std::int64_t n, const float *K, const float *V,
                                      std::int64_t keys, int firstPosition, bool causal, float *O,
                                      int heads, bool headMajor)
{
    const std::int64_t d = m_hp.nTextState, dh = d / heads;
    // Row r of head h's keys and values: at r * ld + h * hs.
    const std::int64_t ld = headMajor ? dh : d, hs = headMajor ? keys * dh : dh;
    const float scale = 1.0f / std::sqrt(float(dh));
    const std::int64_t tasks = n * heads, threads = m_pool.size();
    // A single step has one task per head, often not a whole number of rounds of the workers
    // (12 heads on 8 leave half of them idle in the second round). There the 1500 audio keys
    // are split into parts whose softmax is merged afterwards, so that all read the cache alike.
    const std::int64_t parts = causal || tasks % threads == 0 || tasks >= 4 * threads
        ? 1
        : threads / std::gcd(tasks, threads);
    if (parts == 1) {
        m_pool.parallelFor(tasks, [&](std::int64_t b, std::int64_t e, int worker) {
            std::vector<float> &s = m_workerRows[std::size_t(worker)];
            s.resize(std::size_t(std::max<std::int64_t>(keys, d)));
            for (std::int64_t task = b; task < e; ++task) {
                const std::int64_t i = task / heads, head = task % heads;
                const std::int64_t visible = causal ? std::min<std::int64_t>(keys, firstPosition + i + 1) : keys;
                cblas_sgemv(CblasRowMajor, CblasNoTrans, int(visible), int(dh), scale, K + head * hs, int(ld),
                            Q + i * d + head * dh, 1, 0.0f, s.data(), 1);
                TensorCodec::softmax(s.data(), visible);
                cblas_sgemv(CblasRowMajor, CblasTrans, int(visible), int(dh), 1.0f, V + head * hs, int(ld),
                            s.data(), 1, 0.0f, O + i * d + head * dh, 1);
            }
        });
        return;
    }
    // Per part: its largest score, its sum of exponentials and its unnormalised output.
    const std::int64_t stride = dh + 2;
    m_attentionParts.resize(std::size_t(tasks * parts * stride));
    float *partial = m_attentionParts.data();
    m_pool.parallelFor(tasks * parts, [&](std::int64_t b, std::int64_t e, int worker) {
        std::vector<float> &s = m_workerRows[std::size_t(worker)];
        s.resize(std::size_t(std::max<std::int64_t>(keys, d)));
        for (std::int64_t task = b; task < e; ++task) {
            const std::int64_t i = task / (heads * parts), head = task / parts % heads, part = task % parts;
            const std::int64_t k0 = keys * part / parts, count = keys * (part + 1) / parts - k0;
            float *out = partial + task * stride;
            cblas_sgemv(CblasRowMajor, CblasNoTrans, int(count), int(dh), scale, K + k0 * ld + head * hs, int(ld),
                        Q + i * d + head * dh, 1, 0.0f, s.data(), 1);
            out[0] = *std::max_element(s.data(), s.data() + count);
            out[1] = float(TensorCodec::expShifted(s.data(), count)); // shifted by that same maximum
            cblas_sgemv(CblasRowMajor, CblasTrans, int(count), int(dh), 1.0f, V + k0 * ld + head * hs, int(ld),
                        s.data(), 1, 0.0f, out + 2, 1);
        }
    });
    for (std::int64_t task = 0; task < tasks; ++task) {
        const float *p = partial + task * parts * stride;
        float top = p[0];
        for (std::int64_t part = 1; part < parts; ++part)
            top = std::max(top, p[part * stride]);
        float *o = O + (task / heads) * d + (task % heads) * dh;
        std::fill(o, o + dh, 0.0f);
        double sum = 0;
        for (std::int64_t part = 0; part < parts; ++part) {
            const float *q = p + part * stride;
            const float w = std::exp(q[0] - top);
            sum += double(w) * q[1];
            TensorCodec::axpy(w, q + 2, o, dh);
        }
        const float inv = float(1.0 / sum);
        for (std::int64_t c = 0; c < dh; ++c)
            o[c] *= inv;
    }
}

void WhisperNetwork::beginWindow(const std::vector<float> &encoded, DecoderState &state, const std::stop_token &stop)
{
    const std::int64_t T = m_hp.nAudioCtx, d = m_hp.nTextState;
    // Each step reads every head's audio keys and values whole: stored head by head, each
    // head's are one contiguous stream instead of a short piece of every row.
    const std::int64_t H = m_hp.nTextHead, dh = d / H;
    float *rows = m_encH.ensure(std::size_t(T * d)); // the encoder's scratch, free until the next window
    auto headMajor = [&](const float *src, float *dst) {
        m_pool.parallelFor(H, [&](std::int64_t b, std::int64_t e, int) {
            for (std::int64_t h = b; h < e; ++h)
                for (std::int64_t t = 0; t < T; ++t)
                    std::copy_n(src + t * d + h * dh, dh, dst + (h * T + t) * dh);
        });
    };
    state.crossK.resize(m_dec.size());
    state.crossV.resize(m_dec.size());
    state.selfK.resize(m_dec.size());
    state.selfV.resize(m_dec.size());
    for (std::size_t l = 0; l < m_dec.size(); ++l) {
        EngineError::throwIfStopped(stop);
        state.crossK[l].resize(std::size_t(T * d));
        state.crossV[l].resize(std::size_t(T * d));
        linear(encoded.data(), T, m_dec[l].cross.k, nullptr, rows, false);
        headMajor(rows, state.crossK[l].data());
        linear(encoded.data(), T, m_dec[l].cross.v, m_dec[l].cross.vB.data(), rows, false);
        headMajor(rows, state.crossV[l].data());
        state.selfK[l].assign(std::size_t(m_hp.nTextCtx * d), 0.0f);
        state.selfV[l].assign(std::size_t(m_hp.nTextCtx * d), 0.0f);
    }
    state.length = 0;
}

void WhisperNetwork::decode(DecoderState &state, std::span<const int> tokens,
                            std::span<const int> logitRows, std::vector<float> &logits,
                            const std::stop_token &stop)
{
    const std::int64_t n = std::int64_t(tokens.size()), d = m_hp.nTextState;
    const int p0 = state.length;
    if (n == 0 || p0 + n > m_hp.nTextCtx)
        throw EngineError(EngineError::Kind::Internal, "decoder context exceeded");
    if (state.crossK.size() != m_dec.size())
        throw EngineError(EngineError::Kind::Internal, "decoder used before a window was encoded");

    std::vector<float> x(std::size_t(n * d));
    for (std::int64_t i = 0; i < n; ++i) {
        const int tok = tokens[std::size_t(i)];
        if (tok < 0 || tok >= m_hp.nVocab)
            throw EngineError(EngineError::Kind::Internal, "token id out of range");
        TensorCodec::toFloat(m_tokenEmbedding.type,
                             m_tokenEmbedding.data + std::size_t(tok) * m_tokenEmbedding.rowBytes,
                             x.data() + i * d, d);
        const float *pos = m_decPos.data() + (p0 + i) * d;
        for (std::int64_t j = 0; j < d; ++j)
            x[std::size_t(i * d + j)] += pos[j];
    }
    std::vector<float> h(x.size()), q(x.size()), o(x.size()), qkv(std::size_t(n * 3 * d)), mlp(std::size_t(n * 4 * d));
    for (std::size_t l = 0; l < m_dec.size(); ++l) {
        EngineError::throwIfStopped(stop); // the first pass feeds the whole prompt at once
        const Block &blk = m_dec[l];
        float *kc = state.selfK[l].data(), *vc = state.selfV[l].data();
        layerNorm(x.data(), n, d, blk.attn.lnW, blk.attn.lnB, h.data());
        linear(h.data(), n, {{&blk.attn.q, blk.attn.qB.data()}, {&blk.attn.k, nullptr}, {&blk.attn.v, blk.attn.vB.data()}},
               qkv.data(), false);
        for (std::int64_t i = 0; i < n; ++i) {
            std::copy_n(qkv.data() + i * 3 * d, d, q.data() + i * d);
            std::copy_n(qkv.data() + i * 3 * d + d, d, kc + (p0 + i) * d);
            std::copy_n(qkv.data() + i * 3 * d + 2 * d, d, vc + (p0 + i) * d);
        }
        decoderAttention(q.data(), n, kc, vc, p0 + n, p0, true, o.data(), m_hp.nTextHead, false);
        linear(o.data(), n, blk.attn.o, blk.attn.oB.data(), x.data(), true);

        layerNorm(x.data(), n, d, blk.cross.lnW, blk.cross.lnB, h.data());
        linear(h.data(), n, blk.cross.q, blk.cross.qB.data(), q.data(), false);
        decoderAttention(q.data(), n, state.crossK[l].data(), state.crossV[l].data(),
                         m_hp.nAudioCtx, 0, false, o.data(), m_hp.nTextHead, true);
        linear(o.data(), n, blk.cross.o, blk.cross.oB.data(), x.data(), true);

        layerNorm(x.data(), n, d, blk.mlpLnW, blk.mlpLnB, h.data());
        linear(h.data(), n, blk.mlp0, blk.mlp0B.data(), mlp.data(), false);
        gelu(mlp.data(), n * 4 * d);
        linear(mlp.data(), n, blk.mlp2, blk.mlp2B.data(), x.data(), true);
    }
    state.length = p0 + int(n);

    const std::int64_t k = std::int64_t(logitRows.size());
    std::vector<float> last(std::size_t(k * d));
    for (std::int64_t r = 0; r < k; ++r) {
        const int row = logitRows[std::size_t(r)];
        if (row < 0 || row >= n)
            throw EngineError(EngineError::Kind::Internal, "logit row out of range");
        layerNorm(x.data() + row * d, 1, d, m_lnW, m_lnB, last.data() + r * d);
    }
    logits.resize(std::size_t(k * m_hp.nVocab));
    linear(last.data(), k, m_tokenEmbedding, nullptr, logits.data(), false);
    if (k >= kGemmRows)
        m_widened.release(); // it held the whole vocabulary
}

} // namespace tellwick::engine
