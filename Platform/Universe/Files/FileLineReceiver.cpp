/*
 * Filters each line into a stack buffer and forwards the result only when the filter wrote
 * something.
 */
#include "Platform/Universe/Files/FileLineReceiver.h"

void FileLineReceiver::Receive(ConstData line) {
  unsigned char bytes[cLineBufferBytes];
  Buffer out(Data(bytes, sizeof bytes));
  (*filter)(line, out);
  if (out.WrittenLength() > 0) receiver->Receive(out.Written());
}
