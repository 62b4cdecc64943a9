// SignedMessageMaker: reads a multipart/signed message with detached PKCS #7 signatures
// (RFC 1847, S/MIME) in one pass. The first body part's lines go to the caller's content
// receiver as they arrive and, with CR LF breaks, into the digests the micalg parameter
// names; every signature of the later parts is collected into the set, and at the end of
// the message the set keeps the signers whose signature verifies against those digests.
//
// The content therefore reaches the caller before any verdict exists: a caller must
// stage it (for instance in a staged file) and use it only once the signature set,
// after AuthorizeSigners, has passed ThrowAuthorizationError; a message that fails must
// leave no trace of its content. The content receiver and the set are borrowed.
#pragma once

#include "Platform/Universe/MIME/ContentTypeReceiver.h"
#include "Platform/Universe/MIME/MessageMaker.h"
#include "Platform/Universe/MIME/MessageReceiver.h"
#include "Platform/Universe/MIME/MultipartSplitter.h"
#include "Platform/Universe/MIME/StructuredFieldMaker.h"
#include "Platform/Universe/OpenSSL/OpenSSLHash.h"
#include "Platform/Universe/Signatures/PKCS7SignatureSet.h"
#include "Platform/Universe/Signatures/SignatureErrors.h"
#include "Platform/Universe/Signatures/SignatureMaker.h"
#include "Platform/Universe/Signatures/SignatureSplitter.h"

class SignedMessageMaker : public MessageReceiver {
public:
  SignedMessageMaker();
  SignedMessageMaker(const SignedMessageMaker&) = delete;
  SignedMessageMaker& operator=(const SignedMessageMaker&) = delete;

  // Binds both and returns the maker, to be driven as a message.
  MessageReceiver& operator()(LineReceiver& content, PKCS7SignatureSet& signatures);

  // Empties the set.
  void Start(unsigned long position) override;
  DataReceiver& StartField(unsigned long position, ConstData name) override;
  void EndField(unsigned long) override {}
  // NotASignedMessage unless the message is multipart/signed; the content receiver has
  // then received nothing. The protocol parameter is not examined.
  LineReceiver& StartBody(unsigned long position) override;
  // Verifies the collected signatures against the digests.
  void ReceiveEnd(unsigned long position) override;

private:
  PKCS7SignatureSet* signatures = nullptr;
  LineReceiver* content = &LineReceiver::ignore;
  ContentTypeReceiver contentType;
  StructuredFieldMaker contentTypeLexer;
  HashSet hashes;
  SignatureMaker signatureMaker;
  MessageMaker signatureParts;
  SignatureSplitter splitter;
  MultipartSplitter multipart;
};
