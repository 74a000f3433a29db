#pragma once

#include <string>
#include <vector>

namespace ombrel::db {

/// The words of a statement, split at blanks and opening parentheses: enough to tell
/// what a schema statement makes or changes ("ALTER", "TABLE", "t", "ADD", "COLUMN", …).
inline std::vector<std::string> sqlWords(const std::string& sql) {
    std::vector<std::string> out;
    std::string word;
    for (const char c : sql) {
        if (c == ' ' || c == '\n' || c == '\t' || c == '(') {
            if (!word.empty()) out.push_back(std::move(word));
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) out.push_back(std::move(word));
    return out;
}

}  // namespace ombrel::db
