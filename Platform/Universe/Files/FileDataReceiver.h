// FileDataReceiver: a DataReceiver that writes every byte it receives through a
// FileWriter (borrowed, not owned).
#pragma once

#include "Platform/Universe/Files/FileWriter.h"
#include "Platform/Universe/Receivers/DataReceiver.h"

class FileDataReceiver : public DataReceiver {
public:
  explicit FileDataReceiver(FileWriter& writer) : writer(&writer) {}
  void Receive(ConstData data) override { *writer << data; }

private:
  FileWriter* writer;
};
