// Which deflate level suits a whole block of a given size: libdeflate's
// levels 6, 7 and 8 against zlib's level 6, in size and in speed on one core,
// on the archive benchmark's text cut in blocks of 64 KiB to 4 MiB and on its
// small files (each its own stream, as a zip entry is). The sizes are against
// zlib's level 6 over the whole text as one stream, which is what `zip`
// writes; a block of libdeflate also pays the join that lets blocks deflated
// apart form one stream (5 bytes and an inflate over the block to find its
// final flag), so its rate is given with that pass as well.
//
// bench_deflate_levels [--mib N] [--runs N]
//   --mib: the text's size (16 MiB unless set); --runs: the passes, the best counted (3).
#include "BenchSupport.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double bestSeconds(int passes, const std::function<void()>& work) {
    double best = 1e300;
    for (int i = 0; i < passes; ++i) {
        const auto start = Clock::now();
        work();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

// zlib level 6, raw deflate: each piece one stream (nullptr dictionary) or,
// with `primed`, each piece a sync-flushed part primed by the 32 KiB before
// it, as pigz deflates. Answers the bytes made.
std::size_t zlibPieces(const std::vector<std::string>& pieces, bool primed, std::vector<unsigned char>& out) {
    z_stream z{};
    if (deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
    std::size_t total = 0;
    for (std::size_t p = 0; p < pieces.size(); ++p) {
        const std::string& piece = pieces[p];
        deflateReset(&z);
        if (primed && p > 0) {
            const std::string& before = pieces[p - 1];
            const std::size_t window = std::min<std::size_t>(before.size(), 32768);
            deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(before.data() + before.size() - window),
                                 static_cast<uInt>(window));
        }
        const uLong room = deflateBound(&z, piece.size()) + 16;
        if (out.size() < room) out.resize(room);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
        z.avail_in = static_cast<uInt>(piece.size());
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        const int result = deflate(&z, primed && p + 1 < pieces.size() ? Z_SYNC_FLUSH : Z_FINISH);
        if (result != Z_STREAM_END && result != Z_OK) throw std::runtime_error("deflate");
        total += out.size() - z.avail_out;
    }
    deflateEnd(&z);
    return total;
}

// libdeflate at `level`, each piece its own block; with `check`, each output
// inflated by zlib block by block as the join does.
std::size_t libdeflatePieces(int level, const std::vector<std::string>& pieces, bool check,
                             std::vector<unsigned char>& out) {
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
    if (compressor == nullptr) throw std::runtime_error("libdeflate_alloc_compressor");
    std::size_t total = 0;
    unsigned char scratch[1 << 15];
    for (const std::string& piece : pieces) {
        const std::size_t room = libdeflate_deflate_compress_bound(compressor, piece.size());
        if (out.size() < room) out.resize(room);
        const std::size_t made =
            libdeflate_deflate_compress(compressor, piece.data(), piece.size(), out.data(), out.size());
        if (made == 0) throw std::runtime_error("libdeflate_deflate_compress");
        total += made + (pieces.size() > 1 ? 5 : 0);
        if (!check) continue;
        z_stream z{};
        if (inflateInit2(&z, -15) != Z_OK) throw std::runtime_error("inflateInit2");
        z.next_in = out.data();
        z.avail_in = static_cast<uInt>(made);
        for (int result = Z_OK; result == Z_OK;) {
            z.next_out = scratch;
            z.avail_out = sizeof scratch;
            result = inflate(&z, Z_BLOCK);
        }
        inflateEnd(&z);
    }
    libdeflate_free_compressor(compressor);
    return total;
}

} // namespace

