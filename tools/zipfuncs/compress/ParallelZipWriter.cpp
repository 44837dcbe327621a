// Ordered, parallel compression of the entries of an archive.
#include "compress/ParallelZipWriter.h"

#include "Signals.h"
#include "compress/BlockDeflate.h"
#include "compress/Compressibility.h"

#include "platform/core/SystemCalls.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace zipfuncs {
namespace {

constexpr unsigned kMostThreads = 32;
// At most this many enciphered blocks of a large entry wait for their code.
constexpr std::size_t kAuthenticationAhead = 8;
// The archive is handed to the disk in steps of this much as it is written.
constexpr std::size_t kWritebackStep = std::size_t{16} << 20;

ZipEntryHeader headerFor(const struct stat& info, const std::string& name) {
    ZipEntryHeader header;
    header.name = name;
    header.mode = info.st_mode;
    header.uid = info.st_uid;
    header.gid = info.st_gid;
    header.modified = {info.st_mtim.tv_sec, static_cast<std::uint32_t>(info.st_mtim.tv_nsec)};
    header.accessed = {info.st_atim.tv_sec, static_cast<std::uint32_t>(info.st_atim.tv_nsec)};
    return header;
}

std::uint32_t crcOf(const unsigned char* data, std::size_t size) { return libdeflate_crc32(0, data, size); }

} // namespace

ParallelZipWriter::ParallelZipWriter(int archiveFd, const std::string* password, std::uint64_t holeAfterFirstEntry,
                                     bool oneSmallEntry)
    : writer_(archiveFd, holeAfterFirstEntry), archiveFd_(archiveFd), password_(password) {
    if (!oneSmallEntry) pool_ = std::make_unique<WorkerPool>(std::min(allowedProcessors(), kMostThreads));
}

template <typename Work> std::future<ParallelZipWriter::Piece> ParallelZipWriter::run(Work work) {
    if (pool_) return pool_->submit(std::move(work));
    std::promise<Piece> done;
    try {
        done.set_value(work());
    } catch (...) {
        done.set_exception(std::current_exception());
    }
    return done.get_future();
}

Outcome ParallelZipWriter::writeFailure() {
    if (stopRequested()) return failure(kInterrupted, "stopped");
    const int error = errno;
    return failure(writeFailureStatus(error), "cannot write the archive: " + systemMessage(error));
}

Outcome ParallelZipWriter::push(Pending pending) {
    if (pending.follows) ++following_;
    pending_.push_back(std::move(pending));
    // At most twice as many results as threads wait to be written.
    while (pending_.size() - following_ > std::size_t{2} * threads())
        if (auto outcome = writeNext(); outcome.failed()) return outcome;
    if (stopRequested()) return failure(kInterrupted, "stopped");
    return succeeded();
}

Outcome ParallelZipWriter::writeNext() {
    Pending pending = std::move(pending_.front());
    pending_.pop_front();
    if (pending.follows) --following_;
    Piece piece;
    const bool hasPiece = pending.piece.valid();
    if (hasPiece) {
        piece = pending.piece.get();
        if (piece.outcome.failed()) return piece.outcome;
    }
    if (stopRequested()) return failure(kInterrupted, "stopped");
    ZipEntryHeader& header = pending.header;
    switch (pending.kind) {
    case Kind::Whole:
        if (piece.hasHeader) header = std::move(piece.header);
        if (hasPiece) {
            header.method = piece.method;
            header.crc = piece.crc;
            header.size = piece.plainSize;
            header.compressedSize = piece.bytes.size();
        }
        if (!writer_.addEntry(header, piece.bytes.data(), piece.bytes.size())) return writeFailure();
        startWriteback(piece.bytes.size());
        return succeeded();
    case Kind::Begin:
        crc_ = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
        stored_ = 0;
        plain_ = 0;
        cipher_.reset();
        if (!writer_.beginEntry(header)) return writeFailure();
        if (header.aes) {
            cipher_ = std::make_unique<AesEntryCipher>(piece.keys, true);
            if (!cipher_->valid()) return failure(kInternalFailure, "libcrypto cannot start AES-256");
            if (!writer_.writeData(piece.keys.salt.data(), piece.keys.salt.size()) ||
                !writer_.writeData(piece.keys.verifier.data(), piece.keys.verifier.size()))
                return writeFailure();
            stored_ += kAesSaltSize + kAesVerifierSize;
        }
        return succeeded();
    case Kind::Block:
        crc_ = static_cast<std::uint32_t>(crc32_combine(crc_, piece.crc, static_cast<z_off_t>(piece.plainSize)));
        stored_ += piece.bytes.size();
        plain_ += piece.plainSize;
        if (cipher_) return writeEncryptedBlock(std::move(piece.bytes), piece.enciphered);
        if (!writer_.writeData(piece.bytes.data(), piece.bytes.size())) return writeFailure();
        startWriteback(piece.bytes.size());
        recycleBlock(std::move(piece.bytes));
        return succeeded();
    case Kind::End:
        if (cipher_) {
            awaitAuthentication(0);
            const auto code = cipher_->code();
            if (!cipher_->valid()) return failure(kInternalFailure, "libcrypto failed while encrypting");
            if (!writer_.writeData(code.data(), code.size())) return writeFailure();
            stored_ += code.size();
            cipher_.reset();
        }
        if (!writer_.endEntry(crc_, stored_, plain_)) return writeFailure();
        return succeeded();
    }
    return succeeded();
}

