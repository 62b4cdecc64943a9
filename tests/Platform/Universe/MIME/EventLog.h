// Test support: receivers that write every event they get into one shared text log, so a
// test compares a whole run with one string. Consecutive Receive calls are joined into
// one quoted text, so the log does not depend on how the bytes were cut into calls.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ConstData.h"
#include "Platform/Universe/MIME/MessageReceiver.h"
#include "Platform/Universe/MIME/StructuredFieldReceiver.h"
#include "Platform/Universe/Receivers/DataReceiver.h"
#include "Platform/Universe/Receivers/LineMaker.h"
#include "Platform/Universe/Receivers/LineReceiver.h"
#include "tests/TestSupport/HexText.h"

class EventLog {
public:
  void Event(const std::string& event) {
    Flush();
    if (!text.empty()) text += ' ';
    text += event;
  }
  void Text(ConstData data) {
    pending.append(reinterpret_cast<const char*>(data.Start()), data.Length());
    hasPending = true;
  }
  std::string Str() {
    Flush();
    return text;
  }

private:
  void Flush() {
    if (!hasPending) return;
    hasPending = false;
    std::string quoted = "'";
    for (unsigned char c : pending) {
      if (c >= 0x20 && c < 0x7f && c != '\'' && c != '\\') {
        quoted += static_cast<char>(c);
      } else {
        quoted += "\\x";
        test_support::AppendHexByte(quoted, c);
      }
    }
    pending.clear();
    if (!text.empty()) text += ' ';
    text += quoted + "'";
  }

  std::string text;
  std::string pending;
  bool hasPending = false;
};

// Logs a byte stream as "<label>{ 'bytes' }".
class DataRecorder : public DataReceiver {
public:
  DataRecorder(EventLog& log, std::string label = "") : log(log), label(std::move(label)) {}
  void Start() override { log.Event(label + "{"); }
  void Receive(ConstData data) override { log.Text(data); }
  void ReceiveEnd() override { log.Event("}"); }

private:
  EventLog& log;
  std::string label;
};

// Logs a line stream as "L{<start> 'line' <break start>-<break end> ... }<end>".
class LineRecorder : public LineReceiver {
public:
  explicit LineRecorder(EventLog& log) : log(log) {}
  void Start(unsigned long position) override { log.Event("L{" + std::to_string(position)); }
  void Receive(ConstData data) override { log.Text(data); }
  void ReceiveLineBreak(Range<unsigned long> r) override {
    log.Event(std::to_string(r.start) + "-" + std::to_string(r.end));
  }
  void ReceiveEnd(unsigned long position) override { log.Event("}" + std::to_string(position)); }

private:
  EventLog& log;
};

// Logs a message: "M{<start>", "F<position>:<name>{ 'value' }", "/F<position>",
// "B<position>" followed by the body's line stream, "}M<end>".
class MessageRecorder : public MessageReceiver {
public:
  explicit MessageRecorder(EventLog& log) : log(log), value(log), body(log) {}
  void Start(unsigned long position) override { log.Event("M{" + std::to_string(position)); }
  DataReceiver& StartField(unsigned long position, ConstData name) override {
    log.Event("F" + std::to_string(position) + ":" + MakeString(name));
    return value;
  }
  void EndField(unsigned long position) override { log.Event("/F" + std::to_string(position)); }
  LineReceiver& StartBody(unsigned long position) override {
    log.Event("B" + std::to_string(position));
    return body;
  }
  void ReceiveEnd(unsigned long position) override { log.Event("}M" + std::to_string(position)); }

private:
  EventLog& log;
  DataRecorder value;
  LineRecorder body;
};

// Pushes bytes into a receiver as one stream, cut before each of the given offsets.
inline void Push(DataReceiver& receiver, const std::string& bytes, const std::vector<size_t>& cuts = {}) {
  receiver.Start();
  size_t from = 0;
  for (size_t cut : cuts) {
    if (cut <= from || cut >= bytes.size()) continue;
    receiver.Receive(ConstData(bytes.data() + from, cut - from));
    from = cut;
  }
  if (from < bytes.size()) receiver.Receive(ConstData(bytes.data() + from, bytes.size() - from));
  receiver.ReceiveEnd();
}

// Pushes bytes through a LineMaker into a line receiver.
inline void PushLines(LineReceiver& receiver, const std::string& bytes, const std::vector<size_t>& cuts = {}) {
  LineMaker lines(receiver);
  Push(lines, bytes, cuts);
}
