// The owners free what they hold once (the sanitizer build sees leaks and double frees).
#include "Platform/Universe/OpenSSL/OpenSSLOwners.h"

#include <gtest/gtest.h>

#include <utility>

#include "CertificateFixtures.h"

namespace {

using certificate_fixtures::Load;

// Moving empties the source, and Release gives the certificate up, so the caller must free it.
TEST(OpenSSLOwnersTest, OwnershipMovesAndReplacingFrees) {
  AutoX509 first = Load("owner");
  ASSERT_FALSE(first.IsEmpty());
  X509* held = first.Get();
  AutoX509 second = std::move(first);
  EXPECT_TRUE(first.IsEmpty());
  EXPECT_EQ(second.Get(), held);
  // The new certificate is loaded while the old one is still held, so their addresses must differ.
  second = Load("registrar");
  EXPECT_NE(second.Get(), held);
  second.Reset();
  EXPECT_TRUE(second.IsEmpty());
  AutoX509::Dispose(nullptr);
  AutoX509 third = Load("root");
  X509* released = third.Release();
  EXPECT_TRUE(third.IsEmpty());
  X509_free(released);
}

// Get gives the head, which stays the same as BIOs are added behind it. Pushing an empty owner
// leaves the chain at two.
TEST(OpenSSLOwnersTest, ADequeChainsBIOsHeadFirst) {
  AutoBIODeque chain;
  chain.PushBack(AutoBIO(BIO_new(BIO_f_md())));
  BIO* head = chain.Get();
  chain.PushBack(AutoBIO(BIO_new(BIO_s_null())));
  chain.PushBack(AutoBIO());
  ASSERT_EQ(chain.Get(), head);
  ASSERT_NE(BIO_next(head), nullptr);
  EXPECT_EQ(BIO_method_type(BIO_next(head)), BIO_TYPE_NULL);
  EXPECT_EQ(BIO_next(BIO_next(head)), nullptr);
}

TEST(OpenSSLOwnersTest, StacksFreeWhatTheyOwn) {
  AutoX509 borrowed = Load("owner");
  ASSERT_FALSE(borrowed.IsEmpty());
  {
    AutoX509ReferenceStack references(sk_X509_new_null());
    ASSERT_GT(sk_X509_push(references, borrowed), 0);
  }
  // Still ours: the reference stack left it alone.
  EXPECT_NE(X509_get_subject_name(borrowed), nullptr);
  AutoX509Stack chain(sk_X509_new_null());
  ASSERT_GT(sk_X509_push(chain, Load("root").Release()), 0);
  // The owning stack frees its elements, so it needs a reference of its own; without this one the
  // certificate would be freed twice, by the stack and by its first owner.
  ASSERT_TRUE(X509_up_ref(borrowed));
  ASSERT_GT(sk_X509_push(chain, borrowed.Get()), 0);
}

// End lies one past the last element, and the elements start out as zero.
TEST(OpenSSLOwnersTest, CreateArrayKnowsItsEnd) {
  SizedAutoArray<unsigned char> bytes = CreateArray<unsigned char>(17);
  EXPECT_EQ(bytes.End() - bytes.Start(), 17);
  EXPECT_EQ(bytes.Size(), 17u);
  for (unsigned char* at = bytes.Start(); at != bytes.End(); ++at) EXPECT_EQ(*at, 0);
}

}  // namespace
