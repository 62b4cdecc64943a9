// The byte layout of a compressed file: an 8-byte form tag ("##SC001" compressed or
// "##SN001" stored, then one byte the reader ignores), the big-endian CRC-32/BZIP2 of
// the whole content, then one zlib stream (or the stored bytes) to the end of the file.
#pragma once

#include <cstddef>

namespace CompressedFileFormat {

constexpr char cCompressedTag[] = "##SC001";
constexpr char cStoredTag[] = "##SN001";
constexpr size_t cTagCompareLength = 7;  // bytes of the tag that name the form
constexpr size_t cTagLength = 8;
constexpr size_t cCRCOffset = 8;
constexpr size_t cHeaderLength = 12;  // where the content starts
constexpr size_t cBlockSize = 32768;  // bytes of the writer's output and reader's input buffers

}  // namespace CompressedFileFormat