Outcome ParallelZipWriter::writeEncryptedBlock(std::vector<unsigned char> data, bool enciphered) {
    auto bytes = std::make_shared<std::vector<unsigned char>>(std::move(data));
    if (!enciphered) cipher_->encipher(bytes->data(), bytes->data(), bytes->size());
    if (!authenticator_) authenticator_ = std::make_unique<WorkerPool>(1);
    AesEntryCipher* cipher = cipher_.get();
    // The code and the write read the same enciphered bytes side by side.
    authenticated_.push_back(
        {authenticator_->submit([cipher, bytes] { cipher->authenticate(bytes->data(), bytes->size()); }), bytes});
    if (!writer_.writeData(bytes->data(), bytes->size())) return writeFailure();
    startWriteback(bytes->size());
    awaitAuthentication(kAuthenticationAhead);
    return succeeded();
}

void ParallelZipWriter::awaitAuthentication(std::size_t ahead) {
    while (authenticated_.size() > ahead) {
        Authentication done = std::move(authenticated_.front());
        authenticated_.pop_front();
        done.finished.get();
        // The code's task is over with the bytes; its copy of the pointer
        // goes without touching them.
        recycleBlock(std::move(*done.bytes));
    }
}

Outcome ParallelZipWriter::addFolder(const struct stat& info, const std::string& entryPath) {
    return push({Kind::Whole, headerFor(info, entryPath + "/"), entryPath, {}});
}

Outcome ParallelZipWriter::addLink(const struct stat& info, const std::string& entryPath, const std::string& target) {
    // A link's target is its data, stored as it is, never encrypted.
    std::promise<Piece> ready;
    Piece piece;
    piece.bytes.assign(target.begin(), target.end());
    piece.crc = crcOf(piece.bytes.data(), piece.bytes.size());
    piece.plainSize = piece.bytes.size();
    ready.set_value(std::move(piece));
    return push({Kind::Whole, headerFor(info, entryPath), entryPath, ready.get_future()});
}

ParallelZipWriter::Piece ParallelZipWriter::smallFilePiece(int fd, std::size_t size, const std::string* password,
                                                           const std::string& diskPath) {
    Piece piece;
    std::vector<unsigned char> plain(size);
    const long long got = readFully(fd, plain.data(), size);
    const int error = errno;
    if (got < 0) {
        piece.outcome = failure(kSourceUnreadable, "cannot read " + diskPath + ": " + systemMessage(error));
        return piece;
    }
    if (static_cast<std::size_t>(got) != size) {
        piece.outcome = failure(kSourceUnreadable, diskPath + " shrank while it was being compressed");
        return piece;
    }
    piece.crc = crcOf(plain.data(), size);
    piece.plainSize = size;
    std::vector<unsigned char> stored;
    if (worthDeflating(reinterpret_cast<const char*>(plain.data()), size)) {
        piece.method = kZipDeflated;
        if (password) stored.resize(kAesSaltSize + kAesVerifierSize);
        if (!deflateBlock(plain.data(), size, nullptr, 0, true, stored)) {
            piece.outcome = failure(kInternalFailure, "zlib cannot deflate " + diskPath);
            return piece;
        }
    } else if (password) {
        stored.resize(kAesSaltSize + kAesVerifierSize);
        stored.insert(stored.end(), plain.begin(), plain.end());
    } else {
        stored = std::move(plain);
    }
    if (password) {
        AesEntryKeys keys;
        if (!newAesKeys(*password, keys)) {
            piece.outcome = failure(kInternalFailure, "libcrypto cannot derive a key");
            return piece;
        }
        AesEntryCipher cipher(keys, true);
        cipher.apply(stored.data() + kAesSaltSize + kAesVerifierSize, stored.size() - kAesSaltSize - kAesVerifierSize);
        const auto code = cipher.code();
        if (!cipher.valid()) {
            piece.outcome = failure(kInternalFailure, "libcrypto failed while encrypting");
            return piece;
        }
        std::memcpy(stored.data(), keys.salt.data(), kAesSaltSize);
        std::memcpy(stored.data() + kAesSaltSize, keys.verifier.data(), kAesVerifierSize);
        stored.insert(stored.end(), code.begin(), code.end());
    }
    piece.bytes = std::move(stored);
    return piece;
}

