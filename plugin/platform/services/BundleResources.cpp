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

// The tables a key is looked up in, the user's language first and English
// after it (either missing when it cannot be read); found once for each bundle
// and table name, since the registration asks for a string of the same table
// a hundred times in a row.
struct TableChoice {
    const Table* preferred = nullptr;
    const Table* english = nullptr;
};

TableChoice tablesFor(const std::string& bundlePath, const std::string& tableName) {
    static std::mutex mutex;
    static std::map<std::pair<std::string, std::string>, TableChoice> chosen;
    const std::string language = userLanguage();
    std::lock_guard lock(mutex);
    auto it = chosen.find({bundlePath, language + "/" + tableName});
    if (it != chosen.end()) return it->second;
    auto pathOf = [&](const std::string& lang) {
        std::string tablePath = resourcesFolder(bundlePath);
        tablePath.append("/").append(lang).append(".lproj/").append(tableName).append(".strings");
        return tablePath;
    };
    TableChoice choice;
    choice.preferred = loadTable(pathOf(language));
    if (language != "en") choice.english = loadTable(pathOf("en"));
    chosen.emplace(std::make_pair(bundlePath, language + "/" + tableName), choice);
    return choice;
}

} // namespace

std::optional<std::u16string> localizedString(const std::string& bundlePath, const std::string& tableName,
                                              const std::string& key) {
    if (bundlePath.empty()) return std::nullopt;
    const TableChoice tables = tablesFor(bundlePath, tableName);
    for (const Table* table : {tables.preferred, tables.english}) {
        if (table == nullptr) continue;
        auto it = table->find(key);
        if (it != table->end()) return it->second;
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
