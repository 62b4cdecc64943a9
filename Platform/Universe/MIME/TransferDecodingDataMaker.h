// TransferDecodingDataMaker: chooses, by a Content-Transfer-Encoding name, the line
// receiver that turns a body's lines into its decoded bytes: base64, quoted-printable,
// or the lines joined with CR LF for every other name. It embeds all three decoders and
// so serves one body at a time; the target is borrowed.
#pragma once

#include "Platform/Universe/MIME/Base64DecodingDataMaker.h"
#include "Platform/Universe/MIME/QuotedPrintableLineMaker.h"
#include "Platform/Universe/Receivers/LineFlattener.h"

class TransferDecodingDataMaker {
public:
  TransferDecodingDataMaker() = default;
  TransferDecodingDataMaker(const TransferDecodingDataMaker&) = delete;
  TransferDecodingDataMaker& operator=(const TransferDecodingDataMaker&) = delete;

  // The names are compared exactly: "base64" and "quoted-printable" in lower case only.
  LineReceiver& operator()(ConstData encoding, DataReceiver& target);

private:
  QuotedPrintableLineMaker quotedPrintable;
  Base64DecodingDataMaker base64;
  LineFlattener flattener;
};
