/*
 * Splits a path segment at its first ";" by keeping pointers into the caller's text, and compares
 * the name and the parameter separately.
 */
#include "Platform/Universe/URLs/URLPathComponent.h"

namespace {
const unsigned char cDot[] = ".";
const unsigned char cDotDot[] = "..";
}  // namespace

const URLPathComponent URLPathComponent::dot(cDot, cDot + 1);
const URLPathComponent URLPathComponent::dotDot(cDotDot, cDotDot + 2);

URLPathComponent::URLPathComponent(const unsigned char* begin, const unsigned char* end)
    : nameBegin(begin), nameEnd(begin), parameterBegin(begin), end(end) {
  Scan();
}

void URLPathComponent::Scan() {
  nameEnd = nameBegin;
  while (nameEnd != end && *nameEnd != ';') ++nameEnd;
  // The ";" stays with the parameter, so "a;" and "a" differ.
  parameterBegin = nameEnd;
}

bool operator==(const URLPathComponent& a, const URLPathComponent& b) {
  return a.Name() == b.Name() && a.Parameter() == b.Parameter();
}
