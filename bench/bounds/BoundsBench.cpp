// What bounds the workloads of the other benchmarks on this machine, measured
// on one core before they run (the best of at least 5 passes): the zlib level-6 deflate rate on text and on
// small files (each its own stream, as a zip entry is), libdeflate's where it
// is installed (level 6, and level 7 on text), the inflate rate of text, AES-256-CTR, HMAC-SHA1,
// ChaCha20-Poly1305 and one scrypt key of work factor 18 (libcrypto). Each
// rate is the best of a few passes over the same data, so a busy machine
// lowers it as little as it can.
//
// It prints the rates for people, and for bench/run the lines
//   BOUND name value
// with the value in bytes a second of input (scrypt18: keys a second), which
// the benchmarks read back (TESSALINE_BENCH_BOUNDS, BenchSupport.h).
//
// bench_bounds [--runs N]
#include "BenchSupport.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <zlib.h>
#if TESSALINE_BENCH_LIBDEFLATE
#include <libdeflate.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The best rate of `passes` passes of `work` over `bytes` bytes.
double bestRate(int passes, double bytes, const std::function<void()>& work) {
    double best = 0;
    for (int i = 0; i < passes; ++i) {
        const auto start = Clock::now();
        work();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        best = std::max(best, bytes / seconds);
    }
    return best;
}

// Raw deflate of each piece at level 6 as a zip writer makes an entry:
// answers the compressed bytes.
std::size_t zlibDeflate(const std::vector<std::string>& pieces, std::vector<unsigned char>& out) {
    z_stream z{};
    if (deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
    std::size_t total = 0;
    for (const std::string& piece : pieces) {
        deflateReset(&z);
        const uLong room = deflateBound(&z, piece.size());
        if (out.size() < room) out.resize(room);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
        z.avail_in = static_cast<uInt>(piece.size());
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
        total += out.size() - z.avail_out;
    }
    deflateEnd(&z);
    return total;
}

void zlibInflate(const std::vector<unsigned char>& in, std::vector<unsigned char>& out) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) throw std::runtime_error("inflateInit2");
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    if (inflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("inflate");
    inflateEnd(&z);
}

void aesCtr(const std::string& in, std::vector<unsigned char>& out) {
    const unsigned char key[32] = {1}, iv[16] = {2};
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int length = 0;
    if (ctx == nullptr || EVP_EncryptInit_ex(ctx, EVP_aes_256_ctr(), nullptr, key, iv) != 1 ||
        EVP_EncryptUpdate(ctx, out.data(), &length, reinterpret_cast<const unsigned char*>(in.data()),
                          static_cast<int>(in.size())) != 1)
        throw std::runtime_error("AES-256-CTR");
    EVP_CIPHER_CTX_free(ctx);
}

void chachaPoly(const std::string& in, std::vector<unsigned char>& out) {
    const unsigned char key[32] = {3}, nonce[12] = {4};
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int length = 0;
    unsigned char tag[16];
    if (ctx == nullptr || EVP_EncryptInit_ex(ctx, EVP_chacha20_poly1305(), nullptr, key, nonce) != 1 ||
        EVP_EncryptUpdate(ctx, out.data(), &length, reinterpret_cast<const unsigned char*>(in.data()),
                          static_cast<int>(in.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx, out.data() + length, &length) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, sizeof tag, tag) != 1)
        throw std::runtime_error("ChaCha20-Poly1305");
    EVP_CIPHER_CTX_free(ctx);
}

void hmacSha1(const std::string& in) {
    const unsigned char key[20] = {5};
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (HMAC(EVP_sha1(), key, sizeof key, reinterpret_cast<const unsigned char*>(in.data()), in.size(), mac, &length) ==
        nullptr)
        throw std::runtime_error("HMAC-SHA1");
}

void scryptKey() {
    unsigned char key[32];
    const char salt[16] = {6};
    if (EVP_PBE_scrypt("bench pass", 10, reinterpret_cast<const unsigned char*>(salt), sizeof salt, 1u << 18, 8, 1,
                       300u << 20, key, sizeof key) != 1)
        throw std::runtime_error("scrypt");
}

