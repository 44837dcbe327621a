// The derivation runs on a detached thread that owns copies of what it
// needs: after a stop request the helper cleans up and exits while the
// thread may still be computing, and nothing of the caller's is touched.
#include "age/AgeKeyDerivation.h"

#include "Signals.h"
#include "support/MemoryBudget.h"

#include <openssl/crypto.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace zipfuncs::age {
namespace {

struct Derivation {
    std::string password;
    Salt salt{};
    int workFactor = 0;
    Key key{};
    bool done = false;
    bool derived = false;
    std::mutex mutex;
    std::condition_variable finished;

    ~Derivation() {
        wipe(password.data(), password.size());
        wipe(key.data(), key.size());
    }

    void run() {
        auto result = passphraseKey(password, salt, workFactor);
        // libcrypto's state for this thread (its error queue) is freed now,
        // not by the thread's exit: the process may be ending by then, and a
        // leak check at its exit would find the state held by nothing.
        OPENSSL_thread_stop();
        std::lock_guard lock(mutex);
        if (result) key = *result;
        if (result) wipe(result->data(), result->size());
        derived = result.has_value();
        done = true;
        finished.notify_all();
    }
};

} // namespace

std::uint64_t scryptMemory(int workFactor) { return (std::uint64_t{1} << (workFactor + 10)) + (1u << 20); }

Outcome derivePassphraseKey(std::string_view password, const Salt& salt, int workFactor, Key& key) {
    const std::uint64_t needed = scryptMemory(workFactor);
    if (!memoryCanBeHad(needed, currentMemoryRoom()))
        return failure(kInternalFailure, "the scrypt work factor " + std::to_string(workFactor) + " needs " +
                                             std::to_string(needed >> 20) +
                                             " MiB of memory, more than this process can have now");
    auto job = std::make_shared<Derivation>();
    job->password.assign(password);
    job->salt = salt;
    job->workFactor = workFactor;
    try {
        std::thread([job] { job->run(); }).detach();
    } catch (const std::system_error&) {
        job->run(); // no thread to be had: derive here, unstoppable but sound
    }
    std::unique_lock lock(job->mutex);
    while (!job->done) {
        job->finished.wait_for(lock, std::chrono::milliseconds(10));
        if (!job->done && stopRequested()) return failure(kInterrupted, "stopped");
    }
    if (!job->derived) return failure(kInternalFailure, "not enough memory for the scrypt key");
    key = job->key;
    return succeeded();
}

} // namespace zipfuncs::age
