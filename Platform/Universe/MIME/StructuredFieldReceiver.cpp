/*
 * Supplies defaults that ignore every event, so a derived receiver overrides only what it needs.
 */
#include "Platform/Universe/MIME/StructuredFieldReceiver.h"

StructuredFieldReceiver::StructuredFieldReceiver(const ByteSet* extraSpecial) : extraSpecial(extraSpecial) {}

void StructuredFieldReceiver::Start() {}

void StructuredFieldReceiver::ReceiveSpecialCharacter(unsigned char) {}

DataReceiver& StructuredFieldReceiver::StartAtom() { return DataReceiver::ignore; }

// The call is virtual, so a receiver that overrides only StartAtom gets quoted strings there too.
DataReceiver& StructuredFieldReceiver::StartQuotedString() { return StartAtom(); }

DataReceiver& StructuredFieldReceiver::StartDomainLiteral() { return DataReceiver::ignore; }

DataReceiver& StructuredFieldReceiver::StartComment() { return DataReceiver::ignore; }

void StructuredFieldReceiver::ReceiveEnd() {}
