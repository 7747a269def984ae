// The request reader's parsing, driven by raw requests delivered in chunks as
// the connection would deliver them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http_request.h"

namespace {

// Feeds the chunks in order and ends reading as the connection does.
int feed(HttpRequest& r, const std::vector<std::string>& chunks) {
  // The counter gives each chunk its ordinal, starting at 1, and addChunk receives it. In the
  // read-limit tests, the chunk whose ordinal reaches kReadLimit is the one that ends reading.
  int32_t n = 0;
  for (const std::string& c : chunks) {
    const int step = r.addChunk(c.data(), static_cast<int32_t>(c.size()), ++n);
    if (step == HttpRequest::kMore) continue;
    // A step of 88 still goes through finish(88), so the request is completed and checked with
    // whatever it holds. No later chunk is fed: the oversized case expects "xy" as its body, never
    // "never read". Any other step besides kMore is returned without finish.
    return step == 88 ? r.finish(88) : step;
  }
  // Every chunk was taken without a final step, so finish(0) ends reading the way a closed
  // connection would.
  return r.finish(0);
}

// Builds a one-part body: the opening delimiter, the part headers, a blank line, the data, then
// CRLF and the closing "--boundary--" line. The bytes a reader should keep as the upload are
// exactly the data.
std::string multipartBody(const std::string& boundary, const std::string& data) {
  return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"fw.img\"\r\n"
         "Content-Type: application/octet-stream\r\n\r\n" + data + "\r\n--" + boundary + "--\r\n";
}

// The declared length is whatever the caller passes, not the real body size. The broken-upload
// cases use this to declare more or fewer bytes than they send.
std::string multipartHead(const std::string& boundary, std::size_t length) {
  return "POST /fwcheck.html HTTP/1.1\r\nHost: h\r\nContent-Type: multipart/form-data; boundary=" + boundary +
         "\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

// The result field is what feed returns. The method field is 0 for GET and 1 for POST in this
// table. The other fields are compared only when the result is 0 or 88.
struct RequestCase {
  const char* name;
  std::vector<std::string> chunks;
  int result;
  int32_t method;
  const char* url;
  const char* host;
  const char* cookie;
  const char* form;
};

class RawRequests : public ::testing::TestWithParam<RequestCase> {};

TEST_P(RawRequests, AreParsedOrRefused) {
  const RequestCase& c = GetParam();
  HttpRequest r;
  EXPECT_EQ(feed(r, c.chunks), c.result);
  // Refused requests (2, 5 and 6 here) have no parsed fields to compare, so the test stops at the
  // result.
  if (c.result != 0 && c.result != 88) return;
  EXPECT_EQ(r.method(), c.method);
  EXPECT_STREQ(r.url(), c.url);
  EXPECT_STREQ(r.host(), c.host);
  EXPECT_STREQ(r.cookieLine(), c.cookie);
  EXPECT_STREQ(r.formBody(), c.form);
}

// From these cases: 2 refuses any method but upper-case GET or POST. 5 marks a target with no
// blank after it, or a request that ends at the method. 6 marks a negative length or a bad
// boundary. 88 marks a length above 8388608, where reading stops with what came with the header.
// The target runs to the next blank, even across a line end. Host falls back to "<unknown>" unless
// its line ends. Only the second Cookie line is kept.
INSTANTIATE_TEST_SUITE_P(
    Table, RawRequests,
    ::testing::Values(
        RequestCase{"PlainGet", {"GET /page0.html?c=0 HTTP/1.1\r\nHost: box:888\r\n\r\n"}, 0, 0, "/page0.html?c=0",
                    "box:888", "", ""},
        RequestCase{"GetInTwoChunks", {"GET /menu.h", "tml HTTP/1.1\r\nHost: a\r\n\r\n"}, 0, 0, "/menu.html", "a", "",
                    ""},
        RequestCase{"NoHostHeader", {"GET / HTTP/1.1\r\n\r\n"}, 0, 0, "/", "<unknown>", "", ""},
        RequestCase{"HostWithoutLineEnd", {"GET / HTTP/1.1\r\nHost: x"}, 0, 0, "/", "<unknown>", "", ""},
        RequestCase{"HostEndedByLineFeed", {"GET / HTTP/1.1\nHost: lf\n\n"}, 0, 0, "/", "lf", "", ""},
        RequestCase{"TargetRunsToTheNextBlank", {"GET /x\r\nHost: a b\r\n\r\n"}, 0, 0, "/x\r\nHost:", "a b", "", ""},
        RequestCase{"NoBlankAfterTarget", {"GET /x\r\nHost:a\r\n\r\n"}, 5, 0, "", "", "", ""},
        RequestCase{"MethodAlone", {"GET"}, 5, 0, "", "", "", ""},
        RequestCase{"PutIsRefused", {"PUT / HTTP/1.1\r\n\r\n"}, 2, 0, "", "", "", ""},
        RequestCase{"LowerCaseIsRefused", {"get / HTTP/1.1\r\n\r\n"}, 2, 0, "", "", "", ""},
        RequestCase{"BinaryGarbageIsRefused", {std::string("\x16\x03\x01\x00", 4)}, 2, 0, "", "", "", ""},
        RequestCase{"SecondCookieLineHoldsTheSession",
                    {"GET / HTTP/1.1\r\nCookie: a=1\r\nCookie: b=2; ZRMUSER=tok; c=3\r\n\r\n"}, 0, 0, "/",
                    "<unknown>", "b=2; ZRMUSER=tok; c=3", ""},
        RequestCase{"PostForm",
                    {"POST /login.html HTTP/1.1\r\nContent-Length: 22\r\n\r\nwhopwd=a&thepwd=secret"}, 0, 1,
                    "/login.html", "<unknown>", "", "whopwd=a&thepwd=secret"},
        RequestCase{"PostFormBodyLater",
                    {"POST /login.html HTTP/1.1\r\nContent-Length: 8\r\n\r\n", "thepwd=x"}, 0, 1, "/login.html",
                    "<unknown>", "", "thepwd=x"},
        RequestCase{"LargestContentLengthIsRead",
                    {"POST /a HTTP/1.1\r\nContent-Length: 8388608\r\n\r\n", "more"}, 0, 1, "/a", "<unknown>", "",
                    "more"},
        RequestCase{"OversizedContentLengthStopsAfterTheHeader",
                    {"POST /a HTTP/1.1\r\nContent-Length: 8388609\r\n\r\nxy", "never read"}, 88, 1, "/a",
                    "<unknown>", "", "xy"},
        RequestCase{"HugeContentLengthDoesNotOverflow",
                    {"POST /a HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n"}, 88, 1, "/a", "<unknown>",
                    "", ""},
        RequestCase{"NegativeContentLengthIsRefused", {"POST /a HTTP/1.1\r\nContent-Length: -5\r\n\r\nabc"}, 6, 1,
                    "", "", "", ""},
        RequestCase{"EmptyBoundaryIsRefused",
                    {"POST /a HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=\r\nContent-Length: 3\r\n\r\n"},
                    6, 1, "", "", "", ""},
        RequestCase{"OverlongBoundaryIsRefused", {multipartHead(std::string(144, 'b'), 10)}, 6, 1, "", "", "", ""}),
    [](const auto& info) { return info.param.name; });

// The test sends 1 MiB in 8192-byte chunks, so delimiters and headers fall across chunk edges. The
// upload must equal the data byte for byte: the CRLF before the closing delimiter must not be
// included.
TEST(MultipartUpload, HoldsExactlyTheFileBytes) {
  std::string data(1 << 20, '\0');
  // Since 7 is odd, i * 7 cycles through all 256 byte values, including NUL, CR, LF and '-'.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  const std::string body = multipartBody("B", data);
  const std::string all = multipartHead("B", body.size()) + body;
  std::vector<std::string> chunks;
  for (std::size_t i = 0; i < all.size(); i += 8192) chunks.push_back(all.substr(i, 8192));
  HttpRequest r;
  ASSERT_EQ(feed(r, chunks), 0);
  EXPECT_EQ(r.method(), HttpRequest::kUpload);
  EXPECT_STREQ(r.boundary(), "B");
  ASSERT_EQ(r.upload().size(), static_cast<int32_t>(data.size()));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.upload().data()), data.size()), data);
}

