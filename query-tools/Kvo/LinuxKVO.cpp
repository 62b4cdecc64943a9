/*
 * Feeds questions to a QuestionReceiver that prints through a CoutLineReceiver. The prompt mode
 * plays the part of a line splitter itself, passing each typed line and its break by hand, while
 * the file mode leaves that to ReadFile.
 */
#include "query-tools/Kvo/LinuxKVO.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "Platform/Universe/Files/FileErrors.h"
#include "Platform/Universe/Files/ReadFile.h"
#include "query-tools/Kvo/CoutLineReceiver.h"
#include "query-tools/QueryTools/Questioner.h"

namespace {

// Typed lines have no position in a file, so their breaks carry an empty range.
const Range<unsigned long> cNoBreakBytes = {0, 0};

}  // namespace

void LinuxKVO::Evaluate(EvalContext* context) {
  CoutLineReceiver out;
  QuestionReceiver questions(out, context, true, true, true);
  questions.Start(0);
  for (;;) {
    // Taken as a question field: it prompts, and first answers the line before it.
    questions.Receive("Q: ");
    std::string line;
    // When input ends, the prompt just sent has already answered the last line; only the newline
    // after the prompt is left to print.
    if (!std::getline(std::cin, line)) {
      std::cout << '\n' << std::flush;
      return;
    }
    questions.Receive(ConstData(line.data(), line.size()));
    questions.ReceiveLineBreak(cNoBreakBytes);
  }
}

void LinuxKVO::Evaluate(int argc, char** argv, EvalContext* context) {
  int first = 1;
  bool timing = false;
  // Just the first two characters count, so "-timing" works like "-t".
  if (argc > 1 && std::strncmp(argv[1], "-t", 2) == 0) {
    timing = true;
    first = 2;
  }
  CoutLineReceiver out;
  QuestionReceiver questions(out, context, true, timing, true);
  for (int i = first; i < argc; ++i) {
    // Caught for each file, so one that cannot be read does not keep the later ones from being
    // answered.
    try {
      ReadFile(MakeFileLocation(argv[i]), questions, 0);
    } catch (const FileIOError&) {
      std::perror(argv[i]);
    }
  }
}
