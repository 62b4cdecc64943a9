// The file-list readers. A list is read as a compressed file and, when that fails as a
// format, again as plain text. The signed forms verify the signers and throw the
// signature failures when none is authorised by the policy.
#pragma once

#include <cstdint>

#include "Platform/FileList/FileListReceivers.h"
#include "Platform/FileList/STDFileList/STDFileList.h"
#include "Platform/Universe/Files/FileLocation.h"
#include "Platform/Universe/Signatures/SignatureAcceptancePolicy.h"
#include "Platform/Universe/Signatures/SignatureSet.h"

// The most content bytes a compressed list may inflate to; past it the read fails as a
// format (a small container of zeros must not take the process's time and memory).
constexpr uint64_t cFileListMaxInflatedBytes = uint64_t{256} << 20;  // 256 MiB

void ReadFileList(const FileLocation& file, const SignatureAcceptancePolicy& policy, FileListHeaderReceiver& headers,
                  FileListEntryReceiver& entries, SignatureSet& signatures);
// A signed wrapper is opened without checking its signature.
void ReadFileList(const FileLocation& file, FileListHeaderReceiver& headers, FileListEntryReceiver& entries);

// siteVersion: the version held for the site (0 for none), which picks the difference URL.
void ReadSTDFileList(const FileLocation& file, unsigned long siteVersion, STDFileList& list,
                     const SignatureAcceptancePolicy& policy);
void ReadSTDFileList(const FileLocation& file, unsigned long siteVersion, STDFileList& list);

// Whether the list is signed by the signers of the masthead; false on every failure.
bool ValidFileList(const FileLocation& masthead, const FileLocation& fileList);
