// Fuzzes the URL breakdown, resolution, building and the percent coders with outside
// text (URLs from mastheads, actions and redirects). It checks that:
// - every part of a breakdown lies in order inside the text, is delimited as its kind
//   is ("//", "@", "?", the first "#"), and a port reads as its digits do;
// - equality is reflexive and symmetric, and ignores escaping of letters in the parts
//   that compare decoded (authority, query, fragment);
// - the path segments walked forwards and backwards are the same and join back to the
//   path;
// - URLToStringy, and URLDecoder fed in pieces into small outputs and flushed, decode as
//   a reference decoder does (an unfinished escape at the end stays text); each encoder
//   class output holds only its class and escapes, measures as EncodedLength says, and
//   decodes back, also when written in pieces;
// - resolving a reference without a scheme against a base keeps the base's scheme and
//   the reference's query and fragment, takes the authority from the reference or else
//   the base, and gives a URL that is not opaque; one with a scheme comes back as it is;
// - a URL built from the decoded parts has parts equal to the original's;
// - a file location made into a file URL names the same location again.
//
// Input: the reference, a line feed, the base; without a line feed the base is
// "http://a/b/c/d;p?q#f".
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "Platform/Universe/Basics/Stringy.h"
#include "Platform/Universe/Files/FileLocation.h"
#include "Platform/Universe/URLs/URL.h"
#include "Platform/Universe/URLs/URLBuilder.h"
#include "Platform/Universe/URLs/URLDecoder.h"
#include "Platform/Universe/URLs/URLEncoder.h"
#include "Platform/Universe/URLs/URLInfo.h"
#include "Platform/Universe/URLs/URLPathLoop.h"
#include "tests/TestSupport/HexText.h"

