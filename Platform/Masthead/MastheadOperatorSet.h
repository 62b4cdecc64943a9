// MastheadOperatorSet: the operators of an operator list in the order of its lines, and
// the list's parser. The text is "version=2" and a line end, then one line per operator
// carrying ":seq=", ":cn=", ":type=", ":dbname=" and ":actions=", each value closed by the
// next ":" of its line. The set owns its operators.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ExtensibleArray.h"
#include "Platform/Masthead/MastheadOperator.h"
#include "Platform/Universe/Basics/Stringy.h"

class MastheadOperatorSet {
public:
  // The first line of every operator list, followed by CR or LF.
  static constexpr const char cVersionLine[] = "version=2";
  // The shortest text with anything after its version line.
  static constexpr size_t cShortestList = 12;  // bytes
  // The largest sequence number of an operator.
  static constexpr uint32_t cLargestSequenceNumber = 2147483647;
  // The permission text that enables an operator's actions, compared exactly.
  static constexpr const char cEnabled[] = "Enable";
  static constexpr const char cDisabled[] = "Disable";

  MastheadOperatorSet() = default;
  MastheadOperatorSet(const MastheadOperatorSet& other);
  // Empties, then appends each operator of the other set.
  MastheadOperatorSet& operator=(const MastheadOperatorSet& other);

  // Empties the set and parses the text (values percent-decoded when asked); false for
  // no text, one too short, or one that does not begin with the version line. A line
  // becomes an operator only with a sequence number from 1 to cLargestSequenceNumber and
  // four other non-empty values.
  bool LoadMastheadOperatorSet(const char* text, unsigned long length, bool unescape);
  // Appends an operator; enabled when actions is exactly cEnabled.
  void AddMastheadOperator(unsigned long sequence, const Stringy& cn, const Stringy& type, const Stringy& name,
                           const Stringy& actions);

  uint32_t Count() const { return operators.Count(); }
  // BadOperatorIndex at or past the count.
  const MastheadOperator& Operator(unsigned long index) const;
  // The first operator whose name equals the text exactly; null when none does.
  const MastheadOperator* FindOperator(const Stringy& name) const;
  void Clear() { operators.ReleaseAll(); }

  friend bool operator==(const MastheadOperatorSet& a, const MastheadOperatorSet& b);
  friend bool operator!=(const MastheadOperatorSet& a, const MastheadOperatorSet& b) { return !(a == b); }

private:
  ExtensibleArray<MastheadOperator> operators;
};
