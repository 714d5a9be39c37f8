/*
 * Checks that WhisperNetwork's optimized encoder and decoder agree with a plain double-precision
 * reference built from the same synthetic model's tensors. NaiveWhisper recomputes convolutions,
 * layer norms, attention and MLPs with direct loops, and decodeLast recomputes the whole token
 * sequence to get the last position's logits. The test writes one small model per tensor type,
 * encodes a random mel window with both, then decodes a 17-token batch followed by single tokens
 * through the network's cache and compares logits against full recomputes, each within 1e-4.
 */
#include <QTemporaryDir>
#include <QTest>

#include "SyntheticWhisperModel.h"
#include "engine/WhisperModelFile.h"
#include "engine/WhisperNetwork.h"

#include <cmath>
#include <random>

using namespace tellwick::engine;

namespace {

using Vec = std::vector<double>;

// Straightforward loops in double precision over the model's tensors: the reference the
// optimized passes must match.
class NaiveWhisper {
public:
    // Keeps a reference to the model's tensor map, so the model must outlive this object; the
    // hyperparameters are copied.
    explicit NaiveWhisper(const SyntheticWhisperModel &m) : t(m.tensors()), hp(m.hparams()) {}

    // at throws std::out_of_range for a tensor name the model lacks.
    const std::vector<float> &w(const std::string &n) const { return t.at(n); }

    // The exact erf form of GELU, not the tanh approximation.
    static double gelu(double x) { return 0.5 * x * (1.0 + std::erf(x / std::sqrt(2.0))); }

    // Normalizes each of n rows of width d with the population variance and epsilon 1e-5, then
    // applies the per-column weight and bias.
    Vec layerNorm(const Vec &x, int n, int d, const std::string &p) const
    {
        Vec y(x.size());
        for (int i = 0; i < n; ++i) {
            double mean = 0, var = 0;
            for (int j = 0; j < d; ++j)
                mean += x[std::size_t(i * d + j)];
            mean /= d;
            for (int j = 0; j < d; ++j)
                var += std::pow(x[std::size_t(i * d + j)] - mean, 2);
            var /= d;
            for (int j = 0; j < d; ++j)
                y[std::size_t(i * d + j)] = (x[std::size_t(i * d + j)] - mean) / std::sqrt(var + 1e-5)
                        * w(p + ".weight")[std::size_t(j)] + w(p + ".bias")[std::size_t(j)];
        }
        return y;
    }

    // The weight is read as out rows of in values, so output o of row i sums x[i][k] × W[o][k].
    Vec linear(const Vec &x, int n, int in, int out, const std::string &p, bool bias) const
    {
        Vec y(std::size_t(n * out));
        const auto &W = w(p + ".weight");
        for (int i = 0; i < n; ++i)
            for (int o = 0; o < out; ++o) {
                double s = bias ? w(p + ".bias")[std::size_t(o)] : 0.0;
                for (int k = 0; k < in; ++k)
                    s += x[std::size_t(i * in + k)] * W[std::size_t(o * in + k)];
                y[std::size_t(i * out + o)] = s;
            }
        return y;
    }

