#include "brotli_stream.hpp"

#include <brotli/decode.h>

#include <array>
#include <memory>

namespace tessivo {
namespace {

struct DecoderDeleter {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

constexpr std::size_t window_size = 4096;

}  // namespace

std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stream)
{
    const std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder) return std::nullopt;

    std::vector<std::uint8_t> out;
    out.reserve(stream.size());
    std::array<std::uint8_t, window_size> window{};

    std::size_t consumed = 0;
    for (;;) {
        // Feed the input through a window of its own so neither side grows unbounded.
        const std::size_t chunk = std::min(window_size, stream.size() - consumed);
        const std::uint8_t* next_in = stream.data() + consumed;
        std::size_t available_in = chunk;
        std::uint8_t* next_out = window.data();
        std::size_t available_out = window.size();

        const auto status = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in,
                                                          &available_out, &next_out, nullptr);
        consumed += chunk - available_in;
        out.insert(out.end(), window.data(), next_out);

        switch (status) {
        case BROTLI_DECODER_RESULT_SUCCESS:
            // Trailing bytes after the stream's end mean the entry is not what we stored.
            if (consumed != stream.size()) return std::nullopt;
            return out;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
            if (consumed == stream.size()) return std::nullopt;  // truncated
            break;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
            break;
        case BROTLI_DECODER_RESULT_ERROR:
        default:
            return std::nullopt;
        }
    }
}

}  // namespace tessivo
