/*
 * Memory-maps a ggml Whisper model file read-only and validates it front to back in one pass: the
 * magic number and hyperparameters, the mel filter bank, the ordinary-token vocabulary, then
 * tensor records up to the exact end of the file. The constructor opens, stats and maps the file,
 * then runs parse. If any step throws, the descriptor and mapping are released before the
 * exception leaves; otherwise the destructor releases them. parse reads through a bounds-checked
 * Cursor and checks each tensor record against the name-to-shape table that expectedTensors builds
 * from the header. Records keep pointers into the mapping, so they are valid only while this
 * object lives.
 */
#include "engine/WhisperModelFile.h"

#include "engine/EngineError.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tellwick::engine {

namespace {

// Compared with the file's first four bytes, read in native byte order.
constexpr std::uint32_t kMagic = 0x67676d6c;
// The only filter-bank row width parse accepts, whatever the mel band count.
constexpr int kFrequencyBins = 201;
// A quantized file must have this value as ftype / 1000.
constexpr int kQuantVersion = 2;

// Bounds-checked reader over the mapping; every read names what it was reading when it fails.
class Cursor {
public:
    // Keeps a reference to path, so the string must outlive the cursor; parse passes m_path.
    Cursor(const std::uint8_t *base, std::size_t size, const std::string &path)
        : m_base(base), m_size(size), m_path(path) {}

    std::size_t offset() const { return m_pos; }
    bool atEnd() const { return m_pos == m_size; }
    std::size_t remaining() const { return m_size - m_pos; }

    std::int32_t i32(const char *what)
    {
        need(4, what);
        std::int32_t v;
        // memcpy because the mapping gives no alignment for m_pos.
        std::memcpy(&v, m_base + m_pos, 4);
        m_pos += 4;
        return v;
    }

    const std::uint8_t *bytes(std::size_t n, const char *what)
    {
        need(n, what);
        const std::uint8_t *p = m_base + m_pos;
        m_pos += n;
        return p;
    }

    [[noreturn]] void fail(const std::string &message) const
    {
        throw EngineError(EngineError::Kind::InvalidData,
                          "invalid model file " + m_path + ": " + message + " (at byte "
                              + std::to_string(m_pos) + ")");
    }

private:
    void need(std::size_t n, const char *what) const
    {
        // Written as a subtraction so a huge n cannot wrap the sum; m_pos never passes m_size
        // because every advance follows this check.
        if (n > m_size - m_pos)
            throw EngineError(EngineError::Kind::InvalidData,
                              "model file " + m_path + " is truncated: " + what + " at byte "
                                  + std::to_string(m_pos) + " needs " + std::to_string(n)
                                  + " bytes, " + std::to_string(m_size - m_pos) + " left");
    }

    const std::uint8_t *m_base;
    std::size_t m_size;
    std::size_t m_pos = 0;
    const std::string &m_path;
};

// Formats a shape for error messages, e.g. {3, 80, 384} gives "(3, 80, 384)".
std::string shapeText(const std::vector<std::int64_t> &dims)
{
    std::string s = "(";
    for (std::size_t i = 0; i < dims.size(); ++i)
        s += (i ? ", " : "") + std::to_string(dims[i]);
    return s + ")";
}

} // namespace

WhisperModelFile::WhisperModelFile(const std::string &path, const std::stop_token &stop) : m_path(path)
{
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0)
        throw EngineError(EngineError::Kind::Io,
                          "cannot open model file " + path + ": " + std::strerror(errno));
    struct stat st {};
    // A throwing constructor runs no destructor, so each early exit closes the descriptor itself.
    if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(m_fd);
        throw EngineError(EngineError::Kind::Io, "model path " + path + " is not a readable file");
    }
    m_size = std::size_t(st.st_size);
    // Rejected before mmap, which does not accept a zero length.
    if (m_size == 0) {
        ::close(m_fd);
        throw EngineError(EngineError::Kind::InvalidData, "model file " + path + " is empty");
    }
    void *p = ::mmap(nullptr, m_size, PROT_READ, MAP_PRIVATE, m_fd, 0);
    if (p == MAP_FAILED) {
        ::close(m_fd);
        throw EngineError(EngineError::Kind::Io,
                          "cannot map model file " + path + ": " + std::strerror(errno));
    }
    m_base = static_cast<const std::uint8_t *>(p);
    // From here on, failures must also undo the mapping.
    try {
        parse(stop);
    } catch (...) {
        ::munmap(const_cast<std::uint8_t *>(m_base), m_size);
        ::close(m_fd);
        throw;
    }
}

