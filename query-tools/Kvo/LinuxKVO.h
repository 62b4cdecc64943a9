// LinuxKVO: the console tool's two modes over a filled EvalContext (borrowed): questions
// typed one per line at a "Q: " prompt, or question files named on the command line.
#pragma once

#include "query-tools/QueryTools/EvalContext.h"

class LinuxKVO {
public:
  // Reads lines from standard input until its end, answering each with errors, timing
  // and answers on.
  static void Evaluate(EvalContext* context);
  // argv[1] beginning with "-t" turns timing on and the files start after it; each file
  // is answered in turn, and one that cannot be read is reported with perror.
  static void Evaluate(int argc, char** argv, EvalContext* context);
};
