// MastheadPartSet: where the site image, the site description and the operator list lie
// in a masthead file, as byte positions from the start of the file: each from the first
// byte of the part's body to where its body ends. A role no part filled is 0 to 0; begin
// equal to end means absent.
#pragma once

#include <cstdint>

struct MastheadPartSet {
  uint32_t imageBegin = 0;
  uint32_t imageEnd = 0;
  uint32_t descriptionBegin = 0;
  uint32_t descriptionEnd = 0;
  uint32_t operatorListBegin = 0;
  uint32_t operatorListEnd = 0;

  bool HasImage() const { return imageBegin != imageEnd; }
  bool HasDescription() const { return descriptionBegin != descriptionEnd; }
  bool HasOperatorList() const { return operatorListBegin != operatorListEnd; }
};
