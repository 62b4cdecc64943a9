// Job folders for the download tests: a scratch folder holding the data folder's
// reserved name (the guarded delete acts only below it), the bytes of a job folder's
// files, and SHA-1 values and random content from independent peers (sha1sum, Python).
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "tests/TestSupport/PeerProcess.h"
#include "tests/TestSupport/ScratchFolder.h"
#include "tests/TestSupport/WholeFiles.h"

namespace download_test {

// scratch/__VYRData/__Global/__Download, made anew for each test.
class DownloadRoot {
public:
  DownloadRoot() { std::filesystem::create_directories(storage); }
  const std::string& Storage() const { return storage; }
  std::string Data() const { return scratch.Root() + "/__VYRData"; }
  // A folder below the storage folder, made.
  std::string Folder(const std::string& relative) const {
    std::filesystem::create_directories(storage + "/" + relative);
    return storage + "/" + relative;
  }

private:
  const test_support::ScratchFolder scratch;
  const std::string storage = scratch.Root() + "/__VYRData/__Global/__Download";
};

inline bool Exists(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0;
}

// The lower-case hexadecimal SHA-1 of the bytes, as sha1sum prints it.
inline std::string Sha1Hex(const std::string& bytes) {
  peer_process::TemporaryFile file(bytes);
  return peer_process::RunCapture("sha1sum " + file.Path()).substr(0, 40);
}

// n random bytes from Python's os.urandom.
inline std::string RandomBytes(size_t n) {
  peer_process::TemporaryFile out("");
  peer_process::RunCapture(std::string(VYR_PYTHON) + " -c 'import os,sys; open(sys.argv[1],\"wb\").write(os.urandom(" +
                           std::to_string(n) + "))' " + out.Path());
  return test_support::ReadWholeFile(out.Path());
}

// A checksum file in the handler's layout, built by Python's hashlib: "hash1.0", 33
// NUL bytes, then each whole 10,000-byte chunk's hex SHA-1.
inline std::string HashFileOf(const std::string& data) {
  peer_process::TemporaryFile in(data), out("");
  peer_process::RunCapture(std::string(VYR_PYTHON) +
                           " -c 'import hashlib,sys; d=open(sys.argv[1],\"rb\").read(); "
                           "r=b\"hash1.0\"+bytes(33)+b\"\".join(hashlib.sha1(d[i:i+10000]).hexdigest().encode() "
                           "for i in range(0,len(d)//10000*10000,10000)); open(sys.argv[2],\"wb\").write(r)' " +
                           in.Path() + " " + out.Path());
  return test_support::ReadWholeFile(out.Path());
}

}  // namespace download_test

namespace download_test {

// The retry file's three words as Python's struct reads them ("16 6 29..."), or
// "absent".
inline std::string RetryWords(const std::string& folder) {
  return peer_process::RunPythonWithArguments(
      "import os,struct,sys\n"
      "p=os.path.join(sys.argv[1],'retry')\n"
      "print(' '.join(map(str,struct.unpack('>III',open(p,'rb').read()))) if os.path.exists(p) else 'absent')\n",
      folder);
}

// The current minute since 1970 by Python's clock.
inline uint32_t PythonNowMinutes() {
  return static_cast<uint32_t>(std::stoul(peer_process::RunPython("import time\nprint(int(time.time()//60))\n")));
}

// Writes a retry file of `failures` failures, the last one `minutesAgo` minutes before
// Python's now (negative: in the future).
inline void WriteRetryFile(const std::string& folder, uint32_t failures, int minutesAgo) {
  peer_process::RunPythonWithArguments(
      "import os,struct,sys,time\n"
      "open(os.path.join(sys.argv[1],'retry'),'wb').write(struct.pack('>III',16," +
          std::to_string(failures) + ",int(time.time()//60)-(" + std::to_string(minutesAgo) + ")))\n",
      folder);
}

// A loopback port on which nothing listens: bound, then closed again.
inline int ClosedPort() {
  return std::stoi(
      peer_process::RunPython("import socket\ns=socket.socket()\ns.bind(('127.0.0.1',0))\n"
                              "print(s.getsockname()[1])\ns.close()\n"));
}

}  // namespace download_test
