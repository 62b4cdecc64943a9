// The file-list readers. A list is read as a compressed file and, when that fails as a
// format, again as plain text. The signed forms verify the signers and throw the
// signature failures when none is authorised by the policy.
#pragma once

#include "Platform/FileList/FileListReceivers.h"
#include "Platform/FileList/STDFileList/STDFileList.h"
#include "Platform/Universe/Files/FileLocation.h"
#include "Platform/Universe/Signatures/SignatureAcceptancePolicy.h"
#include "Platform/Universe/Signatures/SignatureSet.h"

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