    // Queries n x d against keys m x d; query i sees keys [0, i + 1 + shift) when causal.
    Vec attention(const Vec &q, const Vec &k, const Vec &v, int n, int m, int d, int heads, bool causal) const
    {
        // Heads split the width evenly; with d = 64 and 2 heads each head uses 32 columns, and o
        // starts at zero because the heads accumulate into it.
        const int dh = d / heads;
        Vec o(std::size_t(n * d));
        std::vector<double> s(static_cast<std::size_t>(m));
        for (int h = 0; h < heads; ++h)
            for (int i = 0; i < n; ++i) {
                // With n queries over m keys the causal window is shifted by m - n; one query over
                // 20 keys sees all 20, and n = m gives the usual lower triangle.
                const int visible = causal ? i + 1 + (m - n) : m;
                // Subtracting the row maximum before exp keeps the softmax finite without changing
                // its result.
                double mx = -1e300, sum = 0;
                for (int j = 0; j < visible; ++j) {
                    double dot = 0;
                    for (int c = 0; c < dh; ++c)
                        dot += q[std::size_t(i * d + h * dh + c)] * k[std::size_t(j * d + h * dh + c)];
                    s[std::size_t(j)] = dot / std::sqrt(double(dh));
                    mx = std::max(mx, s[std::size_t(j)]);
                }
                for (int j = 0; j < visible; ++j)
                    sum += (s[std::size_t(j)] = std::exp(s[std::size_t(j)] - mx));
                for (int j = 0; j < visible; ++j)
                    for (int c = 0; c < dh; ++c)
                        o[std::size_t(i * d + h * dh + c)] += s[std::size_t(j)] / sum * v[std::size_t(j * d + h * dh + c)];
            }
        return o;
    }

    Vec attentionBlock(const Vec &x, const Vec *source, int n, int m, const std::string &p, bool causal) const
    {
        // Width comes from nTextState while the MLP uses nAudioState, and both blocks run in
        // encoder and decoder, so the reference holds only when the two widths are equal, as in
        // the shapes these tests build.
        const int d = hp.nTextState;
        const Vec h = layerNorm(x, n, d, p + "_ln");
        const Vec &src = source ? *source : h;
        // Key projection has no bias, unlike query, value and output.
        const Vec q = linear(h, n, d, d, p + ".query", true);
        const Vec k = linear(src, m, d, d, p + ".key", false);
        const Vec v = linear(src, m, d, d, p + ".value", true);
        // A source means cross-attention with nTextHead; self-attention in both encoder and
        // decoder uses nAudioHead.
        const Vec a = attention(q, k, v, n, m, d, source ? hp.nTextHead : hp.nAudioHead, causal);
        Vec o = linear(a, n, d, d, p + ".out", true);
        for (std::size_t i = 0; i < o.size(); ++i)
            o[i] += x[i];
        return o;
    }

    Vec mlp(const Vec &x, int n, const std::string &p) const
    {
        const int d = hp.nAudioState;
        Vec h = linear(layerNorm(x, n, d, p + "mlp_ln"), n, d, 4 * d, p + "mlp.0", true);
        for (double &v : h)
            v = gelu(v);
        Vec o = linear(h, n, 4 * d, d, p + "mlp.2", true);
        for (std::size_t i = 0; i < o.size(); ++i)
            o[i] += x[i];
        return o;
    }

    Vec encode(const std::vector<float> &mel) const
    {
        // 3000 mel frames enter; the stride-2 second convolution leaves 1500 positions.
        const int d = hp.nAudioState, nm = hp.nMels, F = 3000, T = 1500;
        Vec h1(std::size_t(F * d));
        const auto &w1 = w("encoder.conv1.weight");
        for (int t0 = 0; t0 < F; ++t0)
            for (int o = 0; o < d; ++o) {
                double s = w("encoder.conv1.bias")[std::size_t(o)];
                for (int c = 0; c < nm; ++c)
                    for (int k = 0; k < 3; ++k) {
                        // Kernel 3 with padding 1 keeps 3000 outputs; frames outside the window
                        // contribute nothing.
                        const int src = t0 + k - 1;
                        if (src >= 0 && src < F)
                            s += w1[std::size_t((o * nm + c) * 3 + k)] * mel[std::size_t(c * F + src)];
                    }
                h1[std::size_t(t0 * d + o)] = gelu(s);
            }
        Vec x(std::size_t(T * d));
        const auto &w2 = w("encoder.conv2.weight");
        for (int t0 = 0; t0 < T; ++t0)
            for (int o = 0; o < d; ++o) {
                double s = w("encoder.conv2.bias")[std::size_t(o)];
                for (int c = 0; c < d; ++c)
                    for (int k = 0; k < 3; ++k) {
                        // Stride 2: output t0 reads inputs 2·t0 - 1 to 2·t0 + 1, so output 0 reads
                        // only inputs 0 and 1.
                        const int src = 2 * t0 + k - 1;
                        if (src >= 0 && src < F)
                            s += w2[std::size_t((o * d + c) * 3 + k)] * h1[std::size_t(src * d + c)];
                    }
                // The positional embedding is added after the GELU, not before.
                x[std::size_t(t0 * d + o)] = gelu(s) + w("encoder.positional_embedding")[std::size_t(t0 * d + o)];
            }
        for (int l = 0; l < hp.nAudioLayer; ++l) {
            const std::string p = "encoder.blocks." + std::to_string(l) + ".";
            x = attentionBlock(x, nullptr, T, T, p + "attn", false);
            x = mlp(x, T, p);
        }
        return layerNorm(x, T, d, "encoder.ln_post");
    }