Outcome ParallelZipWriter::addFile(FileDescriptor fd, const struct stat& info, const std::string& entryPath,
                                   const std::string& diskPath) {
    ZipEntryHeader header = headerFor(info, entryPath);
    if (info.st_size == 0) return push({Kind::Whole, header, diskPath, {}}); // no data to hide
    if (static_cast<std::uint64_t>(info.st_size) > kDeflateBlock)
        return addLargeFile(std::move(fd), info, std::move(header), diskPath);
    header.aes = password_ != nullptr;
    const std::string* password = password_;
    auto file = std::make_shared<FileDescriptor>(std::move(fd));
    const auto size = static_cast<std::size_t>(info.st_size);
    auto work = [file, size, password, diskPath]() {
        Piece piece = smallFilePiece(file->get(), size, password, diskPath);
        file->close();
        return piece;
    };
    return push({Kind::Whole, std::move(header), diskPath, run(std::move(work))});
}

ParallelZipWriter::Piece ParallelZipWriter::listedFilePiece(int folderFd, const std::string& name,
                                                            const std::string& entryPath, const std::string* password,
                                                            const std::string& diskPath) {
    Piece piece;
    FileDescriptor file(platform::sys::openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
    if (!file.valid()) {
        piece.outcome = failure(kSourceUnreadable, "cannot open " + diskPath + ": " + systemMessage(errno));
        return piece;
    }
    struct stat opened {};
    if (platform::sys::fstat(file.get(), &opened) != 0) {
        piece.outcome = failure(kSourceUnreadable, "cannot examine " + diskPath + ": " + systemMessage(errno));
        return piece;
    }
    // Replaced since the listing (by a folder, say): what stands there now is
    // not what was listed, and the walk has passed it.
    if (!S_ISREG(opened.st_mode)) {
        piece.outcome = failure(kSourceUnreadable, diskPath + " was replaced while it was being compressed");
        return piece;
    }
    if (static_cast<std::uint64_t>(opened.st_size) > kDeflateBlock) {
        piece.outcome = failure(kSourceUnreadable, diskPath + " grew while it was being compressed");
        return piece;
    }
    ZipEntryHeader header = headerFor(opened, entryPath);
    const auto size = static_cast<std::size_t>(opened.st_size);
    if (size > 0) {
        header.aes = password != nullptr;
        piece = smallFilePiece(file.get(), size, password, diskPath);
    }
    piece.hasHeader = true;
    piece.header = std::move(header);
    return piece;
}

Outcome ParallelZipWriter::addListedFiles(const std::shared_ptr<const FileDescriptor>& folder,
                                          std::vector<ListedFile> files) {
    // Each entry waits for its own promise, kept by the one task as it goes.
    auto promises = std::make_shared<std::vector<std::promise<Piece>>>();
    std::vector<Pending> entries;
    std::vector<std::size_t> read; // the files the task opens
    promises->reserve(files.size());
    entries.reserve(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        const ListedFile& file = files[i];
        Pending pending{Kind::Whole, headerFor(file.listed, file.entryPath), file.diskPath, {}};
        if (file.listed.st_size != 0) {
            pending.piece = promises->emplace_back().get_future();
            pending.follows = !read.empty();
            read.push_back(i);
        }
        entries.push_back(std::move(pending));
    }
    if (!read.empty()) {
        const std::string* password = password_;
        auto listed = std::make_shared<std::vector<ListedFile>>(std::move(files));
        auto work = [folder, listed, read, promises, password]() {
            for (std::size_t k = 0; k < read.size(); ++k) {
                const ListedFile& file = (*listed)[read[k]];
                try {
                    (*promises)[k].set_value(
                        listedFilePiece(folder->get(), file.name, file.entryPath, password, file.diskPath));
                } catch (...) {
                    (*promises)[k].set_exception(std::current_exception());
                }
            }
            return Piece{};
        };
        // The task's own result says nothing: each entry has its promise.
        (void)run(std::move(work));
    }
    for (Pending& pending : entries)
        if (auto outcome = push(std::move(pending)); outcome.failed()) return outcome;
    return succeeded();
}

Outcome ParallelZipWriter::addLargeFile(FileDescriptor fd, const struct stat& info, ZipEntryHeader header,
                                        const std::string& diskPath) {
    (void)platform::sys::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL); // advice only
    const auto total = static_cast<std::uint64_t>(info.st_size);
    auto block = std::make_shared<std::vector<unsigned char>>(
        takeBlock(static_cast<std::size_t>(std::min<std::uint64_t>(total, kDeflateBlock))));
    const long long got = readFully(fd.get(), block->data(), block->size());
    if (got < 0) {
        if (stopRequested()) return failure(kInterrupted, "stopped");
        return failure(kSourceUnreadable, "cannot read " + diskPath + ": " + systemMessage(errno));
    }
    if (static_cast<std::size_t>(got) < block->size())
        return failure(kSourceUnreadable, diskPath + " shrank while it was being compressed");
    const bool deflated = worthDeflating(reinterpret_cast<const char*>(block->data()), block->size());
    header.method = deflated ? kZipDeflated : kZipStored;
    header.aes = password_ != nullptr;
    header.zip64 = total >= kZip64EntryFrom;
    std::future<Piece> keys;
    // Stored data keeps its place, so each block's task enciphers it at
    // that place with the entry's keys, known from the start.
    std::shared_ptr<const AesEntryKeys> blockKeys;
    if (header.aes && !deflated) {
        Piece begin;
        if (!newAesKeys(*password_, begin.keys)) return failure(kInternalFailure, "libcrypto cannot derive a key");
        blockKeys = std::make_shared<const AesEntryKeys>(begin.keys);
        std::promise<Piece> ready;
        ready.set_value(std::move(begin));
        keys = ready.get_future();
    } else if (header.aes) {
        const std::string* password = password_;
        keys = run([password] {
            Piece piece;
            if (!newAesKeys(*password, piece.keys))
                piece.outcome = failure(kInternalFailure, "libcrypto cannot derive a key");
            return piece;
        });
    }
    if (auto outcome = push({Kind::Begin, header, diskPath, std::move(keys)}); outcome.failed()) return outcome;
    if (auto outcome = deflated ? deflateBlocks(fd.get(), total, std::move(block), diskPath)
                                : storeBlocks(std::move(fd), total, std::move(block), blockKeys, diskPath);
        outcome.failed())
        return outcome;
    return push({Kind::End, {}, diskPath, {}});
}

