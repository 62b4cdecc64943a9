// The in-memory store behind the settings file: three parallel arrays (owned values,
// owned keys, key hashes) in insertion order. A section entry is a key without ':' and a
// null value; a value entry is "section:name". Entries are never removed: a deleted value
// keeps its slot with a null value. Keys compare without regard to ASCII case.
#pragma once

#include <cstdint>

// Slots of a new dictionary when none or a non-positive count is asked for.
constexpr int cDictionaryDefaultSlots = 128;

struct dictionary {
  int n;           // entries in use
  int size;        // slots in each array
  char** val;      // owned NUL-terminated values, or null
  char** key;      // owned NUL-terminated keys
  uint32_t* hash;  // dictionary_hash of each key
};

// A new empty dictionary of `size` slots (128 when size < 1), or null when memory runs out.
dictionary* dictionary_new(int size);
// Frees every key and value, the three arrays and the dictionary; null is accepted.
void dictionary_del(dictionary* d);

// One-at-a-time hash over the key with A-Z counted as a-z; 0 for the empty key.
uint32_t dictionary_hash(const char* key);

// The index of the entry whose key equals `key` ignoring case, or -1.
int dictionary_find(const dictionary* d, const char* key);
// The value stored for `key`, or null when the key is absent or its value is null.
char* dictionary_get(const dictionary* d, const char* key);
// Replaces the value of an existing key in place, or appends a new entry (doubling the
// arrays when full). `val` is copied; null stores a null value. 0, or -1 when memory ran
// out (the dictionary is then unchanged).
int dictionary_set(dictionary* d, const char* key, const char* val);
