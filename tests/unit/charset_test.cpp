/*
 * Checks conversion between UTF-8 and the supported character sets by two routes that have to
 * agree: the free functions encodeText and decodeText, and a CharsetCodec that is kept and reused.
 * Errors come back as values with fixed texts, and a codec must work again after one. The last
 * test covers how a set is chosen, from a server's encoding number, a session's setting and a
 * message language.
 */
#include "driver/types/charset.h"

#include <gtest/gtest.h>

#include <string>

namespace varn::protocol {
namespace {

// Two digits make one byte. The cast keeps bytes from 80 up as the same bit pattern in a char, and
// an odd last digit would be dropped.
std::string fromHex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// Expected bytes were produced with the iconv command-line tool, e.g.
// printf '中文测试 abc' | iconv -f UTF-8 -t GB18030 | xxd -p
struct Sample {
  std::string_view charset;
  std::string_view utf8;
  std::string_view hex;
};
constexpr Sample kSamples[] = {
    {"GB18030", "中文测试 abc", "d6d0cec4b2e2cad420616263"},
    {"GB18030", "€😀", "a2e39439fc36"},  // a two-byte and a four-byte form
    {"EUC-KR", "한국어 ok", "c7d1b1b9beee206f6b"},
    {"BIG5", "繁體中文", "c163c5e9a4a4a4e5"},
    {"gb18030", "", ""},  // names are looked up without regard to case
};

TEST(CharsetTest, AgreesWithIconvBothWays) {
  CharsetCodec codec;  // one codec for every sample: its converters follow the set asked for
  for (const Sample& s : kSamples) {
    SCOPED_TRACE(std::string(s.charset) + " " + std::string(s.utf8));
    std::string wire = fromHex(s.hex);
    EXPECT_EQ(*encodeText(s.utf8, s.charset), wire);
    EXPECT_EQ(*decodeText(wire, s.charset), s.utf8);
    EXPECT_EQ(*codec.encode(s.utf8, s.charset), wire);
    EXPECT_EQ(*codec.decode(wire, s.charset), s.utf8);
  }
}

TEST(CharsetTest, LongTextEqualsConvertingPiecewise) {
  std::string utf8;
  std::string gb;
  for (int i = 0; i < 5000; ++i) {
    utf8 += "中😀a";
    // Per round, 3 + 4 + 1 = 8 bytes of UTF-8 stand against 2 + 4 + 1 = 7 of GB18030, so 40000
    // bytes become 35000, with two-, four- and one-byte forms in turn.
    gb += fromHex("d6d09439fc3661");
  }
  CharsetCodec codec;
  EXPECT_EQ(*codec.encode(utf8, kGb18030), gb);
  EXPECT_EQ(*codec.decode(gb, kGb18030), utf8);
  // The kept output buffer is reused for a short text afterwards.
  EXPECT_EQ(*codec.decode(fromHex("d6d0"), kGb18030), "中");
}

TEST(CharsetTest, Utf8PassesThroughUntouched) {
  CharsetCodec codec;
  const std::string invalid = "\xff\xfe not UTF-8";
  auto encoded = codec.encode(invalid, kUtf8);
  auto decoded = codec.decode(invalid, kUtf8);
  ASSERT_TRUE(encoded.ok() && decoded.ok());
  // Equal pointers mean the result is a view of the input, so the input has to outlive it.
  EXPECT_EQ(encoded->data(), invalid.data());  // the input itself, no copy
  EXPECT_EQ(decoded->data(), invalid.data());
  EXPECT_EQ(*encodeText(invalid, kUtf8), invalid);
  EXPECT_EQ(*decodeText(invalid, kUtf8), invalid);
}

TEST(CharsetTest, FailuresAreValuesWithTheirTexts) {
  struct Case {
    const char* name;
    bool encode;
    std::string_view charset;
    std::string input;
    std::string_view message;
  };
  // 81 and c7 begin a longer form that is cut off, and c3 does the same in UTF-8, where ff cannot
  // occur at all.
  const Case cases[] = {
      {"unknown set", true, "ISO-8859-1", "a", "Unsupported Charset!"},
      {"unknown set decoding", false, "latin1", "a", "Unsupported Charset!"},
      {"cut four-byte form", false, "GB18030", fromHex("81"), "Charset To UTF8 error!"},
      {"invalid lead bytes", false, "GB18030", fromHex("ffff"), "Charset To UTF8 error!"},
      {"invalid EUC-KR", false, "EUC-KR", fromHex("c7"), "Charset To UTF8 error!"},
      {"not in the set", true, "EUC-KR", "😀", "UTF8 To Charset error!"},
      {"invalid UTF-8 input", true, "BIG5", "\xff", "UTF8 To Charset error!"},
      {"lower-case utf-8 is converted, so checked", true, "utf-8", "\xc3",
       "UTF8 To Charset error!"},
  };
  CharsetCodec codec;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto once = c.encode ? encodeText(c.input, c.charset) : decodeText(c.input, c.charset);
    auto kept = c.encode ? codec.encode(c.input, c.charset) : codec.decode(c.input, c.charset);
    ASSERT_FALSE(once.ok());
    ASSERT_FALSE(kept.ok());
    EXPECT_EQ(once.error().message(), c.message);
    EXPECT_EQ(kept.error().message(), c.message);
  }
  // A failure leaves the codec usable, with no state carried over.
  EXPECT_EQ(*codec.decode(fromHex("d6d0"), kGb18030), "中");
}

TEST(CharsetTest, SessionAndServerMessageSets) {
  EXPECT_EQ(charsetOfServerEncoding(1), kUtf8);
  EXPECT_EQ(charsetOfServerEncoding(2), kEucKr);
  // Numbers other than 1 and 2, here 0 and 7, fall back to GB18030.
  EXPECT_EQ(charsetOfServerEncoding(0), kGb18030);
  EXPECT_EQ(charsetOfServerEncoding(7), kGb18030);
  EXPECT_EQ(sessionCharset("", charsetOfServerEncoding(2)), kEucKr);
  EXPECT_EQ(sessionCharset("BIG5", kEucKr), kBig5);

  struct Case {
    std::string_view session;
    int language;
    std::string_view expected;
  };
  // A UTF-8 session keeps UTF-8 for all three languages. For the other sessions shown, language 0
  // gives GB18030 and 2 gives BIG5, while 1 leaves the session's own set.
  const Case cases[] = {
      {kEucKr, 1, kEucKr}, {kEucKr, 0, kGb18030}, {kEucKr, 2, kBig5},   {kUtf8, 0, kUtf8},
      {kUtf8, 1, kUtf8},   {kUtf8, 2, kUtf8},     {kGb18030, 2, kBig5}, {kGb18030, 1, kGb18030},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(serverMessageCharset(c.session, c.language), c.expected)
        << c.session << " " << c.language;
  }
  EXPECT_EQ(lookupCharset("euc-kr"), kEucKr);
  EXPECT_EQ(lookupCharset("Big5"), kBig5);
  // Case is ignored but the hyphen is not.
  EXPECT_FALSE(lookupCharset("UTF8").has_value());
}

}  // namespace
}  // namespace varn::protocol
