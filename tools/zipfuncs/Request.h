// The script argument taken apart: verb|source folder|destination folder|
// source name|destination name or "expand"[|password]. The password is all
// that follows the last fixed field, so it may hold "|"; no other field may.
#pragma once

#include "ExitStatus.h"

#include <string>
#include <string_view>

namespace zipfuncs {

enum class Verb { Zip, ZipEncrypt, Unzip, UnzipDecrypt, Encrypt, Decrypt };

struct Request {
    Verb verb = Verb::Zip;
    std::string sourceFolder;      // absolute, as given
    std::string destinationFolder; // absolute, as given
    std::string sourceName;
    std::string destinationName; // empty for the expanding verbs
    std::string password;        // empty for "zip" and "unzip"

    Request() = default;
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;
    ~Request(); // wipes the password

    std::string sourcePath() const;
    std::string destinationPath() const;
};

bool verbTakesPassword(Verb verb);

// Splits and checks the argument; on failure the request is left unspecified.
Outcome parseRequest(std::string_view argument, Request& request);

// Joins a folder field and a name: "/a/" + "b" and "/a" + "b" both give "/a/b".
std::string joinFolderAndName(const std::string& folder, const std::string& name);

} // namespace zipfuncs
