// The failures of masthead reading, thrown by value. Defined inline with default
// visibility, like the signature verdicts they stand beside.
#pragma once

// The signed entity is no masthead: not multipart/related of the masthead type, nor a
// signed wrapper of one (or wrapped more deeply than a masthead reader follows).
class __attribute__((visibility("default"))) NotAMasthead {};
