// Reading response headers: names case-insensitive and only at the start of a line, strict
// numbers, Content-Range parts, and Location resolved against the URL it came from.
#include <gtest/gtest.h>

#include "download/header_text.h"

namespace {

using headertext::headerValue;
using headertext::isHeaderLine;
using headertext::parseContentRange;
using headertext::parseLength;
using headertext::resolveLocation;
using headertext::splitResponses;

// Feeds literal header text to the headertext functions and compares what they return, with no
// connection involved. The functions build on each other: splitResponses cuts a redirect chain
// into blocks, headerValue takes one trimmed value out of a block, and parseLength,
// parseContentRange or resolveLocation interpret such a value. rangeValidatorOf works on a whole
// response and picks the value that can identify the file's version.
TEST(HeaderTextTest, NamesMatchWithoutCaseAndOnlyAtLineStart) {
  struct Case {
    const char* line;
    const char* name;
    bool matches;
  } cases[] = {
      {"Content-Length: 5\r\n", "Content-Length", true},
      {"content-length: 5\r\n", "Content-Length", true},
      {"CONTENT-RANGE: bytes 0-1/2\r\n", "Content-Range", true},
      {"Content-Location: /x\r\n", "Location", false},
      {"X-Location: /x\r\n", "Location", false},
      {"location:/x\r\n", "Location", true},
      {"Location /x\r\n", "Location", false},
      {"Content-Length-Extra: 5\r\n", "Content-Length", false},
  };
  // The colon must follow the name directly, which rules out "Location /x" and
  // "Content-Length-Extra: 5"; a space after the colon is optional.
  for (const auto& c : cases) EXPECT_EQ(isHeaderLine(c.line, c.name), c.matches) << c.line;

  // The misleading Content-Location comes first, so a plain substring search would return
  // "/wrong". The wanted value has a trailing space that must be trimmed.
  const std::string text =
      "HTTP/1.1 302 Found\r\nContent-Location: /wrong\r\nlocation: /right \r\n\r\n";
  ASSERT_TRUE(headerValue(text, "Location"));
  EXPECT_EQ(*headerValue(text, "Location"), "/right");
  EXPECT_FALSE(headerValue("HTTP/1.1 200 OK\r\nContent-Location: /a\r\n\r\n", "Location"));
}

TEST(HeaderTextTest, LengthsAreStrictNonNegativeNumbers) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> value;
  } cases[] = {
      {" 123\r\n", 123},      {"0", 0},
      {"12abc", 12},          {"-5", std::nullopt},
      {"+5", std::nullopt},   {"abc", std::nullopt},
      {"", std::nullopt},     {"99999999999999999999999", std::nullopt},
      {"1001", std::nullopt},  // above the limit given below
  };
  // Reading stops at the first character that is not a digit, so "12abc" gives 12. A sign is
  // refused, even a plus, and a number too large for 64 bits gives no value instead of a wrapped
  // one.
  for (const auto& c : cases) EXPECT_EQ(parseLength(c.text, 1000), c.value) << c.text;
}

TEST(HeaderTextTest, ContentRangeGivesFirstByteAndTotal) {
  auto range = parseContentRange(" bytes 1048576-2097151/3145728\r\n");
  ASSERT_TRUE(range);
  EXPECT_EQ(range->first, 1048576);
  EXPECT_EQ(range->total, 3145728);
  // An unknown total is reported as -1, which no real length can be.
  range = parseContentRange("bytes 0-9/*");
  ASSERT_TRUE(range);
  EXPECT_EQ(range->total, -1);
  EXPECT_FALSE(parseContentRange("bytes 0-9"));
  // This form names no first byte, so there is no position to compare with the requested one.
  EXPECT_FALSE(parseContentRange("bytes */100"));
  EXPECT_FALSE(parseContentRange("bytes -3-9/100"));
}

TEST(HeaderTextTest, LocationIsResolvedAgainstTheCurrentUrl) {
  // The base has a file name and a query so that relative locations show both being dropped:
  // "setup2.exe" replaces "file.exe?x=1", and "../" climbs out of /dir/.
  const std::string base = "http://127.0.0.1:8080/dir/file.exe?x=1";
  struct Case {
    const char* location;
    const char* resolved;
  } cases[] = {
      {"/other/setup.exe", "http://127.0.0.1:8080/other/setup.exe"},
      {"setup2.exe", "http://127.0.0.1:8080/dir/setup2.exe"},
      {"../up.exe", "http://127.0.0.1:8080/up.exe"},
      {"https://127.0.0.1:9/a", "https://127.0.0.1:9/a"},
      {"//127.0.0.1:7/b", "http://127.0.0.1:7/b"},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(resolveLocation(base, c.location), c.resolved) << c.location;
}

TEST(HeaderTextTest, RedirectChainSplitsIntoResponses) {
  // The second status line has neither a minor version nor a reason phrase, and must still start a
  // new block.
  const std::string text =
      "HTTP/1.1 302 Found\r\nLocation: /b\r\nContent-Length: 154\r\n\r\n"
      "HTTP/2 200\r\ncontent-length: 42\r\n\r\n";
  const auto blocks = splitResponses(text);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].statusCode, 302);
  EXPECT_EQ(blocks[1].statusCode, 200);
  // Reading from the last block matters: the 154 before it is the length of the redirect's own
  // body.
  EXPECT_EQ(*headerValue(blocks[1].text, "Content-Length"), "42");
  EXPECT_TRUE(splitResponses("garbage\r\nmore\r\n").empty());
}

TEST(HeaderTextTest, RangeValidatorIsTheStrongETagElseLastModified) {
  const std::string date = "Tue, 02 Dec 2025 10:00:00 GMT";
  struct Case {
    const char* name;
    std::string headers;
    std::string validator;
  } cases[] = {
      {"strong ETag wins", "ETag: \"v2\"\r\nLast-Modified: " + date + "\r\n", "\"v2\""},
      {"lower-case names", "etag: \"v2\"\r\n", "\"v2\""},
      // A weak tag may stay the same across byte changes (RFC 9110): no use for ranges.
      {"weak ETag falls back to the date", "ETag: W/\"v2\"\r\nLast-Modified: " + date + "\r\n",
       date},
      {"weak ETag alone", "ETag: W/\"v2\"\r\n", ""},
      {"date alone", "Last-Modified: " + date + "\r\n", date},
      {"unquoted ETag is no tag", "ETag: v2\r\n", ""},
      {"none", "Content-Length: 5\r\n", ""},
      {"control character", "ETag: \"a\x01b\"\r\n", ""},
      {"too long", "ETag: \"" + std::string(600, 'a') + "\"\r\n", ""},
  };
  for (const auto& c : cases) {
    // The quotes belong to the validator and are kept. An empty result means that the response
    // offers nothing usable.
    EXPECT_EQ(headertext::rangeValidatorOf("HTTP/1.1 200 OK\r\n" + c.headers + "\r\n"), c.validator)
        << c.name;
  }
}

}  // namespace
