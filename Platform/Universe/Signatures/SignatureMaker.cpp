/*
 * Routes one body part: its header fields fill the content type and encoding name, from which
 * StartBody picks the decoding chain or a receiver that ignores the body.
 */
#include "Platform/Universe/Signatures/SignatureMaker.h"

SignatureMaker::SignatureMaker() : contentTypeLexer(contentType), encoding(encodingBytes, sizeof encodingBytes) {}

MessageReceiver& SignatureMaker::operator()(PKCS7SignatureSet& target) {
  signatures = &target;
  return *this;
}

void SignatureMaker::Start(unsigned long) {
  // A part without a Content-Type field counts as plain text, and nothing carries over from an
  // earlier part.
  contentType.Reset(MIMEType::cTextPlain);
  encoding.Reset();
}

DataReceiver& SignatureMaker::StartField(unsigned long, ConstData name) {
  if (name == ConstData("content-type")) return contentTypeLexer(contentType);
  if (name == ConstData("content-transfer-encoding")) return encodingFiller(encoding);
  return DataReceiver::ignore;
}

LineReceiver& SignatureMaker::StartBody(unsigned long) {
  if (contentType.type != MIMEType::cApplicationPkcs7Signature || signatures == nullptr) return LineReceiver::ignore;
  return decoding(encoding.Written(), pkcs7(*signatures));
}