WhisperModelFile::~WhisperModelFile()
{
    ::munmap(const_cast<std::uint8_t *>(m_base), m_size);
    ::close(m_fd);
}

// Shapes are innermost first, matching the order dimensions are stored. Example with nAudioState
// 384 and nMels 80: encoder.conv1.weight is {3, 80, 384}. Encoder blocks get self-attention only;
// decoder blocks also get cross_attn.
std::map<std::string, std::vector<std::int64_t>>
WhisperModelFile::expectedTensors(const WhisperHyperParams &hp)
{
    std::map<std::string, std::vector<std::int64_t>> t;
    const std::int64_t d = hp.nAudioState, m = hp.nMels;
    t["encoder.positional_embedding"] = {d, hp.nAudioCtx};
    t["encoder.conv1.weight"] = {3, m, d};
    t["encoder.conv1.bias"] = {1, d};
    t["encoder.conv2.weight"] = {3, d, d};
    t["encoder.conv2.bias"] = {1, d};
    t["encoder.ln_post.weight"] = {d};
    t["encoder.ln_post.bias"] = {d};
    auto block = [&t](const std::string &p, std::int64_t s, bool cross) {
        for (const char *attn : {"attn", "cross_attn"}) {
            if (!cross && std::strcmp(attn, "cross_attn") == 0)
                continue;
            const std::string a = p + attn;
            t[a + "_ln.weight"] = {s};
            t[a + "_ln.bias"] = {s};
            t[a + ".query.weight"] = {s, s};
            t[a + ".query.bias"] = {s};
            // The key projection has no bias entry, so a file holding one fails as an unexpected
            // tensor.
            t[a + ".key.weight"] = {s, s};
            t[a + ".value.weight"] = {s, s};
            t[a + ".value.bias"] = {s};
            t[a + ".out.weight"] = {s, s};
            t[a + ".out.bias"] = {s};
        }
        t[p + "mlp_ln.weight"] = {s};
        t[p + "mlp_ln.bias"] = {s};
        // The MLP widens to 4 * s and mlp.2 narrows back to s.
        t[p + "mlp.0.weight"] = {s, 4 * s};
        t[p + "mlp.0.bias"] = {4 * s};
        t[p + "mlp.2.weight"] = {4 * s, s};
        t[p + "mlp.2.bias"] = {s};
    };
    for (int i = 0; i < hp.nAudioLayer; ++i)
        block("encoder.blocks." + std::to_string(i) + ".", d, false);
    const std::int64_t s = hp.nTextState;
    t["decoder.token_embedding.weight"] = {s, hp.nVocab};
    t["decoder.positional_embedding"] = {s, hp.nTextCtx};
    t["decoder.ln.weight"] = {s};
    t["decoder.ln.bias"] = {s};
    for (int i = 0; i < hp.nTextLayer; ++i)
        block("decoder.blocks." + std::to_string(i) + ".", s, true);
    return t;
}

