// The texts that go on the wire: encodings, dimensions, channels and the parsing of the
// services' small answers.
#include "telemetry/reporter/hit_format.h"

#include <gtest/gtest.h>

#include <regex>

#include "telemetry/text/base64_text.h"
#include "telemetry/text/guid_text.h"
#include "telemetry/text/percent_encoding.h"
#include "telemetry/transport/service_answers.h"

namespace {

using hitformat::channelName;
using hitformat::trafficType;

// Both encoders get the same input. The value form escapes everything but letters, digits and
// "-._~", in upper-case hex. The GA4 form takes text already joined into parameters, so it keeps
// "&" and "=", and also "!*'()", and writes its hex in lower case. Bytes beyond ASCII are escaped
// one by one.
TEST(PercentEncodingTest, ValuesCannotChangeTheStructureOfAFormOrQuery) {
  struct Case {
    const char* in;
    const char* value;
    const char* ga4;
  };
  const Case cases[] = {
      {"plain-Text_1.2~", "plain-Text_1.2~", "plain-Text_1.2~"},
      {"a&b=c", "a%26b%3Dc", "a&b=c"},
      {"100%", "100%25", "100%25"},
      {"United States", "United%20States", "United%20States"},
      {"x+y/z?#", "x%2By%2Fz%3F%23", "x%2by%2fz%3f%23"},
      {"!*'()", "%21%2A%27%28%29", "!*'()"},
      {"\xE4\xB8\xAD", "%E4%B8%AD", "%e4%b8%ad"},
      {"line\r\nbreak", "line%0D%0Abreak", "line%0d%0abreak"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(percentencoding::encodeValue(c.in), c.value) << c.in;
    EXPECT_EQ(percentencoding::encodeGa4Parameters(c.in), c.ga4) << c.in;
  }
}

TEST(HitFormatTest, TrafficTypeAndChannelBySiteId) {
  struct Case {
    int siteId;
    const char* url;
    const char* traffic;
    const char* channel;
  };
  // For site id 2 the URL decides: "_bing" or "_yahoo" in any letter case, with Bing winning when
  // both occur. The underscore is required, so "setupbing.exe" falls through to REZID. Ids 84 and
  // 61 also look at the URL. An id without a channel, such as 999 or -5, becomes its own number as
  // text, with SEO as traffic type.
  const Case cases[] = {
      {0, "", "SEO", "0"},
      {1, "", "SEO", "CV"},
      {2, "https://h/Setup_BING_64.exe", "PPC", "Bing"},
      {2, "https://h/setup_bing.exe", "PPC", "Bing"},
      {2, "https://h/setup_yahoo.exe", "PPC", "Yahoo"},
      {2, "https://h/setup_YAHOO_1.exe", "PPC", "Yahoo"},
      {2, "https://h/setup_bing_yahoo_.exe", "PPC", "Bing"},
      {2, "https://h/setupbing.exe", "PPC", "REZID"},
      {6, "", "SEO", "Tool"},
      {8, "", "PPC", "SearchAds"},
      {14, "", "SEO", "Card"},
      {54, "", "SEO", "ZHCN"},
      {118, "", "SEO", "ZHCN"},
      {272, "", "SEO", "Vantor"},
      {74, "", "PPC", "Display"},
      {84, "https://h/x_CAMP_.exe", "PPC", "Campaign"},
      {84, "https://h/x.exe", "PPC", "Landing"},
      {206, "", "PPC", "Social"},
      {305, "", "PPC", "Shopping"},
      {61, "https://h/x_Online.exe", "SEO", "SuiteOnline"},
      {61, "https://h/x.exe", "SEO", "Suite"},
      {66, "", "SEO", "Partner"},
      {999, "", "SEO", "999"},
      {-5, "", "SEO", "-5"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trafficType(c.siteId), c.traffic) << c.siteId;
    EXPECT_EQ(channelName(c.siteId, c.url), c.channel) << c.siteId << " " << c.url;
  }
  // Site ids that share a channel.
  EXPECT_EQ(channelName(93, ""), channelName(127, ""));
  EXPECT_EQ(channelName(133, ""), channelName(290, ""));
  EXPECT_NE(channelName(93, ""), channelName(133, ""));
  // These ids have names of their own; getting the number back would mean they had dropped to the
  // fallback.
  for (int siteId : {5, 10, 12, 90, 188, 271}) {
    EXPECT_NE(channelName(siteId, ""), std::to_string(siteId)) << siteId;
  }
}

TEST(HitFormatTest, MachineFactsSplitTheLocaleName) {
  // The text before the underscore becomes the language and the text after it the country; the
  // flag adds "64bit" or "32bit" to the system name.
  auto facts =
      hitformat::machineFacts("1.2.3.4", "Debian GNU/Linux 12", true, "English_United States");
  EXPECT_EQ(facts.version, "1.2.3.4");
  EXPECT_EQ(facts.osName, "Debian GNU/Linux 12 64bit");
  EXPECT_EQ(facts.language, "English");
  EXPECT_EQ(facts.country, "United States");

  // A locale name without an underscore cannot be split, so both parts become "Unknown" rather
  // than the language taking the whole text.
  facts = hitformat::machineFacts("", "Windows 10", false, "Neutral");
  EXPECT_EQ(facts.osName, "Windows 10 32bit");
  EXPECT_EQ(facts.language, "Unknown");
  EXPECT_EQ(facts.country, "Unknown");

  // Spaces and parentheses do not split the name.
  facts = hitformat::machineFacts("", "x", false, "Macedonian (FYROM)_Macedonian (FYROM)");
  EXPECT_EQ(facts.language, "Macedonian (FYROM)");
  EXPECT_EQ(facts.country, "Macedonian (FYROM)");
}

TEST(HitFormatTest, DimensionStringsBeforeAndAfterTheProductContext) {
  const auto machine =
      hitformat::machineFacts("1.0.0.7", "Windows 10", true, "English_United States");

  // An empty context stands for the time before the product is known: site id 0 gives SEO and "0",
  // the name stays empty and cd8 is 1.
  const auto before = hitformat::buildCustomDimensions(machine, {});
  EXPECT_EQ(before.ua,
            "&cd1=1.0.0.7&cd2=SEO&cd3=0&cd4=&cd5=United%20States&cd6=English"
            "&cd7=Windows%2010%2064bit&cd8=1");
  // The two strings differ in more than their prefix: the UA values are already encoded, whereas
  // the GA4 values stay plain and are encoded when the hit is sent. Encoding them here too would
  // turn "%20" into "%2520".
  EXPECT_EQ(before.ga4,
            "&ep.cd1=1.0.0.7&ep.cd2=SEO&ep.cd3=0&ep.cd4=&ep.cd5=United States&ep.cd6=English"
            "&ep.cd7=Windows 10 64bit&ep.cd8=1");

  // The mixed-case "_Bing_" still selects the channel, and the true flag gives cd8=0.
  const auto special = hitformat::buildCustomDimensions(
      machine, {2, "Corvane A&B", "https://h/setup_Bing_x.exe", true});
  EXPECT_EQ(special.ua,
            "&cd1=1.0.0.7&cd2=PPC&cd3=Bing&cd4=Corvane%20A%26B&cd5=United%20States"
            "&cd6=English&cd7=Windows%2010%2064bit&cd8=0");
  EXPECT_EQ(special.ga4,
            "&ep.cd1=1.0.0.7&ep.cd2=PPC&ep.cd3=Bing&ep.cd4=Corvane A&B&ep.cd5=United States"
            "&ep.cd6=English&ep.cd7=Windows 10 64bit&ep.cd8=0");
}

TEST(HitFormatTest, Ga4ParametersInTheirOrder) {
  // The action fills both ep.cv_action and en, and the dimension text is appended as it stands, so
  // it has to bring its own leading "&".
  EXPECT_EQ(hitformat::formatGa4Parameters("G-ABCDEFGH12", "1.2.3.4", "Install", "2.DownStart",
                                           "label", "&ep.cd1=x"),
            "&tid=G-ABCDEFGH12&ep.cv_productname=Downloader&ep.cv_productversion=1.2.3.4"
            "&ep.cv_category=Install&ep.cv_action=2.DownStart&ep.cv_label=label"
            "&en=2.DownStart&ep.cd1=x");
}

TEST(HitFormatTest, BuildIdentifiersHaveTheirFormats) {
  EXPECT_TRUE(std::regex_match(hitformat::trackingId(), std::regex("UA-[0-9]{9}-[0-9]")));
  EXPECT_TRUE(std::regex_match(hitformat::measurementId(), std::regex("G-[A-Z0-9]{10}")));
}

TEST(Base64TextTest, RoundTripsAndRejectsGarbage) {
  // The lengths cover each kind of padding: one byte left over gives "==", two give "=", and a
  // multiple of three gives none.
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"0A1B2C3D4E5F", "MEExQjJDM0Q0RTVG"},
  };
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(base64text::encode(plain), encoded);
    EXPECT_EQ(base64text::decode(encoded).value_or("<none>"), plain);
  }
  // "abc" is not a multiple of four characters long; "ab!?" has the right length but characters
  // outside the alphabet.
  EXPECT_FALSE(base64text::decode("abc"));
  EXPECT_FALSE(base64text::decode("ab!?"));
}

