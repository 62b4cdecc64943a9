// ReadCompressedFile: feeds the decompressed content of a compressed file to a data,
// line or message receiver (borrowed), in chunks of CompressedFileReadingLoop::cChunkSize
// bytes. The receiver gets Start, the content and ReceiveEnd; failures of the file layer
// and of the reader pass on to the caller, and after one ReceiveEnd is not called. The
// stored CRC is not compared here.
#pragma once

class DataReceiver;
class FileLocation;
class LineReceiver;
class MessageReceiver;

void ReadCompressedFile(const FileLocation& location, DataReceiver& receiver);
void ReadCompressedFile(const FileLocation& location, LineReceiver& receiver);
void ReadCompressedFile(const FileLocation& location, MessageReceiver& receiver);
