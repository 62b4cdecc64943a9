// SignatureSplitter: the part receiver of a multipart/signed body. The first part's lines
// go to the content receiver as they are and, in canonical form (every line break as
// CR LF), into the digest receiver; every later part goes to the rest receiver. The
// break before a delimiter line belongs to the delimiter, so the digested bytes end with
// the first part's last text byte. All three receivers are borrowed.
#pragma once

#include "Platform/Universe/Receivers/DataReceiver.h"
#include "Platform/Universe/Receivers/LineReceiver.h"

class SignatureSplitter : public LineReceiver {
public:
  SignatureSplitter();
  SignatureSplitter(LineReceiver& content, DataReceiver& digest, LineReceiver& rest);
  SignatureSplitter(const SignatureSplitter&) = delete;
  SignatureSplitter& operator=(const SignatureSplitter&) = delete;

  // Binds the three receivers, resets and returns the splitter.
  LineReceiver& operator()(LineReceiver& content, DataReceiver& digest, LineReceiver& rest);
  // The next part is a first part again.
  void Reset() { first = true; }

  void Start(unsigned long position) override;
  void Receive(ConstData data) override;
  void ReceiveLineBreak(Range<unsigned long> lineBreak) override;
  void ReceiveEnd(unsigned long position) override;

  // Where the first part started and ended.
  unsigned long firstStart = 0;
  unsigned long firstEnd = 0;

private:
  LineReceiver* content;
  DataReceiver* digest;
  LineReceiver* rest;
  bool first = true;
};
