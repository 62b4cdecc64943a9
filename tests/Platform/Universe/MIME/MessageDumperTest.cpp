// Compares what the message makers find in a set of messages with what Python's email
// package finds in them: header names and values, media types and parameters, and the
// bytes of every part after splitting (and, for base64 parts, after decoding).
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "MessageDump.h"
#include "Platform/Universe/MIME/MIMEType.h"
#include "tests/TestSupport/PeerProcess.h"
#include "tests/TestSupport/WholeFiles.h"

namespace {

const char* const cMessages[] = {
    "plain-lf.eml", "plain-cr.eml", "body-only.eml", "header-only.eml", "mixed.eml", "nested.eml", "signed.eml",
};

std::string MessagePath(const std::string& name) {
  return std::string(VYR_SOURCE_DIR) + "/tests/Platform/Universe/MIME/messages/" + name;
}

// The command's output, with a failed start or exit folded in so that comparisons show it.
std::string Output(const std::string& command) {
  const peer_process::CapturedRun run = peer_process::RunCaptureWithStatus(command);
  if (!run.started) return "<popen failed>";
  if (run.status != 0) return run.output + "<exit status " + std::to_string(run.status) + ">";
  return run.output;
}

// Python names the media type; the dump numbers it.
std::string NumberTypes(const std::string& pythonDump) {
  std::istringstream in(pythonDump);
  std::string out;
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, 5, "type ") == 0) {
      const std::string name = line.substr(5);
      const size_t slash = name.find('/');
      const std::string major = name.substr(0, slash);
      const std::string minor = slash == std::string::npos ? "" : name.substr(slash + 1);
      line = "type " + std::to_string(MIMEType::Lookup(MIMEMajorType::Lookup(major.c_str()), minor.c_str()).Value());
    }
    out += line + "\n";
  }
  return out;
}

TEST(MessageDumperTest, AgreesWithPythonsEmailPackage) {
  const std::string dumper = std::string(VYR_TEST_BINARY_DIR) + "/MessageDumper";
  const std::string script = std::string(VYR_SOURCE_DIR) + "/tests/Platform/Universe/MIME/dump_with_email.py";
  for (const char* name : cMessages) {
    const std::string path = MessagePath(name);
    const std::string expected = NumberTypes(Output(std::string(VYR_PYTHON) + " " + script + " " + path));
    ASSERT_NE(expected.find("type "), std::string::npos) << name << ": " << expected;
    for (const char* chunk : {"0", "1", "7"})
      EXPECT_EQ(Output(dumper + " " + path + " " + chunk), expected) << name << " in chunks of " << chunk;
  }
}

TEST(MessageDumperTest, EverySplitPointOfANestedMessageGivesTheSameDump) {
  for (const char* name : {"nested.eml", "signed.eml"}) {
    const std::string bytes = test_support::ReadWholeFile(MessagePath(name));
    const ConstData source(bytes.data(), bytes.size());
    const std::string whole = MessageDump::Of(source);
    for (size_t cut = 1; cut < bytes.size(); ++cut) {
      MessageDump dump(source);
      dump.Input().Start();
      dump.Input().Receive(ConstData(bytes.data(), cut));
      dump.Input().Receive(ConstData(bytes.data() + cut, bytes.size() - cut));
      dump.Input().ReceiveEnd();
      ASSERT_EQ(dump.Text(), whole) << name << " cut at " << cut;
    }
  }
}

}  // namespace
