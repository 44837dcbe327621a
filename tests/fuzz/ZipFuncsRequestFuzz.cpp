// libFuzzer target: splitting the script argument into its fields. Whatever
// the bytes, a request that is accepted must give back exactly the argument
// when its fields are joined again, with sound fields: absolute folders,
// names of one item, a password only where the verb takes one.
#include "FuzzCheck.h"
#include "Request.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

const char* verbText(zipfuncs::Verb verb) {
    switch (verb) {
    case zipfuncs::Verb::Zip:
        return "zip";
    case zipfuncs::Verb::ZipEncrypt:
        return "zipencrypt";
    case zipfuncs::Verb::Unzip:
        return "unzip";
    case zipfuncs::Verb::UnzipDecrypt:
        return "unzipdecrypt";
    case zipfuncs::Verb::Encrypt:
        return "encrypt";
    case zipfuncs::Verb::Decrypt:
        return "decrypt";
    }
    std::abort();
}

bool plainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view argument(reinterpret_cast<const char*>(data), size);
    zipfuncs::Request request;
    if (zipfuncs::parseRequest(argument, request).failed()) return 0;
    const bool expanding = request.verb == zipfuncs::Verb::Unzip || request.verb == zipfuncs::Verb::UnzipDecrypt;
    std::string joined = std::string(verbText(request.verb)) + "|" + request.sourceFolder + "|" +
                         request.destinationFolder + "|" + request.sourceName + "|" +
                         (expanding ? std::string("expand") : request.destinationName);
    if (zipfuncs::verbTakesPassword(request.verb)) {
        FUZZ_CHECK(!request.password.empty());
        joined += "|" + request.password;
    } else {
        FUZZ_CHECK(request.password.empty());
    }
    FUZZ_CHECK(joined == argument);
    for (const auto* folder : {&request.sourceFolder, &request.destinationFolder})
        FUZZ_CHECK(!folder->empty() && folder->front() == '/' && folder->find('\0') == std::string::npos);
    FUZZ_CHECK(plainName(request.sourceName));
    FUZZ_CHECK(expanding || plainName(request.destinationName));
    return 0;
}
