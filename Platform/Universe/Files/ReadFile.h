// ReadFile: pushes a whole file, or the bytes [start, end) of it, into a receiver: a
// DataReceiver directly, a LineReceiver through a LineMaker. The MessageReceiver forms
// belong to the message layer (Platform/Universe/MIME/ReadMessageFile.h). The file is
// read in chunks of cReadFileChunkBytes on the stack. An open failure throws before the
// receiver hears anything; any exception closes the file and propagates, so a receiver
// that has had Start may then miss ReceiveEnd. Line positions count from `start`.
#pragma once

#include <cstddef>

#include "Platform/Universe/Files/FileLocation.h"
#include "Platform/Universe/Receivers/DataReceiver.h"
#include "Platform/Universe/Receivers/LineReceiver.h"

constexpr size_t cReadFileChunkBytes = 2048;

void ReadFile(const FileLocation& file, DataReceiver& receiver, unsigned long start);
void ReadFile(const FileLocation& file, DataReceiver& receiver, unsigned long start, unsigned long end);
void ReadFile(const FileLocation& file, LineReceiver& receiver, unsigned long start);
void ReadFile(const FileLocation& file, LineReceiver& receiver, unsigned long start, unsigned long end);
