// The failures of the OpenSSL calls whose result matters, one empty class each, thrown
// by value by the wrapper functions and the digest layer.
#pragma once

#include "Platform/Universe/Basics/Exceptions.h"

VYR_EXCEPTION_CLASS(NewBIOFailed);
VYR_EXCEPTION_CLASS(NewDigestBIOFailed);
VYR_EXCEPTION_CLASS(BIOWriteFailed);
VYR_EXCEPTION_CLASS(FlushBIOFailed);
VYR_EXCEPTION_CLASS(CreateX509Failed);
VYR_EXCEPTION_CLASS(NewX509_STORE_Failed);
VYR_EXCEPTION_CLASS(AddToX509_STORE_Failed);
// A verification context could not be made or set up over its store and certificates.
VYR_EXCEPTION_CLASS(NewX509_STORE_CTX_Failed);
VYR_EXCEPTION_CLASS(CreateX509_CRLStackFailed);
VYR_EXCEPTION_CLASS(PushX509_CRLFailed);
VYR_EXCEPTION_CLASS(DeleteX509_CRLFailed);
VYR_EXCEPTION_CLASS(ReadX509_CRLStackFailed);
VYR_EXCEPTION_CLASS(EVP_add_digest_Failed);
