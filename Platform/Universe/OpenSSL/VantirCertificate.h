// The system's trust anchor: the root certificate of the publishing organisation's
// hierarchy, whose DER bytes are built in (the VYR_TRUST_ANCHOR_DER build setting).
#pragma once

#include <openssl/x509.h>

#include "ConstData.h"

// Parsed on first use (CreateX509Failed when the built-in bytes are no certificate) and
// kept until the process exits.
X509* VantirCertificate();

// The built-in DER bytes, generated at build time.
ConstData VantirCertificateDER();