// A 143-byte boundary is kept, while the 144-byte one in the table is refused with 6.
TEST(MultipartUpload, LongestBoundaryIsKept) {
  const std::string boundary(143, 'q');
  const std::string body = multipartBody(boundary, "payload");
  HttpRequest r;
  ASSERT_EQ(feed(r, {multipartHead(boundary, body.size()) + body}), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.upload().data()), r.upload().size()), "payload");
}

struct BrokenUpload {
  const char* name;
  std::string request;
};

class BrokenUploads : public ::testing::TestWithParam<BrokenUpload> {};

// Each broken upload is still dispatched (88), but with no file bytes and a null data pointer
// rather than a partial file.
TEST_P(BrokenUploads, AreDispatchedWithoutFileData) {
  HttpRequest r;
  EXPECT_EQ(feed(r, {GetParam().request}), 88);
  EXPECT_EQ(r.upload().size(), 0);
  EXPECT_EQ(r.upload().data(), nullptr);
}

const std::string kBody = multipartBody("XyZ", "data");

// The closing "\r\nXyZ--\r\n" plus its leading "--" is 11 bytes. A length 12 short of the body
// therefore ends inside the file data, before any closing delimiter. A zero-byte file also counts
// as broken.
INSTANTIATE_TEST_SUITE_P(
    Table, BrokenUploads,
    ::testing::Values(
        BrokenUpload{"BodyShorterThanItsLength", multipartHead("XyZ", kBody.size() + 50) + kBody},
        // The whole request is longer than the length but the body is not.
        BrokenUpload{"LengthCountsTheHeaderBytes", multipartHead("XyZ", kBody.size() + 20) + kBody},
        BrokenUpload{"NoBlankLineAfterTheHeaders",
                     "POST /a HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=XyZ\r\nContent-Length: 4\r\n"},
        BrokenUpload{"BoundaryNeverAppears", multipartHead("XyZ", 10) + "0123456789"},
        BrokenUpload{"PartHeadersNeverEnd", multipartHead("XyZ", 9) + "--XyZ\r\nab"},
        BrokenUpload{"EmptyFile", multipartHead("XyZ", multipartBody("XyZ", "").size()) + multipartBody("XyZ", "")},
        BrokenUpload{"LengthCutsTheClosingDelimiter", multipartHead("XyZ", kBody.size() - 12) + kBody}),
    [](const auto& info) { return info.param.name; });