    // Logits of the last position of a full recompute over tokens.
    Vec decodeLast(const Vec &audio, const std::vector<int> &tokens) const
    {
        // Recomputes every position from scratch, with no cache, which is what makes it a
        // reference for the network's cached decoding.
        const int d = hp.nTextState, n = int(tokens.size());
        Vec x(std::size_t(n * d));
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < d; ++j)
                x[std::size_t(i * d + j)] = w("decoder.token_embedding.weight")[std::size_t(tokens[std::size_t(i)] * d + j)]
                    + w("decoder.positional_embedding")[std::size_t(i * d + j)];
        for (int l = 0; l < hp.nTextLayer; ++l) {
            const std::string p = "decoder.blocks." + std::to_string(l) + ".";
            x = attentionBlock(x, nullptr, n, n, p + "attn", true);
            x = attentionBlock(x, &audio, n, 1500, p + "cross_attn", false);
            x = mlp(x, n, p);
        }
        // Only the last position goes through the final norm, since only its logits are returned.
        const Vec last = layerNorm(Vec(x.end() - d, x.end()), 1, d, "decoder.ln");
        Vec logits(std::size_t(hp.nVocab));
        // Logits reuse the token embedding matrix as the output projection.
        const auto &E = w("decoder.token_embedding.weight");
        for (int v = 0; v < hp.nVocab; ++v)
            for (int j = 0; j < d; ++j)
                logits[std::size_t(v)] += last[std::size_t(j)] * E[std::size_t(v * d + j)];
        return logits;
    }

    const std::map<std::string, std::vector<float>> &t;
    WhisperHyperParams hp;
};

// Compares b.size() values of a starting at offset, so a must hold at least offset + b.size()
// values.
double maxDiff(const std::vector<float> &a, const Vec &b, std::size_t offset = 0)
{
    double m = 0;
    for (std::size_t i = 0; i < b.size(); ++i)
        m = std::max(m, std::fabs(double(a[offset + i]) - b[i]));
    return m;
}

} // namespace

