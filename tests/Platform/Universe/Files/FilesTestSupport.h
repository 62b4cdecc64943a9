// Shared helpers of the file-layer tests: a scratch folder per test, whole-file
// helpers built on the standard library (independent of the code under test), and
// running a check as an unprivileged user.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace files_test {

constexpr uid_t cUnprivilegedId = 65534;  // "nobody"

class ScratchFolder : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = std::filesystem::temp_directory_path().string() + "/files-test-XXXXXX";
        char* made = ::mkdtemp(pattern.data());
        ASSERT_NE(made, nullptr);
        root = made;
        // Reachable by the unprivileged user of RunUnprivileged.
        ::chmod(root.c_str(), 0777);
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::permissions(root, std::filesystem::perms::all, ignored);
        std::filesystem::remove_all(root, ignored);
    }

    std::string Path(const std::string& name) const { return root + "/" + name; }

    std::string root;
};

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool PathExists(const std::string& path) {
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0;
}

// Runs check in a child process; when the tests run as root, the child first becomes
// the unprivileged user so that permissions are enforced. Returns the child's exit
// status (the value check returned), or -1 when it did not exit normally.
inline int RunUnprivileged(const std::function<int()>& check) {
    std::fflush(nullptr);
    pid_t child = ::fork();
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(cUnprivilegedId) != 0 || ::setuid(cUnprivilegedId) != 0)) ::_exit(120);
        ::_exit(check());
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace files_test