// "GET /" never gets its blank line. Chunks numbered 2 to 639 are stored (638 of them), and chunk
// 640 is refused with 4 without being stored. So raw holds 5 + 8192 × 638 bytes.
TEST(ReadLimit, TheSixHundredFortiethChunkEndsAGet) {
  HttpRequest r;
  const std::string chunk(8192, 'a');
  int step = r.addChunk("GET /", 5, 1);
  int32_t n = 1;
  while (step == HttpRequest::kMore && n < 1000) step = r.addChunk(chunk.data(), 8192, ++n);
  EXPECT_EQ(step, 4);
  EXPECT_EQ(n, HttpRequest::kReadLimit);
  EXPECT_EQ(r.raw().size(), 5 + 8192 * 638);
}

// With Content-Length 6000000, reading goes on far past 640 chunks (about 733 are needed). It
// stops with 4 only once raw is over the length plus 1000 bytes and within two more chunks of
// that.
TEST(ReadLimit, AnUploadMayGoOnWithinItsLengthAndSlack) {
  HttpRequest r;
  const std::string head = multipartHead("B", 6000000);
  int step = r.addChunk(head.data(), static_cast<int32_t>(head.size()), 1);
  const std::string chunk(8192, 'u');
  int32_t n = 1;
  while (step == HttpRequest::kMore && n < 2000) step = r.addChunk(chunk.data(), 8192, ++n);
  EXPECT_EQ(step, 4);
  EXPECT_GT(r.raw().size(), 6000000 + 1000);
  EXPECT_LT(r.raw().size(), 6000000 + 1000 + 8192 + 8192);
}

}  // namespace

namespace {

// Cut and altered variants of valid requests must end with a result, never
// read outside the received bytes (the sanitizers watch every access).
TEST(MalformedRequests, CutAndAlteredRequestsAlwaysEndWithAResult) {
  const std::string body = multipartBody("Bnd", "file-bytes");
  const std::vector<std::string> seeds = {
      "GET /page0.html?c=0 HTTP/1.1\r\nHost: h\r\nCookie: ZRMUSER=abc\r\n\r\n",
      "POST /login.html HTTP/1.1\r\nContent-Length: 12\r\n\r\nthepwd=a&b=c",
      multipartHead("Bnd", body.size()) + body,
  };
  // The fixed seed makes every run alter the same positions with the same bytes, so a failure can
  // be repeated.
  uint32_t state = 12345;
  auto next = [&state] {
    // This is a linear congruential step. The low bits of such a generator have short periods, so
    // the 8 lowest are dropped.
    state = state * 1103515245u + 12345u;
    return state >> 8;
  };
  // The alphabet holds bytes the parser treats specially: blank, line ends, '-', '=', ':', digits,
  // the boundary's first letter, NUL and 0xFF.
  const char alphabet[] = {' ', '\r', '\n', '-', '=', ':', '0', '9', 'B', '\0', '\xFF'};
  for (const std::string& seed : seeds) {
    for (std::size_t cut = 0; cut <= seed.size(); ++cut) {
      HttpRequest r;
      // The empty prefix is fed as "G", so every cut passes at least one byte.
      const int result = feed(r, {seed.substr(0, cut).empty() ? std::string("G") : seed.substr(0, cut)});
      // A single chunk can never reach the read limit, so 4 is not among the accepted results.
      EXPECT_TRUE(result == 0 || result == 2 || result == 5 || result == 6 || result == 88) << cut;
    }
    for (int round = 0; round < 300; ++round) {
      std::string s = seed;
      // Each round overwrites three random positions of the seed, which may hit the same position
      // twice.
      for (int k = 0; k < 3; ++k) s[next() % s.size()] = alphabet[next() % sizeof alphabet];
      HttpRequest r;
      const int result = feed(r, {s});
      EXPECT_TRUE(result == 0 || result == 2 || result == 5 || result == 6 || result == 88) << s;
    }
  }
}

}  // namespace

