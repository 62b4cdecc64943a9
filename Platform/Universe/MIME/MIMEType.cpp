/*
 * Maps type and subtype names to numbers through sorted name tables. The major name is looked up
 * first; its value then selects a subtype table, and the index found there is added to the major
 * value times 4096. The table objects are function-local statics, built at the first lookup and
 * shared by later ones. TablesAreSorted walks the same tables to check the order that the search
 * relies on.
 */
#include "Platform/Universe/MIME/MIMEType.h"

#include "TokenTable.h"

namespace {

const TokenTableAssociation<MIMEMajorType::Value> cMajorTypes[] = {
    {"application", MIMEMajorType::cApplication},
    {"audio", MIMEMajorType::cAudio},
    {"image", MIMEMajorType::cImage},
    {"message", MIMEMajorType::cMessage},
    {"multipart", MIMEMajorType::cMultipart},
    {"text", MIMEMajorType::cText},
    {"video", MIMEMajorType::cVideo},
    {nullptr, MIMEMajorType::cUnknown},
};

// Each table is sorted by name (byte order) for the halving search; names that share
// an index are aliases; the closing row is the unknown subtype of the major type.
const TokenTableAssociation<uint32_t> cTextSubtypes[] = {
    {"enriched", 4},
    {"html", 3},
    {"plain", 0},
    {"rfc822-headers", 5},
    {"richtext", 1},
    {"rtf", 6},
    {"tab-separated-values", 2},
    {nullptr, 7},
};

// The number beside a name, not its row, goes into the MIMEType: "gif" gives 1 * 4096 + 1 = 4097,
// and an unlisted image subtype gives 4096 + 7 = 4103.
const TokenTableAssociation<uint32_t> cImageSubtypes[] = {
    {"g3fax", 2}, {"gif", 1}, {"ief", 3}, {"jpeg", 0}, {"tiff", 4}, {"x-bmp", 6}, {"x-pict", 5}, {nullptr, 7},
};

const TokenTableAssociation<uint32_t> cAudioSubtypes[] = {
    {"basic", 0}, {"x-aiff", 1}, {"x-midi", 4}, {"x-mpeg", 3}, {"x-wav", 2}, {nullptr, 5},
};

// Four names use only three indexes, so the closing index is 3, one above the highest in use; it
// must differ from the index of every named subtype.
const TokenTableAssociation<uint32_t> cVideoSubtypes[] = {
    {"mpeg", 0}, {"quicktime", 1}, {"x-mpeg", 0}, {"x-msvideo", 2}, {nullptr, 3},
};

// The 24 of "pkcs7-signature" is repeated in the constant cApplicationPkcs7Signature; if only one
// of them changed, a looked-up type would no longer equal the constant.
const TokenTableAssociation<uint32_t> cApplicationSubtypes[] = {
    {"activemessage", 9},
    {"andrew-inset", 4},
    {"applefile", 11},
    {"atomicmail", 3},
    {"dca-rft", 8},
    {"dec-dx", 7},
    {"mac-binhex40", 12},
    {"macwriteii", 18},
    {"msword", 19},
    {"news-message-id", 13},
    {"news-transmission", 14},
    {"octet-stream", 0},
    {"oda", 2},
    {"pdf", 16},
    {"pgp-encrypted", 21},
    {"pgp-keys", 22},
    {"pgp-signature", 23},
    {"pkcs7-signature", 24},
    {"postscript", 1},
    {"remote-printing", 20},
    {"rtf", 10},
    {"slate", 5},
    {"vnd.ms-excel", 25},
    {"wita", 6},
    {"wordperfect5.1", 15},
    {"x-applescript", 26},
    {"x-compress", 30},
    {"x-compressed", 30},
    {"x-excel", 25},
    {"x-gzip", 27},
    {"x-hqx", 12},
    {"x-macbinary", 29},
    {"x-pdf", 16},
    {"x-pkcs7-signature", 24},
    {"x-sh", 39},
    {"x-sorvel-module", 40},
    {"x-sorvel-windows-edit", 34},
    {"x-sorvel-windows-findfile", 32},
    {"x-sorvel-windows-registry", 35},
    {"x-sorvel-windows-script", 36},
    {"x-sorvel-windows-shell", 33},
    {"x-stuffit", 28},
    {"x-tar", 31},
    {"x-vantir-plumeinstructions", 42},
    {"x-vantir-teskclient-action", 37},
    {"x-vantir-teskclient-analysis", 38},
    {"x-x509-user-cert", 41},
    {"x-zip", 17},
    {"zip", 17},
    {nullptr, 43},
};

// The indexes of "mixed", "digest" and "signed" are likewise repeated in the header's constants;
// "signed" gives 5 * 4096 + 11 = 20491.
const TokenTableAssociation<uint32_t> cMultipartSubtypes[] = {
    {"alternative", 1}, {"appledouble", 4}, {"byteranges", 5},     {"digest", 2},        {"encrypted", 7},
    {"form-data", 8},   {"header-set", 6},  {"mixed", 0},          {"parallel", 3},      {"related", 9},
    {"report", 10},     {"signed", 11},     {"voice-message", 12}, {"x-directory2", 13}, {nullptr, 14},
};

const TokenTableAssociation<uint32_t> cMessageSubtypes[] = {
    {"delivery-status", 5}, {"external-body", 2}, {"http", 4}, {"news", 3}, {"partial", 1}, {"rfc822", 0}, {nullptr, 6},
};
const TokenTable<MIMEMajorType::Value>& MajorTable() {
  static const TokenTable<MIMEMajorType::Value> table(cMajorTypes);
  return table;
}

// One table per known major type, in the order of MIMEMajorType's values.
const TokenTable<uint32_t>& SubtypeTable(MIMEMajorType major) {
  static const TokenTable<uint32_t> tables[] = {
      TokenTable<uint32_t>(cTextSubtypes),        TokenTable<uint32_t>(cImageSubtypes),
      TokenTable<uint32_t>(cAudioSubtypes),       TokenTable<uint32_t>(cVideoSubtypes),
      TokenTable<uint32_t>(cApplicationSubtypes), TokenTable<uint32_t>(cMultipartSubtypes),
      TokenTable<uint32_t>(cMessageSubtypes),
  };
  // Seven tables serve the values 0 to 6. cUnknown is 7 and would index past the end, so callers
  // must rule it out first.
  return tables[major];
}

}  // namespace

MIMEMajorType MIMEMajorType::Lookup(ConstData name) { return MIMEMajorType(MajorTable()[name]); }

MIMEType MIMEType::Lookup(MIMEMajorType major, ConstData subtype) {
  // Comparing with >= also stops values above 7, which Major() can yield for a MIMEType built from
  // a large number: 40960 / 4096 = 10.
  if (major >= MIMEMajorType::cUnknown) return cUnknown;
  return MIMEType(major, SubtypeTable(major)[subtype]);
}

bool MIMEType::TablesAreSorted() {
  if (!MajorTable().Sorted()) return false;
  // Counts through the enum values, so they must run without gaps from cText up to cUnknown.
  for (uint32_t major = MIMEMajorType::cText; major < MIMEMajorType::cUnknown; ++major)
    if (!SubtypeTable(static_cast<MIMEMajorType::Value>(major)).Sorted()) return false;
  return true;
}