class WhisperNetworkTest : public QObject {
    Q_OBJECT
private slots:
    // The optimized encoder and decoder equal the loops above, for stored f16 and quantized
    // weights, and logits from the KV cache step by step equal a full recompute.
    void matchesNaiveForwardPass_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("threads");
        QTest::addColumn<int>("mels");
        QTest::addColumn<int>("vocabulary");
        QTest::newRow("f16") << int(TensorType::F16) << 4 << 80 << 51865;
        QTest::newRow("f32 one thread") << int(TensorType::F32) << 1 << 80 << 51865;
        QTest::newRow("q8_0, 128 mel bands, large-v3 vocabulary") << int(TensorType::Q8_0) << 3 << 128 << 51866;
        QTest::newRow("q5_1, English-only") << int(TensorType::Q5_1) << 4 << 80 << 51864;
        QTest::newRow("q5_0") << int(TensorType::Q5_0) << 8 << 80 << 51865;
        QTest::newRow("q4_0") << int(TensorType::Q4_0) << 2 << 80 << 51865;
        QTest::newRow("q4_1") << int(TensorType::Q4_1) << 2 << 80 << 51865;
    }
    void matchesNaiveForwardPass()
    {
        QFETCH(int, type);
        QFETCH(int, threads);
        QFETCH(int, mels);
        QFETCH(int, vocabulary);
        QTemporaryDir dir;
        SyntheticWhisperModel::Shape shape;
        shape.mels = mels;
        shape.vocabulary = vocabulary;
        // A 64-wide, 2-head model with one encoder and two decoder layers keeps the
        // double-precision reference fast while exercising every block.
        shape.state = 64;
        shape.heads = 2;
        shape.audioLayers = 1;
        shape.textLayers = 2;
        SyntheticWhisperModel model(shape, 7);
        const std::string path = dir.filePath("m.bin").toStdString();
        model.write(path, TensorType(type));
        WhisperModelFile file(path);
        WhisperNetwork net(file, threads);
        NaiveWhisper naive(model);

        // Fixed seeds make the mel input and tokens the same on every run.
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        std::vector<float> mel(std::size_t(mels) * 3000);
        for (float &v : mel)
            v = u(rng);
        std::vector<float> encoded;
        net.encode(mel.data(), encoded);
        const Vec ref = naive.encode(mel);
        QVERIFY2(maxDiff(encoded, ref) < 1e-4, qPrintable(QString::number(maxDiff(encoded, ref))));

        // 20 tokens: the first 17 in one batch (the GEMM path), then one at a time.
        std::vector<int> tokens;
        for (int i = 0; i < 20; ++i)
            tokens.push_back(int(rng() % std::uint32_t(vocabulary)));
        Vec audio(encoded.begin(), encoded.end());
        WhisperNetwork::DecoderState state;
        net.beginWindow(encoded, state);
        std::vector<float> logits;
        // Row indices count from the start of the batch; index 16 asks for the logits of the
        // batch's last token.
        const int lastOfBatch[] = {16};
        net.decode(state, std::span(tokens).first(17), lastOfBatch, logits);
        const Vec refBatch = naive.decodeLast(audio, std::vector<int>(tokens.begin(), tokens.begin() + 17));
        QVERIFY2(maxDiff(logits, refBatch) < 1e-4, qPrintable(QString::number(maxDiff(logits, refBatch))));
        // Each single-token step extends the cache built by the batch, and the final logits must
        // equal a full recompute over all 20 tokens.
        for (int i = 17; i < 20; ++i) {
            const int row[] = {0};
            net.decode(state, std::span(tokens).subspan(std::size_t(i), 1), row, logits);
        }
        QCOMPARE(state.length, 20);
        const Vec refFull = naive.decodeLast(audio, tokens);
        QVERIFY2(maxDiff(logits, refFull) < 1e-4, qPrintable(QString::number(maxDiff(logits, refFull))));

        // Two logit rows from one pass (the start-of-transcript row and the last row).
        net.beginWindow(encoded, state);
        // Rows come back in the order asked, not sorted: first position 16, then position 2, which
        // under the causal mask sees only tokens 0 to 2.
        const int rows[] = {16, 2};
        std::vector<float> two;
        net.decode(state, std::span(tokens).first(17), rows, two);
        QVERIFY(maxDiff(two, refBatch) < 1e-4);
        const Vec ref3 = naive.decodeLast(audio, std::vector<int>(tokens.begin(), tokens.begin() + 3));
        // The second row starts at offset vocabulary in the concatenated output.
        QVERIFY(maxDiff(two, ref3, std::size_t(vocabulary)) < 1e-4);
    }
};

QTEST_GUILESS_MAIN(WhisperNetworkTest)
#include "tst_WhisperNetwork.moc"
