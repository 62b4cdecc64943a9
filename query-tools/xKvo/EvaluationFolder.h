// EvaluationFolder: a folder of this process's own for one evaluation's question and
// answer files. xKvo often runs as root on a shared machine: a guessable name in a
// shared folder would let another user plant a link there and have the evaluation write
// through it. So the folder is made by mkdtemp (mode 0700) in $TMPDIR or "/tmp", and
// the two files are made in it empty, new-only, mode 0600, which writers that replace
// them whole keep. The object owns the folder and both files: destroyed, it removes
// them, and a removal that fails is ignored.
#pragma once

#include <sys/types.h>

#include "Platform/Universe/Files/FileLocation.h"

class EvaluationFolder {
public:
  static constexpr const char cDefaultParent[] = "/tmp";  // when $TMPDIR is unset or empty
  static constexpr const char cFolderPrefix[] = "kvo";    // then six random characters
  static constexpr const char cQuestionsName[] = "questions";
  static constexpr const char cAnswersName[] = "answers";
  static constexpr mode_t cFileMode = 0600;

  EvaluationFolder();  // makes the folder and both files; see Made
  ~EvaluationFolder();
  EvaluationFolder(const EvaluationFolder&) = delete;
  EvaluationFolder& operator=(const EvaluationFolder&) = delete;

  // Whether the folder and both files exist; when not, whatever was made is gone again.
  bool Made() const { return made; }
  const FileLocation& Questions() const { return questions; }
  const FileLocation& Answers() const { return answers; }

private:
  void Remove();

  FileLocation folder, questions, answers;
  bool made = false;
};
