/*
 * Rigs a small synthetic model so that its decoder's output at each position is that position's
 * positional-embedding row plus the token embedding. basis() gives each scripted token its own
 * direction and writes that token's embedding row. at(), script() and say() fill positional rows
 * with those directions. write() or writeTo() then saves the tensors as F32, so all scripting must
 * come before the write.
 */
#include "RiggedWhisperModel.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <random>

using tellwick::engine::TensorType;

RiggedWhisperModel::RiggedWhisperModel()
    : m_model(shape(), 11)
{
    // Fixed seed, so every build gets the same noise in the token embeddings.
    std::mt19937 rng(5);
    std::normal_distribution<float> noise(0.0f, 0.3f / 8.0f);
    for (float &v : m_model.tensor("decoder.token_embedding.weight"))
        v = noise(rng);
    std::fill(positions().begin(), positions().end(), 0.0f);
    // Zeroing each sub-layer's output projection and bias is what lets the block add nothing to
    // the state.
    for (const char *zero : {"attn.out.weight", "attn.out.bias", "cross_attn.out.weight", "cross_attn.out.bias",
                             "mlp.2.weight", "mlp.2.bias"})
        for (float &v : m_model.tensor(std::string("decoder.blocks.0.") + zero))
            v = 0.0f;
    // The final layer norm keeps unit scale and no shift, so it does not reshape the summed
    // embeddings.
    for (float &v : m_model.tensor("decoder.ln.weight"))
        v = 1.0f;
    for (float &v : m_model.tensor("decoder.ln.bias"))
        v = 0.0f;
}

SyntheticWhisperModel::Shape RiggedWhisperModel::shape()
{
    SyntheticWhisperModel::Shape s;
    s.state = kState;
    s.heads = 1;
    s.audioLayers = 1;
    s.textLayers = 1;
    return s;
}

std::vector<float> &RiggedWhisperModel::positions()
{
    return m_model.tensor("decoder.positional_embedding");
}

void RiggedWhisperModel::at(int position, std::initializer_list<int> tokens)
{
    // position must be a row of the positional tensor. The row is cleared first, so a later call
    // for the same position replaces it rather than adding to it.
    float *p = positions().data() + std::size_t(position) * kState;
    std::fill(p, p + kState, 0.0f);
    for (int t : tokens) {
        const auto b = basis(t);
        // Each of n tokens gets 20/sqrt(n) along its unit direction. With two tokens that is about
        // 14.1 each, and because the directions are orthogonal the row's length stays 20.
        for (int j = 0; j < kState; ++j)
            p[j] += 20.0f * b[std::size_t(j)] / std::sqrt(float(tokens.size()));
    }
}

void RiggedWhisperModel::script(int first, const std::vector<int> &tokens)
{
    for (std::size_t i = 0; i < tokens.size(); ++i)
        at(first + int(i), {tokens[i]});
}

void RiggedWhisperModel::say(const tellwick::engine::Tokenizer &tokenizer, const std::string &text)
{
    const auto sp = tellwick::engine::Tokenizer::Specials::forVocabularySize(tokenizer.vocabularySize());
    std::vector<int> tokens = {sp.timestampBegin};
    for (int id : tokenizer.encode(text))
        tokens.push_back(id);
    tokens.push_back(sp.timestampBegin + 50);
    tokens.push_back(sp.endOfText);
    script(2, tokens);
}

std::string RiggedWhisperModel::write(const QTemporaryDir &dir)
{
    const std::string path = dir.filePath("rigged.bin").toStdString();
    writeTo(path);
    return path;
}

void RiggedWhisperModel::writeTo(const std::string &path)
{
    m_model.write(path, TensorType::F32);
}

std::vector<float> RiggedWhisperModel::basis(int token)
{
    auto it = m_basis.find(token);
    if (it != m_basis.end())
        return it->second;
    const int i = int(m_basis.size());
    // Each direction uses slots i and i+32 of 64, so only 32 distinct tokens fit. The first token
    // gets +0.707 at slot 0 and -0.707 at slot 32, and its embedding row gets 2.83 and -2.83
    // there.
    if (i >= kState / 2)
        qFatal("too many scripted tokens");
    std::vector<float> v(kState, 0.0f);
    v[std::size_t(i)] = float(M_SQRT1_2);
    v[std::size_t(i + kState / 2)] = -float(M_SQRT1_2);
    float *e = m_model.tensor("decoder.token_embedding.weight").data() + std::size_t(token) * kState;
    for (int j = 0; j < kState; ++j)
        e[j] = 4.0f * v[std::size_t(j)];
    return m_basis[token] = v;
}
