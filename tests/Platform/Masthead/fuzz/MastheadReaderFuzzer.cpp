// Fuzzes the masthead reader twice over with outside bytes. As a masthead file: the
// signed reader with the masthead policy (the built-in anchor trusted, time errors
// accepted, a fresh revocation store each run), after which the part positions lie in
// the file, every header value fits its buffer, nothing reached the guard, and the
// description read back is the file's bytes there. As a bare masthead entity pushed in
// two pieces (the first byte chooses the cut): the same fields, parts and verdict as in
// one piece, and the operator list found parses as it does alone.
//
// Input: the file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "Platform/Masthead/Masthead.h"
#include "Platform/Masthead/MastheadErrors.h"
#include "Platform/Masthead/MastheadHeaderSet.h"
#include "Platform/Masthead/MastheadMaker.h"
#include "Platform/Masthead/MastheadPartLocator.h"
#include "Platform/Masthead/ReadMasthead.h"
#include "Platform/Masthead/VYRMastheadSignaturePolicy.h"
#include "Platform/Universe/Basics/Exceptions.h"
#include "Platform/Universe/Files/FileErrors.h"
#include "Platform/Universe/MIME/MessageMaker.h"
#include "Platform/Universe/OpenSSL/VantirCertificate.h"
#include "Platform/Universe/OpenSSL/X509RevocationStore.h"
#include "Platform/Universe/Receivers/LineMaker.h"
#include "Platform/Universe/Signatures/SignatureErrors.h"
#include "tests/TestSupport/FuzzScratch.h"

namespace {

void Check(bool condition, int line = __builtin_LINE()) {
  if (condition) return;
  std::fprintf(stderr, "check failed at line %d\n", line);
  __builtin_trap();
}

// Counts what reaches it; the reader must hand it nothing.
class WatchingGuard : public GuardReceiverBase {
public:
  void Start() override { touched = true; }
  void Receive(ConstData) override { touched = true; }
  void ReceiveEnd() override { touched = true; }
  void Test() override { touched = true; }
  bool touched = false;
};

void CheckFields(const MastheadHeaderSet& headers) {
  for (uint32_t i = 0; i < MastheadHeaderSet::cHeaderCount; ++i) {
    const auto header = static_cast<MastheadHeaderSet::Header>(i);
    Check(headers.Text(header).Length() <= MastheadHeaderSet::TextCapacity(header));
  }
  for (unsigned long i = 0; i < headers.GetOmitCount(); ++i)
    Check(headers.GetOmit(i).GetLength() > 0 && headers.GetOmit(i).GetLength() <= MastheadHeaderSet::cOmitSiteCapacity);
  for (unsigned long i = 0; i < headers.GetPropertyCount(); ++i)
    Check(headers.GetProperty(i).GetLength() > 0 &&
          headers.GetProperty(i).GetLength() <= MastheadHeaderSet::cPropertyCapacity);
}

void CheckParts(const MastheadPartSet& parts, size_t size) {
  Check(parts.imageBegin <= parts.imageEnd && parts.imageEnd <= size);
  Check(parts.descriptionBegin <= parts.descriptionEnd && parts.descriptionEnd <= size);
  Check(parts.operatorListBegin <= parts.operatorListEnd && parts.operatorListEnd <= size);
}

void ReadAsFile(const uint8_t* data, size_t size) {
  const std::string& path = fuzz_scratch::WriteInput(data, size);
  const FileLocation file(path.c_str());
  WatchingGuard guard;
  MastheadHeaderSet headers(guard);
  VYRMastheadSignaturePolicy policy(headers);
  policy.IgnoreTimeErrors();
  X509RevocationStore revocations(VantirCertificate());
  SignatureSet signatures(revocations);
  Masthead masthead;
  MastheadPartLocator locator;
  try {
    ReadMasthead(file, headers(cExpectedMastheadVersion), locator(masthead.parts), signatures, policy);
  } catch (const NotAMasthead&) {
  } catch (const NoAuthorizedSignature&) {
  } catch (const DataOverflow&) {
  }
  Check(!guard.touched);
  CheckFields(headers);
  CheckParts(masthead.parts, size);
  const Stringy description = masthead.ReadDescription(file);
  Check(std::string(description.GetText(), description.GetLength()) ==
        std::string(reinterpret_cast<const char*>(data) + masthead.parts.descriptionBegin,
                    masthead.parts.descriptionEnd - masthead.parts.descriptionBegin));
  MastheadOperatorSet operators;
  masthead.OperatorSet(file, operators);
}

// Everything the entity reader collected, as one text.
std::string Outcome(ConstData entity, size_t cut) {
  WatchingGuard guard;
  MastheadHeaderSet headers(guard);
  headers(cExpectedMastheadVersion);
  MastheadPartSet parts;
  MastheadPartLocator locator;
  MessageMaker partMessages(locator(parts));
  MastheadMaker masthead;
  MessageMaker messages(masthead(headers, partMessages));
  LineMaker lines(messages);
  std::string outcome;
  try {
    lines.Start();
    if (cut > 0) lines.Receive(ConstData(entity.Start(), cut));
    if (cut < entity.Length()) lines.Receive(ConstData(entity.Start() + cut, entity.Length() - cut));
    lines.ReceiveEnd();
    outcome = "read";
  } catch (const NotAMasthead&) {
    outcome = "not a masthead";
  } catch (const DataOverflow&) {
    outcome = "overflow";
  }
  Check(!guard.touched);
  CheckFields(headers);
  CheckParts(parts, entity.Length());
  for (uint32_t i = 0; i < MastheadHeaderSet::cHeaderCount; ++i)
    outcome += "|" + MakeString(headers.Text(static_cast<MastheadHeaderSet::Header>(i)));
  for (unsigned long i = 0; i < headers.GetOmitCount(); ++i) outcome += "|omit " + MakeString(headers.GetOmit(i));
  for (unsigned long i = 0; i < headers.GetPropertyCount(); ++i)
    outcome += "|property " + MakeString(headers.GetProperty(i));
  outcome += "|" + std::to_string(headers.UpdateFrequency().Microseconds()) + "|" +
             std::to_string(headers.GetVersionComparison()) + "|" + std::to_string(headers.SiteSerialNumber()) + "|" +
             std::to_string(headers.GetClauseCount());
  for (uint32_t position : {parts.imageBegin, parts.imageEnd, parts.descriptionBegin, parts.descriptionEnd,
                            parts.operatorListBegin, parts.operatorListEnd})
    outcome += "|" + std::to_string(position);
  if (parts.HasOperatorList()) {
    MastheadOperatorSet operators;
    const char* list = reinterpret_cast<const char*>(entity.Start()) + parts.operatorListBegin;
    operators.LoadMastheadOperatorSet(list, parts.operatorListEnd - parts.operatorListBegin, true);
    outcome += "|operators " + std::to_string(operators.Count());
  }
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ReadAsFile(data, size);
  if (size == 0) return 0;
  const ConstData entity(data + 1, size - 1);
  const size_t cut = entity.Length() == 0 ? 0 : data[0] % (entity.Length() + 1);
  Check(Outcome(entity, cut) == Outcome(entity, 0));
  return 0;
}
