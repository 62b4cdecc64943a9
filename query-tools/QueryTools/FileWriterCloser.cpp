/*
 * Defines the shared separators that a caller may hand to the constructor for line breaks.
 */
#include "query-tools/QueryTools/FileWriterCloser.h"

const ConstData FileWriterCloser::cr("\r");
const ConstData FileWriterCloser::lf("\n");
const ConstData FileWriterCloser::crlf("\r\n");
const ConstData FileWriterCloser::space(" ");
const ConstData FileWriterCloser::nothing;
