/*
 * Holds the parts of the OpenSSL owners that need more than a line: growing an owned BIO chain and
 * setting up a verification context.
 */
#include "Platform/Universe/OpenSSL/OpenSSLOwners.h"

#include "Platform/Universe/OpenSSL/OpenSSLErrors.h"

void AutoBIODeque::PushBack(AutoBIO bio) {
  if (bio.IsEmpty()) return;
  if (IsEmpty()) {
    // An empty deque has no head to push onto, so the BIO becomes the head. Otherwise BIO_push
    // walks to the chain's end and links it there.
    Reset(bio.Release());
    return;
  }
  BIO_push(Get(), bio.Release());
}

AutoX509_STORE_CTX::AutoX509_STORE_CTX(X509_STORE* store, X509* certificate, STACK_OF(X509) * untrusted)
    : context(X509_STORE_CTX_new()) {
  if (!context) throw NewX509_STORE_CTX_Failed();
  if (X509_STORE_CTX_init(context, store, certificate, untrusted) != 1) {
    // A destructor does not run for an object whose constructor threw, so the context is freed
    // here.
    X509_STORE_CTX_free(context);
    throw NewX509_STORE_CTX_Failed();
  }
}
