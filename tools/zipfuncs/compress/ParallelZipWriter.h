// The entries of an archive being made, compressed (and encrypted) on all
// processors and written in the order they are added. A small file is one
// task: read, deflate, encrypt. A large one is read here block by block,
// each block deflated by a task of its own and primed with the 32 KiB before
// it, so that the blocks join into one deflate stream; a large one stored as
// it is (already compressed data) is read and enciphered block by block by
// the tasks themselves, each at its place. A bounded number of
// results waits to be written, so memory and open descriptors stay bounded
// whatever the tree. It never writes an entry out of order or a part twice.
// An archive of one small entry is made on the caller's thread alone: no
// thread is started for work that one thread does in less time than it
// takes to start one.
#pragma once

#include "ExitStatus.h"
#include "aes/WinZipAes.h"
#include "compress/ZipWriter.h"
#include "support/SystemFiles.h"
#include "support/WorkerPool.h"

#include <sys/stat.h>

#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace zipfuncs {

// Files up to this size are one task; larger ones are deflated in blocks of it.
constexpr std::size_t kDeflateBlock = 1 << 20;

class ParallelZipWriter {
public:
    // `password` null: no encryption. It must outlive the writer.
    // `holeAfterFirstEntry`: for tests, as ZipWriter takes it.
    // `oneSmallEntry`: the archive holds one file of at most kDeflateBlock
    // bytes (or nothing larger), so no worker is started.
    ParallelZipWriter(int archiveFd, const std::string* password, std::uint64_t holeAfterFirstEntry = 0,
                      bool oneSmallEntry = false);
    ParallelZipWriter(const ParallelZipWriter&) = delete;
    ParallelZipWriter& operator=(const ParallelZipWriter&) = delete;

    Outcome addFolder(const struct stat& info, const std::string& entryPath);
    Outcome addLink(const struct stat& info, const std::string& entryPath, const std::string& target);
    // The file open at `fd`, of the size `info` gives; `diskPath` is for messages.
    Outcome addFile(FileDescriptor fd, const struct stat& info, const std::string& entryPath,
                    const std::string& diskPath);
    // A file of a folder being walked, listed (`listed`, not followed) as a
    // file of at most kDeflateBlock bytes.
    struct ListedFile {
        std::string name;
        struct stat listed;
        std::string entryPath;
        std::string diskPath;
    };
    // Files of the folder open at `folder`, opened, read and deflated one
    // after the other by one task, so that the walk goes on meanwhile (a task
    // a file costs the walk a thread's wake-up for every few kilobytes). What
    // was opened is judged: a file is taken as it is then, anything else is
    // left out as if it had gone, and a file grown past the block fails the
    // call. Their entries keep the order given, and count as one result
    // waiting to be written.
    Outcome addListedFiles(const std::shared_ptr<const FileDescriptor>& folder, std::vector<ListedFile> files);
    // Writes what is pending and the central directory.
    Outcome finish();

private:
    struct Piece {
        Outcome outcome;
        std::vector<unsigned char> bytes; // as stored
        std::uint32_t crc = 0;            // of the plain bytes
        std::uint64_t plainSize = 0;
        std::uint16_t method = kZipStored;
        AesEntryKeys keys;       // for the beginning of a large encrypted entry
        bool enciphered = false; // a block of a large entry enciphered by its task
        // A file its task opened: its header made from what was opened.
        bool hasHeader = false;
        ZipEntryHeader header;
    };
    enum class Kind { Whole, Begin, Block, End };
    struct Pending {
        Kind kind;
        ZipEntryHeader header;
        std::string diskPath;
        std::future<Piece> piece; // absent for entries without data
        bool follows = false;     // made by the task of the entry before it
    };

    Outcome push(Pending pending);
    Outcome writeNext();
    Outcome writeFailure();
    Outcome addLargeFile(FileDescriptor fd, const struct stat& info, ZipEntryHeader header,
                         const std::string& diskPath);
    // The blocks of a large entry after the first, which `block` holds, read:
    // in order here for deflate, by their own tasks for stored data.
    Outcome deflateBlocks(int fd, std::uint64_t total, std::shared_ptr<std::vector<unsigned char>> block,
                          const std::string& diskPath);
    Outcome storeBlocks(FileDescriptor fd, std::uint64_t total, std::shared_ptr<std::vector<unsigned char>> first,
                        const std::shared_ptr<const AesEntryKeys>& keys, const std::string& diskPath);
    // Block buffers are used again once written: a fresh one costs its
    // zeroing and its page faults, as much as the read into it.
    std::vector<unsigned char> takeBlock(std::size_t size);
    void recycleBlock(std::vector<unsigned char> block);
    // Counts `written` bytes and, every few MiB, has the kernel start writing
    // the archive out, which is synced before it takes its place.
    void startWriteback(std::size_t written);
    std::size_t threads() const { return pool_ ? pool_->threads() : 1; }
    // Opens, judges, reads, deflates and encrypts a listed file in a task.
    static Piece listedFilePiece(int folderFd, const std::string& name, const std::string& entryPath,
                                 const std::string* password, const std::string& diskPath);
    // Reads, deflates and encrypts one small file in a task.
    static Piece smallFilePiece(int fd, std::size_t size, const std::string* password, const std::string& diskPath);
    // `enciphered`: by its task already; the code is taken here either way.
    Outcome writeEncryptedBlock(std::vector<unsigned char> data, bool enciphered);
    // Waits until at most `ahead` blocks are still to be authenticated.
    void awaitAuthentication(std::size_t ahead);
    // Runs `work` on the pool, or here and now when there is none.
    template <typename Work> std::future<Piece> run(Work work);

    ZipWriter writer_;
    int archiveFd_;
    std::uint64_t unadvised_ = 0;
    off_t advisedUpTo_ = 0;
    const std::string* password_;
    std::deque<Pending> pending_;
    std::size_t following_ = 0; // entries of pending_ that follow the one before in its task
    // The large entry being written.
    std::unique_ptr<AesEntryCipher> cipher_;
    // Its code is taken on a thread of its own (HMAC-SHA1 is serial and
    // slower than the cipher), over blocks already enciphered, in order;
    // after the cipher, so that its tasks end before the cipher goes.
    std::unique_ptr<WorkerPool> authenticator_;
    struct Authentication {
        std::future<void> finished;
        std::shared_ptr<std::vector<unsigned char>> bytes;
    };
    std::deque<Authentication> authenticated_;
    std::vector<std::vector<unsigned char>> spareBlocks_;
    std::uint32_t crc_ = 0;
    std::uint64_t stored_ = 0;
    std::uint64_t plain_ = 0;
    std::unique_ptr<WorkerPool> pool_; // last: its tasks end before anything they use
};

} // namespace zipfuncs