namespace {

constexpr char cDefaultBase[] = "http://a/b/c/d;p?q#f";
// Output room of the filters when fed in pieces, in bytes: small, to stop them often.
constexpr size_t cSmallOutputBytes = 3;

void Check(bool condition, int line = __builtin_LINE()) {
  if (condition) return;
  std::fprintf(stderr, "check failed at line %d\n", line);
  __builtin_trap();
}

std::string Text(ConstData data) { return MakeString(data); }

bool Inside(ConstData part, ConstData whole) {
  return part.Start() >= whole.Start() && part.End() <= whole.End() && part.Start() <= part.End();
}

bool Holds(ConstData data, unsigned char c) {
  for (size_t i = 0; i < data.Length(); ++i)
    if (data[i] == c) return true;
  return false;
}

bool IsHex(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

int HexValue(unsigned char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// How URLToStringy, URLDecoder and URLEncodedData read escapes: "%" and two hex digits
// give their byte and every other byte stays as it is, so an unfinished escape at the
// very end stays text.
std::string ReferenceDecoded(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    if (text[i] == '%' && i + 2 < text.size() && IsHex(text[i + 1]) && IsHex(text[i + 2])) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 3;
    } else {
      out += text[i++];
    }
  }
  return out;
}

// Runs a filter over the text in pieces of `piece` bytes into outputs of a few bytes,
// calling it until it has nothing more to give, then `finish` until it says it is done.
template <class Filter, class Finish>
std::string InPieces(Filter& filter, const std::string& text, size_t piece, Finish finish) {
  std::string out;
  unsigned char room[cSmallOutputBytes];
  size_t calls = 0;
  auto take = [&](const Buffer& buffer) {
    out.append(reinterpret_cast<const char*>(room), buffer.WrittenLength());
    Check(++calls <= 4 * text.size() + 16);  // a filter that stops giving anything
  };
  for (size_t from = 0; from < text.size(); from += piece) {
    ConstBuffer in(ConstData(text.data() + from, std::min(piece, text.size() - from)));
    for (bool more = true; more;) {
      Buffer buffer(room, sizeof room);
      filter(in, buffer);
      take(buffer);
      more = !in.AtEnd() || buffer.IsFull();
    }
  }
  for (bool more = true; more;) {
    Buffer buffer(room, sizeof room);
    more = finish(buffer);
    if (more) take(buffer);
  }
  return out;
}

void CheckDecoders(const std::string& text, size_t piece) {
  const std::string expected = ReferenceDecoded(text);
  Stringy decoded = URLToStringy(ConstData(text.data(), text.size()));
  Check(Text(decoded) == expected);
  // Fed in pieces, the decoder holds an unfinished escape at the end until Flush writes
  // it; a Flush that writes nothing says it holds nothing more.
  URLDecoder decoder;
  auto flush = [&decoder](Buffer& out) {
    decoder.Flush(out);
    return out.WrittenLength() > 0;
  };
  Check(InPieces(decoder, text, piece, flush) == expected);
}

void CheckEncoder(const std::string& text, const ByteSet& set, size_t piece) {
  URLEncoder whole(set);
  std::vector<unsigned char> room(3 * text.size() + 1);
  Buffer buffer(room.data(), room.size());
  ConstBuffer in(ConstData(text.data(), text.size()));
  whole(in, buffer);
  Check(in.AtEnd() && whole.IsFlushed());
  const std::string encoded = Text(buffer.Written());
  const ConstData data(encoded.data(), encoded.size());
  Check(encoded.size() == URLEncoder::EncodedLength(ConstData(text.data(), text.size()), set));
  Check(URLEncoder::IsEncoded(data, set));
  // A class that holds "%" is for text already encoded: its escapes pass as they are.
  const bool passesEscapes = set.Contains('%');
  for (size_t i = 0; i < encoded.size(); ++i) {
    unsigned char c = encoded[i];
    if (c != '%' || passesEscapes) {
      Check(set.Contains(c) || c == '%');
      continue;
    }
    Check(i + 2 < encoded.size() && IsHex(encoded[i + 1]) && IsHex(encoded[i + 2]));
    Check(!(encoded[i + 1] >= 'A' && encoded[i + 1] <= 'F') && !(encoded[i + 2] >= 'A' && encoded[i + 2] <= 'F'));
    Check(!set.Contains(static_cast<unsigned char>(HexValue(encoded[i + 1]) * 16 + HexValue(encoded[i + 2]))));
    i += 2;
  }
  if (!passesEscapes) Check(ReferenceDecoded(encoded) == text);
  URLEncoder pieces(set);
  auto flush = [&pieces](Buffer& out) {
    if (pieces.IsFlushed()) return false;
    pieces.Flush(out);
    return true;
  };
  Check(InPieces(pieces, text, piece, flush) == encoded);
}

// The text with every letter that is not a hex digit escaped, which decodes the same
// wherever it stands (it cannot be part of an escape).
std::string EscapeLetters(ConstData part) {
  std::string out;
  for (size_t i = 0; i < part.Length(); ++i) {
    unsigned char c = part[i];
    if (((c | 0x20) >= 'g' && (c | 0x20) <= 'z')) {
      out += '%';
      test_support::AppendHexByte(out, c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void CheckPath(const URLPath& path) {
  std::vector<std::string> forwards;
  std::string joined;
  for (URLPathLoop loop(path, URLPathLoop::AtStart); !loop.Finished(); ++loop) {
    ConstData segment = loop->FullText();
    Check(Inside(segment, path.Text()) && !Holds(segment, '/'));
    Check(loop->Name().EncodedText().End() == loop->Parameter().Start());
    Check(!Holds(loop->Name().EncodedText(), ';'));
    Check(loop->Parameter().IsEmpty() || loop->Parameter()[0] == ';');
    if (!forwards.empty()) joined += '/';
    forwards.push_back(Text(segment));
    joined += forwards.back();
    Check(forwards.size() <= path.Text().Length() + 1);
  }
  Check(joined == Text(path.RelativePart()));
  std::vector<std::string> backwards;
  for (URLPathLoop loop(path, URLPathLoop::AtEnd); !loop.Finished(); --loop) {
    backwards.insert(backwards.begin(), Text(loop->FullText()));
    Check(backwards.size() <= forwards.size());
  }
  Check(backwards == forwards);
}

void CheckBreakdown(ConstData text) {
  const URLInfo info(text);
  Check(info.TextWithFragment() == text);
  const unsigned char* hash = text.Start();
  while (hash != text.End() && *hash != '#') ++hash;
  Check(info.HasFragment() == (hash != text.End()));
  Check(info.TextWithoutFragment().Start() == text.Start() && info.TextWithoutFragment().End() == hash);
  if (info.HasFragment())
    Check(info.Fragment().EncodedText().Start() == hash + 1 && info.Fragment().EncodedText().End() == text.End());

  const ConstData head = info.TextWithoutFragment();
  const unsigned char* at = head.Start();  // where the parts found so far end
  if (info.HasScheme()) {
    ConstData scheme = info.Scheme();
    Check(scheme.Start() == head.Start() && scheme.End() < head.End() && *scheme.End() == ':');
    Check(!Holds(scheme, '?') && (scheme.IsEmpty() || scheme[0] != '/'));
    at = scheme.End() + 1;
    if (info.IsOpaque()) {
      Check(!info.HasAuthority() && !info.HasPath() && !info.HasQuery());
      Check(info.SchemeSpecificPart().EncodedText().Start() == at);
      return;
    }
  }
  if (info.HasAuthority()) {
    ConstData authority = info.Authority().EncodedText();
    Check(authority.Start() == at + 2 && at[0] == '/' && at[1] == '/' && Inside(authority, head));
    Check(!Holds(authority, '/') && !Holds(authority, '?'));
    ConstData host = info.Host();
    Check(Inside(host, authority) && !Holds(host, '@'));
    if (info.HasUserInfo()) {
      ConstData user = info.UserInfo().EncodedText();
      Check(user.Start() == authority.Start() && *user.End() == '@' && host.Start() == user.End() + 1);
    } else {
      Check(host.Start() == authority.Start());
    }
    if (info.HasPort()) {
      Check(host.End() < authority.End() && *host.End() == ':');
      uint64_t port = 0;
      bool digits = true;
      for (const unsigned char* p = host.End() + 1; p < authority.End(); ++p) {
        digits = digits && *p >= '0' && *p <= '9';
        if (digits && port <= 0xFFFFFFFFu) port = port * 10 + (*p - '0');
      }
      bool valid = digits && port <= 0xFFFFFFFFu;
      try {
        const uint32_t read = info.Port();
        Check(valid && read == port);
      } catch (const InvalidPortNumber&) {
        Check(!valid);
      }
    }
    at = authority.End();
  }
  if (info.HasPath()) {
    ConstData path = info.Path().Text();
    Check(path.Start() == at && Inside(path, head) && !Holds(path, '?'));
    Check(info.HasPathStart() == (!path.IsEmpty() && path[0] == '/'));
    CheckPath(info.Path());
    at = path.End();
  }
  if (info.HasQuery()) {
    ConstData query = info.Query().EncodedText();
    Check(query.Start() == at + 1 && *at == '?' && query.End() == head.End());
    at = query.End();
  }
  Check(at == head.End());

  // Equal to a copy of itself, and to itself with the decoded parts' letters escaped.
  const std::string copy = Text(text);
  Check(info == URLInfo(ConstData(copy.data(), copy.size())));
  if (info.HasAuthority() || info.HasQuery() || info.HasFragment()) {
    std::string escaped;
    const unsigned char* from = text.Start();
    auto escapePart = [&](ConstData part) {
      escaped.append(reinterpret_cast<const char*>(from), static_cast<size_t>(part.Start() - from));
      escaped += EscapeLetters(part);
      from = part.End();
    };
    if (info.HasAuthority()) escapePart(info.Authority().EncodedText());
    if (info.HasQuery()) escapePart(info.Query().EncodedText());
    if (info.HasFragment()) escapePart(info.Fragment().EncodedText());
    escaped.append(reinterpret_cast<const char*>(from), static_cast<size_t>(text.End() - from));
    Check(info == URLInfo(ConstData(escaped.data(), escaped.size())));
  }
}

void CheckResolution(const URL& reference, const URL& base) {
  const URLInfo baseInfo(base);
  if (!baseInfo.HasScheme() || baseInfo.IsOpaque()) return;
  const URLInfo referenceInfo(reference);
  const URL result = reference + base;
  Check(result.TextWithFragment() == (referenceInfo + baseInfo).TextWithFragment());
  URL inPlace(reference);
  inPlace += base;
  Check(inPlace.TextWithFragment() == result.TextWithFragment());
  if (referenceInfo.HasScheme()) {
    Check(result.TextWithFragment() == reference.TextWithFragment());
    return;
  }
  const URLInfo info(result);
  Check(info.HasScheme() && info.Scheme() == baseInfo.Scheme() && !info.IsOpaque());
  if (referenceInfo.HasQuery())
    Check(info.HasQuery() && info.Query().EncodedText() == referenceInfo.Query().EncodedText());
  if (referenceInfo.HasFragment())
    Check(info.HasFragment() && info.Fragment().EncodedText() == referenceInfo.Fragment().EncodedText());
  if (referenceInfo.HasAuthority()) {
    Check(info.HasAuthority() && info.Authority().EncodedText() == referenceInfo.Authority().EncodedText());
  } else if (baseInfo.HasAuthority()) {
    Check(info.HasAuthority() && info.Authority().EncodedText() == baseInfo.Authority().EncodedText());
  } else {
    Check(!info.HasAuthority());
  }
  CheckBreakdown(result.TextWithFragment());
}

// URLEncodedData's reading of encoded text.
std::string DecodedPart(ConstData part) { return ReferenceDecoded(Text(part)); }

ConstData Bytes(const std::string& text) { return ConstData(text.data(), text.size()); }

void CheckBuilder(ConstData text) {
  const URLInfo info(text);
  if (info.IsOpaque()) return;
  URLBuilder builder;
  builder.AddScheme("x");
  const std::string authority = info.HasAuthority() ? DecodedPart(info.Authority().EncodedText()) : "";
  builder.AddAuthority(Bytes(authority));
  std::vector<std::string> names;
  if (info.HasPath()) {
    for (URLPathLoop loop(info.Path(), URLPathLoop::AtStart); !loop.Finished(); ++loop)
      names.push_back(DecodedPart(loop->Name().EncodedText()));
  }
  // Without its parameters a lone segment may be empty, which "/" cannot tell from none.
  if (names.size() == 1 && names[0].empty()) names.clear();
  for (const std::string& name : names) builder.AddPathComponentName(Bytes(name));
  const std::string query = info.HasQuery() ? DecodedPart(info.Query().EncodedText()) : "";
  const std::string fragment = info.HasFragment() ? DecodedPart(info.Fragment().EncodedText()) : "";
  if (info.HasQuery()) builder.AddQuery(Bytes(query));
  if (info.HasFragment()) builder.AddFragment(Bytes(fragment));
  const URL built = builder.ReleaseResult();
  const URLInfo back(built);
  Check(back.HasScheme() && Text(back.Scheme()) == "x" && back.HasAuthority() && back.HasPathStart());
  Check(DecodedPart(back.Authority().EncodedText()) == authority);
  size_t i = 0;
  for (URLPathLoop loop(back.Path(), URLPathLoop::AtStart); !loop.Finished(); ++loop, ++i) {
    Check(i < names.size() && loop->Parameter().IsEmpty() && DecodedPart(loop->Name().EncodedText()) == names[i]);
  }
  Check(i == names.size());
  Check(back.HasQuery() == info.HasQuery() && back.HasFragment() == info.HasFragment());
  if (back.HasQuery()) Check(DecodedPart(back.Query().EncodedText()) == query);
  if (back.HasFragment()) Check(DecodedPart(back.Fragment().EncodedText()) == fragment);
}

void CheckFileURL(const std::string& text) {
  const FileLocation location(text.c_str());
  const URL url = MakeFileURL(location);
  Check(IsLocalFile(url));
  CheckBreakdown(url.TextWithFragment());
  Check(std::string(ResolveFileURL(url).FullPathName()) == location.FullPathName());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t newline = input.find('\n');
  const std::string referenceText = input.substr(0, newline);
  const std::string baseText = newline == std::string::npos ? cDefaultBase : input.substr(newline + 1);
  const ConstData referenceBytes = Bytes(referenceText);
  const ConstData baseBytes = Bytes(baseText);

  CheckBreakdown(referenceBytes);
  CheckBreakdown(baseBytes);
  const URL reference(referenceBytes);
  const URL base(baseBytes);
  Check(reference.TextWithFragment() == referenceBytes && reference == URL(reference));
  Check((reference == base) == (base == reference));
  URL assigned(base);
  assigned = referenceBytes;
  Check(assigned.TextWithFragment() == referenceBytes);

  const size_t piece = size == 0 ? 1 : 1 + data[0] % 7;
  CheckDecoders(input, piece);
  for (const ByteSet* set : {&URLEncoder::Unreserved(), &URLEncoder::PChar(), &URLEncoder::Uric(),
                             &URLEncoder::Regname(), &URLEncoder::UserInfo(), &URLEncoder::RelSegmentPlusPercent()})
    CheckEncoder(referenceText, *set, piece);

  CheckResolution(reference, base);
  CheckBuilder(referenceBytes);
  CheckFileURL(referenceText);
  if (IsLocalFile(URLInfo(referenceBytes))) ResolveFileURL(URLInfo(referenceBytes));
  return 0;
}
