// Test support: MessageDump parses a whole message through the full chain of makers
// (lines, message, structured Content-Type field, multipart splitting of any depth,
// transfer decoding) and writes what it found as text, one item a line:
//   field <name> <hex value>      each header field, in order
//   type <number>                 the MIMEType of the message or part
//   param <name> <hex value>      boundary, type, charset, protocol when present
//   micalg <number>               the digest set when not empty
//   part ... end                  each body part of a multipart body, nested
//   body <hex>                    the body bytes of a leaf, line breaks as they came
//   decoded <hex>                 the decoded bytes of a base64 leaf
// The dump borrows the source bytes: line breaks are reported as offsets into them.
#pragma once

#include <memory>
#include <string>

#include "ConstData.h"
#include "Platform/Universe/Receivers/LineMaker.h"

class MessageDump {
public:
  // Deeper multiparts are dumped as leaves, so hostile input cannot nest without end.
  static constexpr int cMaxDepth = 12;

  explicit MessageDump(ConstData source);
  ~MessageDump();
  MessageDump(const MessageDump&) = delete;
  MessageDump& operator=(const MessageDump&) = delete;

  // The receiver to push the source bytes into (Start, any cuts, ReceiveEnd).
  DataReceiver& Input() { return lines; }
  const std::string& Text() const { return text; }
  // Whether a line break was reported at offsets outside the source.
  bool BreakOutsideSource() const { return breakOutsideSource; }

  // The whole source pushed in chunks of the given size (0: one chunk).
  static std::string Of(ConstData source, size_t chunkSize = 0);

private:
  class Level;
  friend class Level;

  ConstData source;
  std::string text;
  bool breakOutsideSource = false;
  std::unique_ptr<Level> top;
  LineMaker lines;
};
