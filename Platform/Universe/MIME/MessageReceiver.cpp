/*
 * By default events do nothing, and field values and body lines go to the ignoring receivers, so a
 * subclass overrides only what it needs.
 */
#include "Platform/Universe/MIME/MessageReceiver.h"

MessageReceiver MessageReceiver::ignore;

void MessageReceiver::Start(unsigned long) {}

DataReceiver& MessageReceiver::StartField(unsigned long, ConstData) { return DataReceiver::ignore; }

void MessageReceiver::EndField(unsigned long) {}

LineReceiver& MessageReceiver::StartBody(unsigned long) { return LineReceiver::ignore; }

void MessageReceiver::ReceiveEnd(unsigned long) {}