namespace {

// Reading ends as soon as the request is whole, never by waiting for the
// client to fall silent: each case feeds its chunks one by one and names the
// chunk after which the request is complete (0: it never is).
struct CompletenessCase {
  const char* name;
  std::vector<std::string> chunks;
  std::size_t completeAfter;
};

class Completeness : public ::testing::TestWithParam<CompletenessCase> {};

TEST_P(Completeness, EndsReadingWhenTheRequestIsWhole) {
  const CompletenessCase& c = GetParam();
  HttpRequest r;
  std::size_t completeAt = 0;
  for (std::size_t i = 0; i < c.chunks.size(); ++i) {
    // Even the completing chunk must return kMore. Completion is reported only through complete(),
    // which is checked after every chunk.
    ASSERT_EQ(r.addChunk(c.chunks[i].data(), static_cast<int32_t>(c.chunks[i].size()), static_cast<int32_t>(i + 1)),
              HttpRequest::kMore)
        << i;
    // The first chunk after which the request is whole is recorded. Later chunks are not fed, so
    // "GetHeadersInPieces" stops at 4 only because the final "\n" completes it.
    if (r.complete()) {
      completeAt = i + 1;
      break;
    }
  }
  EXPECT_EQ(completeAt, c.completeAfter);
}

const std::string kUploadBody = multipartBody("Q", "image");

// A GET completes at an LF-only blank line, but a POST needs CRLF CRLF before its body counts. A
// POST without Content-Length is whole at its blank line.
INSTANTIATE_TEST_SUITE_P(
    Table, Completeness,
    ::testing::Values(
        CompletenessCase{"GetAtItsBlankLine", {"GET / HTTP/1.1\r\nHost: a\r\n\r\n"}, 1},
        CompletenessCase{"GetWithLineFeedsOnly", {"GET / HTTP/1.1\nHost: a\n\n"}, 1},
        CompletenessCase{"GetHeadersInPieces", {"GET / HTTP/1.1\r\nHo", "st: a\r\n", "\r", "\n"}, 4},
        CompletenessCase{"GetWithoutBlankLineIsNotComplete", {"GET / HTTP/1.1\r\nHost: a\r\n"}, 0},
        CompletenessCase{"FormAtItsLength", {"POST /l HTTP/1.1\r\nContent-Length: 5\r\n\r\n", "ab", "cde"}, 3},
        CompletenessCase{"FormShortOfItsLength", {"POST /l HTTP/1.1\r\nContent-Length: 5\r\n\r\nabcd"}, 0},
        CompletenessCase{"FormLengthAfterTheFirstChunk", {"POST /l HTTP/1.1\r\n", "Content-Length: 2\r\n\r\nab"}, 2},
        CompletenessCase{"FormWithoutLengthHasNoBody", {"POST /l HTTP/1.1\r\nHost: a\r\n", "\r\n"}, 2},
        CompletenessCase{"FormBlankLineSplitAcrossChunks", {"POST /l HTTP/1.1\r\nContent-Length: 1\r\n\r", "\nx"}, 2},
        CompletenessCase{"FormNeedsTheCarriageReturnBlankLine", {"POST /l HTTP/1.1\nContent-Length: 1\n\nx"}, 0},
        CompletenessCase{"ZeroLengthFormAtItsBlankLine", {"POST /l HTTP/1.1\r\nContent-Length: 0\r\n\r\n"}, 1},
        CompletenessCase{"UploadAtItsLength",
                         {multipartHead("Q", kUploadBody.size()), kUploadBody.substr(0, 10), kUploadBody.substr(10)},
                         3},
        CompletenessCase{"UploadShortOfItsLength", {multipartHead("Q", kUploadBody.size() + 1) + kUploadBody}, 0}),
    [](const auto& info) { return info.param.name; });

}  // namespace
