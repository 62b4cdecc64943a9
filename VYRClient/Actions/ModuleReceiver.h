// ModuleReceiver: reads a module file, a compressed container whose content is a MIME
// message read as a digest. The first leaf part of type application/x-sorvel-module
// whose "content-transfer-encoding" is exactly "base64" carries the module: its body
// is decoded into the output file (a second compressed container holding the library)
// and its "module-name" names the module. NewModule stages a module file under that
// name. Main thread only.
#pragma once

#include "Platform/Universe/Basics/Buffer.h"
#include "Platform/Universe/Files/FileDataReceiver.h"
#include "Platform/Universe/Files/FileLocation.h"
#include "Platform/Universe/Files/FileWriter.h"
#include "Platform/Universe/Files/FileWritingPath.h"
#include "Platform/Universe/MIME/Base64Decoder.h"
#include "Platform/Universe/Receivers/LineReceiver.h"
#include "VYRClient/AdviceList/DigestReceiver.h"

class CompressedFileReadingLoop;

// The module part's body: each line is decoded while decoding, else passed on as it is.
class ModuleFileLineReceiver : public LineReceiver {
public:
  // Bytes one step of decoding writes.
  static constexpr size_t cDecodeBytes = 256;

  ModuleFileLineReceiver(FileDataReceiver& out, Base64Decoder& decoder) : out(out), decoder(decoder) {}
  void Receive(ConstData line) override;

  bool decoding = false;

private:
  FileDataReceiver& out;
  Base64Decoder& decoder;
};

class ModuleReceiver : public DigestReceiver {
public:
  // Bytes kept of the "module-name" and "content-transfer-encoding" values.
  static constexpr size_t cFieldBytes = 256;

  // Writes the decoded module into out (open for writing) from position 0.
  explicit ModuleReceiver(const FileWritingPath& out);

  void Start(unsigned long offset) override;
  DataReceiver& StartField(unsigned long index, ConstData name) override;
  void EndField(unsigned long) override {}
  LineReceiver& StartBody(unsigned long offset) override;
  void ReceiveEnd(unsigned long offset) override;
  void Reset() override;

  // Reads every chunk of the loop as the module file's content.
  void ReceiveAll(CompressedFileReadingLoop& loop);

  // The module name collected from the part taken (or the last part seen before it).
  ConstData ModuleName() const { return moduleName.Written(); }
  bool Found() const { return found; }

private:
  bool found = false;
  FileWriter writer;
  FileDataReceiver data;
  Base64Decoder decoder;
  ModuleFileLineReceiver body;
  unsigned char moduleNameBytes[cFieldBytes];
  unsigned char encodingBytes[cFieldBytes];
  Buffer moduleName{moduleNameBytes, sizeof moduleNameBytes};
  Buffer encoding{encodingBytes, sizeof encodingBytes};
};

// Stages the module file's library in stageFolder under the module's name, through
// tempFile (left in place on success). False on any failure, with tempFile and a target
// it created removed. A name that is empty, not a plain file name, or begins with the
// reserved deletion prefix is refused.
bool NewModule(const FileLocation& moduleFile, const FileLocation& stageFolder, const FileLocation& tempFile);
