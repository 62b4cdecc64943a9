/*
 * Clears the id when a message starts, lets the header fill it, and compares it with the sought
 * one once the header is over.
 */
#include "VYRClient/AdviceList/ActionExistsReceiver.h"

void ActionExistsReceiver::Start(unsigned long offset) {
  DigestReceiver::Start(offset);
  id = cNoId;
}

DataReceiver& ActionExistsReceiver::StartField(unsigned long, ConstData name) {
  if (name == ConstData("content-type")) return ContentTypeField();
  if (name == ConstData("x-sorvel-id")) return idMaker(id);
  return DataReceiver::ignore;
}

LineReceiver& ActionExistsReceiver::StartBody(unsigned long offset) {
  LineReceiver& body = DigestReceiver::StartBody(offset);
  if (leaf && id != cNoId && id == sought) found = true;
  return body;
}
