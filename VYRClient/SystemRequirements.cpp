/*
 * Finds out by trying whether the process has the file access it needs: the data folder comes
 * first, then the log, then one data file for each site folder, and the first refusal ends the
 * probe. Only a refused permission counts as failure, so other troubles, such as a full disk, do
 * not stop the start-up here.
 */
#include "VYRClient/SystemRequirements.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "Platform/Universe/Configuration/StoragePath.h"
#include "Platform/Universe/Files/FileErrors.h"
#include "Platform/Universe/Files/FileLoop.h"
#include "Platform/Universe/Files/FileReadingPath.h"
#include "Platform/Universe/Files/FileUtilities.h"
#include "Platform/Universe/Files/FileWritingPath.h"
#include "VYRClient/AgentProcess.h"
#include "VYRClient/EMsg.h"
#include "VYRClient/LogDate.h"

bool HasMinimumSystemRequirements() {
  if (ProbeDataPermissions()) return true;
  EMsg::HasRequiredPermissions();
  NoteStartupMessage("Vantir needs a minimal set of access privileges to operate.\n");
  return false;
}

bool ProbeFileAccess(const FileLocation& location, FileType kind) {
  try {
    if (location.IsEmpty()) return true;
    struct stat status;
    // Each open has its own block, so the reading handle is closed before the file is opened for
    // writing.
    if (stat(location.FullPathName(), &status) == 0) {
      { FileReadingPath reading(location); }
      { FileWritingPath writing(location, FileWritingPath::OpenExistingFile()); }
      return true;
    }
    if (errno == EACCES) return false;
    // Only a missing file goes on to the trial creation below; other stat errors say nothing about
    // permissions and pass.
    if (errno != ENOENT) return true;
    { FileWritingPath created(location, FileWritingPath::OpenNewFile(), kind); }
    // Removed again so that the probe leaves no empty file behind.
    FileUtilities::ForceNonexistence(location);
    return true;
  } catch (const FilePermissionError&) {
    // This handler must stand before the catch-all, which would turn a refusal into a pass.
    return false;
  } catch (...) {
    return true;
  }
}

bool ProbeDataPermissions() {
  try {
    const FileLocation data(StoragePath::GetStorageLocation(), StoragePath::cRESERVED_DIRECTORY_DATA);
    if (!data.IsEmpty()) {
      struct stat status;
      if (stat(data.FullPathName(), &status) != 0) {
        if (errno == EACCES) return false;
        if (errno != ENOENT) return true;
        // A creation that fails for another reason than EACCES lets the probe go on to the log and
        // the sites.
        if (!StoragePath::Create() && errno == EACCES) return false;
      }
    }
    if (!ProbeFileAccess(LogDate(0).PathLocation(), AdviceFileTypes::Log())) return false;
    FileLoop sites;
    for (sites.WildcardStart(data, "*"); sites.Unfinished(); ++sites) {
      if (!sites.Item().IsDirectory()) continue;
      const char* name = sites.Current().Name();
      // Folders whose names begin with the reserved marker are not sites and have no site data
      // file to probe.
      if (strncmp(name, StoragePath::cRESERVED_MARKER, strlen(StoragePath::cRESERVED_MARKER)) == 0) continue;
      if (!ProbeFileAccess(StoragePath::GetSiteDataFileLocation(Stringy(name)), AdviceFileTypes::Site())) return false;
    }
    return true;
  } catch (const FilePermissionError&) {
    return false;
  } catch (...) {
    return true;
  }
}
