// The copying base filter and its wrappers.
#include "Platform/Universe/Basics/DataFilter.h"

// The wrappers supply the missing cursors and end in the virtual call, so a derived filter
// overrides only that one.
DataFilter DataFilter::copy;

void DataFilter::operator()(ConstBuffer& in, Buffer& out) { out << in; }

void DataFilter::operator()(ConstData in, Buffer& out) {
  if (in.IsEmpty()) return;
  ConstBuffer input(in);
  (*this)(input, out);
}

void DataFilter::operator()(ConstData in, Data out) {
  // This cursor is local: the caller is not told how much was written.
  Buffer output(out);
  (*this)(in, output);
}

void DataFilter::operator()(ConstBuffer& in, Data out) {
  Buffer output(out);
  (*this)(in, output);
}
