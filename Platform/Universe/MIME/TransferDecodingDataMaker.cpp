/*
 * Quoted-printable lines pass the escape decoder first, then the flattener, which joins the
 * decoded lines with CR LF.
 */
#include "Platform/Universe/MIME/TransferDecodingDataMaker.h"

LineReceiver& TransferDecodingDataMaker::operator()(ConstData encoding, DataReceiver& target) {
  if (encoding == ConstData("base64")) return base64(target);
  if (encoding == ConstData("quoted-printable")) return quotedPrintable(flattener(LineFlattener::crlf, target));
  return flattener(LineFlattener::crlf, target);
}
