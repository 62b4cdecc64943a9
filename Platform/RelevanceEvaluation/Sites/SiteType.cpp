#include "Platform/RelevanceEvaluation/Sites/SiteType.h"

#include <cstring>

SiteType::SiteType(bool action, bool operatorSite, unsigned long sequence, const char* operatorName)
    : action(action),
      operatorSite(operatorSite),
      sequence(static_cast<uint32_t>(sequence)),
      operatorName(operatorName != nullptr ? operatorName : "") {}

SiteType::SiteType(const char* form) {
  if (form == nullptr) return;
  if (std::strcmp(form, cMasterActionSiteText) == 0) {
    action = true;
    return;
  }
  size_t prefix = std::strlen(cOperatorActionSiteText);
  if (std::strncmp(form, cOperatorActionSiteText, prefix) != 0 || form[prefix] != ':') return;
  const char* at = form + prefix + 1;
  uint64_t number = 0;
  for (; *at >= '0' && *at <= '9'; ++at) {
    number = number * 10 + static_cast<uint64_t>(*at - '0');
    if (number > UINT32_MAX) return;
  }
  if (*at != ':') return;
  action = true;
  operatorSite = true;
  sequence = static_cast<uint32_t>(number);
  operatorName = at + 1;
}

SiteType& SiteType::operator=(const SiteType& other) {
  if (this == &other) return *this;
  action = other.action;
  operatorSite = other.operatorSite;
  sequence = other.sequence;
  operatorName = other.operatorName;
  text = Stringy();
  return *this;
}

const Stringy& SiteType::AsString() const {
  if (text.GetLength() > 0) return text;
  if (!action) {
    text = cRemoteSiteText;
  } else if (!operatorSite) {
    text = cMasterActionSiteText;
  } else {
    text = cOperatorActionSiteText;
    text += ":";
    text += Stringy(static_cast<unsigned>(sequence));
    text += ":";
    text += operatorName;
  }
  return text;
}

void SiteType::SetMasterActionType() {
  action = true;
  operatorSite = false;
  sequence = 0;
  operatorName = Stringy();
  text = Stringy();
}

bool operator==(const SiteType& a, const SiteType& b) {
  return a.IsAction() == b.IsAction() && a.IsOperator() == b.IsOperator() &&
         a.GetSequenceNumber() == b.GetSequenceNumber() && a.GetOperatorName().Compare(b.GetOperatorName()) == 0;
}
