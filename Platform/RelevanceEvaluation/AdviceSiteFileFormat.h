// AdviceSiteFileFormat: how site data files store a time interval: its microseconds as
// a signed 64-bit two's-complement number, least significant byte first, 8 bytes.
#pragma once

#include "Platform/Universe/Files/FileReader.h"
#include "Platform/Universe/Files/FileWriter.h"
#include "Platform/Universe/Time/TimeInterval.h"

constexpr unsigned cStoredIntervalBytes = 8;

// Writes the 8 bytes at the writer's position.
FileWriter& operator<<(FileWriter& writer, TimeInterval interval);
// Reads 8 bytes at the reader's position; a short file fails as the reader fails.
FileReader& operator>>(FileReader& reader, TimeInterval& interval);
