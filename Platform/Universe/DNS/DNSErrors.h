// The exceptions of the DNS codec, one pair per type: Bad... for a reader that meets too
// few or malformed bytes, ...TooLong for a writer that lacks room. The writers' classes
// derive from DataOverflow, so a caller that only asks whether its output was too small
// catches them all as the byte-range writers' overflow.
#pragma once

#include "Platform/Universe/Basics/Exceptions.h"

#define VYR_DNS_OVERFLOW_CLASS(Name) \
  class __attribute__((visibility("default"))) Name : public DataOverflow {}

VYR_EXCEPTION_CLASS(BadDNSMessageHeader);
VYR_DNS_OVERFLOW_CLASS(DNSMessageHeaderTooLong);
VYR_EXCEPTION_CLASS(BadDNSCompressedName);
VYR_DNS_OVERFLOW_CLASS(DNSCompressedNameTooLong);
// Also a name that breaks a limit: a label of 64 bytes or more, more labels than a walk
// allows (which ends pointer loops), an empty label, or a pointer that leads nowhere.
VYR_EXCEPTION_CLASS(BadDNSName);
VYR_DNS_OVERFLOW_CLASS(DNSNameTooLong);
VYR_EXCEPTION_CLASS(BadDNSQuestion);
VYR_DNS_OVERFLOW_CLASS(DNSQuestionTooLong);
VYR_EXCEPTION_CLASS(BadDNSRecord);
VYR_DNS_OVERFLOW_CLASS(DNSRecordTooLong);
VYR_EXCEPTION_CLASS(BadDNSServiceRecordData);
VYR_DNS_OVERFLOW_CLASS(DNSServiceRecordDataTooLong);
VYR_EXCEPTION_CLASS(BadDNSIP4AddressRecordData);
VYR_DNS_OVERFLOW_CLASS(DNSIP4AddressRecordDataTooLong);
