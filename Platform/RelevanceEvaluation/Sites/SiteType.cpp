/*
 * Converts a site's kind between its fields and its stored text. The parsing constructor assigns
 * fields only once the whole form has passed its checks, so a malformed form keeps the remote-site
 * defaults. AsString builds the text from the fields on first use and keeps it; assignment and
 * SetMasterActionType empty it again, so the next AsString matches the changed fields.
 */
#include "Platform/RelevanceEvaluation/Sites/SiteType.h"

#include <cstring>

SiteType::SiteType(bool action, bool isOperator, unsigned long sequence, const char* operatorName)
    : action(action), isOperator(isOperator), sequence(static_cast<uint32_t>(sequence)), operatorName(operatorName) {}

SiteType::SiteType(const char* form) {
  if (form == nullptr) return;
  if (std::strcmp(form, cMasterActionText) == 0) {
    action = true;
    return;
  }
  const size_t prefix = std::strlen(cOperatorActionText);
  if (std::strncmp(form, cOperatorActionText, prefix) != 0 || form[prefix] != ':' || form[prefix + 1] == 0) return;
  uint64_t number = 0;
  const char* at = form + prefix + 1;
  for (; *at >= '0' && *at <= '9'; ++at) {
    number = number * 10 + static_cast<unsigned>(*at - '0');
    // Checked after each digit, so the 64-bit number cannot wrap: 4294967295 passes, 4294967296
    // leaves a remote site.
    if (number > UINT32_MAX) return;
  }
  if (*at != ':') return;
  action = true;
  isOperator = true;
  sequence = static_cast<uint32_t>(number);
  // Everything after the second colon is the name, further colons included: ">Operator Action
  // Site:12:a:b" gives 12 and "a:b".
  operatorName = at + 1;
}

SiteType& SiteType::operator=(const SiteType& other) {
  if (this != &other) {
    action = other.action;
    isOperator = other.isOperator;
    sequence = other.sequence;
    operatorName = other.operatorName;
    text = Stringy();
  }
  return *this;
}

const Stringy& SiteType::AsString() const {
  if (text.GetLength() == 0) {
    if (!action) {
      text = cRemoteText;
    } else if (!isOperator) {
      text = cMasterActionText;
    } else {
      text = Stringy(cOperatorActionText) + ":" + Stringy(sequence) + ":" + operatorName;
    }
  }
  return text;
}

void SiteType::SetMasterActionType() {
  action = true;
  isOperator = false;
  sequence = 0;
  operatorName = Stringy();
  text = Stringy();
}

bool operator==(const SiteType& a, const SiteType& b) {
  return a.IsAction() == b.IsAction() && a.IsOperator() == b.IsOperator() &&
         a.GetSequenceNumber() == b.GetSequenceNumber() && a.GetOperatorName() == b.GetOperatorName();
}
