/*
 * Unpacks a library from a module file in two passes and stages it under the name the file gives.
 * In the first pass NewModule runs the outer container's content through ReceiveAll, whose parsers
 * call back into ModuleReceiver; StartBody picks the module part and its decoded body lands in the
 * temp file. The second pass reads that temp file as a container of its own and copies its content
 * into the staged file. The found flag ties the callbacks together: once set, it freezes the name
 * and encoding and keeps later parts from being taken.
 */
#include "VYRClient/Actions/ModuleReceiver.h"

#include <strings.h>

#include "Platform/Universe/Configuration/StoragePath.h"
#include "Platform/Universe/Files/FileErrors.h"
#include "Platform/Universe/Files/AdviceFileTypes.h"
#include "Platform/Universe/Files/FileItem.h"
#include "Platform/Universe/Files/FileReadingPath.h"
#include "Platform/Universe/Files/FileUtilities.h"
#include "Platform/Universe/Files/StagedFile.h"
#include "Platform/Universe/Foundation/CompressedFileReadingLoop.h"
#include "Platform/Universe/MIME/MessageMaker.h"
#include "Platform/Universe/Receivers/LineMaker.h"
#include "TokenTable.h"

namespace {

enum ModuleField : unsigned { cOtherField = 0, cContentTypeField = 1, cModuleNameField = 2, cEncodingField = 3 };

const TokenTableAssociation<unsigned> cHeaderRows[] = {
    {"content-transfer-encoding", cEncodingField},
    {"content-type", cContentTypeField},
    {"module-name", cModuleNameField},
    {nullptr, cOtherField},
};

// Built on the first call, so the table does not depend on the order in which static objects are
// initialised.
const TokenTable<unsigned>& HeaderTable() {
  static const TokenTable<unsigned> table(cHeaderRows);
  return table;
}

MIMEType ModuleType() { return MIMEType::Lookup(MIMEMajorType::cApplication, ConstData("x-sorvel-module")); }

// A name from the module file may only name a plain file of the stage folder, and not
// one the stage folder reserves (a deletion mark among them).
FileLocation StageTarget(const FileLocation& stageFolder, ConstData name) {
  const Stringy text(name);
  // The throw ends in NewModule's catch-all, which removes the temp file and answers false.
  if (text.GetLength() == 0 || StoragePath::IsReservedName(text.GetText())) throw BadFileNameError();
  return StoragePath::StageLocation(stageFolder, text.GetText());
}

// Called from a catch handler, where an escaping exception would leave NewModule in place of its
// false result.
void RemoveQuietly(const FileLocation& location) {
  try {
    FileUtilities::ForceNonexistence(location);
  } catch (...) {
  }
}

}  // namespace

void ModuleFileLineReceiver::Receive(ConstData line) {
  if (!decoding) {
    out.Receive(line);
    return;
  }
  ConstBuffer in(line);
  unsigned char bytes[cDecodeBytes];
  // The decoder advances in and writes at most cDecodeBytes a pass: a 76-character base64 line
  // gives 57 bytes and fits one pass, a line decoding to more than 256 bytes takes several.
  while (!in.AtEnd()) {
    Buffer decoded(bytes, sizeof bytes);
    decoder(in, decoded);
    out.Receive(decoded.Written());
  }
}

ModuleReceiver::ModuleReceiver(const FileWritingPath& out) : writer(out, 0), data(writer), body(data, decoder) {
  Reset();
}

// The name and encoding buffers need no clearing here: with found false, the next Start empties
// them.
void ModuleReceiver::Reset() {
  found = false;
  body.decoding = false;
  decoder.Reset();
  DigestReceiver::Reset();
}

void ModuleReceiver::Start(unsigned long offset) {
  // Each part names itself; the part taken keeps its name.
  if (!found) {
    // Without this, a part lacking its own encoding field would inherit "base64" from the part
    // before it.
    moduleName.Reset();
    encoding.Reset();
  }
  DigestReceiver::Start(offset);
}

DataReceiver& ModuleReceiver::StartField(unsigned long, ConstData name) {
  switch (HeaderTable()[name]) {
    case cContentTypeField:
      return ContentTypeField();
    case cModuleNameField:
      if (found) break;
      // Emptied before collecting, so when a part repeats the field the last value counts.
      moduleName.Reset();
      return Collect(moduleName);
    case cEncodingField:
      if (found) break;
      encoding.Reset();
      return Collect(encoding);
    default:
      break;
  }
  return DataReceiver::ignore;
}

LineReceiver& ModuleReceiver::StartBody(unsigned long offset) {
  LineReceiver& base = DigestReceiver::StartBody(offset);
  if (leaf && !found && currentType == ModuleType() && encoding.Written() == ConstData("base64")) {
    // Set at the first match, so a second module part goes to the base's receiver and cannot add
    // to the output.
    found = true;
    body.decoding = true;
    return body;
  }
  return base;
}

void ModuleReceiver::ReceiveEnd(unsigned long offset) {
  if (found) body.decoding = false;
  DigestReceiver::ReceiveEnd(offset);
}

// Chunks are cut by size and not at line ends; LineMaker turns them into lines for the message
// parser, which drives this receiver.
void ModuleReceiver::ReceiveAll(CompressedFileReadingLoop& loop) {
  MessageMaker message(*this);
  LineMaker lines(message);
  lines.Start();
  for (; loop.Unfinished(); ++loop) lines.Receive(loop.Current());
  lines.ReceiveEnd();
}

bool NewModule(const FileLocation& moduleFile, const FileLocation& stageFolder, const FileLocation& tempFile) {
  try {
    // Declared outside the block because the receiver, whose buffer holds the collected name, ends
    // with it.
    Stringy name;
    {
      FileReadingPath module(moduleFile);
      unsigned char chunk[CompressedFileReadingLoop::cChunkSize];
      CompressedFileReadingLoop loop(Data(chunk, sizeof chunk), module);
      FileUtilities::ForceNonexistence(tempFile);
      FileWritingPath temp(tempFile, FileWritingPath::OpenNewFile(), AdviceFileTypes::Miscellany());
      ModuleReceiver receiver(temp);
      receiver.ReceiveAll(loop);
      name = Stringy(receiver.ModuleName());
      temp.Close();
    }
    // The name is checked before anything is created in the stage folder.
    const FileLocation target = StageTarget(stageFolder, ConstData(name));
    FileReadingPath temp(tempFile);
    unsigned char chunk[CompressedFileReadingLoop::cChunkSize];
    CompressedFileReadingLoop loop(Data(chunk, sizeof chunk), temp);
    // Staged beside the target and renamed over it once whole and checked, so a bad
    // library never stands under the module's name.
    StagedFile staged(target);
    FileWriter writer(staged.Path(), 0);
    for (; loop.Unfinished(); ++loop) writer << loop.Current();
    loop.Reader().VerifyContent();
    staged.Commit();
    return true;
  } catch (...) {
    RemoveQuietly(tempFile);
    return false;
  }
}
