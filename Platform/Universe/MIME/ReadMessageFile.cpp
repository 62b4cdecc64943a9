/*
 * Wraps the receiver in a MessageMaker that lives for one call; the cast to LineReceiver selects
 * the line form of ReadFile.
 */
#include "Platform/Universe/MIME/ReadMessageFile.h"

#include "Platform/Universe/MIME/MessageMaker.h"

void ReadFile(const FileLocation& file, MessageReceiver& receiver, unsigned long start) {
  MessageMaker message(receiver);
  ReadFile(file, static_cast<LineReceiver&>(message), start);
}

void ReadFile(const FileLocation& file, MessageReceiver& receiver, unsigned long start, unsigned long end) {
  MessageMaker message(receiver);
  ReadFile(file, static_cast<LineReceiver&>(message), start, end);
}
