// The bundle's resources: strings tables (read by StringsTable), and resource
// files by name and type. Tables are read once per process and kept.
#include "platform/services/BundleResources.h"

#include "platform/core/SystemCalls.h"
#include "platform/text/StringsTable.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <sys/stat.h>

namespace platform {

namespace {

using Table = StringsTable;

// The user's language: the first of LC_ALL, LC_MESSAGES, LANG that is set, cut
// at "_", "." or "@" ("de_DE.UTF-8" gives "de").
std::string userLanguage() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value == nullptr || *value == '\0') continue;
        std::string lang(value);
        lang = lang.substr(0, lang.find_first_of("_.@"));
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
            table = parseStringsTable(content.str());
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
        std::string tablePath = resourcesFolder(bundlePath);
        tablePath.append("/").append(lang).append(".lproj/").append(tableName).append(".strings");
        const Table* table = loadTable(tablePath);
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
    if (sys::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return path;
}

} // namespace platform
