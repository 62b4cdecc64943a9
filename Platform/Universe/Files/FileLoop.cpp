#include "Platform/Universe/Files/FileLoop.h"

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <new>
#include <string>
#include <vector>

namespace {

int CollationOrder(const void* a, const void* b) {
    return std::strcoll(*static_cast<char* const*>(a), *static_cast<char* const*>(b));
}

}  // namespace

FileLoop::FileLoop(const FileLocation& directory) { Start(directory); }

FileLoop::~FileLoop() { Free(); }

void FileLoop::Free() {
    if (entries != nullptr) {
        for (int32_t i = 0; i < count; ++i) std::free(entries[i]);
        std::free(entries);
        entries = nullptr;
    }
    count = 0;
    index = 0;
    delete[] directory;
    directory = nullptr;
}

void FileLoop::Start(const FileLocation& folder) { WildcardStart(folder, "*"); }

void FileLoop::WildcardStart(const FileLocation& folder, const char* pattern) {
    Free();
    const char* text = folder.FullPathName();
    size_t length = std::strlen(text);
    directory = new char[length + 1];
    std::memcpy(directory, text, length + 1);
    if (pattern == nullptr) pattern = "*";

    DIR* dir = ::opendir(directory);
    if (dir == nullptr) return;
    std::vector<char*> names;
    while (struct dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        if (std::strlen(name) >= cMaxNameBytes) continue;
        if (!Matches(name, pattern)) continue;
        char* copy = ::strdup(name);
        if (copy == nullptr) break;  // keep what could be had
        try {
            names.push_back(copy);
        } catch (const std::bad_alloc&) {
            std::free(copy);
            break;
        }
    }
    ::closedir(dir);
    if (names.empty()) return;

    entries = static_cast<char**>(std::malloc(names.size() * sizeof(char*)));
    if (entries == nullptr) {
        for (char* name : names) std::free(name);
        return;
    }
    std::memcpy(entries, names.data(), names.size() * sizeof(char*));
    count = static_cast<int32_t>(names.size());
    std::qsort(entries, names.size(), sizeof(char*), CollationOrder);
    index = 0;
    SettleOnEntry();
}

void FileLoop::SettleOnEntry() {
    for (; index < count; ++index) {
        std::string path = directory;
        path += '/';
        path += entries[index];
        FileLocation candidate;
        candidate.SetFullPathName(path.c_str());
        // An entry that went away since the scan, or a dangling link, is skipped
        // rather than ending the whole walk.
        if (item.TryToGet(candidate)) {
            current = std::move(candidate);
            return;
        }
    }
    Free();
}

FileLoop& FileLoop::operator++() {
    if (Unfinished()) {
        ++index;
        SettleOnEntry();
    }
    return *this;
}

bool FileLoop::Matches(const char* name, const char* pattern) {
    for (;;) {
        if (*pattern == '*') {
            while (*pattern == '*') ++pattern;
            if (*pattern == 0) return true;
            for (const char* rest = name; *rest; ++rest)
                if (Matches(rest, pattern)) return true;
            return false;
        }
        if (*name == 0) return *pattern == 0;
        if (*pattern == 0) return false;
        if (*pattern != '?' && *pattern != *name) return false;
        ++pattern;
        ++name;
    }
}

TypedFileLoop::TypedFileLoop(const FileLocation& directory, FileType type) { Start(directory, type); }

TypedFileLoop::TypedFileLoop(const FileLocation& directory, const char* pattern) {
    WildcardStart(directory, pattern);
}

void TypedFileLoop::Start(const FileLocation& directory, FileType type) {
    std::string pattern = "*";
    pattern += AdviceFileTypes::ExtensionOfType(type);
    WildcardStart(directory, pattern.c_str());
}
