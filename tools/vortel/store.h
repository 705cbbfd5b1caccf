#pragma once
// The stand-in's language documents: one JSON document per language and
// program ("*" stands for every program), in a SQLite file of its own.
#include <sqlite3.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zorvortel {

class Store {
public:
    explicit Store(const std::string& path);  // creates the file and its table when missing
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // Stores (or replaces) the document of a language and program. Codes are
    // kept trimmed and upper-cased.
    void put(const std::string& lang, const std::string& program, const std::string& json);
    // The program's own document, else the language's "*" document.
    std::optional<std::string> find(const std::string& lang, const std::string& program) const;
    // Whether any document of the language exists.
    bool hasLanguage(const std::string& lang) const;
    // Every document of the language, the "*" one last.
    std::vector<std::string> documentsOf(const std::string& lang) const;

    static std::string normalise(const std::string& code);

private:
    sqlite3* db_ = nullptr;
    mutable std::mutex mutex_;
};

}  // namespace zorvortel
