// RelevanceSubstitution: evaluating relevance expressions for the agent's own use, the
// {relevance} parts of action-script lines, and the argument vectors of the commands
// that start programs. A class of static functions that keeps nothing between calls;
// main thread only (the current site and evaluation index it sets are process-wide).
#pragma once

#include "Platform/Universe/Basics/Stringy.h"

class MessageFile;
class Site;

class RelevanceSubstitution {
public:
  // Appends the text to out with each {expression} replaced by its string values,
  // evaluated with the site's map as the current site and index as the advice list's
  // current-evaluation index; both are given back on every return. "{{" stands for
  // "{", and inside braces "}}" for "}". False for an expression without its closing
  // brace or one that fails; out then holds the text before that brace.
  static bool SubstituteStrings(unsigned long index, Site* site, const char* text, unsigned long length, Stringy& out);

  // Evaluates the text as one clause under the agent's engine context
  // (AdviceListReceiver::context) and appends every string value to out, with nothing
  // between them. False when the text does not parse or the engine fails on the way
  // (values appended before the failure stay), and when no engine is loaded. No value
  // appends nothing and still gives true.
  static bool EvaluateRelevanceAsString(const char* text, unsigned long length, Stringy& out);

  // True when the text, evaluated for the message file's site and the index, has at
  // least one value and every value is true. No value, a failure or no engine: false.
  // The current site and index are given back on every return.
  static bool EvaluateRelevanceAsBoolean(unsigned long index, MessageFile& file, const char* text,
                                         unsigned long length);

  // Splits a command line into a null-terminated vector of malloc'ed arguments, the
  // array malloc'ed too; the caller frees each string and the array with free (or with
  // FreeArgv). Blanks and tabs separate arguments; double quotes group, and inside them
  // a backslash before a double quote gives the quote. Null for a null, empty or blank
  // line and for one that ends inside quotes; nothing is then allocated.
  static char** ConvertToArgv(const char* commandLine);
  // Frees what ConvertToArgv made; null is allowed.
  static void FreeArgv(char** argv);
};
