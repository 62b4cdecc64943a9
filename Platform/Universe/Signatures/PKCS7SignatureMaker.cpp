/*
 * Gathers the bytes arriving between Start and ReceiveEnd and decodes them only at the end. An
 * empty BIO means there is nothing to collect or parse, as before Start and after an overflow.
 */
#include "Platform/Universe/Signatures/PKCS7SignatureMaker.h"

#include <openssl/err.h>
#include <openssl/pkcs7.h>

#include "Platform/Universe/OpenSSL/OpenSSLWrappers.h"

DataReceiver& PKCS7SignatureMaker::operator()(PKCS7SignatureSet& target) {
  signatures = &target;
  return *this;
}

void PKCS7SignatureMaker::Start() {
  bio = NewBIO(BIO_s_mem());
  collected = 0;
  overflowed = false;
}

void PKCS7SignatureMaker::Receive(ConstData data) {
  if (bio.IsEmpty() || overflowed) return;
  // `collected` never exceeds the limit, so this subtraction cannot wrap, whereas a sum of lengths
  // could.
  if (data.Length() > cSignatureSizeLimit - collected) {
    overflowed = true;
    bio.Reset();
    return;
  }
  bio.Get() << data;
  collected += data.Length();
}

void PKCS7SignatureMaker::ReceiveEnd() {
  AutoBIO held(bio.Release());
  if (held.IsEmpty() || signatures == nullptr) return;
  AutoPKCS7 signature(d2i_PKCS7_bio(held.Get(), nullptr));
  if (signature.IsEmpty()) {
    // Undecodable bytes are no signature; their parse errors concern nobody.
    ERR_clear_error();
    return;
  }
  signatures->Add(std::move(signature));
}
