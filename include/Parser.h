// Parser: the table-driven shift-reduce parser of the small languages. A language's
// parser class calls, for each token, Append(kind), then (for tokens that carry a
// value) the semantics' PushNumber(value), then Shift(); at the end of the text,
// Flush(). Productions run their actions on the semantics object as they are reduced.
// The parser borrows its grammar (static) and its semantics object (the caller's); it
// keeps its first cInlineDepth stack entries inside itself, so ordinary texts parse
// without allocating.
#pragma once

#include <cstddef>

#include "Grammar.h"
#include "Platform/Universe/Basics/StackBase.h"

// Thrown on every syntax error. The parser is then in no defined state; discard it.
class __attribute__((visibility("default"))) ParsingFailure {};

template <class L, class S>
class Parser {
public:
  typedef typename L::PartOfSpeech PartOfSpeech;
  typedef GrammaticState<L, S> State;
  typedef Production<L, S> Rule;
  // Stack entries kept inside the parser before it grows onto the heap.
  static constexpr size_t cInlineDepth = 100;

  Parser(const Grammar<L, S>& grammar, S& semantics)
      : grammar(grammar),
        semantics(semantics),
        nextState(nullptr),
        finished(false),
        flushed(false),
        stack(Data(inlineStack, sizeof inlineStack), sizeof(const State*)) {}

  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  void Reset() {
    stack.PopAll();
    nextState = nullptr;
    finished = false;
    flushed = false;
  }

  // Reduces what the symbol completes, then chooses the state it leads to.
  void Append(PartOfSpeech p) {
    TryToExpect(p);
    while (CanReduce()) {
      Reduce();
      TryToExpect(p);
    }
    if (finished) throw ParsingFailure();  // input after a complete text
    nextState = Towards(p);
  }

  // Pushes the state chosen by Append and reduces what it completes.
  void Shift() {
    Push(nextState);
    nextState = nullptr;
    while (CanReduce()) Reduce();
  }

  // The end of the text: completes the goal or throws.
  void Flush() {
    flushed = true;
    if (finished) return;
    TryToExpect(L::endOfText);
    while (!finished) {
      if (!CanReduce()) throw ParsingFailure();
      Reduce();
      TryToExpect(L::endOfText);
    }
  }

private:
  bool Empty() const { return stack.Count() == 0; }
  const State*& Top() { return *static_cast<const State**>(stack.AtDepth(0)); }

  void Push(const State* state) { *static_cast<const State**>(stack.Allocate()) = state; }

  void TryToExpect(PartOfSpeech p) {
    if (Empty()) return;
    const State* alternative = Top()->AlternateExpecting(p);
    if (alternative) Top() = alternative;
  }

  bool CanReduce() { return !Empty() && Top()->Final(); }

  const State* Towards(PartOfSpeech p) {
    const State* state;
    if (!Empty() && Top()->expected == p)
      state = Top()->next;
    else
      state = grammar.Start(p);
    if (state == nullptr) throw ParsingFailure();
    return state;
  }

  void Reduce() {
    const Rule& production = *Top()->production;
    if (production.length > stack.Count()) throw ParsingFailure();
    stack.Pop(production.length);
    if (production.action) (semantics.*production.action)();
    if (production.result != L::endOfText) {
      TryToExpect(production.result);
      Push(Towards(production.result));
    } else {
      finished = true;
      if (!Empty()) throw ParsingFailure();  // the goal with symbols left over
    }
  }

  const Grammar<L, S>& grammar;
  S& semantics;
  const State* nextState;
  bool finished;
  bool flushed;
  alignas(const State*) unsigned char inlineStack[cInlineDepth * sizeof(const State*)];
  StackBase stack;
};
