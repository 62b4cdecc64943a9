// Grammar: the productions of a small language as chains of GrammaticState, one chain
// start per first symbol, for the table-driven shift-reduce Parser. Productions that
// share a prefix share states. A grammar borrows the chains given to AttachProduction
// and owns those that AddProduction builds. Grammars are static objects built once on
// first use and read-only afterwards.
//
// A language L supplies the enumeration L::PartOfSpeech of its terminal symbols, its
// nonterminal symbols and its End symbol, which must be named L::endOfText and be the
// largest value. A semantics class S has one member function per reduction action.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

template <class L, class S>
struct Production {
  typedef typename L::PartOfSpeech PartOfSpeech;
  typedef void (S::*Action)();

  // Run on the semantics object when the production is reduced; null for none.
  Action action;
  // The number of symbols on its right-hand side.
  uint32_t length;
  PartOfSpeech result;
};

template <class L, class S, class P = Production<L, S>>
class GrammaticState {
public:
  typedef typename L::PartOfSpeech PartOfSpeech;

  // An inner state: waits for expected, then goes on to next.
  GrammaticState(const P& production, PartOfSpeech expected, GrammaticState& next)
      : expected(expected), next(&next), alternate(nullptr), production(&production) {}
  // A final state: reaching it completes its production.
  explicit GrammaticState(const P& production)
      : expected(L::endOfText), next(nullptr), alternate(nullptr), production(&production) {}

  bool Final() const { return next == nullptr; }

  // This state or the first of its alternates that is final or expects p; null when none.
  const GrammaticState* AlternateExpecting(PartOfSpeech p) const {
    for (const GrammaticState* state = this; state; state = state->alternate) {
      if (state->Final() || state->expected == p) return state;
    }
    return nullptr;
  }

  PartOfSpeech expected;
  GrammaticState* next;
  GrammaticState* alternate;
  const P* production;
};

template <class L, class S>
class Grammar {
public:
  typedef typename L::PartOfSpeech PartOfSpeech;
  typedef GrammaticState<L, S> State;
  static constexpr size_t cSymbols = static_cast<size_t>(L::endOfText) + 1;

  Grammar() {
    for (size_t i = 0; i < cSymbols; ++i) start[i] = nullptr;
  }

  // Adds the chain of states that follows a production's first symbol. A longer
  // production must be attached before a shorter one with the same prefix: the search
  // for an alternative stops at the first final state.
  void AttachProduction(PartOfSpeech first, State& chain) {
    State*& head = start[static_cast<size_t>(first)];
    if (head == nullptr) {
      head = &chain;
      return;
    }
    State* existing = head;
    State* added = &chain;
    for (;;) {
      if (existing->expected == added->expected) {
        if (existing->Final() || added->Final()) return;  // the same production twice: the first one stands
        existing = existing->next;
        added = added->next;
      } else if (existing->alternate != nullptr) {
        existing = existing->alternate;
      } else {
        existing->alternate = added;
        return;
      }
    }
  }

  // Builds the production result := symbols with its chain of states, which the grammar
  // keeps, and attaches it.
  void AddProduction(typename Production<L, S>::Action action, PartOfSpeech result,
                     std::initializer_list<PartOfSpeech> symbols) {
    productions.emplace_back(new Production<L, S>{action, static_cast<uint32_t>(symbols.size()), result});
    const Production<L, S>& production = *productions.back();
    states.emplace_back(new State(production));
    const PartOfSpeech* first = symbols.begin();
    for (const PartOfSpeech* symbol = symbols.end() - 1; symbol != first; --symbol)
      states.emplace_back(new State(production, *symbol, *states.back()));
    AttachProduction(*first, *states.back());
  }

  // The chain for a production that begins with p, or null.
  const State* Start(PartOfSpeech p) const { return start[static_cast<size_t>(p)]; }

private:
  State* start[cSymbols];
  std::vector<std::unique_ptr<const Production<L, S>>> productions;
  std::vector<std::unique_ptr<State>> states;
};
