// The revocation-list store against lists, certificates and signedData objects made by
// the openssl command (make_certificates.sh), and its file against their DER bytes.
#include "Platform/Universe/OpenSSL/X509RevocationStore.h"

#include <gtest/gtest.h>

#include <openssl/x509.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "Platform/Universe/OpenSSL/OpenSSLErrors.h"
#include "Platform/Universe/OpenSSL/OpenSSLWrappers.h"
#include "Platform/Universe/OpenSSL/VantirCertificate.h"
#include "tests/Platform/Universe/OpenSSL/CertificateFixtures.h"
#include "tests/TestSupport/PeerProcess.h"
#include "tests/TestSupport/ScratchFolder.h"

namespace {

using namespace certificate_fixtures;

using AutoX509_CRL = AutoOpenSSLObject<X509_CRL, X509_CRL_free>;

// A fixture revocation list, owned.
AutoX509_CRL LoadOwnedCRL(const std::string& name) { return AutoX509_CRL(certificate_fixtures::LoadCRL(name)); }

// A DER length field.
std::string Length(size_t n) {
  if (n < 0x80) return std::string(1, static_cast<char>(n));
  std::string bytes;
  // Bytes are put in front one by one, lowest first, which leaves them big-endian: 1000 (0x3E8)
  // ends as 03 E8.
  for (; n; n >>= 8) bytes.insert(bytes.begin(), static_cast<char>(n & 0xFF));
  // The leading byte holds 0x80 plus the count of length bytes, so 1000 becomes 82 03 E8.
  return std::string(1, static_cast<char>(0x80 | bytes.size())) + bytes;
}

// A borrowed-certificate stack of the named fixtures.
AutoX509ReferenceStack Candidates(const std::vector<X509*>& certificates) {
  AutoX509ReferenceStack stack(sk_X509_new_null());
  // sk_X509_push stores the bare pointer and takes no reference, so the certificates have to
  // outlive the stack.
  for (X509* certificate : certificates) sk_X509_push(stack, certificate);
  return stack;
}

// Returns the store's encoding. The string is first made as large as the bound allows and then cut
// to what Write really used.
std::string Encoded(const X509RevocationStore& store) {
  std::string bytes(store.WrittenSizeBound(), '\0');
  Buffer out(&bytes[0], bytes.size());
  store.Write(out);
  bytes.resize(out.WrittenLength());
  return bytes;
}

// The temporary stream is closed at the end of the statement, so the whole content is in the file
// when the function returns.
void WriteBytes(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Gives each test its own certificates, lists and an empty store anchored on the fixture root. The
// registrar issued the June and July lists; the root and foreign lists serve the cases where the
// issuer or the anchor differs.
class X509RevocationStoreTest : public ::testing::Test {
protected:
  AutoX509 root = Load("root");
  AutoX509 registrar = Load("registrar");
  AutoX509 foreign = Load("foreign");
  AutoX509 owner = Load("owner");
  // This certificate has the owner's key but its own serial number, and the July list names it.
  // The owner therefore shows that a shared key alone does not make a certificate revoked.
  AutoX509 revoked = Load("same-key");
  AutoX509_CRL june = LoadOwnedCRL("registrar-202406");
  AutoX509_CRL july = LoadOwnedCRL("registrar-202407");
  AutoX509_CRL foreignCRL = LoadOwnedCRL("foreign");
  AutoX509_CRL rootCRL = LoadOwnedCRL("root");
  // Members are built in the order of their declaration, so the store has to stay below the root
  // it is made from.
  X509RevocationStore store{root};

  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so the tests can use these
    // objects without checking them for null.
    for (X509* x : {root.Get(), registrar.Get(), foreign.Get(), owner.Get(), revoked.Get()}) ASSERT_NE(x, nullptr);
    for (X509_CRL* c : {june.Get(), july.Get(), foreignCRL.Get(), rootCRL.Get()}) ASSERT_NE(c, nullptr);
  }

  // Offers a list together with the registrar's certificate, because the store drops a list whose
  // issuer is not among the candidates.
  void AddFromRegistrar(X509_CRL* crl) {
    AutoX509ReferenceStack candidates = Candidates({registrar});
    store.Add(crl, candidates);
  }
};

TEST_F(X509RevocationStoreTest, TheLaterListOfAnIssuerWinsInEitherOrder) {
  // The dates the fixture script set, as the openssl command reads them.
  ASSERT_NE(peer_process::RunCapture("openssl crl -noout -lastupdate -in '" + Path("registrar-202406.crl.pem") + "'")
                .find("Jun  1 00:00:00 2024 GMT"),
            std::string::npos);
  // With June first, July has to replace it; with July first, June has to be refused. Both orders
  // must end in the same bytes.
  for (bool juneFirst : {true, false}) {
    SCOPED_TRACE(juneFirst ? "June first" : "July first");
    X509RevocationStore fresh(root);
    AutoX509ReferenceStack candidates = Candidates({registrar});
    fresh.Add(juneFirst ? june : july, candidates);
    fresh.Add(juneFirst ? july : june, candidates);
    ASSERT_EQ(fresh.CRLCount(), 1u);
    // The set has a single member, so the expected encoding is the tag, the length and the July
    // file as it is, with no sorting.
    EXPECT_EQ(Encoded(fresh), "\xA1" + Length(DER(july).size()) + ReadBytes(Path("registrar-202407.crl.der")));
  }
}

TEST_F(X509RevocationStoreTest, ADuplicateIsAcceptedAndKeptOnce) {
  AddFromRegistrar(july);
  // Offering the same list again is neither an error nor a second entry.
  EXPECT_NO_THROW(AddFromRegistrar(july));
  EXPECT_EQ(store.CRLCount(), 1u);
  // The store holds its own reference: the caller's stays usable after the store is gone.
  {
    X509RevocationStore other(root);
    AutoX509ReferenceStack candidates = Candidates({registrar});
    other.Add(june, candidates);
  }
  // The other store is destroyed by now. Had it released the caller's reference, this would encode
  // a freed list.
  EXPECT_EQ(DER(june), ReadBytes(Path("registrar-202406.crl.der")));
}

TEST_F(X509RevocationStoreTest, ListsWhoseIssuerIsNotDeliveredOrOutsideTheRootAreDropped) {
  // Each row offers one list with the given candidates to a store on the given anchor, and states
  // how many lists the store then holds. A list is kept when its signer is among the candidates
  // and leads to the anchor.
  struct Case {
    const char* name;
    X509_CRL* crl;
    std::vector<X509*> candidates;
    X509* anchor;
    size_t kept;
  } cases[] = {
      {"registrar list with registrar", july, {registrar}, root, 1},
      {"registrar list with root and registrar", july, {root, registrar}, root, 1},
      {"root list with root", rootCRL, {root}, root, 1},
      {"registrar list without its signer", july, {root}, root, 0},
      {"registrar list with no certificates", july, {}, root, 0},
      {"foreign root's list with the foreign root", foreignCRL, {foreign}, root, 0},
      {"registrar list, store anchored on the foreign root", july, {registrar, root}, foreign, 0},
      {"store without an anchor", july, {registrar, root}, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new store for each row keeps the count from including the lists of earlier rows.
    X509RevocationStore fresh(c.anchor);
    AutoX509ReferenceStack candidates = Candidates(c.candidates);
    // A dropped list raises nothing: the count is the only sign of it, and an exception here would
    // fail the test.
    fresh.Add(c.crl, candidates);
    EXPECT_EQ(fresh.CRLCount(), c.kept);
  }
}

TEST_F(X509RevocationStoreTest, ARevokedCertificateIsFoundAsOpensslFindsIt) {
  AddFromRegistrar(july);
  // The openssl command's verdict on the same certificates and list.
  std::string verify = "openssl verify -crl_check -CAfile '" + Path("root.pem") + "' -untrusted '" +
                       Path("registrar.pem") + "' -CRLfile '" + Path("registrar-202407.crl.pem") + "' ";
  // The verdict is searched for in the text, with the error output merged in so that it is found
  // on whichever stream openssl prints it.
  EXPECT_NE(peer_process::RunCaptureWithStatus(verify + "'" + Path("same-key.pem") + "' 2>&1").output.find("revoked"),
            std::string::npos);
  EXPECT_NE(peer_process::RunCaptureWithStatus(verify + "'" + Path("owner.pem") + "' 2>&1").output.find(": OK"),
            std::string::npos);

  EXPECT_TRUE(store.IsRevoked(revoked, registrar));
  EXPECT_FALSE(store.IsRevoked(owner, registrar));
  // Listed, but by a list of another issuer.
  EXPECT_FALSE(store.IsRevoked(revoked, root));

  // Chains run from the end certificate up to the root.
  AutoX509ReferenceStack revokedChain = Candidates({revoked, registrar, root});
  AutoX509ReferenceStack ownerChain = Candidates({owner, registrar, root});
  // In a chain of one, the only certificate is also the anchor, so it passes although the July
  // list names it.
  AutoX509ReferenceStack single = Candidates({revoked});
  // The last certificate is the anchor and is not tested.
  AutoX509ReferenceStack revokedAnchor = Candidates({registrar, revoked});
  EXPECT_TRUE(IsRevoked(revokedChain, store));
  EXPECT_THROW(CheckRevocation(revokedChain, store), CertificateRevoked);
  // The registrar is in this chain too, and the store holds no list from its issuer, the root. A
  // missing list counts as not revoked.
  EXPECT_FALSE(IsRevoked(ownerChain, store));
  EXPECT_NO_THROW(CheckRevocation(ownerChain, store));
  EXPECT_FALSE(IsRevoked(single, store));
  EXPECT_FALSE(IsRevoked(revokedAnchor, store));
}

TEST_F(X509RevocationStoreTest, TheProcessStoreTakesOnlyListsOfTheBuiltInAnchor) {
  // A list of the built-in anchor, signed by the openssl command with the key a test
  // build keeps beside the anchor; fixed dates make it the same list on every run.
  std::string anchorFile = VYR_TRUST_ANCHOR_FILE;
  // Swaps the file's extension for the key's, so a path ending in anchor.der gives one ending in
  // anchor.key.
  std::string anchorKey = anchorFile.substr(0, anchorFile.rfind('.')) + ".key";
  // Without a readable key no list can be signed in the anchor's name, so the test is skipped and
  // not failed.
  if (access(anchorKey.c_str(), R_OK) != 0) GTEST_SKIP() << "the built-in anchor is not a test root";
  test_support::ScratchFolder folder;
  // The openssl ca command needs its database file even when it only makes a list. An empty one
  // gives a list with no revoked entries.
  WriteBytes(folder / "index.txt", "");
  WriteBytes(folder / "ca.cnf", "[ca]\ndefault_ca=a\n[a]\ndatabase=" + (folder / "index.txt") + "\ndefault_md=sha1\n");
  // The first command writes the list as PEM and the second turns it into DER. If either fails, it
  // shows below as a list that does not decode.
  peer_process::RunCapture("openssl ca -config '" + (folder / "ca.cnf") + "' -gencrl -cert '" + anchorFile +
                           "' -keyfile '" + anchorKey + "' -crl_lastupdate 20240601000000Z -crl_nextupdate " +
                           "20340601000000Z 2>/dev/null | openssl crl -outform DER -out '" +
                           (folder / "anchor.crl.der") + "'");
  std::string der = ReadBytes(folder / "anchor.crl.der");
  // A separate pointer is needed because d2i_X509_CRL moves it past the parsed bytes.
  const unsigned char* at = reinterpret_cast<const unsigned char*>(der.data());
  AutoX509_CRL anchorCRL(d2i_X509_CRL(nullptr, &at, static_cast<long>(der.size())));
  ASSERT_FALSE(anchorCRL.IsEmpty());

  // This store is shared by the whole process and may already hold lists, so the test compares it
  // with its earlier content and does not expect it to be empty.
  X509RevocationStore& process = X509RevocationStore::The();
  AutoX509ReferenceStack fixtureRoot = Candidates({root});
  std::string before = Encoded(process);
  // A store on the fixture root would keep this list, as the table in an earlier test shows. Here
  // the anchor is another one, so the encoding must not change.
  process.Add(rootCRL, fixtureRoot);
  EXPECT_EQ(Encoded(process), before);
  AutoX509ReferenceStack builtIn = Candidates({VantirCertificate()});
  process.Add(anchorCRL, builtIn);
  // The list is looked for anywhere in the encoding, since other lists may stand before or after
  // it.
  EXPECT_NE(Encoded(process).find(der), std::string::npos);
}

TEST_F(X509RevocationStoreTest, SignedDataOffersItsListsWithItsCertificates) {
  std::string der = ReadBytes(Path("registrar-202407.p7b"));
  const unsigned char* at = reinterpret_cast<const unsigned char*>(der.data());
  AutoPKCS7 p7(d2i_PKCS7(nullptr, &at, static_cast<long>(der.size())));
  ASSERT_FALSE(p7.IsEmpty());
  // No candidates are passed: the issuer's certificate has to come out of the same signedData
  // object as the list.
  StoreRevocations(p7, store);
  EXPECT_EQ(store.CRLCount(), 1u);
  EXPECT_TRUE(store.IsRevoked(revoked, registrar));

  AutoPKCS7 data(PKCS7_new());
  // A PKCS7 object of type data carries neither certificates nor lists, so it has nothing to
  // offer, and a null object is ignored in the same way.
  ASSERT_EQ(PKCS7_set_type(data, NID_pkcs7_data), 1);
  X509RevocationStore other(root);
  StoreRevocations(data, other);
  StoreRevocations(nullptr, other);
  EXPECT_EQ(other.CRLCount(), 0u);
}

TEST_F(X509RevocationStoreTest, ReadingReplacesTheContentAndRefusesBadEncodings) {
  AddFromRegistrar(july);
  std::string encoded = Encoded(store);
  // A store without an anchor keeps no list offered through Add, yet Read fills it: reading takes
  // the encoded set without asking for an anchor or candidates.
  X509RevocationStore read(nullptr);
  ConstBuffer in(encoded.data(), encoded.size());
  read.Read(in);
  EXPECT_EQ(read.CRLCount(), 1u);
  EXPECT_TRUE(read.IsRevoked(revoked, registrar));
  EXPECT_EQ(Encoded(read), encoded);

  // This is well-formed DER, but its outer tag is a SEQUENCE and not the set's 0xA1.
  std::string certificate = ReadBytes(Path("registrar.der"));
  std::string tooMany;
  {
    AutoX509_CRLStack crls = CreateX509_CRLStack();
    // The loop runs up to and including the cap, which makes one list too many.
    for (size_t i = 0; i <= X509RevocationStore::cMaximumCRLs; ++i) {
      // Each push hands one reference to the stack, which frees every entry at its end. The same
      // list can go in many times only if each entry has a reference of its own.
      X509_CRL_up_ref(july);
      PushX509_CRL(crls, july);
    }
    tooMany.resize(WrittenSizeBound(crls));
    Buffer out(&tooMany[0], tooMany.size());
    out << crls.Get();
  }
  struct Case {
    const char* name;
    std::string bytes;
  } refused[] = {
      {"truncated", encoded.substr(0, encoded.size() - 1)},
      {"a certificate", certificate},
      {"text", "not a store"},
      {"more lists than the cap", tooMany},
      {"more bytes than the cap", std::string(X509RevocationStore::cMaximumEncodedBytes + 1, '\0')},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    // A good set is read again before each bad one, so that the count of 0 afterwards proves that
    // the failed read emptied the store.
    ConstBuffer again(encoded.data(), encoded.size());
    read.Read(again);
    ASSERT_EQ(read.CRLCount(), 1u);
    ConstBuffer bad(c.bytes.data(), c.bytes.size());
    EXPECT_ANY_THROW(read.Read(bad));
    // After a refused input the store is empty; it does not fall back to the lists it held before.
    EXPECT_EQ(read.CRLCount(), 0u);
  }
  // A buffer with no bytes at all is not an error, unlike the bad encodings above: it reads as a
  // store without lists.
  ConstBuffer empty;
  read.Read(empty);
  EXPECT_EQ(read.CRLCount(), 0u);
}

// Makes a time object from any text. ASN1_STRING_set copies the characters without checking them,
// which is how malformed times get as far as the parser. It does not set the string's type either,
// so the two forms differ only in their text.
AutoOpenSSLObject<ASN1_TIME, ASN1_TIME_free> MakeTime(const char* text) {
  AutoOpenSSLObject<ASN1_TIME, ASN1_TIME_free> time(ASN1_TIME_new());
  // If the copy fails, the holder is emptied, and the callers' check for an empty holder reports
  // it.
  if (!time.IsEmpty() && ASN1_STRING_set(time, text, static_cast<int>(strlen(text))) != 1) time.Reset();
  return time;
}

TEST(ParseCRLTimeTest, ReadsBothForms) {
  // A two-digit year below 50 belongs to the 2000s and any other to the 1900s, so 49 gives 2049
  // and 50 gives 1950. A four-digit year is taken as it stands.
  struct Case {
    const char* text;
    uint32_t year;
    unsigned month, day, hour, minute, second;
  } cases[] = {
      {"491231235959Z", 2049, 12, 31, 23, 59, 59},
      {"500101000000Z", 1950, 1, 1, 0, 0, 0},
      {"20240601000000Z", 2024, 6, 1, 0, 0, 0},
      {"19991231120102Z", 1999, 12, 31, 12, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto time = MakeTime(c.text);
    ASSERT_FALSE(time.IsEmpty());
    TimeObject parsed = ParseCRLTime(time);
    EXPECT_EQ(parsed.date.year, c.year);
    EXPECT_EQ(static_cast<unsigned>(parsed.date.month), c.month);
    EXPECT_EQ(parsed.date.day, c.day);
    EXPECT_EQ(parsed.time.hour, c.hour);
    EXPECT_EQ(parsed.time.minute, c.minute);
    EXPECT_EQ(parsed.time.second, c.second);
    // The closing Z means UTC, hence an offset of zero.
    EXPECT_EQ(parsed.zone.offset, 0);
  }
}

TEST(ParseCRLTimeTest, RefusesOtherTexts) {
  // In order: no Z, a digit where the Z belongs, a letter among the seconds, month 13, February
  // 30, hour 25, a numeric zone in place of Z, and no text. The right length is thus not enough;
  // the fields must form a real date and time.
  for (const char* text : {"240601000000", "2406010000000", "24060100000aZ", "241301000000Z", "240230000000Z",
                           "240601250000Z", "240601000000+0000", ""}) {
    SCOPED_TRACE(text);
    auto time = MakeTime(text);
    // Even the empty text gives an object, so the refusal below comes from the parser and not from
    // a null pointer.
    ASSERT_FALSE(time.IsEmpty());
    EXPECT_THROW(ParseCRLTime(time), InvalidASN1_TIME);
  }
  EXPECT_THROW(ParseCRLTime(nullptr), InvalidASN1_TIME);
}

// Adds a scratch folder and a file path to the fixture's store. The file does not exist at first,
// and the expected bytes are those of a store that holds the July list alone.
class PersistentX509RevocationStoreTest : public X509RevocationStoreTest {
protected:
  test_support::ScratchFolder folder;
  // The path is built from the folder, so the folder has to be declared before it.
  std::string file = folder / "revocations";
  std::string expected =
      "\xA1" + Length(ReadBytes(Path("registrar-202407.crl.der")).size()) + ReadBytes(Path("registrar-202407.crl.der"));
};

TEST_F(PersistentX509RevocationStoreTest, StoresTheSetAndLoadsItBack) {
  {
    // No file exists yet, which the constructor accepts, leaving the store empty.
    PersistentX509RevocationStore persistent(file.c_str(), store);
    AddFromRegistrar(june);
    AddFromRegistrar(july);
    persistent.Store();
    // Checked while the object is alive, so it is Store that wrote the file and not the
    // destructor. The check after the scope shows that destruction leaves the same bytes.
    EXPECT_EQ(ReadBytes(file), expected);
  }
  EXPECT_EQ(ReadBytes(file), expected);
  // Replaced through a staging file: nothing else is left in the folder.
  std::string listing = peer_process::RunCapture("ls -A '" + folder.Root() + "'");
  EXPECT_EQ(listing, "revocations\n");

  // The store has no anchor and still gets its list back, since loading does not go through Add.
  X509RevocationStore loaded(nullptr);
  PersistentX509RevocationStore persistent(file.c_str(), loaded);
  EXPECT_EQ(loaded.CRLCount(), 1u);
  EXPECT_TRUE(loaded.IsRevoked(revoked, registrar));
}

// The file is written only when a list was added or replaced since the last load or
// write; a foreign write in between shows whether it was rewritten.
TEST_F(PersistentX509RevocationStoreTest, StoreIfChangedWritesOnlyWhatIsNew) {
  const std::string juneFile = "\xA1" + Length(DER(june).size()) + DER(june);
  PersistentX509RevocationStore persistent(file.c_str(), store);
  // The steps share one store and build on each other, so their order matters: July is a
  // replacement only because June was added before it. A sentinel that survives a step shows that
  // the file was not written.
  struct Step {
    const char* name;
    X509_CRL* offered;   // null: nothing offered
    std::string before;  // the file's bytes just before, "" when it is removed
    std::string after;   // "" when there must be no file
  } steps[] = {
      {"nothing learned yet", nullptr, "", ""},
      {"the June list is new", june, "", juneFile},
      {"nothing new since", nullptr, "sentinel", "sentinel"},
      {"the same list again", june, "sentinel", "sentinel"},
      {"the July list replaces it", july, "sentinel", expected},
      {"the older list is refused", june, "sentinel", "sentinel"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // Sets the file's state before the step, so what is found afterwards can only come from this
    // step's call.
    if (step.before.empty())
      unlink(file.c_str());
    else
      WriteBytes(file, step.before);
    if (step.offered) AddFromRegistrar(step.offered);
    persistent.StoreIfChanged();
    struct stat status;
    // lstat has to fail here: with nothing learned, no file may be made.
    if (step.after.empty())
      EXPECT_NE(lstat(file.c_str(), &status), 0);
    else
      EXPECT_EQ(ReadBytes(file), step.after);
  }
  // What a load read counts as written.
  X509RevocationStore loaded(root);
  WriteBytes(file, expected);
  PersistentX509RevocationStore reloaded(file.c_str(), loaded);
  ASSERT_EQ(loaded.CRLCount(), 1u);
  // The file is changed after the load. If the loaded list counted as new, the next call would put
  // the July bytes back over the sentinel.
  WriteBytes(file, "sentinel");
  reloaded.StoreIfChanged();
  EXPECT_EQ(ReadBytes(file), "sentinel");
}

TEST_F(PersistentX509RevocationStoreTest, TheFileIsReplacedNotRewrittenInPlace) {
  // This content does not decode as a store, so the store starts empty and gets its only list from
  // the Add below.
  WriteBytes(file, "old content");
  std::string link = folder / "hard-link";
  // The hard link is a second name for the same file. Putting a new file under the first name
  // leaves the old content reachable through this one.
  ASSERT_EQ(::link(file.c_str(), link.c_str()), 0);
  PersistentX509RevocationStore persistent(file.c_str(), store);
  AddFromRegistrar(july);
  persistent.Store();
  EXPECT_EQ(ReadBytes(file), expected);
  // A truncating write would have changed the other name of the old file too.
  EXPECT_EQ(ReadBytes(link), "old content");
}

TEST_F(PersistentX509RevocationStoreTest, UndecodableFilesLoadEmptyAndMayBeReplaced) {
  std::string encoded = expected;
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"truncated", encoded.substr(0, encoded.size() / 2)},
      {"a certificate", ReadBytes(Path("registrar.der"))},
      {"larger than the cap", std::string(X509RevocationStore::cMaximumEncodedBytes + 1, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each round ends with a good file, so the bad content has to be written anew for the next
    // one.
    WriteBytes(file, c.bytes);
    X509RevocationStore fresh(root);
    PersistentX509RevocationStore persistent(file.c_str(), fresh);
    // The constructor does not pass the decoding error on; the store is simply empty.
    EXPECT_EQ(fresh.CRLCount(), 0u);
    AutoX509ReferenceStack candidates = Candidates({registrar});
    fresh.Add(july, candidates);
    // The old bytes were read in full and only failed to decode, so they may be overwritten once
    // there is a list to keep.
    persistent.Store();
    EXPECT_EQ(ReadBytes(file), expected);
  }
}

TEST_F(PersistentX509RevocationStoreTest, AnEmptyStoreLeavesTheFileAndMakesNone) {
  {
    PersistentX509RevocationStore persistent(file.c_str(), store);
    // With no list in the store, even an explicit Store makes no file. The scope ends before the
    // check, so the destructor is covered as well.
    persistent.Store();
  }
  struct stat status;
  EXPECT_EQ(lstat(file.c_str(), &status), -1);
  EXPECT_EQ(errno, ENOENT);

  // The same kind of content was replaced in the test before, where the store had a list to write.
  // With an empty store it has to stay.
  WriteBytes(file, "not a store");
  {
    PersistentX509RevocationStore persistent(file.c_str(), store);
    persistent.Store();
  }
  EXPECT_EQ(ReadBytes(file), "not a store");
}

TEST_F(PersistentX509RevocationStoreTest, AFileThatCouldNotBeReadIsLeftAlone) {
  // A file of the system that claims more bytes than it gives: reading it fails.
  const char* shortFile = "/sys/devices/system/cpu/online";
  struct stat status;
  // The test needs a reported size larger than what a read delivers, for instance 4096 bytes
  // claimed and 4 given. Where the file is missing or its size is right, there is nothing to test.
  if (stat(shortFile, &status) != 0 || status.st_size <= static_cast<off_t>(ReadBytes(shortFile).size()))
    GTEST_SKIP() << "no file whose size overstates its content";
  // The link puts the unreadable content under the store's own path, so the load meets the short
  // read.
  ASSERT_EQ(symlink(shortFile, file.c_str()), 0);
  {
    PersistentX509RevocationStore persistent(file.c_str(), store);
    AddFromRegistrar(july);
    // There is a list to write, so only the failed load can hold the write back. Replacing the
    // file would risk losing lists that were never read.
    persistent.Store();
  }
  ASSERT_EQ(lstat(file.c_str(), &status), 0);
  // lstat looks at the link itself. A replacement would have left a regular file under this name.
  EXPECT_TRUE(S_ISLNK(status.st_mode));
  // readlink adds no terminating zero. The zeroed array, with its last byte held back from the
  // call, supplies it.
  char target[PATH_MAX] = {};
  ASSERT_GT(readlink(file.c_str(), target, sizeof target - 1), 0);
  EXPECT_STREQ(target, shortFile);
}

}  // namespace
