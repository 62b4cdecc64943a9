// The failures of masthead reading and of the operator list, thrown by value. Defined
// inline with default visibility, like the signature verdicts they stand beside.
#pragma once

// The signed entity is no masthead: not multipart/related of the masthead type, nor a
// signed wrapper of one (or wrapped more deeply than a masthead reader follows).
class __attribute__((visibility("default"))) NotAMasthead {};
// A masthead that was read but cannot be used: no registrar type, no usable site
// address, or any failure of reading other than a refused signer.
class __attribute__((visibility("default"))) InvalidMastheadError {};
// An operator asked for at or past the end of an operator set.
class __attribute__((visibility("default"))) BadOperatorIndex {};
// A stored masthead whose relevance clauses are false for this computer: its site is
// not for it.
class __attribute__((visibility("default"))) MastheadNotRelevant {};
