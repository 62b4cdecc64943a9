/*
 * Builds the receiver chain of one message: the header supplies the type, micalg and boundary,
 * StartBody connects content, digests and signature parts accordingly, and the end of the message
 * triggers verification.
 */
#include "Platform/Universe/Signatures/SignedMessageMaker.h"

SignedMessageMaker::SignedMessageMaker() : contentTypeLexer(contentType) {}

MessageReceiver& SignedMessageMaker::operator()(LineReceiver& contentReceiver, PKCS7SignatureSet& set) {
  content = &contentReceiver;
  signatures = &set;
  return *this;
}

void SignedMessageMaker::Start(unsigned long) {
  if (signatures) signatures->Clear();
  // A message without a Content-Type field then counts as text/plain and StartBody rejects it,
  // instead of reusing the previous message's type.
  contentType.Reset(MIMEType::cTextPlain);
}

DataReceiver& SignedMessageMaker::StartField(unsigned long, ConstData name) {
  return name == ConstData("content-type") ? contentTypeLexer(contentType) : DataReceiver::ignore;
}

LineReceiver& SignedMessageMaker::StartBody(unsigned long) {
  if (contentType.type != MIMEType::cMultipartSigned || signatures == nullptr) throw NotASignedMessage();
  DataReceiver& digest = hashes(contentType.micalg);
  signatureParts(signatureMaker(*signatures));
  return multipart(splitter(*content, digest, signatureParts), contentType.boundary.Written());
}

void SignedMessageMaker::ReceiveEnd(unsigned long) {
  if (signatures) signatures->VerifySigners(hashes);
}
