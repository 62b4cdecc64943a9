// Helpers of the DNS tests: bytes from hex, names written into a work area, and the
// exceptions of the codec by name.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ConstData.h"
#include "Platform/Universe/DNS/DNSCompressedName.h"
#include "Platform/Universe/DNS/DNSErrors.h"
#include "Platform/Universe/DNS/DNSName.h"
#include "Platform/Universe/DNS/DNSNameWriters.h"

namespace dns_test {

inline std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    if (hex[i] == ' ') {
      --i;
      continue;
    }
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

inline ConstData Bytes(const std::string& bytes) { return ConstData(bytes.data(), bytes.size()); }

// A dotted name written uncompressed into its own area, as a DNSName over that area.
class WrittenName {
public:
  explicit WrittenName(const std::string& text) : area(text.size() + 2) {
    const Data rest = WriteAbsoluteDNSName(Data(area.data(), area.size()), ConstData(text.data(), text.size()));
    const ConstData written(area.data(), static_cast<size_t>(rest.Start() - area.data()));
    DNSCompressedName compressed;
    written >> compressed;
    name = DNSName(compressed, written);
  }
  WrittenName(const WrittenName&) = delete;
  WrittenName& operator=(const WrittenName&) = delete;

  const DNSName& Name() const { return name; }

private:
  std::vector<unsigned char> area;
  DNSName name;
};

// "done", or the name of the codec exception the call throws.
inline std::string Outcome(const std::function<void()>& run) {
  try {
    run();
    return "done";
  } catch (const BadDNSMessageHeader&) {
    return "BadDNSMessageHeader";
  } catch (const DNSMessageHeaderTooLong&) {
    return "DNSMessageHeaderTooLong";
  } catch (const BadDNSCompressedName&) {
    return "BadDNSCompressedName";
  } catch (const DNSCompressedNameTooLong&) {
    return "DNSCompressedNameTooLong";
  } catch (const BadDNSName&) {
    return "BadDNSName";
  } catch (const DNSNameTooLong&) {
    return "DNSNameTooLong";
  } catch (const BadDNSQuestion&) {
    return "BadDNSQuestion";
  } catch (const DNSQuestionTooLong&) {
    return "DNSQuestionTooLong";
  } catch (const BadDNSRecord&) {
    return "BadDNSRecord";
  } catch (const DNSRecordTooLong&) {
    return "DNSRecordTooLong";
  } catch (const BadDNSServiceRecordData&) {
    return "BadDNSServiceRecordData";
  } catch (const DNSServiceRecordDataTooLong&) {
    return "DNSServiceRecordDataTooLong";
  } catch (const BadDNSIP4AddressRecordData&) {
    return "BadDNSIP4AddressRecordData";
  } catch (const DNSIP4AddressRecordDataTooLong&) {
    return "DNSIP4AddressRecordDataTooLong";
  }
}

}  // namespace dns_test