TEST(GuidTextTest, IdentityAndSessionFormats) {
  // The leading zeros in 0x0012ABCD and 0x00EF show that each group is padded to its full width.
  guidtext::Guid guid{0x0012ABCD, 0x00EF, 0xBEEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
  EXPECT_EQ(guidtext::formatIdentity(guid), "0012ABCD-00EF-BEEF-0123-456789ABCDEF");
  // The session form drops the dashes and writes the third group, "beef", in lower case, unlike
  // the rest.
  EXPECT_EQ(guidtext::formatSessionId(guid), "0012ABCD00EFbeef0123456789ABCDEF");

  auto fresh = guidtext::newGuid();
  ASSERT_TRUE(fresh);
  // The fixed 4 at the start of the third group is the version digit of a randomly generated GUID.
  EXPECT_TRUE(std::regex_match(guidtext::formatIdentity(*fresh),
                               std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[0-9A-F]{4}-"
                                          "[0-9A-F]{12}")));
  EXPECT_NE(guidtext::formatIdentity(*fresh), guidtext::formatIdentity(*guidtext::newGuid()));
}

TEST(ServiceAnswersTest, GeolocationFieldsByCommaPosition) {
  // Counting from 0, the country is field 1 and the city field 5, while the outer IP is whatever
  // follows the last comma.
  auto full = serviceanswers::parseGeolocationAnswer(
      "success,United States,US,CA,California,San Jose,95141,37.3,-121.8,America/Los_Angeles,"
      "ISP,Org,AS1,203.0.113.7");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->country, "United States");
  EXPECT_EQ(full->city, "San Jose");
  EXPECT_EQ(full->outerIp, "203.0.113.7");

  // With three fields there is no city, and the last field, "FR", is returned as the outer IP
  // without a check that it looks like an address.
  auto shortAnswer = serviceanswers::parseGeolocationAnswer("success,France,FR");
  ASSERT_TRUE(shortAnswer);
  EXPECT_EQ(shortAnswer->country, "France");
  EXPECT_EQ(shortAnswer->city, "");
  EXPECT_EQ(shortAnswer->outerIp, "FR");

  // One comma is the least that counts as an answer; its fields are then empty. Without a comma
  // there is no result.
  auto oneComma = serviceanswers::parseGeolocationAnswer("success,");
  ASSERT_TRUE(oneComma);
  EXPECT_EQ(oneComma->country, "");
  EXPECT_EQ(oneComma->outerIp, "");
  EXPECT_FALSE(serviceanswers::parseGeolocationAnswer("success"));
}