Outcome ParallelZipWriter::deflateBlocks(int fd, std::uint64_t total, std::shared_ptr<std::vector<unsigned char>> block,
                                         const std::string& diskPath) {
    // Read here, in order: each block's task is primed with the end of the
    // block before it as it was read, so the blocks join into one stream.
    std::uint64_t done = 0;
    std::vector<unsigned char> dictionary;
    for (;;) {
        done += block->size();
        const bool last = done == total;
        auto primer = std::make_shared<std::vector<unsigned char>>(std::exchange(dictionary, {}));
        const std::size_t keep = std::min(block->size(), kDeflateWindow);
        dictionary.assign(block->end() - static_cast<std::ptrdiff_t>(keep), block->end());
        auto work = [block, primer, last, diskPath] {
            Piece piece;
            piece.crc = crcOf(block->data(), block->size());
            piece.plainSize = block->size();
            if (!deflateBlock(block->data(), block->size(), primer->data(), primer->size(), last, piece.bytes))
                piece.outcome = failure(kInternalFailure, "zlib cannot deflate " + diskPath);
            return piece;
        };
        if (auto outcome = push({Kind::Block, {}, diskPath, run(std::move(work))}); outcome.failed()) return outcome;
        if (last) return succeeded();
        block = std::make_shared<std::vector<unsigned char>>(takeBlock(std::min(total - done, kDeflateBlock)));
        const long long got = readFully(fd, block->data(), block->size());
        if (got < 0) {
            if (stopRequested()) return failure(kInterrupted, "stopped");
            return failure(kSourceUnreadable, "cannot read " + diskPath + ": " + systemMessage(errno));
        }
        if (static_cast<std::size_t>(got) < block->size())
            return failure(kSourceUnreadable, diskPath + " shrank while it was being compressed");
    }
}

