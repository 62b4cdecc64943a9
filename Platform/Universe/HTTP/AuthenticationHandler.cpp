/*
 * Answers a 401 or 407 challenge with the value of a Basic authorization header. GetAuthorization
 * scans the challenge for the scheme, notes its realm, picks the credential pair by status and has
 * EncodeBasicAuthorization build the value in a local buffer. The caller's buffers are written
 * only once that has succeeded, so a false return leaves them as they were. No state is kept
 * between calls; the caller tracks whether this is a first attempt.
 */
#include "Platform/Universe/HTTP/AuthenticationHandler.h"

#include <cstring>
#include <string>

namespace {

constexpr char cBasicPrefix[] = "Basic ";
constexpr unsigned cEncodedLimit = 342;  // Base64 of 255 bytes and its NUL fit in this

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// word must be lower case, since only text is folded. A text that ends early differs at its NUL,
// so nothing past it is read.
bool StartsNoCase(const char* text, const char* word) {
  for (; *word != 0; ++text, ++word)
    if (Lower(*text) != *word) return false;
  return true;
}

// Copies at most size-1 bytes and always ends the copy.
void CopyBounded(char* out, unsigned size, const char* text, size_t length) {
  // Also keeps size - 1 below from wrapping at 0.
  if (out == nullptr || size == 0) return;
  if (length > size - 1) length = size - 1;
  std::memcpy(out, text, length);
  out[length] = 0;
}

std::string Base64(const std::string& bytes) {
  static const char cAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Without the unsigned casts, a byte above 127 could sign-extend over its neighbours' bits.
    // "a:b" becomes "YTpi".
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                 static_cast<unsigned char>(bytes[i + 2]);
    out += cAlphabet[v >> 18 & 63];
    out += cAlphabet[v >> 12 & 63];
    out += cAlphabet[v >> 6 & 63];
    out += cAlphabet[v & 63];
  }
  size_t rest = bytes.size() - i;
  // One byte left gives two characters and "==", so "a" becomes "YQ=="; two left give three and
  // "=".
  if (rest > 0) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += cAlphabet[v >> 18 & 63];
    out += cAlphabet[v >> 12 & 63];
    out += rest == 2 ? cAlphabet[v >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace

bool AuthenticationHandler::GetAuthorization(const char* challenge, const char* /*host*/, const char* /*path*/,
                                             char* authorization, unsigned size, char* realm, unsigned realmSize,
                                             bool firstAttempt, int status) const {
  // Refusing a second attempt ends the caller's retry loop when the server rejects the
  // credentials.
  if (!firstAttempt || challenge == nullptr || authorization == nullptr || size == 0) return false;

  const char* at = challenge;
  // Moves on one character at a time, so Basic is also found after another scheme, as in
  // "Negotiate, Basic realm=x".
  for (;; ++at) {
    while (IsBlank(*at)) ++at;
    if (*at == 0) return false;
    if (StartsNoCase(at, "basic")) break;
  }
  at += 5;
  while (IsBlank(*at)) ++at;
  const char* realmText = "";
  size_t realmLength = 0;
  if (StartsNoCase(at, "realm=")) {
    // Quotes stay part of the realm.
    realmText = at + 6;
    const char* end = std::strchr(realmText, ',');
    realmLength = end != nullptr ? static_cast<size_t>(end - realmText) : std::strlen(realmText);
    if (realmLength > cAuthorizationTextSize - 1) realmLength = cAuthorizationTextSize - 1;
  }

  const char* user = status == 407 ? proxyUserName : userName;
  const char* secret = status == 407 ? proxyPassword : password;
  if (user == nullptr || secret == nullptr) return false;

  char work[cBasicWorkSize];
  if (!EncodeBasicAuthorization(work, sizeof work, user, secret)) return false;
  CopyBounded(authorization, size, work, std::strlen(work));
  CopyBounded(realm, realmSize, realmText, realmLength);
  return true;
}

bool AuthenticationHandler::EncodeBasicAuthorization(char* out, unsigned size, const char* user,
                                                     const char* secret) const {
  if (out == nullptr || user == nullptr || secret == nullptr) return false;
  size_t userLength = std::strlen(user), secretLength = std::strlen(secret);
  // The 2 counts the colon and the NUL, so user and password together may have at most 253
  // characters.
  if (userLength + secretLength + 2 >= cBasicCredentialsLimit) return false;
  std::string encoded = Base64(std::string(user, userLength) + ":" + std::string(secret, secretLength));
  if (encoded.size() + 1 > cEncodedLimit) return false;
  size_t needed = std::strlen(cBasicPrefix) + encoded.size();
  // Equal is too small as well: the NUL needs one more byte.
  if (size <= needed) return false;
  std::memcpy(out, cBasicPrefix, std::strlen(cBasicPrefix));
  std::memcpy(out + std::strlen(cBasicPrefix), encoded.c_str(), encoded.size() + 1);
  return true;
}
