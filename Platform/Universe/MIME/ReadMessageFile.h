// ReadFile's message forms: push a whole file, or the bytes [start, end) of it, through a
// LineMaker and a MessageMaker into a MessageReceiver (borrowed). They live with the
// message layer so that the file layer stands below it; the data and line forms, the
// chunking and the failure behaviour are those of Platform/Universe/Files/ReadFile.h,
// which this header also brings in. Positions count from `start`.
#pragma once

#include "Platform/Universe/Files/ReadFile.h"
#include "Platform/Universe/MIME/MessageReceiver.h"

void ReadFile(const FileLocation& file, MessageReceiver& receiver, unsigned long start);
void ReadFile(const FileLocation& file, MessageReceiver& receiver, unsigned long start, unsigned long end);
