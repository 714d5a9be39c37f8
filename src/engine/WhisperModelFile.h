#pragma once

#include "engine/TensorCodec.h"

#include <array>
#include <cstdint>
#include <map>
#include <stop_token>
#include <string>
#include <vector>

namespace tellwick::engine {

struct WhisperHyperParams {
    int nVocab = 0;
    int nAudioCtx = 0;
    int nAudioState = 0;
    int nAudioHead = 0;
    int nAudioLayer = 0;
    int nTextCtx = 0;
    int nTextState = 0;
    int nTextHead = 0;
    int nTextLayer = 0;
    int nMels = 0;
    int ftype = 0;

    bool multilingual() const { return nVocab >= 51865; }
};

// One tensor record of the file; data points into the mapping (not aligned).
struct TensorRecord {
    std::string name;
    TensorType type = TensorType::F32;
    int nDims = 0;
    std::array<std::int64_t, 4> ne{1, 1, 1, 1}; // innermost first
    const std::uint8_t *data = nullptr;
    std::size_t bytes = 0;

    std::int64_t elements() const { return ne[0] * ne[1] * ne[2] * ne[3]; }
};

// Read-only view of a Whisper model in the ggml file format. The constructor memory-maps the
// file and validates all of it (header, filter bank, vocabulary, every tensor record's name,
// shape, type and extent); anything malformed throws EngineError. A file with no tensor
// records at all (the weightless kind used for testing loaders) loads, but hasWeights() is false.
class WhisperModelFile {
public:
    // A stop requested on `stop` ends the reading between two tensor records with
    // EngineError(Stopped).
    explicit WhisperModelFile(const std::string &path, const std::stop_token &stop = {});
    ~WhisperModelFile();
    WhisperModelFile(const WhisperModelFile &) = delete;
    WhisperModelFile &operator=(const WhisperModelFile &) = delete;

    const std::string &path() const { return m_path; }
    std::size_t fileSize() const { return m_size; }
    const WhisperHyperParams &hparams() const { return m_hp; }
    // Row-major n_mels x 201.
    const std::vector<float> &melFilters() const { return m_filters; }
    // Raw bytes of the ordinary tokens stored in the file (specials are not stored).
    const std::vector<std::string> &vocabulary() const { return m_vocab; }
    bool hasWeights() const { return !m_tensors.empty(); }
    // Type of the bulk of the weights ("f16", "q5_0", ...).
    std::string weightTypeName() const;

    // Throws EngineError when absent.
    const TensorRecord &tensor(const std::string &name) const;

    // The tensor names and shapes (innermost first) a model of these dimensions has.
    static std::map<std::string, std::vector<std::int64_t>> expectedTensors(const WhisperHyperParams &hp);

private:
    void parse(const std::stop_token &stop);

    std::string m_path;
    int m_fd = -1;
    const std::uint8_t *m_base = nullptr;
    std::size_t m_size = 0;
    WhisperHyperParams m_hp;
    std::vector<float> m_filters;
    std::vector<std::string> m_vocab;
    std::map<std::string, TensorRecord> m_tensors;
};

} // namespace tellwick::engine