void printRate(const char* name, const char* what, double rate) {
    std::printf("  %-44s %9.1f MB/s a core\n", what, rate / 1e6);
    std::printf("BOUND %s %.6g\n", name, rate);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    int passes = 5;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--runs" && i + 1 < argc) {
            passes = std::max(5, bench::atLeastOne(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: bench_bounds [--runs N]\n");
            return 2;
        }
    }
    try {
        std::printf("What bounds the workloads here, one core each (the best of %d passes):\n", passes);
        const std::string text = bench::textBlock(16u << 20, 11);
        std::vector<std::string> smallFiles;
        double smallBytes = 0;
        for (std::size_t i = 0; smallBytes < 8e6; ++i) {
            smallFiles.push_back(bench::smallFileText(i));
            smallBytes += static_cast<double>(smallFiles.back().size());
        }
        // The text in 1 MiB blocks, the pieces a parallel writer deflates.
        std::vector<std::string> blocks;
        for (std::size_t at = 0; at < text.size(); at += 1u << 20)
            blocks.push_back(text.substr(at, 1u << 20));
        std::vector<unsigned char> out;
        std::size_t deflated = 0;
        printRate("deflate6_text", "zlib level-6 deflate, text",
                  bestRate(passes, static_cast<double>(text.size()), [&] { deflated = zlibDeflate(blocks, out); }));
        std::printf("    (text deflates to %.1f %%)\n",
                    100.0 * static_cast<double>(deflated) / static_cast<double>(text.size()));
        printRate("deflate6_small", "zlib level-6 deflate, small files",
                  bestRate(passes, smallBytes, [&] { zlibDeflate(smallFiles, out); }));

        std::vector<unsigned char> whole(deflateBound(nullptr, text.size()) + 1024);
        {
            const std::vector<std::string> one{text};
            whole.resize(zlibDeflate(one, whole));
        }
        std::vector<unsigned char> back(text.size());
        printRate("inflate_text", "zlib inflate, text (bytes out)",
                  bestRate(passes, static_cast<double>(text.size()), [&] { zlibInflate(whole, back); }));
#if TESSALINE_BENCH_LIBDEFLATE
        {
            libdeflate_compressor* compressor = libdeflate_alloc_compressor(6);
            libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
            const auto deflateAll = [&](const std::vector<std::string>& pieces) {
                for (const std::string& piece : pieces) {
                    const std::size_t room = libdeflate_deflate_compress_bound(compressor, piece.size());
                    if (out.size() < room) out.resize(room);
                    if (libdeflate_deflate_compress(compressor, piece.data(), piece.size(), out.data(), out.size()) ==
                        0)
                        throw std::runtime_error("libdeflate_deflate_compress");
                }
            };
            printRate("libdeflate6_text", "libdeflate level-6 deflate, text",
                      bestRate(passes, static_cast<double>(text.size()), [&] { deflateAll(blocks); }));
            printRate("libdeflate6_small", "libdeflate level-6 deflate, small files",
                      bestRate(passes, smallBytes, [&] { deflateAll(smallFiles); }));
            // The level the writer takes for blocks over 64 KiB.
            libdeflate_free_compressor(compressor);
            compressor = libdeflate_alloc_compressor(7);
            printRate("libdeflate7_text", "libdeflate level-7 deflate, text",
                      bestRate(passes, static_cast<double>(text.size()), [&] { deflateAll(blocks); }));
            printRate("libinflate_text", "libdeflate inflate, text (bytes out)",
                      bestRate(passes, static_cast<double>(text.size()), [&] {
                          if (libdeflate_deflate_decompress(decompressor, whole.data(), whole.size(), back.data(),
                                                            back.size(), nullptr) != LIBDEFLATE_SUCCESS)
                              throw std::runtime_error("libdeflate_deflate_decompress");
                      }));
            libdeflate_free_compressor(compressor);
            libdeflate_free_decompressor(decompressor);
        }
#else
        std::printf("  libdeflate: not installed (libdeflate-dev), not measured\n");
#endif
        out.resize(text.size() + 64);
        printRate("aes256_ctr", "AES-256-CTR (libcrypto)",
                  bestRate(passes, static_cast<double>(text.size()), [&] { aesCtr(text, out); }));
        printRate("hmac_sha1", "HMAC-SHA1 (libcrypto)",
                  bestRate(passes, static_cast<double>(text.size()), [&] { hmacSha1(text); }));
        printRate("chacha20_poly1305", "ChaCha20-Poly1305 (libcrypto)",
                  bestRate(passes, static_cast<double>(text.size()), [&] { chachaPoly(text, out); }));
        const double keys = bestRate(passes, 1.0, scryptKey);
        std::printf("  %-44s %9.1f ms a key\n", "scrypt, work factor 18 (libcrypto)", 1e3 / keys);
        std::printf("BOUND scrypt18 %.6g\n", keys);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_bounds: %s\n", e.what());
        return 1;
    }
    return 0;
}
