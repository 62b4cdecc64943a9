/*
 * Defines the shared line-break texts that can replace the break each line arrived with.
 */
#include "Platform/Universe/Foundation/MemoryFileCloser.h"

const ConstData MemoryFileCloser::cr("\r");
const ConstData MemoryFileCloser::lf("\n");
const ConstData MemoryFileCloser::crlf("\r\n");
const ConstData MemoryFileCloser::space(" ");
const ConstData MemoryFileCloser::nothing("");
