/*
 * Collects answers and decides whether they are worth keeping. Question lines pass through
 * questions and closer into memory; once they are all in, SaveDifferentResults compares the result
 * with the stored answer file and writes the pending file only on a difference.
 */
#include "VYRClient/AdviceList/AnalysisProcessor.h"

#include "Platform/Universe/Basics/Buffer.h"
#include "Platform/Universe/Files/FileItem.h"
#include "Platform/Universe/Files/FileReadingLoop.h"
#include "Platform/Universe/Files/FileReadingPath.h"
#include "Site/Site.h"
#include "VYRClient/AdviceList/AdviceListReceiver.h"

namespace {
constexpr size_t cCompareChunkBytes = 1024;
}  // namespace

Stringy AnalysisProcessor::FileName(uint32_t key, const char* extension) {
  Stringy name("__");
  name += Stringy(static_cast<unsigned long>(key));
  name += extension;
  return name;
}

// Members are built in declaration order, and later ones use earlier ones: names, locations,
// memory, closer, questions.
AnalysisProcessor::AnalysisProcessor(ConstData idText, Site* site, InspectorContext* context)
    : tempName(FileName(AdviceListReceiver::ConstDataToUint32(idText), cAnalysisTempExtension)),
      answerName(FileName(AdviceListReceiver::ConstDataToUint32(idText), cAnalysisExtension)),
      tempLocation(MakeCheckedFileLocation(site->dataFolder, tempName.GetText())),
      answerLocation(MakeCheckedFileLocation(site->dataFolder, answerName.GetText())),
      memory(tempLocation, cMemoryBytes),
      closer(memory, MemoryFileCloser::crlf),
      questions(closer, context, cValueLimit) {}

bool AnalysisProcessor::SameAsAnswerFile(uint64_t answerLength) {
  if (answerLength != memory.Length()) return false;
  memory.Start();
  FileReadingPath answers(answerLocation);
  unsigned char stored[cCompareChunkBytes];
  unsigned char kept[cCompareChunkBytes];
  for (FileReadingLoop loop(Data(stored, sizeof stored), answers, 0, answerLength); loop.Unfinished(); ++loop) {
    ConstData chunk = loop.Current();
    Buffer mine(kept, chunk.Length());
    // One read from memory may not fill the buffer, so it repeats until there are as many bytes as
    // in the stored chunk.
    while (!mine.IsFull() && memory.Unfinished()) {
      size_t before = mine.WrittenLength();
      memory >> mine;
      if (mine.WrittenLength() == before) return false;  // the spilled file came up short
    }
    if (!(mine.Written() == chunk)) return false;
  }
  return true;
}

bool AnalysisProcessor::SaveDifferentResults() {
  memory.Start();
  FileItem answers;
  bool stored = answers.TryToGet(answerLocation) && answers.IsFile();
  // Without an answer file, zero answers count as no difference; against a 20-byte file they
  // differ in length and are saved.
  if (stored ? SameAsAnswerFile(static_cast<uint64_t>(answers.Length())) : memory.Length() == 0) return false;
  memory.WriteToFile();
  return true;
}
