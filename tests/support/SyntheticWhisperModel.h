#pragma once

#include "engine/TensorCodec.h"
#include "engine/WhisperModelFile.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// A Whisper model with random weights of any dimensions, written in the ggml file format.
// Real weights cannot exist here; tests and benchmarks use these instead. After write() the
// tensors hold exactly the values the file stores (rounded through the storage type), so a
// reference computation over tensors() sees what the engine reads.
class SyntheticWhisperModel {
public:
    struct Shape {
        int vocabulary = 51865;
        int state = 64;
        int heads = 2;
        int audioLayers = 1;
        int textLayers = 1;
        int mels = 80;
    };

    SyntheticWhisperModel(const Shape &shape, std::uint64_t seed);

    // The real dimensions of the published models ("tiny", "base", "small", "large-v3").
    static Shape realShape(const std::string &size);

    // A model of these dimensions whose weights are all zero (f16 matrices), written as a sparse
    // file: one of the largest size costs neither time nor disk to write, while the engine still
    // reads every weight and does all the arithmetic of a real model of that size. Its decoder
    // never ends a window early: each runs to the sample length with every fallback.
    static void writeZeroWeights(const Shape &shape, const std::string &path);

    const tellwick::engine::WhisperHyperParams &hparams() const { return m_hp; }
    std::vector<float> &tensor(const std::string &name) { return m_tensors.at(name); }
    const std::map<std::string, std::vector<float>> &tensors() const { return m_tensors; }
    std::vector<float> &melFilters() { return m_filters; }
    // Ordinary token bytes written to the file's vocabulary block (may stay empty).
    std::vector<std::string> &vocabulary() { return m_vocab; }

    // Matrices (the 2-D weights) are stored as matrixType; conv weights as f16 unless
    // matrixType is f32; vectors and positional embeddings as f32.
    void write(const std::string &path, tellwick::engine::TensorType matrixType);

private:
    tellwick::engine::WhisperHyperParams m_hp;
    std::map<std::string, std::vector<float>> m_tensors;
    std::vector<float> m_filters;
    std::vector<std::string> m_vocab;
};
