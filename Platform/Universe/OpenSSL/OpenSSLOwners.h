// Owners of OpenSSL objects: each holds one pointer (null when empty) and frees it
// through its static Dispose, which does nothing for null, when destroyed or replaced.
// Ownership moves, it is never copied. Get() borrows; Release() gives the object up.
#pragma once

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <openssl/pkcs7.h>

#include <cstddef>
#include <memory>

template <class T, void (*free)(T*)>
class AutoOpenSSLObject {
public:
  AutoOpenSSLObject() = default;
  explicit AutoOpenSSLObject(T* object) : object(object) {}
  AutoOpenSSLObject(AutoOpenSSLObject&& other) noexcept : object(other.Release()) {}
  AutoOpenSSLObject& operator=(AutoOpenSSLObject&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  AutoOpenSSLObject(const AutoOpenSSLObject&) = delete;
  AutoOpenSSLObject& operator=(const AutoOpenSSLObject&) = delete;
  ~AutoOpenSSLObject() { Dispose(object); }

  static void Dispose(T* held) {
    if (held) free(held);
  }

  T* Get() const { return object; }
  operator T*() const { return object; }
  bool IsEmpty() const { return object == nullptr; }
  T* Release() {
    T* held = object;
    object = nullptr;
    return held;
  }
  void Reset(T* next = nullptr) {
    T* held = object;
    object = next;
    Dispose(held);
  }

private:
  T* object = nullptr;
};

// The library's free functions, as the owners need them (some return a value).
namespace openssl_dispose {
inline void FreeBIO(BIO* bio) { BIO_free(bio); }
inline void FreeX509(X509* x) { X509_free(x); }
inline void FreeX509_STORE(X509_STORE* store) { X509_STORE_free(store); }
inline void FreePKCS7(PKCS7* p7) { PKCS7_free(p7); }
inline void FreeX509Stack(STACK_OF(X509) * chain) { sk_X509_pop_free(chain, X509_free); }
inline void FreeX509ReferenceStack(STACK_OF(X509) * chain) { sk_X509_free(chain); }
inline void FreeX509_CRLStack(STACK_OF(X509_CRL) * crls) { sk_X509_CRL_pop_free(crls, X509_CRL_free); }
inline void FreeAuthorityKeyID(AUTHORITY_KEYID* id) { AUTHORITY_KEYID_free(id); }
inline void FreeEVP_PKEY(EVP_PKEY* key) { EVP_PKEY_free(key); }
// Pops and frees the head until the chain is empty.
inline void FreeBIOChain(BIO* head) {
  while (head) {
    BIO* next = BIO_pop(head);
    BIO_free(head);
    head = next;
  }
}
}  // namespace openssl_dispose

using AutoBIO = AutoOpenSSLObject<BIO, openssl_dispose::FreeBIO>;
using AutoX509 = AutoOpenSSLObject<X509, openssl_dispose::FreeX509>;
using AutoX509_STORE = AutoOpenSSLObject<X509_STORE, openssl_dispose::FreeX509_STORE>;
using AutoPKCS7 = AutoOpenSSLObject<PKCS7, openssl_dispose::FreePKCS7>;
// A certificate chain: the stack and every certificate in it are owned.
using AutoX509Stack = AutoOpenSSLObject<STACK_OF(X509), openssl_dispose::FreeX509Stack>;
// Borrowed certificates: only the stack is freed.
using AutoX509ReferenceStack = AutoOpenSSLObject<STACK_OF(X509), openssl_dispose::FreeX509ReferenceStack>;
using AutoX509_CRLStack = AutoOpenSSLObject<STACK_OF(X509_CRL), openssl_dispose::FreeX509_CRLStack>;
using AutoAuthorityKeyID = AutoOpenSSLObject<AUTHORITY_KEYID, openssl_dispose::FreeAuthorityKeyID>;
using AutoEVP_PKEY = AutoOpenSSLObject<EVP_PKEY, openssl_dispose::FreeEVP_PKEY>;

// A chain of BIOs, head first; the whole chain is owned.
class AutoBIODeque : public AutoOpenSSLObject<BIO, openssl_dispose::FreeBIOChain> {
public:
  AutoBIODeque() = default;
  explicit AutoBIODeque(AutoBIO head) : AutoOpenSSLObject(head.Release()) {}
  // Appends the BIO behind the chain (it becomes the head of an empty chain).
  void PushBack(AutoBIO bio);
};

// A verification context over a store, the certificate to verify and the untrusted
// certificates that may complete its chain; all three stay borrowed and must outlive it.
class AutoX509_STORE_CTX {
public:
  // Throws NewX509_STORE_CTX_Failed when the context cannot be made or set up.
  AutoX509_STORE_CTX(X509_STORE* store, X509* certificate, STACK_OF(X509) * untrusted);
  ~AutoX509_STORE_CTX() { X509_STORE_CTX_free(context); }
  AutoX509_STORE_CTX(const AutoX509_STORE_CTX&) = delete;
  AutoX509_STORE_CTX& operator=(const AutoX509_STORE_CTX&) = delete;

  X509_STORE_CTX* Get() const { return context; }
  operator X509_STORE_CTX*() const { return context; }

private:
  X509_STORE_CTX* context;
};

// An owned array of a fixed number of elements, with its end.
template <class T>
class SizedAutoArray {
public:
  SizedAutoArray() = default;
  SizedAutoArray(std::unique_ptr<T[]> elements, size_t size) : elements(std::move(elements)), size(size) {}

  T* Start() const { return elements.get(); }
  T* End() const { return elements.get() + size; }
  size_t Size() const { return size; }

private:
  std::unique_ptr<T[]> elements;
  size_t size = 0;
};

// Value-initialised elements; std::bad_alloc when there is no memory.
template <class T>
SizedAutoArray<T> CreateArray(size_t size) {
  return SizedAutoArray<T>(std::unique_ptr<T[]>(new T[size]()), size);
}
