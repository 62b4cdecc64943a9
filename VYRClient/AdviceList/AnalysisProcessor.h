// AnalysisProcessor: answers the question lines of one analysis message (Qider, values
// up to 1024 bytes) and keeps the answers when they differ from those kept before. The
// answers, each line ended by CR LF, stay in memory up to 8192 bytes and spill into the
// pending file "__" + key + ".qtp" beyond. The answers last sent are "__" + key +
// ".qid". Both live in the action site's "__Local" folder and are named by the
// message's key in decimal, as the report that sends the pending file and then moves it
// over the answer file names them. The pending file stays only when
// SaveDifferentResults kept it; otherwise it is deleted with the processor. The site
// and the context are borrowed; the site must not be null. Main thread only.
#pragma once

#include <cstdint>

#include "ConstData.h"
#include "Platform/EvaluatorInterface/EngineBoundary.h"
#include "Platform/Universe/Basics/Stringy.h"
#include "Platform/Universe/Files/FileLocation.h"
#include "Platform/Universe/Foundation/MemoryFile.h"
#include "Platform/Universe/Foundation/MemoryFileCloser.h"
#include "VYRClient/ServerExchange/Qider.h"

class Site;

constexpr const char* cAnalysisTempExtension = ".qtp";
constexpr const char* cAnalysisExtension = ".qid";

class AnalysisProcessor {
public:
  static constexpr unsigned cMemoryBytes = 8192;
  static constexpr unsigned long cValueLimit = 1024;

  // The id text is the message's "x-sorvel-id" value.
  AnalysisProcessor(ConstData idText, Site* site, InspectorContext* context);
  AnalysisProcessor(const AnalysisProcessor&) = delete;
  AnalysisProcessor& operator=(const AnalysisProcessor&) = delete;

  // Takes the analysis message's body lines.
  LineReceiver& GetLineReceiver() { return questions; }
  // True when the answers were kept as the pending file: they differ from the answer
  // file byte for byte (no answers differ from a non-empty one), or there is none and
  // some answers came. The file layer's failures pass on.
  bool SaveDifferentResults();

  // "__" + the key in decimal + the extension.
  static Stringy FileName(uint32_t key, const char* extension);

  const FileLocation& PendingLocation() const { return tempLocation; }
  const FileLocation& AnswerLocation() const { return answerLocation; }

private:
  // Whether the answer file holds exactly the answers; false without one.
  bool SameAsAnswerFile(uint64_t answerLength);

  Stringy tempName;
  Stringy answerName;
  FileLocation tempLocation;
  FileLocation answerLocation;
  MemoryFile memory;
  MemoryFileCloser closer;
  QidReceiver questions;
};
