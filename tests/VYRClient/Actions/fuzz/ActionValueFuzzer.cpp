// Takes any bytes as an "action-parameter" value and as an "action-ui-1" value,
// checking what the readers promise: one parameter at most per value, a decoded value
// never longer than the text it came from and found under its own name, and a dialog
// value read without any byte outside it, its flags set only when it parsed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "VYRClient/Actions/ActionMessage.h"
#include "VYRClient/Actions/ActionStart.h"

namespace {

void Check(bool condition) {
  if (!condition) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly the input's length, so a read past it is caught.
  const std::vector<unsigned char> bytes(data, data + size);
  const ConstData text(bytes.data(), bytes.size());

  ActionParameterTable table;
  table.Add(text);
  Check(table.Count() <= 1);
  if (table.Count() == 1 && size > 1 && data[0] == '"') {
    const void* close = std::memchr(data + 1, '"', size - 1);
    Check(close != nullptr);
    const std::string name(reinterpret_cast<const char*>(data + 1), static_cast<const uint8_t*>(close) - data - 1);
    ConstData value;
    Check(table.Find(ConstData(name.data(), name.size()), value));
    Check(value.Length() < size);
  }

  for (bool userLoggedIn : {false, true}) {
    ActionUIValue ui;
    const ActionUIValue::Result result = ParseActionUIValue(text, ui, userLoggedIn);
    if (result == ActionUIValue::cNeedsUser) Check(!userLoggedIn && ui.requiresUser);
    if (result != ActionUIValue::cParsed) continue;
    Check(ui.extraText.GetLength() <= size);
  }
  return 0;
}
