/*
 * Converts an interval to and from eight bytes through an unsigned cast, so negative values
 * survive: -1 microsecond is stored as eight 0xFF bytes and reads back as -1.
 */
#include "Platform/RelevanceEvaluation/AdviceSiteFileFormat.h"

#include "Platform/Universe/Basics/ByteOrder.h"

FileWriter& operator<<(FileWriter& writer, TimeInterval interval) {
  unsigned char bytes[cStoredIntervalBytes];
  WriteLittleEndian64(bytes, static_cast<uint64_t>(interval.Microseconds()));
  return writer << ConstData(bytes, sizeof bytes);
}

FileReader& operator>>(FileReader& reader, TimeInterval& interval) {
  unsigned char bytes[cStoredIntervalBytes];
  reader >> Data(bytes, sizeof bytes);
  interval = TimeInterval(static_cast<int64_t>(ReadLittleEndian64(bytes)));
  return reader;
}
