// The line-feed list: names joined by one line feed, none before the first and
// none after the last; no names give the empty text.
#pragma once

#include <string>
#include <string_view>

inline void appendToLineFeedList(std::string& list, std::string_view name) {
    if (!list.empty()) list.push_back('\n');
    list.append(name);
}
