// zipfuncs-helper: the program behind ZipFuncs.sh. It reads its request, the
// script argument, from standard input to its end (so that the password is on
// no command line), does the work of the verb and exits with the status the
// plug-in reads. It takes no operands. It prints nothing on standard output
// and never prints the password.
#include "ExitStatus.h"
#include "Request.h"
#include "Signals.h"
#include "TestControls.h"
#include "age/AgeFiles.h"
#include "age/CryptoMemory.h"
#include "compress/ZipCompress.h"
#include "expand/ZipExpand.h"
#include "support/SystemFiles.h"

#include "platform/core/SystemCalls.h"

#include <malloc.h>
#include <openssl/crypto.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <system_error>

using namespace zipfuncs;

namespace {

constexpr std::size_t kLongestArgument = 1 << 20;

Outcome readArgument(std::string& argument) {
    char block[4096];
    for (;;) {
        const ssize_t got = platform::sys::read(STDIN_FILENO, block, sizeof block);
        if (got < 0) {
            if (errno == EINTR && !stopRequested()) continue;
            return failure(kBadArgument, "cannot read the argument: " + systemMessage(errno));
        }
        if (got == 0) break;
        argument.append(block, static_cast<std::size_t>(got));
        if (argument.size() > kLongestArgument) return failure(kBadArgument, "the argument is too long");
    }
    return succeeded();
}

// Only the verbs with a password use libcrypto: the others do without reading
// its configuration at start. Its own clean-up at exit is left out: a scrypt
// derivation that a stop request left running on its thread would still be
// using what it frees.
bool usesCrypto(Verb verb) { return verb != Verb::Zip && verb != Verb::Unzip; }

// Only libarchive reads the character type, converting entry names: the
// expansions set it, the other verbs do without loading the locale from disk.
bool expands(Verb verb) { return verb == Verb::Unzip || verb == Verb::UnzipDecrypt; }

Outcome perform(const Request& request) {
    // Names are UTF-8 whatever locale the host runs in. Only the character
    // type matters; the other categories would be read from disk for nothing.
    // Set here, before any thread of the run starts.
    if (expands(request.verb)) std::setlocale(LC_CTYPE, "C.UTF-8");
    if (usesCrypto(request.verb) &&
        OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG | OPENSSL_INIT_NO_ATEXIT, nullptr) != 1)
        return failure(kInternalFailure, "libcrypto cannot start");
    switch (request.verb) {
    case Verb::Zip:
    case Verb::ZipEncrypt:
        return compressToZip(request);
    case Verb::Unzip:
    case Verb::UnzipDecrypt:
        return expandZip(request);
    case Verb::Encrypt:
        return encryptFile(request);
    case Verb::Decrypt:
        return decryptFile(request);
    }
    return failure(kInternalFailure, "no such verb");
}

int finish(const Outcome& outcome) {
    if (outcome.failed()) std::fprintf(stderr, "zipfuncs: %s\n", outcome.reason.c_str());
    return outcome.status;
}

int run(int argc) {
    // An operand would be a request on the command line, password and all:
    // refused before anything is read.
    if (argc > 1) return finish(failure(kBadArgument, "the request goes on standard input, not on the command line"));
    std::string argument;
    Outcome outcome = readArgument(argument);
    if (outcome.failed()) return finish(outcome);
    Request request;
    outcome = parseRequest(argument, request);
    OPENSSL_cleanse(argument.data(), argument.size());
    if (outcome.failed()) return finish(outcome);
    outcome = perform(request);
    // A stop request may also surface as some other failure on the way out.
    if (outcome.failed() && stopRequested()) outcome.status = kInterrupted;
    return finish(outcome);
}

// What reaches here has unwound every step, so whatever the run had made
// (a temporary output, a staging folder) is removed already. The line is
// written without taking memory.
int finishAfterException(const char* reason) {
    std::fputs("zipfuncs: ", stderr);
    std::fputs(reason, stderr);
    std::fputs("\n", stderr);
    return stopRequested() ? kInterrupted : kInternalFailure;
}

// The run, whatever its way out.
int runToItsEnd(int argc) {
    // zlib's state for each deflated or inflated entry is a few hundred KiB:
    // keep the freed heap instead of giving it back to the system and asking
    // for it again once per entry.
    mallopt(M_MMAP_THRESHOLD, 8 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    // Each thread's own heap reserves 64 MiB of address space, and its stack
    // the stack limit (8 MiB): under a limit on the address space (ulimit -v)
    // the threads share one heap instead, on stacks of 1 MiB, far more than
    // zlib or libcrypto take on them.
    if (struct rlimit limit{}; ::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        mallopt(M_ARENA_MAX, 1);
        pthread_attr_t threads;
        if (pthread_attr_init(&threads) == 0) {
            if (pthread_attr_setstacksize(&threads, 1 << 20) == 0) pthread_setattr_default_np(&threads);
            pthread_attr_destroy(&threads);
        }
    }
    prepareSignals();
    (void)placeLargeCryptoBlocksOnHugePages(); // before libcrypto's first allocation
    keepMemoryForCleaningUp();
    // A failed allocation, here or on a worker thread (whose exceptions come
    // back to this one), ends the run with the status for memory.
    try {
        return run(argc);
    } catch (const std::bad_alloc&) {
        return finishAfterException("out of memory");
    } catch (const std::system_error&) {
        return finishAfterException("cannot start a thread: out of memory or threads");
    } catch (const std::exception&) {
        return finishAfterException("internal failure");
    }
}

} // namespace

int main(int argc, char**) {
    startTestControls();
    const int status = runToItsEnd(argc);
    finishTestControls();
    return status;
}
