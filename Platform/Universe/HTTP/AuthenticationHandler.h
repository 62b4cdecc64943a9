// AuthenticationHandler: the proxy and the Basic credentials of one HTTP client call, a
// plain record that the caller owns and the clients only read. All fields null or 0: no
// proxy and no credentials, so requests go direct and carry no Authorization line.
#pragma once

constexpr unsigned cAuthorizationTextSize = 1024;  // bytes, with the NUL: values, challenges, realms
constexpr unsigned cBasicCredentialsLimit = 256;   // user + ":" + password + NUL stay below this
constexpr unsigned cBasicWorkSize = 2048;          // bytes of the encoded value before it is copied

struct AuthenticationHandler {
  const char* proxyUserName = nullptr;  // for a 407 challenge
  const char* proxyPassword = nullptr;
  const char* userName = nullptr;  // for a 401 challenge
  const char* password = nullptr;
  const char* proxyHost = nullptr;  // null or empty: no proxy
  int proxyPort = 0;                // only the low 16 bits count

  // The value of an Authorization header (any status but 407) or a Proxy-Authorization
  // header (407) answering the challenge, with the challenge's realm; false when it is
  // not a first attempt, the challenge offers no Basic scheme, or the credentials of that
  // kind are missing. host and path are not used.
  bool GetAuthorization(const char* challenge, const char* host, const char* path, char* authorization, unsigned size,
                        char* realm, unsigned realmSize, bool firstAttempt, int status) const;
  // "Basic " and the Base64 form of user ":" password; false when it does not fit.
  bool EncodeBasicAuthorization(char* out, unsigned size, const char* user, const char* password) const;

  bool HasProxy() const { return proxyHost != nullptr && *proxyHost != 0; }
  unsigned short ProxyPort() const { return static_cast<unsigned short>(proxyPort & 0xFFFF); }
};
