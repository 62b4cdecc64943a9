// Fuzzes HashAlgorithmReceiver with outside digest lists (micalg parameters, the hash
// entries of site certificates). It checks the set against a reference reading (names
// split at commas, bytes up to 32 dropped, ASCII letters lowered, the six known names),
// DataOverflow exactly when a name passes 20 bytes, the same outcome when the list
// arrives one byte at a time, Lookup of the whole input as one name, and that a
// receiver reused after any outcome reads a plain list right.
//
// Input: the list.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "Platform/Universe/Basics/Exceptions.h"
#include "Platform/Universe/MIME/HashAlgorithmReceiver.h"

namespace {

void Check(bool condition, int line = __builtin_LINE()) {
  if (condition) return;
  std::fprintf(stderr, "check failed at line %d\n", line);
  __builtin_trap();
}

HashAlgorithmSet KnownName(const std::string& name) {
  if (name == "md5" || name == "pgp-md5" || name == "rsa-md5") return cHashMD5;
  if (name == "sha1" || name == "pgp-sha1" || name == "rsa-sha1") return cHashSHA1;
  return 0;
}

std::string Lowered(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The set, or false for a name too long to collect.
bool ReferenceSet(const std::string& list, HashAlgorithmSet& set) {
  set = 0;
  std::string name;
  for (size_t i = 0; i <= list.size(); ++i) {
    if (i == list.size() || list[i] == ',') {
      set |= KnownName(Lowered(name));
      name.clear();
    } else if (static_cast<unsigned char>(list[i]) > ' ') {
      if (name.size() == HashAlgorithmReceiver::cNameCapacity) return false;
      name += list[i];
    }
  }
  return true;
}

// The set read with the list cut into pieces of `piece` bytes; false for DataOverflow.
bool Read(HashAlgorithmReceiver& receiver, const std::string& list, size_t piece, HashAlgorithmSet& set) {
  set = 0x80;
  DataReceiver& input = receiver(set);
  try {
    input.Start();
    Check(set == 0);
    for (size_t from = 0; from < list.size(); from += piece)
      input.Receive(ConstData(list.data() + from, std::min(piece, list.size() - from)));
    input.ReceiveEnd();
  } catch (const DataOverflow&) {
    return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string list(reinterpret_cast<const char*>(data), size);
  HashAlgorithmSet expected = 0;
  const bool fits = ReferenceSet(list, expected);
  HashAlgorithmReceiver receiver;
  for (size_t piece : {list.size() + 1, size_t{1}, size_t{7}}) {
    HashAlgorithmSet set = 0;
    Check(Read(receiver, list, piece, set) == fits);
    if (fits) Check(set == expected);
    HashAlgorithmSet again = 0;
    Check(Read(receiver, " SHA1 ,x", 3, again) && again == cHashSHA1);
  }
  Check(HashAlgorithmReceiver::Lookup(ConstData(list.data(), list.size())) == KnownName(list));
  return 0;
}
