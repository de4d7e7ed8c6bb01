// Build tool: compresses one file with Brotli at the highest quality (the page's assets are
// stored compressed in the program).

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include <brotli/encode.h>

int main(int argc, char** argv) {
    // A wrong argument count ends with 2, a read or compression failure with 1.
    if (argc != 3) {
        std::fprintf(stderr, "usage: quorvane_brotli_pack INPUT OUTPUT\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    const std::vector<std::uint8_t> input((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    std::size_t size = BrotliEncoderMaxCompressedSize(input.size());
    // BrotliEncoderMaxCompressedSize gives 0 when no bound fits; the buffer then falls back to the
    // input's size plus 1024 bytes.
    std::vector<std::uint8_t> output(size == 0 ? input.size() + 1024 : size);
    // size goes in as the buffer's capacity and comes back as the number of bytes written, so only
    // those are written out.
    size = output.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                               input.size(), input.data(), &size, output.data())) {
        std::fprintf(stderr, "cannot compress %s\n", argv[1]);
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(output.data()), static_cast<std::streamsize>(size));
    // A failed open or write leaves the stream failed, and the tool then ends with 1.
    return out ? 0 : 1;
}
