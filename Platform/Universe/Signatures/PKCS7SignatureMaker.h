// PKCS7SignatureMaker: collects the DER bytes of one PKCS #7 signature in a memory BIO
// and, at the end, hands the object they encode to a signature set. Bytes that are no
// PKCS #7 structure add nothing and raise nothing; so does a signature longer than the
// cap, whose bytes stop being kept once it is exceeded. The set is borrowed.
#pragma once

#include <cstddef>

#include "Platform/Universe/OpenSSL/OpenSSLOwners.h"
#include "Platform/Universe/Receivers/DataReceiver.h"
#include "Platform/Universe/Signatures/PKCS7SignatureSet.h"

class PKCS7SignatureMaker : public DataReceiver {
public:
  // A real signature with its certificates and revocation lists is a few kilobytes.
  static constexpr size_t cSignatureSizeLimit = 4 * 1024 * 1024;  // bytes

  PKCS7SignatureMaker() = default;
  PKCS7SignatureMaker(const PKCS7SignatureMaker&) = delete;
  PKCS7SignatureMaker& operator=(const PKCS7SignatureMaker&) = delete;

  // Binds the set and returns the maker.
  DataReceiver& operator()(PKCS7SignatureSet& target);

  // A new memory BIO, the old one freed (NewBIOFailed).
  void Start() override;
  // BIOWriteFailed.
  void Receive(ConstData data) override;
  // Parses what was collected, adds the object to the set and frees the BIO.
  void ReceiveEnd() override;

private:
  PKCS7SignatureSet* signatures = nullptr;
  AutoBIO bio;
  size_t collected = 0;
  bool overflowed = false;
};
