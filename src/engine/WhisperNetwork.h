#pragma once

#include "engine/ThreadPool.h"
#include "engine/WhisperModelFile.h"

#include <initializer_list>
#include <memory>
#include <span>
#include <stop_token>
#include <vector>

namespace tellwick::engine {

// The encoder and decoder forward passes over the weights of a WhisperModelFile. Matrices stay
// in the mapping in their stored type; the encoder widens one matrix at a time to f32 for
// cblas_sgemm, single-token decoder steps read the stored rows directly.
class WhisperNetwork {
public:
    // Self-attention cache of one decoding sequence plus the cross-attention keys and values
    // of the current window.
    struct DecoderState {
        std::vector<std::vector<float>> selfK, selfV;   // per layer, text_ctx x d
        std::vector<std::vector<float>> crossK, crossV; // per layer, heads x audio_ctx x (d / heads)
        int length = 0;                                 // tokens in the self-attention cache
    };

    // The file must outlive the network. Throws EngineError if the file has no weights.
    WhisperNetwork(const WhisperModelFile &file, int threads, const std::stop_token &stop = {});

    const WhisperHyperParams &hparams() const { return m_hp; }
    int threads() const { return m_pool.size(); }
    static constexpr int kFrames = 3000;

    // A stop requested on `stop` ends the constructor and the passes below between two of
    // their products with EngineError(Stopped); the state and output are then unusable.

    // mel: n_mels x 3000, row-major. out: audio_ctx x d.
    void encode(const float *mel, std::vector<float> &out, const std::stop_token &stop = {});

    // Computes the cross-attention keys and values of an encoded window and empties the cache.
    void beginWindow(const std::vector<float> &encoded, DecoderState &state, const std::stop_token &stop = {});

    // Feeds tokens at positions state.length.. and appends them to the cache. logits receives
    // one row of n_vocab raw logits per entry of logitRows (indices into tokens).
    void decode(DecoderState &state, std::span<const int> tokens, std::span<const int> logitRows,
                std::vector<float> &logits, const std::stop_token &stop = {});

private:
    struct Matrix {
        TensorType type = TensorType::F32;
        const std::uint8_t *data = nullptr;
        std::int64_t rows = 0, cols = 0;
        std::size_t rowBytes = 0;
    };
    struct Attention {
        std::vector<float> lnW, lnB, qB, vB, oB;
        Matrix q, k, v, o;
    };
    struct Block {
        Attention attn, cross;
        std::vector<float> mlpLnW, mlpLnB, mlp0B, mlp2B;
        Matrix mlp0, mlp2;
    };

    Matrix matrix(const std::string &name) const;
    Matrix convolution(const std::string &name, std::vector<float> &storage) const;
    std::vector<float> vector(const std::string &name) const;
    Attention attention(const std::string &prefix) const;

    struct Part {
        const Matrix *W;
        const float *bias; // may be null
    };
    // Y (n x W.rows) = X (n x W.cols) . W^T + bias, or Y += that when accumulate.
    void linear(const float *X, std::int64_t n, const Matrix &W, const float *bias, float *Y,
                bool accumulate);
    // The same over matrices of equal width stacked in order: Y is n x (sum of their rows).
    void linear(const float *X, std::int64_t n, std::initializer_list<Part> parts, float *Y,
                bool accumulate);
    void layerNorm(const float *X, std::int64_t n, std::int64_t d, const std::vector<float> &w,
                   const std::vector<float> &b, float *Y);
    void gelu(float *X, std::int64_t count);
    // Q, K and V rows are ld floats apart; O is audio_ctx x d.
    void encoderAttention(const float *Q, const float *K, const float *V, std::int64_t ld, float *O);
    // Queries of rows [0,n) at cache positions start.., each seeing keys [0, visible(i)). Keys
    // and values are keys x d, or heads x keys x (d / heads) when headMajor.
    void decoderAttention(const float *Q, std::int64_t n, const float *K, const float *V,
                          std::int64_t keys, int firstPosition, bool causal, float *O, int heads,
                          bool headMajor);

    const WhisperModelFile &m_file;
    WhisperHyperParams m_hp;
    ThreadPool m_pool;

    Matrix m_conv1, m_conv2, m_tokenEmbedding;
    std::vector<float> m_conv1W, m_conv2W;
    std::vector<float> m_conv1B, m_conv2B, m_encPos, m_decPos, m_lnPostW, m_lnPostB, m_lnW, m_lnB;
    std::vector<Block> m_enc, m_dec;

    // Scratch that keeps its pages between calls and is not cleared when it grows: every user
    // writes it in full first. Zeroing and faulting in fresh buffers on each window cost more
    // than some of the products.
    class Buffer {
    public:
        float *ensure(std::size_t n);
        void release();

    private:
        std::unique_ptr<float[]> m_data;
        std::size_t m_size = 0;
    };

    Buffer m_widened; // the matrices of one product widened to f32
    Buffer m_encX, m_encH, m_encQkv, m_encO, m_encMlp;
    std::vector<Buffer> m_scores; // per worker: one block of attention scores
    std::vector<float> m_bias;
    std::vector<std::vector<float>> m_workerRows;
    std::vector<float> m_attentionParts; // decoder attention split over the keys, before merging
};

} // namespace tellwick::engine
