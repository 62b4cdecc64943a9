// HeaderHandler: the request and response hook of every threaded transfer. It adds the
// agent's User-Agent line to each request and reads the status and the Content-Length
// of each answer. The caller owns it for the whole transfer; the transfer only calls it
// (on the transfer's worker thread). The registration, report and site-directory hooks
// derive from it.
#pragma once

#include <cstdint>

#include "Platform/Universe/Basics/Stringy.h"

constexpr char cHeaderHandlerVersion[] = "4.1.4.7";  // the agent version in the User-Agent line

class HeaderHandler {
public:
  using LengthCallback = bool (*)(unsigned long);

  explicit HeaderHandler(const Stringy& agentName = Stringy()) : agentName(agentName) {}
  virtual ~HeaderHandler() = default;

  // The answer's header text, lower-cased: the length of a "content-length:" line (one
  // below 1 sets emptyAnswer; a greater one is stored and told to lengthCallback) and
  // the status number after "http/".
  virtual void ProcessResponseHeader(const char* header);
  // Appends "User-Agent: (" agent name " 4.1.4.7)" and CR LF.
  virtual void ProcessRequestHeader(Stringy& request);

  bool emptyAnswer = false;
  int64_t contentLength = 0;  // the announced length when it is 1 or more, else 0
  Stringy agentName;
  LengthCallback lengthCallback = nullptr;
  // The most body bytes the caller takes (0: only an empty body); cNoBodyBound leaves
  // the client's default cap. A longer answer, announced or sent, fails the transfer; it
  // is read once the header has been through ProcessResponseHeader.
  static constexpr uint64_t cNoBodyBound = UINT64_MAX;
  uint64_t maximumBodyBytes = cNoBodyBound;
  int httpStatus = 0;
  // Set by a caller that fsyncs the output file's folder itself once it has placed all
  // its files there; the output file is fsynced either way.
  bool outputFolderSyncedByCaller = false;
  // Set by a caller that also fsyncs the output file itself before it relies on it;
  // the transfer then only starts the file's writeback.
  bool outputSyncedByCaller = false;
  // While ProcessResponseHeader runs: the header as it came, before lower-casing (the
  // same length, byte for byte), for a value whose case matters; null otherwise.
  const char* rawResponseHeader = nullptr;
};