TEST(ServiceAnswersTest, DiscoveryAndProxyFiles) {
  // The line ending must go, or it would become part of the service's address. Text that is not a
  // URL gives no result.
  EXPECT_EQ(serviceanswers::discoveredServiceUrl("https://user.example\r\n").value_or(""),
            "https://user.example");
  EXPECT_FALSE(serviceanswers::discoveredServiceUrl("maintenance"));
  EXPECT_FALSE(serviceanswers::discoveredServiceUrl(""));

  // The word ends at the first white space, which drops the note after it. Leading blanks and line
  // breaks are skipped.
  EXPECT_EQ(serviceanswers::proxyWord("127.0.0.1:3128 # office proxy\nsecond"), "127.0.0.1:3128");
  EXPECT_EQ(serviceanswers::proxyWord("  \n\thost:8080"), "host:8080");
  EXPECT_EQ(serviceanswers::proxyWord(""), "");
  // 254 characters is the longest word accepted; one more gives an empty result, not a shortened
  // host name.
  EXPECT_EQ(serviceanswers::proxyWord(std::string(254, 'p')), std::string(254, 'p'));
  EXPECT_EQ(serviceanswers::proxyWord(std::string(255, 'p')), "");

  // The line form keeps spaces and notes and stops at the line ending. It does not skip an empty
  // first line, so "\nhost" gives nothing.
  EXPECT_EQ(serviceanswers::proxyLine("host:8080 # note\r\nnext"), "host:8080 # note");
  EXPECT_EQ(serviceanswers::proxyLine("\nhost"), "");
}

}  // namespace
