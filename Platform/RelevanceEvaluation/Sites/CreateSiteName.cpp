// StoragePath::CreateSiteNameFromMasthead lives with the site map registry it consults.
#include <dirent.h>
#include <strings.h>

#include <string>
#include <vector>

#include "Platform/RelevanceEvaluation/Sites/SiteMapHolder.h"
#include "Platform/Universe/Basics/UniqueHandles.h"
#include "Platform/Universe/Configuration/StoragePath.h"
#include "Platform/Universe/Files/AdviceFileTypes.h"

namespace {

constexpr const char* cUnnamedSite = "Unnamed";
constexpr unsigned cMaxSiteNameNumber = 1000;  // ".0" to ".1000" are tried

bool IsAllowed(unsigned char c) {
  return c >= 0x20 && c <= 0x7E && c != '\\' && c != '/' && c != ':' && c != '*' && c != '?' && c != '<' && c != '>' &&
         c != '|';
}

// Leading blanks, dots and disallowed bytes go, trailing blanks and disallowed bytes go
// (trailing dots stay), and of the rest only the allowed bytes are kept.
std::string Clean(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end) {
    unsigned char c = static_cast<unsigned char>(text[begin]);
    if (c != ' ' && c != '.' && IsAllowed(c)) break;
    ++begin;
  }
  while (end > begin) {
    unsigned char c = static_cast<unsigned char>(text[end - 1]);
    if (c != ' ' && IsAllowed(c)) break;
    --end;
  }
  std::string kept;
  for (size_t i = begin; i < end; ++i)
    if (IsAllowed(static_cast<unsigned char>(text[i]))) kept += text[i];
  return kept;
}

// The names in the data folder, read once per choice.
std::vector<std::string> DataFolderEntries() {
  std::vector<std::string> names;
  if (!StoragePath::ExistsDataLocation()) return names;
  UniqueDir folder(opendir(StoragePath::GetDataLocation().FullPathName()));
  if (!folder) return names;
  while (dirent* entry = readdir(folder.get())) names.push_back(entry->d_name);
  return names;
}

// A name is taken by a registered site, and also by any entry of the data folder: a
// folder left without a readable site data file would otherwise be given to a new site.
bool Taken(const std::string& name, const std::vector<std::string>& entries) {
  if (SiteMapHolder::SearchForSiteName(Stringy(name.c_str())) != nullptr) return true;
  for (const std::string& entry : entries)
    if (strcasecmp(entry.c_str(), name.c_str()) == 0) return true;
  return false;
}

}  // namespace

Stringy StoragePath::CreateSiteNameFromMasthead(const URL& url, const Stringy& name) {
  if (const SiteMap* known = SiteMapHolder::SearchForSiteLocator(url)) return known->name;

  Stringy source = name;
  if (source.GetLength() == 0) source = Stringy(url.TextWithFragment());
  std::string cleaned = Clean(SimpleName::Make(source).GetText());
  // A reserved name would make the site a folder of the layout itself (__Global).
  if (cleaned.empty() || StoragePath::IsReservedName(cleaned.c_str())) cleaned = cUnnamedSite;

  const std::vector<std::string> entries = DataFolderEntries();
  if (!Taken(cleaned, entries)) return Stringy(cleaned.c_str());
  for (unsigned n = 0; n <= cMaxSiteNameNumber; ++n) {
    std::string candidate = cleaned + "." + std::to_string(n);
    if (!Taken(candidate, entries)) return Stringy(candidate.c_str());
  }
  return Stringy();
}