int main(int argc, char** argv) {
    int mib = 16;
    const auto options =
        bench::readOptions(argc, argv, 3, "usage: bench_deflate_levels [--mib N] [--runs N]",
                           {{"--mib", true, [&](const char* value) { mib = bench::atLeastOne(value); }}});
    if (!options) return 2;
    const int passes = options->runs;
    try {
        // The archive benchmark's text file, 1 MiB blocks of textBlock with seeds from 11.
        std::string text;
        for (int block = 0; block < mib; ++block)
            text += bench::textBlock(std::size_t{1} << 20, 11 + static_cast<unsigned long long>(block));
        const double bytes = static_cast<double>(text.size());
        std::vector<unsigned char> out;
        const std::vector<std::string> whole{text};
        std::size_t zipSize = 0;
        const double zipSeconds = bestSeconds(passes, [&] { zipSize = zlibPieces(whole, false, out); });
        std::printf("Deflate levels on %d MiB of the benchmark's text, one core, best of %d passes\n", mib, passes);
        std::printf("  zlib 6, one stream (as zip): %.1f MB/s, %zu bytes (%.2f %% of the text)\n",
                    bytes / zipSeconds / 1e6, zipSize, 100.0 * static_cast<double>(zipSize) / bytes);
        std::printf("  %-10s %-26s %10s %10s %14s %12s\n", "block", "deflater", "MB/s", "size", "MB/s, checked",
                    "time/zlib's");
        // Each block size on a thread of its own (a core each on a quiet machine), printed in order.
        std::vector<std::string> lines;
        for (std::size_t block = std::size_t{64} << 10; block <= std::size_t{4} << 20; block *= 2)
            lines.emplace_back();
        // The choices (block, level) whose time with the join is at most 0.7 x
        // pigz's deflate and whose output is at most zip's.
        std::vector<std::string> meeting(lines.size());
        std::vector<std::thread> threads;
        for (std::size_t b = 0; b < lines.size(); ++b) {
            threads.emplace_back([&, b] {
                const std::size_t block = (std::size_t{64} << 10) << b;
                std::vector<unsigned char> mine;
                std::vector<std::string> pieces;
                for (std::size_t at = 0; at < text.size(); at += block)
                    pieces.push_back(text.substr(at, block));
                // The passes interleave the deflaters, so that a change of load on this
                // core touches them all alike; the best pass of each counts.
                constexpr int kLevels[] = {6, 7, 8};
                std::size_t zlibSize = 0;
                std::size_t sizes[3] = {};
                double zlibSeconds = 1e300;
                double seconds[3] = {1e300, 1e300, 1e300};
                double checked[3] = {1e300, 1e300, 1e300};
                for (int pass = 0; pass < passes; ++pass) {
                    zlibSeconds =
                        std::min(zlibSeconds, bestSeconds(1, [&] { zlibSize = zlibPieces(pieces, true, mine); }));
                    for (int l = 0; l < 3; ++l) {
                        seconds[l] = std::min(seconds[l], bestSeconds(1, [&] {
                                                  sizes[l] = libdeflatePieces(kLevels[l], pieces, false, mine);
                                              }));
                        checked[l] = std::min(
                            checked[l], bestSeconds(1, [&] { libdeflatePieces(kLevels[l], pieces, true, mine); }));
                    }
                }
                char line[256];
                std::snprintf(line, sizeof line, "  %-10s %-26s %10.1f %9.4fx %14s %11.3fx\n",
                              bench::sizeText(long(block)).c_str(), "zlib 6, primed (as pigz)",
                              bytes / zlibSeconds / 1e6, static_cast<double>(zlibSize) / static_cast<double>(zipSize),
                              "-", 1.0);
                lines[b] += line;
                for (int l = 0; l < 3; ++l) {
                    char name[32];
                    std::snprintf(name, sizeof name, "libdeflate %d", kLevels[l]);
                    std::snprintf(line, sizeof line, "  %-10s %-26s %10.1f %9.4fx %14.1f %11.3fx\n",
                                  bench::sizeText(long(block)).c_str(), name, bytes / seconds[l] / 1e6,
                                  static_cast<double>(sizes[l]) / static_cast<double>(zipSize),
                                  bytes / checked[l] / 1e6, checked[l] / zlibSeconds);
                    lines[b] += line;
                    if (checked[l] / zlibSeconds <= 0.7 && sizes[l] <= zipSize)
                        meeting[b] += std::string(meeting[b].empty() ? "" : ", ") + name + " in blocks of " +
                                      bench::sizeText(long(block));
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        for (const std::string& line : lines)
            std::fputs(line.c_str(), stdout);
        std::string met;
        for (const std::string& choice : meeting)
            if (!choice.empty()) met += (met.empty() ? "" : ", ") + choice;
        std::printf("  Deflating with the join in at most 0.7 x the time of pigz's (zlib 6, primed) to at most zip's "
                    "size: %s\n",
                    met.empty() ? "no level at any block size" : met.c_str());
        // Small files: each its own stream, against zlib 6 each its own stream.
        std::vector<std::string> smallFiles;
        double smallBytes = 0;
        for (std::size_t i = 0; smallBytes < 16e6; ++i) {
            smallFiles.push_back(bench::smallFileText(i));
            smallBytes += static_cast<double>(smallFiles.back().size());
        }
        std::size_t zlibSmall = 0;
        const double zlibSmallSeconds = bestSeconds(passes, [&] { zlibSmall = zlibPieces(smallFiles, false, out); });
        std::printf("Small files (%zu, %.1f MB), each its own stream:\n", smallFiles.size(), smallBytes / 1e6);
        std::printf("  %-26s %10.1f MB/s %9.4fx\n", "zlib 6", smallBytes / zlibSmallSeconds / 1e6, 1.0);
        for (const int level : {6, 7, 8}) {
            std::size_t size = 0;
            const double seconds = bestSeconds(passes, [&] { size = libdeflatePieces(level, smallFiles, false, out); });
            std::printf("  libdeflate %-15d %10.1f MB/s %9.4fx\n", level, smallBytes / seconds / 1e6,
                        static_cast<double>(size) / static_cast<double>(zlibSmall));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_deflate_levels: %s\n", e.what());
        return 1;
    }
    return 0;
}
