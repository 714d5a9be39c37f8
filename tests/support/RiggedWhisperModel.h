#pragma once
#include "SyntheticWhisperModel.h"
#include "engine/Tokenizer.h"

#include <QTemporaryDir>

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

// A random-weight model whose decoder ignores the audio: every decoder block adds nothing, so
// the final state is token embedding + positional embedding, and the positional embedding of
// each position points at the token chosen for that position. Embeddings of the scripted
// tokens are orthogonal, everything else is small noise. Real weights cannot exist here; this
// makes the real engine say exactly what a test needs.
class RiggedWhisperModel
{
public:
    RiggedWhisperModel();

    // Position p's logits favour the given tokens equally.
    void at(int position, std::initializer_list<int> tokens);
    // Scripts tokens at consecutive positions from `first`.
    void script(int first, const std::vector<int> &tokens);
    // Scripts one segment that says `text` in the tokenizer's tokens, after start-of-transcript,
    // the language and the task: a timestamp, the text, a closing timestamp, end-of-text.
    void say(const tellwick::engine::Tokenizer &tokenizer, const std::string &text);

    // Token bytes the file's own vocabulary holds (empty unless a test fills it): what the engine
    // decodes with when it has no tokenizer.
    std::vector<std::string> &vocabulary() { return m_model.vocabulary(); }

    // Writes rigged.bin into dir; returns its path.
    std::string write(const QTemporaryDir &dir);
    // Writes the model to a path of the caller's choice.
    void writeTo(const std::string &path);

private:
    static constexpr int kState = 64;
    static SyntheticWhisperModel::Shape shape();
    std::vector<float> &positions();
    // Zero-mean orthonormal directions, one per scripted token; its embedding is 4 x that.
    std::vector<float> basis(int token);

    SyntheticWhisperModel m_model;
    std::map<int, std::vector<float>> m_basis;
};