Outcome ParallelZipWriter::storeBlocks(FileDescriptor fd, std::uint64_t total,
                                       std::shared_ptr<std::vector<unsigned char>> first,
                                       const std::shared_ptr<const AesEntryKeys>& keys, const std::string& diskPath) {
    // Stored blocks need nothing of each other: each task reads its own at
    // its place (the first is read already), so that neither the read nor the
    // cipher waits for this thread, which only writes.
    auto file = std::make_shared<FileDescriptor>(std::move(fd));
    for (std::uint64_t offset = 0; offset < total; offset += kDeflateBlock) {
        auto block =
            offset == 0
                ? std::move(first)
                : std::make_shared<std::vector<unsigned char>>(takeBlock(std::min(total - offset, kDeflateBlock)));
        const bool unread = offset > 0;
        auto work = [file, block, unread, keys, offset, diskPath] {
            Piece piece;
            if (unread) {
                errno = 0;
                if (!readFullyAt(file->get(), block->data(), block->size(), offset)) {
                    const int error = errno;
                    if (error == 0)
                        piece.outcome = failure(kSourceUnreadable, diskPath + " shrank while it was being compressed");
                    else if (stopRequested())
                        piece.outcome = failure(kInterrupted, "stopped");
                    else
                        piece.outcome =
                            failure(kSourceUnreadable, "cannot read " + diskPath + ": " + systemMessage(error));
                    return piece;
                }
            }
            piece.crc = crcOf(block->data(), block->size());
            piece.plainSize = block->size();
            if (keys) {
                AesEntryCipher cipher(*keys, true);
                cipher.seek(offset);
                cipher.encipher(block->data(), block->data(), block->size());
                if (!cipher.valid()) {
                    piece.outcome = failure(kInternalFailure, "libcrypto failed while encrypting");
                    return piece;
                }
                piece.enciphered = true;
            }
            piece.bytes = std::move(*block);
            return piece;
        };
        if (auto outcome = push({Kind::Block, {}, diskPath, run(std::move(work))}); outcome.failed()) return outcome;
    }
    return succeeded();
}

std::vector<unsigned char> ParallelZipWriter::takeBlock(std::size_t size) {
    if (spareBlocks_.empty()) return std::vector<unsigned char>(size);
    std::vector<unsigned char> block = std::move(spareBlocks_.back());
    spareBlocks_.pop_back();
    block.resize(size); // no longer than it was: nothing to fill
    return block;
}

void ParallelZipWriter::recycleBlock(std::vector<unsigned char> block) {
    // As many wait as blocks can be under way at once, and no more.
    if (block.capacity() >= kDeflateBlock && spareBlocks_.size() < 2 * threads() + kAuthenticationAhead + 2)
        spareBlocks_.push_back(std::move(block));
}

void ParallelZipWriter::startWriteback(std::size_t written) {
    unadvised_ += written;
    if (unadvised_ < kWritebackStep) return;
    unadvised_ = 0;
    const off_t end = platform::sys::lseek(archiveFd_, 0, SEEK_CUR);
    if (end <= advisedUpTo_) return;
    // The kernel starts writing out the dirty pages of the range at once and
    // waits for none; the pages being written stay cached (only clean ones are
    // dropped, and these are not). The archive is then mostly on the disk by
    // the time it is synced before it takes its place, instead of all of it
    // being written then. Advice only: the sync reports any failure.
    (void)platform::sys::posix_fadvise(archiveFd_, advisedUpTo_, end - advisedUpTo_, POSIX_FADV_DONTNEED);
    advisedUpTo_ = end;
}

Outcome ParallelZipWriter::finish() {
    while (!pending_.empty())
        if (auto outcome = writeNext(); outcome.failed()) return outcome;
    if (!writer_.finish()) return writeFailure();
    return succeeded();
}

} // namespace zipfuncs
