/*
 * Ties the folder's life to the object: the constructor makes everything or cleans up at once, and
 * Remove serves both that failure and the destructor.
 */
#include "query-tools/xKvo/EvaluationFolder.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "Platform/Universe/Basics/RetrySystemCalls.h"
#include "Platform/Universe/Basics/UniqueHandles.h"

namespace {

constexpr const char cRandomPart[] = "XXXXXX";

// The system's temporary folder, not the agent's: the storage layout installs its own
// temporary location, which need not exist for this user.
std::string SystemTemporaryFolder() {
  const char* fromEnvironment = std::getenv("TMPDIR");
  if (fromEnvironment != nullptr && fromEnvironment[0] != 0) return fromEnvironment;
  return EvaluationFolder::cDefaultParent;
}

bool MakePrivateFile(const FileLocation& location) {
  UniqueFd file(RETRY_open3(location.FullPathName(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            EvaluationFolder::cFileMode));
  return file.IsOpen();
}

}  // namespace

EvaluationFolder::EvaluationFolder() {
  std::string pattern = SystemTemporaryFolder() + "/" + cFolderPrefix + cRandomPart;
  // mkdtemp writes the chosen name into pattern itself. On failure folder stays empty, which tells
  // Remove there is nothing to delete.
  if (mkdtemp(pattern.data()) == nullptr) return;
  folder = FileLocation(pattern.c_str());
  questions = FileLocation(folder, cQuestionsName);
  answers = FileLocation(folder, cAnswersName);
  made = MakePrivateFile(questions) && MakePrivateFile(answers);
  // The first file may exist without the second; unlinking a missing one does no harm.
  if (!made) Remove();
}

EvaluationFolder::~EvaluationFolder() { Remove(); }

void EvaluationFolder::Remove() {
  if (folder.IsEmpty()) return;
  unlink(questions.FullPathName());
  unlink(answers.FullPathName());
  // rmdir takes only an empty folder, so the files go first. Clearing folder afterwards makes a
  // second call do nothing.
  rmdir(folder.FullPathName());
  folder = FileLocation();
}
