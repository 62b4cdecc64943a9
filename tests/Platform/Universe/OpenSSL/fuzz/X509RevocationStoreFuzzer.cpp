// Reads arbitrary bytes as a revocation-store file: every outcome must be a store that
// encodes again or one of the store's decoding errors, never a crash or a read out of
// bounds.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "Platform/Universe/OpenSSL/OpenSSLErrors.h"
#include "Platform/Universe/OpenSSL/X509RevocationStore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  X509RevocationStore store(nullptr);
  try {
    ConstBuffer in(data, size);
    store.Read(in);
  } catch (const ReadX509_CRLStackFailed&) {
    return 0;
  } catch (const X509RevocationStoreTooLarge&) {
    return 0;
  }
  unsigned long length = store.WrittenSizeBound();
  if (length == 0) return 0;
  std::unique_ptr<unsigned char[]> bytes(new unsigned char[length]);
  Buffer out(bytes.get(), length);
  store.Write(out);
  if (out.WrittenLength() != length) abort();
  return 0;
}
