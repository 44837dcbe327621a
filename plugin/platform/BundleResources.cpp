// The bundle's resources: strings tables in the .strings format, and resource
// files by name and type. Tables are read once per process and kept.
#include "platform/BundleResources.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <sys/stat.h>

namespace platform {

namespace {

using Table = std::map<std::string, std::u16string>;

void appendUtf8(std::u16string& out, std::string_view utf8);

// A parser of the .strings format: `"key" = "value";` entries, /* */ and //
// comments, the escapes \" \\ \n \t \r and \Uxxxx. A malformed entry ends the
// table; what was read before it stays.
class StringsParser {
public:
    explicit StringsParser(std::string text) : s_(std::move(text)) {}

    Table parse() {
        Table table;
        if (s_.rfind("\xEF\xBB\xBF", 0) == 0) pos_ = 3; // a UTF-8 byte-order mark
        while (true) {
            skipSpaceAndComments();
            if (pos_ >= s_.size()) break;
            std::u16string key, value;
            if (!quoted(key)) break;
            skipSpaceAndComments();
            if (!expect('=')) break;
            skipSpaceAndComments();
            if (!quoted(value)) break;
            skipSpaceAndComments();
            if (!expect(';')) break;
            std::string keyBytes;
            for (char16_t c : key) keyBytes += static_cast<char>(c < 0x80 ? c : '?');
            table[keyBytes] = std::move(value);
        }
        return table;
    }

private:
    void skipSpaceAndComments() {
        while (pos_ < s_.size()) {
            char c = s_[pos_];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                ++pos_;
            } else if (s_.compare(pos_, 2, "/*") == 0) {
                auto end = s_.find("*/", pos_ + 2);
                pos_ = end == std::string::npos ? s_.size() : end + 2;
            } else if (s_.compare(pos_, 2, "//") == 0) {
                auto end = s_.find('\n', pos_);
                pos_ = end == std::string::npos ? s_.size() : end + 1;
            } else {
                break;
            }
        }
    }

    bool expect(char c) {
        if (pos_ < s_.size() && s_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    bool quoted(std::u16string& out) {
        if (!expect('"')) return false;
        std::string run; // UTF-8 bytes between escapes
        while (pos_ < s_.size()) {
            char c = s_[pos_++];
            if (c == '"') {
                appendUtf8(out, run);
                return true;
            }
            if (c != '\\') {
                run += c;
                continue;
            }
            if (pos_ >= s_.size()) return false;
            char e = s_[pos_++];
            switch (e) {
            case 'n': run += '\n'; break;
            case 't': run += '\t'; break;
            case 'r': run += '\r'; break;
            case '"': run += '"'; break;
            case '\\': run += '\\'; break;
            case 'U':
            case 'u': {
                if (pos_ + 4 > s_.size()) return false;
                appendUtf8(out, run);
                run.clear();
                out += static_cast<char16_t>(std::stoul(s_.substr(pos_, 4), nullptr, 16));
                pos_ += 4;
                break;
            }
            default: run += e; break;
            }
        }
        return false;
    }

    std::string s_;
    size_t pos_ = 0;
};

void appendUtf8(std::u16string& out, std::string_view utf8) {
    size_t i = 0;
    while (i < utf8.size()) {
        auto b = static_cast<unsigned char>(utf8[i]);
        size_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
        char32_t c = len == 1 ? (b < 0x80 ? b : 0xFFFD) : b & (0x3F >> (len - 1));
        if (i + len > utf8.size()) {
            c = 0xFFFD;
            len = 1;
        }
        for (size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
        i += len;
    }
}

// The user's language: the first of LC_ALL, LC_MESSAGES, LANG that is set, cut
// at "_", "." or "@" ("de_DE.UTF-8" gives "de").
std::string userLanguage() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        // A variable set to nothing counts as unset and the next is asked, but the first one with
        // a value decides alone: LC_ALL "C" gives "en" even when LANG names German.
        if (value == nullptr || *value == '\0') continue;
        std::string lang(value);
        lang = lang.substr(0, lang.find_first_of("_.@"));
        // Compared after the cut, so "C.UTF-8" also arrives here as "C"; the empty case is a value
        // such as ".UTF-8".
        if (lang == "C" || lang == "POSIX" || lang.empty()) return "en";
        return lang;
    }
    return "en";
}

const Table* loadTable(const std::string& path) {
    static std::mutex mutex;
    static std::map<std::string, std::optional<Table>> cache;
    std::lock_guard lock(mutex);
    auto it = cache.find(path);
    if (it == cache.end()) {
        std::ifstream in(path, std::ios::binary);
        std::optional<Table> table;
        if (in) {
            std::ostringstream content;
            content << in.rdbuf();
            table = StringsParser(content.str()).parse();
        }
        it = cache.emplace(path, std::move(table)).first;
    }
    return it->second ? &*it->second : nullptr;
}

std::string resourcesFolder(const std::string& bundlePath) { return bundlePath + "/Contents/Resources"; }

} // namespace

std::optional<std::u16string> localizedString(const std::string& bundlePath, const std::string& tableName,
                                              const std::string& key) {
    if (bundlePath.empty()) return std::nullopt;
    const std::string language = userLanguage();
    for (const std::string& lang : {language, std::string("en")}) {
        const Table* table = loadTable(resourcesFolder(bundlePath) + "/" + lang + ".lproj/" + tableName + ".strings");
        if (table == nullptr) continue;
        auto it = table->find(key);
        if (it != table->end()) return it->second;
        if (lang == "en") break;
    }
    return std::nullopt;
}

std::optional<std::string> resourcePath(const std::string& bundlePath, const std::string& name,
                                        const std::string& type) {
    if (bundlePath.empty()) return std::nullopt;
    std::string path = resourcesFolder(bundlePath) + "/" + name + "." + type;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return path;
}

} // namespace platform