void WhisperModelFile::parse(const std::stop_token &stop)
{
    Cursor c(m_base, m_size, m_path);
    if (std::uint32_t(c.i32("magic")) != kMagic)
        c.fail("not a ggml Whisper model (wrong magic number)");

    WhisperHyperParams &hp = m_hp;
    // The eleven header fields are read in this fixed order before any is checked.
    hp.nVocab = c.i32("header");
    hp.nAudioCtx = c.i32("header");
    hp.nAudioState = c.i32("header");
    hp.nAudioHead = c.i32("header");
    hp.nAudioLayer = c.i32("header");
    hp.nTextCtx = c.i32("header");
    hp.nTextState = c.i32("header");
    hp.nTextHead = c.i32("header");
    hp.nTextLayer = c.i32("header");
    hp.nMels = c.i32("header");
    hp.ftype = c.i32("header");

    auto check = [&c](bool ok, const std::string &what) {
        if (!ok)
            c.fail(what);
    };
    // Only these three vocabulary sizes pass; multilingual() treats 51865 and above as
    // multilingual.
    check(hp.nVocab >= 51864 && hp.nVocab <= 51866,
          "unsupported vocabulary size " + std::to_string(hp.nVocab));
    check(hp.nMels == 80 || hp.nMels == 128, "unsupported mel band count " + std::to_string(hp.nMels));
    check(hp.nAudioCtx == 1500, "unsupported audio context " + std::to_string(hp.nAudioCtx));
    check(hp.nTextCtx == 448, "unsupported text context " + std::to_string(hp.nTextCtx));
    // Required equal, so one width serves encoder and decoder.
    check(hp.nAudioState == hp.nTextState, "audio and text widths differ");
    for (auto [state, heads, layers, which] :
         {std::tuple{hp.nAudioState, hp.nAudioHead, hp.nAudioLayer, "audio"},
          std::tuple{hp.nTextState, hp.nTextHead, hp.nTextLayer, "text"}}) {
        // Each side needs a width that is a multiple of 8 and a head count that divides it.
        check(state >= 8 && state <= 8192 && state % 8 == 0,
              std::string("unsupported ") + which + " width " + std::to_string(state));
        check(heads >= 1 && heads <= 64 && state % heads == 0,
              std::string("unsupported ") + which + " head count " + std::to_string(heads));
        check(layers >= 1 && layers <= 64,
              std::string("unsupported ") + which + " layer count " + std::to_string(layers));
    }
    // E.g. ftype 2008 gives fileType 8 and quantVersion 2, so it passes. ftype 1 gives fileType 1,
    // which counts as unquantized, so its version 0 is not checked.
    const int fileType = hp.ftype % 1000, quantVersion = hp.ftype / 1000;
    check(hp.ftype >= 0, "negative file type");
    const bool quantizedFile = fileType != 0 && fileType != 1;
    // Thrown as Unsupported rather than InvalidData, with advice to download again.
    if (quantizedFile && quantVersion != kQuantVersion)
        throw EngineError(EngineError::Kind::Unsupported,
                          "model file " + m_path + " uses an old or unknown quantization format (type "
                              + std::to_string(hp.ftype) + "); download the model again");

    // Filter bank.
    const int filterMels = c.i32("filter bank size");
    const int filterBins = c.i32("filter bank size");
    check(filterMels == hp.nMels && filterBins == kFrequencyBins,
          "filter bank is " + std::to_string(filterMels) + "x" + std::to_string(filterBins)
              + ", expected " + std::to_string(hp.nMels) + "x201");
    // With 80 mels this holds 16080 floats, read as 64320 bytes.
    m_filters.resize(std::size_t(filterMels) * filterBins);
    // Copied out of the mapping because the floats there may be unaligned.
    std::memcpy(m_filters.data(), c.bytes(m_filters.size() * 4, "filter bank"), m_filters.size() * 4);
    for (float f : m_filters)
        check(f >= 0.0f && f < 1.0f, "filter bank holds an invalid weight");

    // Vocabulary of ordinary tokens.
    const int count = c.i32("vocabulary size");
    // May be below nVocab because special tokens are not stored.
    check(count >= 0 && count <= hp.nVocab, "invalid vocabulary size " + std::to_string(count));
    m_vocab.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        const std::int32_t len = c.i32("vocabulary entry");
        check(len >= 0 && len <= 1024, "invalid token length " + std::to_string(len));
        const std::uint8_t *p = c.bytes(std::size_t(len), "vocabulary entry");
        m_vocab.emplace_back(reinterpret_cast<const char *>(p), std::size_t(len));
    }

    // Tensor records until the end of the file.
    const auto expected = expectedTensors(hp);
    // Records must end exactly at end of file; a trailing partial record fails as truncated.
    while (!c.atEnd()) {
        // each record's header is a page the disk may still have to deliver
        EngineError::throwIfStopped(stop);
        TensorRecord r;
        r.nDims = c.i32("tensor record");
        const std::int32_t nameLen = c.i32("tensor record");
        const std::int32_t type = c.i32("tensor record");
        check(r.nDims >= 1 && r.nDims <= 4, "invalid tensor dimension count " + std::to_string(r.nDims));
        check(nameLen >= 1 && nameLen <= 256, "invalid tensor name length " + std::to_string(nameLen));
        std::vector<std::int64_t> dims;
        for (int i = 0; i < r.nDims; ++i) {
            const std::int32_t n = c.i32("tensor dimensions");
            // Each dimension is bounded here, and the shape is later compared with the expected
            // table before any byte count is computed from it.
            check(n >= 1 && n <= (1 << 20), "invalid tensor dimension " + std::to_string(n));
            r.ne[std::size_t(i)] = n;
            dims.push_back(n);
        }
        const std::uint8_t *name = c.bytes(std::size_t(nameLen), "tensor name");
        r.name.assign(reinterpret_cast<const char *>(name), std::size_t(nameLen));
        const auto it = expected.find(r.name);
        // Only names from expectedTensors are accepted, so unknown or misspelt tensors fail here.
        check(it != expected.end(), "unexpected tensor '" + r.name + "'");
        check(it->second == dims, "tensor '" + r.name + "' has shape " + shapeText(dims)
                                      + ", expected " + shapeText(it->second));
        // Catches a repeated name, which emplace alone would silently ignore.
        check(m_tensors.count(r.name) == 0, "tensor '" + r.name + "' appears twice");
        check(TensorCodec::isKnownType(type),
              "tensor '" + r.name + "' has unsupported type " + std::to_string(type));
        r.type = TensorType(type);
        if (TensorCodec::isQuantized(r.type)) {
            // Quantized tensors must be 2-D with rows a multiple of 32 values.
            check(quantVersion == kQuantVersion && r.nDims == 2 && r.ne[0] % 32 == 0,
                  "tensor '" + r.name + "' cannot be quantized");
        }
        // E.g. ne {384, 1536} gives 1536 rows, each of rowBytes(type, 384).
        r.bytes = TensorCodec::rowBytes(r.type, r.ne[0]) * std::size_t(r.elements() / r.ne[0]);
        // Advances the cursor past the data, so the next record's header follows directly.
        r.data = c.bytes(r.bytes, "tensor data");
        // Moves r only after every check on its fields has passed.
        m_tensors.emplace(r.name, std::move(r));
    }
    // A file with no tensors is accepted as weightless; otherwise every expected name must be
    // present, and the first missing one in map order is reported.
    if (!m_tensors.empty() && m_tensors.size() != expected.size()) {
        for (const auto &[name, shape] : expected)
            if (!m_tensors.count(name))
                c.fail("tensor '" + name + "' is missing");
    }
}

std::string WhisperModelFile::weightTypeName() const
{
    // One decoder MLP weight stands for the bulk of the weights; a weightless file yields "none".
    const auto it = m_tensors.find("decoder.blocks.0.mlp.0.weight");
    return it == m_tensors.end() ? "none" : TensorCodec::typeName(it->second.type);
}

const TensorRecord &WhisperModelFile::tensor(const std::string &name) const
{
    const auto it = m_tensors.find(name);
    if (it == m_tensors.end())
        throw EngineError(EngineError::Kind::InvalidData,
                          "model file " + m_path + " has no tensor '" + name + "'");
    return it->second;
}

} // namespace tellwick::engine
