// The scratch space of the fuzz harnesses whose code under test reads files: one private
// folder (mkdtemp, mode 0700, under TMPDIR or /tmp) made the first time it is asked for
// and removed with everything in it when the process exits. The folder holds only what
// the harness and the code under test put there, so nothing is written where another
// user could plant a name.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>

namespace fuzz_scratch {

// A harness that cannot set up its own files must stop rather than fuzz nothing.
[[noreturn]] inline void Fail(const char* what) {
  std::perror(what);
  std::abort();
}

class Folder {
public:
  static const Folder& Get() {
    static const Folder folder;
    return folder;
  }

  const std::string& Path() const { return path; }
  std::string operator/(const char* name) const { return path + "/" + name; }

private:
  Folder() {
    const char* temporary = std::getenv("TMPDIR");
    std::string pattern = std::string(temporary && *temporary ? temporary : "/tmp") + "/vyr-fuzz-XXXXXX";
    if (!mkdtemp(&pattern[0])) Fail("mkdtemp");
    path = pattern;
  }
  // The folder is flat: the harnesses and the code under test make no subfolders in it.
  ~Folder() {
    struct Closer {
      void operator()(DIR* dir) const { closedir(dir); }
    };
    if (std::unique_ptr<DIR, Closer> dir{opendir(path.c_str())}) {
      while (dirent* entry = readdir(dir.get())) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") unlink((path + "/" + name).c_str());
      }
    }
    rmdir(path.c_str());
  }

  std::string path;
};

// Replaces the file `name` in the folder by the bytes and returns its path.
inline std::string WriteFile(const char* name, const uint8_t* data, size_t size) {
  struct Descriptor {
    ~Descriptor() {
      if (fd >= 0) close(fd);
    }
    int fd;
  };
  std::string path = Folder::Get() / name;
  Descriptor file{open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600)};
  if (file.fd < 0) Fail("open");
  for (size_t done = 0; done < size;) {
    ssize_t n = write(file.fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail("write");
    done += static_cast<size_t>(n);
  }
  return path;
}

// The input file of harnesses that read one file.
inline const std::string& WriteInput(const uint8_t* data, size_t size) {
  static const std::string path = Folder::Get() / "input";
  WriteFile("input", data, size);
  return path;
}

}  // namespace fuzz_scratch
