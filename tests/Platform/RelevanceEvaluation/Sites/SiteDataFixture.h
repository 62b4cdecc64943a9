// Site folders with site data files written by Python's struct module, so the reader is
// checked against the byte layout and not against a writer of its own.
#pragma once

#include <string>

#include "tests/TestSupport/PeerProcess.h"

namespace sites_test {

struct SiteData {
  std::string identification = ">MarvenClient Site Data File";
  std::string version = ">Version 1.0.5";
  std::string type = ">Sorvel Remote Site";
  std::string url = "http://127.0.0.1/site";
  unsigned orderKey = 0;
  std::string from = "From Text";
  unsigned creation = 1000;
  unsigned lastGather = 2000;
  unsigned lastScheduled = 3000;
  unsigned option = 0;
  unsigned userRepeat = 86400;
  unsigned publisherRepeat = 3600;
  unsigned siteVersion = 7;
  int cutTo = -1;  // keep only this many bytes
};

// Writes data/<name>/__Local/SiteData; the folders are made world-writable so that an
// unprivileged process may delete them.
inline bool WriteSiteData(const std::string& dataFolder, const std::string& name, const SiteData& d) {
  static const char* script =
      "import os, struct, sys\n"
      "a = sys.argv[1:]\n"
      "def s(t):\n"
      "    t = t.encode('latin-1')\n"
      "    return b'[' + struct.pack('>I', len(t) + 1) + b']' + t + b'\\0'\n"
      "def u(n):\n"
      "    return struct.pack('>I', int(n))\n"
      "folder = os.path.join(a[0], a[1], '__Local')\n"
      "os.makedirs(folder, exist_ok=True)\n"
      "for f in (os.path.join(a[0], a[1]), folder):\n"
      "    os.chmod(f, 0o777)\n"
      "body = s(a[2]) + s(a[3]) + s(a[4]) + s(a[5]) + u(a[6]) + s(a[7])\n"
      "body += b''.join(u(x) for x in a[8:15])\n"
      "body += struct.pack('<q', 0) + u(0) + b'\\1\\0' + u(0) + u(0) + u(0)\n"
      "body += s('>LastCountedtag') + u(0) + s('>End')\n"
      "cut = int(a[15])\n"
      "if cut >= 0:\n"
      "    body = body[:cut]\n"
      "open(os.path.join(folder, 'SiteData'), 'wb').write(body)\n"
      "print('ok')\n";
  using peer_process::ShellQuote;
  std::string arguments = ShellQuote(dataFolder) + " " + ShellQuote(name) + " " + ShellQuote(d.identification) + " " +
                          ShellQuote(d.version) + " " + ShellQuote(d.type) + " " + ShellQuote(d.url) + " " +
                          std::to_string(d.orderKey) + " " + ShellQuote(d.from);
  for (unsigned n :
       {d.creation, d.lastGather, d.lastScheduled, d.option, d.userRepeat, d.publisherRepeat, d.siteVersion})
    arguments += " " + std::to_string(n);
  arguments += " " + std::to_string(d.cutTo);
  return peer_process::RunPythonWithArguments(script, arguments) == "ok\n";
}

}  // namespace sites_test
