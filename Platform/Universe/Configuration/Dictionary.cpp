/*
 * Stores key and value texts in three arrays that share one index, with the first n slots in use.
 * Lookup is a linear scan that compares hashes first and key texts only when those match. Setting
 * a key looks it up before appending, so a key occurs once, and an entry keeps its index for the
 * life of the dictionary. Memory failures come back as null, false or -1.
 */
#include "Platform/Universe/Configuration/Dictionary.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

char* CopyText(const char* text) {
  if (!text) return nullptr;
  size_t n = strlen(text) + 1;
  char* copy = static_cast<char*>(malloc(n));
  if (copy) memcpy(copy, text, n);
  return copy;
}

// Replaces *slot by a zero-filled array of twice the size holding the old contents.
template <typename T>
bool Double(T*& slot, int size) {
  T* grown = static_cast<T*>(calloc(static_cast<size_t>(size) * 2, sizeof(T)));
  if (!grown) return false;
  memcpy(grown, slot, static_cast<size_t>(size) * sizeof(T));
  free(slot);
  slot = grown;
  return true;
}

}  // namespace

dictionary* dictionary_new(int size) {
  if (size < 1) size = cDictionaryDefaultSlots;
  dictionary* d = static_cast<dictionary*>(calloc(1, sizeof(dictionary)));
  if (!d) return nullptr;
  d->size = size;
  d->val = static_cast<char**>(calloc(size, sizeof(char*)));
  d->key = static_cast<char**>(calloc(size, sizeof(char*)));
  d->hash = static_cast<uint32_t*>(calloc(size, sizeof(uint32_t)));
  // The zero-filled struct has n at 0 and null for an array that could not be allocated, so
  // dictionary_del can release a half-built dictionary.
  if (!d->val || !d->key || !d->hash) {
    dictionary_del(d);
    return nullptr;
  }
  return d;
}

void dictionary_del(dictionary* d) {
  if (!d) return;
  for (int i = 0; i < d->n; ++i) {
    free(d->key[i]);
    free(d->val[i]);
  }
  free(d->val);
  free(d->key);
  free(d->hash);
  free(d);
}

uint32_t dictionary_hash(const char* key) {
  uint32_t hash = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(key); *p; ++p) {
    unsigned char c = *p;
    // This must fold case just as the strcasecmp in dictionary_find does: if "Key" and "key"
    // hashed differently, the scan would miss the entry and a duplicate would be appended.
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
    hash += c;
    hash += hash << 10;
    hash ^= hash >> 6;
  }
  hash += hash << 3;
  hash ^= hash >> 11;
  hash += hash << 15;
  return hash;
}

int dictionary_find(const dictionary* d, const char* key) {
  if (!d || !key) return -1;
  uint32_t hash = dictionary_hash(key);
  for (int i = 0; i < d->n; ++i) {
    if (d->hash[i] == hash && strcasecmp(d->key[i], key) == 0) return i;
  }
  return -1;
}

char* dictionary_get(const dictionary* d, const char* key) {
  int i = dictionary_find(d, key);
  return i < 0 ? nullptr : d->val[i];
}

int dictionary_set(dictionary* d, const char* key, const char* val) {
  if (!d || !key) return -1;
  char* copy = nullptr;
  if (val) {
    // Copied before the old value is freed, so running out of memory leaves the entry intact, and
    // val may point at the very value being replaced.
    copy = CopyText(val);
    if (!copy) return -1;
  }
  int i = dictionary_find(d, key);
  if (i >= 0) {
    free(d->val[i]);
    d->val[i] = copy;
    return 0;
  }
  char* keyCopy = CopyText(key);
  if (!keyCopy) {
    free(copy);
    return -1;
  }
  if (d->n == d->size) {
    // An array that grew before a later one failed is merely larger than `size` says.
    if (!Double(d->val, d->size) || !Double(d->key, d->size) || !Double(d->hash, d->size)) {
      free(copy);
      free(keyCopy);
      return -1;
    }
    // Changed only once all three arrays have grown, for example from 128 to 256, so size never
    // exceeds the slots of the smallest array.
    d->size *= 2;
  }
  d->key[d->n] = keyCopy;
  d->val[d->n] = copy;
  d->hash[d->n] = dictionary_hash(key);
  ++d->n;
  return 0;
}
