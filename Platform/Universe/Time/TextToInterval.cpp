/*
 * The stages are built back to front, because each constructor takes the next one, and the result
 * is read after ReceiveEnd().
 */
#include "Platform/Universe/Time/TextToInterval.h"

#include "Platform/Universe/Time/IntervalAutomaton.h"
#include "Platform/Universe/Time/IntervalLexer.h"
#include "Platform/Universe/Time/IntervalParser.h"

TimeInterval TextToInterval(ConstData text) {
  IntervalAutomaton automaton;
  IntervalParser parser(automaton);
  IntervalLexer lexer(parser);
  lexer.Start();
  lexer.Receive(text);
  lexer.ReceiveEnd();
  return automaton.Result();
}
