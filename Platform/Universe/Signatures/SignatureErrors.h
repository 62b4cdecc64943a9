// The verdicts of a signed message that found no usable signer. Each is a special case
// of the one before, so a caller may catch only the widest.
#pragma once

// No signer of the message was accepted by the policy.
class __attribute__((visibility("default"))) NoAuthorizedSignature {};
// No signature of the message verified against its content.
class __attribute__((visibility("default"))) NoVerifiedSignature : public NoAuthorizedSignature {};
// The message is not multipart/signed at all.
class __attribute__((visibility("default"))) NotASignedMessage : public NoVerifiedSignature {};
// A policy was asked to authorise a signer before it trusted any certificate.
class __attribute__((visibility("default"))) NoTrustedCertificates {};
// A verified chain that the policy's own rule refused without a reason of its own.
class __attribute__((visibility("default"))) CertificateChainIsUnauthorizedForUnknownReason {};
