#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tellwick::engine {

// Storage types of ggml tensor records (the on-disk type codes).
enum class TensorType : int {
    F32 = 0,
    F16 = 1,
    Q4_0 = 2,
    Q4_1 = 3,
    Q5_0 = 6,
    Q5_1 = 7,
    Q8_0 = 8,
};

// Conversion of stored weights to float: half floats and the 32-element quantized blocks.
class TensorCodec {
public:
    static bool isKnownType(int code);
    static bool isQuantized(TensorType type);
    static std::string typeName(TensorType type);
    // Elements per block and bytes per block.
    static int blockElements(TensorType type);
    static int blockBytes(TensorType type);
    // Bytes of a row of n elements (n must be a multiple of blockElements).
    static std::size_t rowBytes(TensorType type, std::int64_t n);

    static float halfToFloat(std::uint16_t h);
    static std::uint16_t floatToHalf(float f);

    // Widens n elements (a multiple of the block size) stored at src. src need not be aligned.
    static void toFloat(TensorType type, const std::uint8_t *src, float *dst, std::int64_t n);

    // dot(stored row of n elements, x); scratch holds n floats for types read by widening.
    static float dotStored(TensorType type, const std::uint8_t *row, const float *x, std::int64_t n,
                           float *scratch);

    // Vector kernels used by the forward passes (AVX2 when the CPU has it).
    static float dot(const float *a, const float *b, std::int64_t n);
    static void axpy(float alpha, const float *x, float *y, std::int64_t n);
    // In place: softmax of a row (an entry of -inf gets probability 0).
    static void softmax(float *row, std::int64_t n);
    // In place: e^(x - max of row); returns the sum, so that the caller may normalise later.
    static double expShifted(float *row, std::int64_t n);
    // In place: GELU in its erf form, 0.5 x (1 + erf(x / sqrt 2)); erf to within 1.5e-7.
    static void gelu(float *x, std::int64_t n);
};

} // namespace tellwick::engine
