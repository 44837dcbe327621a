// Splitting the script argument. Never echoes the password in a reason.
#include "Request.h"

#include <openssl/crypto.h>

#include <array>
#include <optional>

namespace zipfuncs {
namespace {

// Turns the single script argument into a checked Request. parseRequest takes the verb off the
// front first, because the verb decides whether a password follows and what the fourth field may
// hold. It then cuts four fields as views into the argument, checks them, and copies them into the
// request only once all have passed. The password is the exception: it is copied before those
// checks, and the destructor wipes it.
struct VerbName {
    std::string_view text;
    Verb verb;
};

constexpr std::array kVerbs{
    VerbName{"zip", Verb::Zip},         VerbName{"zipencrypt", Verb::ZipEncrypt},
    VerbName{"unzip", Verb::Unzip},     VerbName{"unzipdecrypt", Verb::UnzipDecrypt},
    VerbName{"encrypt", Verb::Encrypt}, VerbName{"decrypt", Verb::Decrypt},
};

constexpr std::string_view kExpandWord = "expand";

std::optional<Verb> verbNamed(std::string_view text) {
    for (const auto& candidate : kVerbs)
        if (candidate.text == text) return candidate.verb;
    return std::nullopt;
}

bool isExpanding(Verb verb) { return verb == Verb::Unzip || verb == Verb::UnzipDecrypt; }

// A name field names one item in its folder: no "/", not "." or "..".
bool isPlainName(std::string_view name) {
    // A NUL byte is refused because it would cut the path short wherever it is passed on as a C
    // string.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

bool isAbsoluteFolder(std::string_view folder) {
    return !folder.empty() && folder.front() == '/' && folder.find('\0') == std::string_view::npos;
}

// Takes the text up to the next "|" off the front of `rest`.
std::optional<std::string_view> takeField(std::string_view& rest) {
    const auto bar = rest.find('|');
    // With no bar left, `rest` stays as it was.
    if (bar == std::string_view::npos) return std::nullopt;
    auto field = rest.substr(0, bar);
    rest.remove_prefix(bar + 1);
    return field;
}

} // namespace

Request::~Request() {
    // A plain memset on memory about to be freed could be optimised away; OPENSSL_cleanse is not.
    if (!password.empty()) OPENSSL_cleanse(password.data(), password.size());
}

std::string Request::sourcePath() const { return joinFolderAndName(sourceFolder, sourceName); }
std::string Request::destinationPath() const { return joinFolderAndName(destinationFolder, destinationName); }

// Written as an exclusion, so a verb added to the enum counts as taking a password unless it is
// named here.
bool verbTakesPassword(Verb verb) { return verb != Verb::Zip && verb != Verb::Unzip; }

std::string joinFolderAndName(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

Outcome parseRequest(std::string_view argument, Request& request) {
    std::string_view rest = argument;
    const auto verbText = takeField(rest);
    if (!verbText) return failure(kBadArgument, "the argument has no fields");
    const auto verb = verbNamed(*verbText);
    if (!verb) return failure(kBadArgument, "unknown verb \"" + std::string(*verbText) + "\"");
    request.verb = *verb;

    const bool withPassword = verbTakesPassword(*verb);
    std::array<std::string_view, 4> fields;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const bool lastFixedField = i + 1 == fields.size();
        // With a password the fourth field must end in a bar too: "encrypt|/a|/b|f|g" has too few
        // fields, "encrypt|/a|/b|f|g|" an empty password, and "encrypt|/a|/b|f|g|p|q" gives the
        // password "p|q".
        if (lastFixedField && !withPassword) {
            // Without a password nothing may follow: a "|" here means some path
            // held one, and there is no telling which.
            if (rest.find('|') != std::string_view::npos)
                return failure(kBadArgument, "a field holds \"|\", so the fields cannot be told apart");
            fields[i] = rest;
            rest = {};
        } else {
            const auto field = takeField(rest);
            if (!field) return failure(kBadArgument, "the argument has too few fields");
            fields[i] = *field;
        }
    }
    if (withPassword) {
        if (rest.empty()) return failure(kBadArgument, "the password is empty");
        request.password.assign(rest);
    }

    if (!isAbsoluteFolder(fields[0])) return failure(kBadArgument, "the source folder is not an absolute path");
    if (!isAbsoluteFolder(fields[1])) return failure(kBadArgument, "the destination folder is not an absolute path");
    if (!isPlainName(fields[2])) return failure(kBadArgument, "the source name does not name one item");
    // The fixed word fills the place of a destination name, so "unzip|/a|/b|x.zip|expand" passes
    // and "unzip|/a|/b|x.zip|y" fails.
    if (isExpanding(*verb)) {
        if (fields[3] != kExpandWord)
            return failure(kBadArgument, "the fourth field of an expansion is not \"expand\"");
    } else if (!isPlainName(fields[3])) {
        return failure(kBadArgument, "the destination name does not name one item");
    }
    request.sourceFolder.assign(fields[0]);
    request.destinationFolder.assign(fields[1]);
    request.sourceName.assign(fields[2]);
    // For an expanding verb the name stays empty, so destinationPath() gives the folder with a
    // closing slash: "/b" becomes "/b/".
    if (!isExpanding(*verb)) request.destinationName.assign(fields[3]);
    return succeeded();
}

} // namespace zipfuncs
