// The writers of uncompressed names: the root, one label, and a dotted text. Each takes
// the free part of the output and returns what is still free.
#pragma once

#include "ConstData.h"
#include "Data.h"
#include "Platform/Universe/DNS/DNSErrors.h"

// One zero byte; DNSNameTooLong without room for it.
Data WriteDNSRootName(Data out);
// The length byte and the label. A label of 64 bytes or more, or an empty one (which
// would end the name), throws BadDNSName; too little room DNSNameTooLong.
Data WriteDNSNameComponent(Data out, ConstData label);
// The labels of a dotted text, then the root. "" and "." are the root alone; one final
// "." is allowed; an empty label elsewhere (a leading dot, two dots in a row) throws
// BadDNSName. The length is bounded only by the room.
Data WriteAbsoluteDNSName(Data out, ConstData text);
