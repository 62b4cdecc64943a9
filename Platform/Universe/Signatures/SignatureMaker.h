// SignatureMaker: the message receiver for one later part of a multipart/signed body. A
// part of type application/pkcs7-signature (or x-pkcs7-signature) is transfer-decoded by
// its Content-Transfer-Encoding into a PKCS7SignatureMaker, which adds the signature to
// the set; every other part is dropped. The set is borrowed.
#pragma once

#include <cstdint>

#include "Platform/Universe/Basics/Buffer.h"
#include "Platform/Universe/MIME/ContentTypeReceiver.h"
#include "Platform/Universe/MIME/MessageReceiver.h"
#include "Platform/Universe/MIME/StructuredFieldMaker.h"
#include "Platform/Universe/MIME/TransferDecodingDataMaker.h"
#include "Platform/Universe/Receivers/BufferFiller.h"
#include "Platform/Universe/Signatures/PKCS7SignatureMaker.h"
#include "Platform/Universe/Signatures/PKCS7SignatureSet.h"

class SignatureMaker : public MessageReceiver {
public:
  // Longer encoding names are cut; no name the decoder knows is that long.
  static constexpr uint32_t cEncodingCapacity = 32;  // bytes

  SignatureMaker();
  SignatureMaker(const SignatureMaker&) = delete;
  SignatureMaker& operator=(const SignatureMaker&) = delete;

  // Binds the set and returns the maker.
  MessageReceiver& operator()(PKCS7SignatureSet& target);

  void Start(unsigned long position) override;
  DataReceiver& StartField(unsigned long position, ConstData name) override;
  void EndField(unsigned long) override {}
  LineReceiver& StartBody(unsigned long position) override;
  void ReceiveEnd(unsigned long) override {}

private:
  PKCS7SignatureSet* signatures = nullptr;
  ContentTypeReceiver contentType;
  StructuredFieldMaker contentTypeLexer;
  unsigned char encodingBytes[cEncodingCapacity];
  Buffer encoding;  // as written, not lower-cased
  BufferFiller encodingFiller;
  PKCS7SignatureMaker pkcs7;
  TransferDecodingDataMaker decoding;
};
