/*
 * Checks whether the agent may read and write its data by really opening the files.
 * ProbeDataPermissions goes through the data directory, the log path and the sites' data files,
 * and ProbeFileAccess tries one file at a time. Only a refusal of permission counts as failure;
 * other errors pass. HasMinimumSystemRequirements reports the first refused location to the trace,
 * the start-up messages and the log.
 */
#include "VYRClient/Process/SystemRequirements.h"

#include <string>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "Platform/Universe/Configuration/StoragePath.h"
#include "Platform/Universe/Files/FileErrors.h"
#include "Platform/Universe/Files/FileLoop.h"
#include "Platform/Universe/Files/FileReadingPath.h"
#include "Platform/Universe/Files/FileUtilities.h"
#include "Platform/Universe/Files/FileWritingPath.h"
#include "VYRClient/Process/AgentProcess.h"
#include "VYRClient/Log/EMsg.h"
#include "VYRClient/Log/Log.h"
#include "VYRClient/Log/LogDate.h"

bool HasMinimumSystemRequirements() {
  FileLocation refused;
  if (ProbeDataPermissions(&refused)) return true;
  // The fixed text, then what the probe could not use.
  const std::string line = std::string(cPermissionsText) + " (" + refused.FullPathName() + ")";
  EMsg::HasRequiredPermissions(refused.FullPathName());
  NoteStartupMessage((line + "\n").c_str());
  // The log may be the very file that was refused, so a failed write here must not replace the
  // result.
  try {
    Log::Write(nullptr, nullptr, Stringy(line.c_str()));  // the trace has its event already
  } catch (...) {
  }
  return false;
}

bool ProbeFileAccess(const FileLocation& location, FileType kind) {
  try {
    if (location.IsEmpty()) return true;
    struct stat status;
    // Each open sits in its own block, so the reader is destroyed before the writer is built.
    if (stat(location.FullPathName(), &status) == 0) {
      { FileReadingPath reading(location); }
      { FileWritingPath writing(location, FileWritingPath::OpenExistingFile()); }
      return true;
    }
    if (errno == EACCES) return false;
    if (errno != ENOENT) return true;
    { FileWritingPath created(location, FileWritingPath::OpenNewFile(), kind); }
    // Testing a missing file means creating it, so it is removed again and the probe leaves no
    // empty file behind.
    FileUtilities::ForceNonexistence(location);
    return true;
  } catch (const FilePermissionError&) {
    return false;
  } catch (...) {
    return true;
  }
}

bool ProbeDataPermissions(FileLocation* refused) {
  // Captured by reference below, so fail names whichever location was current, also from the catch
  // block.
  FileLocation probed;
  // The location being probed is the one named when the probe fails.
  const auto fail = [&] {
    if (refused != nullptr) *refused = probed;
    return false;
  };
  try {
    const FileLocation data(StoragePath::GetStorageLocation(), StoragePath::cRESERVED_DIRECTORY_DATA);
    probed = data;
    if (!data.IsEmpty()) {
      struct stat status;
      if (stat(data.FullPathName(), &status) != 0) {
        if (errno == EACCES) return fail();
        if (errno != ENOENT) return true;
        if (!StoragePath::Create() && errno == EACCES) return fail();
      }
    }
    probed = LogDate(0).PathLocation();
    if (!ProbeFileAccess(probed, AdviceFileTypes::Log())) return fail();
    FileLoop sites;
    for (sites.WildcardStart(data, "*"); sites.Unfinished(); ++sites) {
      if (!sites.Item().IsDirectory()) continue;
      const char* name = sites.Current().Name();
      // A prefix match: a name that merely begins with the marker is skipped too.
      if (strncmp(name, StoragePath::cRESERVED_MARKER, strlen(StoragePath::cRESERVED_MARKER)) == 0) continue;
      probed = StoragePath::GetSiteDataFileLocation(Stringy(name));
      if (!ProbeFileAccess(probed, AdviceFileTypes::Site())) return fail();
    }
    return true;
  } catch (const FilePermissionError&) {
    return fail();
  } catch (...) {
    return true;
  }
}
