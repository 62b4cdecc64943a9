/*
 * Reads file lists from disk, with or without judging their signers. Each read parses into a
 * staging list first and delivers to the caller's receiver only once parsing, and in the signed
 * form authorisation, has succeeded. A FormatError from the compressed attempt leads to a second
 * attempt as plain text; other exceptions, and those of the second attempt, go to the caller. The
 * ReadSTDFileList forms add the header values to the list, and ValidFileList reduces a full signed
 * read to a yes or no.
 */
#include "Platform/FileList/ReadFileList.h"

#include "Platform/FileList/FileListHeaderSet.h"
#include "Platform/FileList/FileListMaker.h"
#include "Platform/FileList/FileListSignaturePolicy.h"
#include "Platform/GuardReceiver/GuardReceiverBase.h"
#include "Platform/Masthead/MastheadHeaderSet.h"
#include "Platform/Masthead/ReadMasthead.h"
#include "Platform/Masthead/VYRMastheadSignaturePolicy.h"
#include "Platform/Universe/Basics/Exceptions.h"
#include "Platform/Universe/Foundation/ReadCompressedFile.h"
#include "Platform/Universe/MIME/MessageMaker.h"
#include "Platform/Universe/MIME/ReadMessageFile.h"
#include "Platform/Universe/Receivers/LineMaker.h"
#include "Platform/Universe/OpenSSL/CertificateFields.h"
#include "Platform/Universe/Signatures/SignedMessageMaker.h"

namespace {

// Passes the inflated content on, and fails it as a format once it runs past the cap.
class InflatedSizeCap : public DataReceiver {
public:
  explicit InflatedSizeCap(DataReceiver& next) : next(next) {}
  void Start() override {
    seen = 0;
    next.Start();
  }
  void Receive(ConstData bytes) override {
    // Since seen never exceeds the cap, the subtraction cannot wrap, whereas adding the length to
    // seen could. With 10 bytes left, a block of 10 passes and one of 11 throws.
    if (bytes.Length() > cFileListMaxInflatedBytes - seen) throw FormatError();
    seen += bytes.Length();
    next.Receive(bytes);
  }
  void ReceiveEnd() override { next.ReceiveEnd(); }

private:
  DataReceiver& next;
  uint64_t seen = 0;
};

void ReadCappedCompressedFile(const FileLocation& file, MessageReceiver& receiver) {
  // Built from the last stage to the first, as each holds a reference to the next. Bytes run
  // through the cap, the line maker and the message maker to the receiver.
  MessageMaker messages(receiver);
  LineMaker lines(messages);
  InflatedSizeCap cap(lines);
  ReadCompressedFile(file, static_cast<DataReceiver&>(cap));
}

void CopyHeaders(const FileListHeaderSet& headers, unsigned long siteVersion, STDFileList& list) {
  list.SetFullSiteURL(headers.FullSiteURL());
  list.SetFullSiteURLSize(headers.FullSiteURLSize());
  list.SetVersion(headers.Version());
  // Uses the version and the difference fields together, so the headers must be complete by now. A
  // siteVersion of 0, or one not below the list's version, gives an empty URL.
  list.SetDiffURL(headers.SiteDifferenceURL(siteVersion));
  list.SetUniqueId(headers.UniqueId());
}

void Deliver(const STDFileList& staged, FileListEntryReceiver& entries) {
  for (STDFileLoop loop(staged); loop.Unfinished(); ++loop) entries.ReceiveFileListEntry(*loop);
}

}  // namespace

void ReadFileList(const FileLocation& file, const SignatureAcceptancePolicy& policy, FileListHeaderReceiver& headers,
                  FileListEntryReceiver& entries, SignatureSet& signatures) {
  // The entries wait until the signers are judged: an unverified list never reaches the
  // receiver, and the plain-text retry cannot repeat entries of a broken container.
  STDFileList staged;
  FileListMaker maker;
  MessageMaker entity(maker(headers, staged));
  SignedMessageMaker signedMessage;
  try {
    ReadCappedCompressedFile(file, signedMessage(entity, signatures));
  } catch (const FormatError&) {
    // Not a compressed container, or its content broke: the same file as plain text,
    // with nothing of the first attempt kept.
    staged.Reset();
    signatures.Clear();
    // New receivers, because the exception may have stopped the first ones in the middle of a
    // message. Binding the maker also resets the caller's header receiver.
    FileListMaker plainMaker;
    MessageMaker plainEntity(plainMaker(headers, staged));
    SignedMessageMaker plainSigned;
    ReadFile(file, plainSigned(plainEntity, signatures), 0);
  }
  // The header receiver was fed during parsing, before this judgement. If the next line throws, it
  // holds fields of a list that was not accepted, so callers may use them only after a normal
  // return.
  signatures.AuthorizeSigners(policy);
  signatures.ThrowAuthorizationError();
  Deliver(staged, entries);
}

void ReadFileList(const FileLocation& file, FileListHeaderReceiver& headers, FileListEntryReceiver& entries) {
  STDFileList staged;
  FileListMaker maker;
  try {
    // No SignedMessageMaker stands in between here, so no signatures are collected and there is
    // nobody to authorise.
    ReadCappedCompressedFile(file, maker(headers, staged));
  } catch (const FormatError&) {
    staged.Reset();
    FileListMaker plainMaker;
    ReadFile(file, plainMaker(headers, staged), 0);
  }
  Deliver(staged, entries);
}

void ReadSTDFileList(const FileLocation& file, unsigned long siteVersion, STDFileList& list,
                     const SignatureAcceptancePolicy& policy) {
  list.Reset();
  FileListHeaderSet headers;
  SignatureSet signatures;
  // The list is itself an entry receiver, so the accepted items are added to it directly.
  ReadFileList(file, policy, headers, list, signatures);
  CopyHeaders(headers, siteVersion, list);
  HashAlgorithmSet kinds = 0;
  // The hash kinds come from the owner certificate of the first authorised chain; without one the
  // set stays 0.
  if (signatures.AuthorizedCount() > 0 && signatures.Authorized(0) != nullptr) {
    if (X509* owner = OwnerCertificate(signatures.Authorized(0))) kinds = Hash(owner);
  }
  list.SetHashAlgorithm(kinds);
}

void ReadSTDFileList(const FileLocation& file, unsigned long siteVersion, STDFileList& list) {
  list.Reset();
  FileListHeaderSet headers;
  ReadFileList(file, headers, list);
  CopyHeaders(headers, siteVersion, list);
}

bool ValidFileList(const FileLocation& masthead, const FileLocation& fileList) {
  try {
    GuardReceiverBase guard;
    MastheadHeaderSet headers(guard);
    VYRMastheadSignaturePolicy mastheadPolicy(headers);
    mastheadPolicy.IgnoreTimeErrors();
    SignatureSet keys;
    ReadMasthead(masthead, headers, MessageReceiver::ignore, keys, mastheadPolicy);
    // No serial is allowed, so a certificate below the owner is judged by its administrator type
    // alone, and one without a type passes.
    FileListSignaturePolicy policy(true, 0, false);
    policy.SetKeys(keys);
    policy.IgnoreTimeErrors();
    STDFileList scratch;
    // Only whether the read throws matters: the items are discarded, and version 0 asks for no
    // difference URL.
    ReadSTDFileList(fileList, 0, scratch, policy);
    return true;
  } catch (...) {
    return false;
  }
}
