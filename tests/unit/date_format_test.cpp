/*
 * Runs date-time fields through pattern-driven formatting and parsing and compares the results
 * with tables of expected values. A pattern is first split into elements, which one test checks
 * directly; the others reach the patterns through two small wrappers that fix the scale and the
 * current date. The last test joins both directions, so a change to one side that the other does
 * not follow shows up there. Chinese and English are both covered, since month names and day
 * halves depend on the language.
 */
#include "driver/types/date_format.h"

#include <gtest/gtest.h>

#include <string>

#include "driver/errors.h"

namespace varn::types::datefmt {
namespace {

constexpr std::int32_t kChinese = 0;
constexpr std::int32_t kEnglish = 1;

DateTimeFields at(std::int32_t year, std::int32_t month, std::int32_t day, std::int32_t hour = 0,
                  std::int32_t minute = 0, std::int32_t second = 0, std::int32_t nanos = 0,
                  std::int32_t zone = kNoZone) {
  return DateTimeFields{year, month, day, hour, minute, second, nanos, zone};
}

// A fixed current date keeps the results independent of the day the tests run; parse takes from it
// the date parts that the pattern does not set.
const DateTimeFields kToday = at(2025, 6, 7);

// A failed format becomes the word "error" and its code, so a table row that fails shows the code
// in the mismatch instead of reading a result that is not there.
std::string formatted(const DateTimeFields& fields, std::string_view pattern,
                      std::int32_t language = kChinese, std::int32_t scale = 6) {
  auto text = format(fields, pattern, scale, language);
  return text.ok() ? *text : "error " + std::to_string(text.error().code());
}

Result<DateTimeFields> parsed(std::string_view text, std::string_view pattern,
                              std::int32_t language = kChinese) {
  return parse(text, pattern, language, kToday);
}

TEST(DateFormatTest, AnalysesPatterns) {
  // The outer spaces leave no element, while the space between DD and HH24 is a literal.
  auto elements = analysePattern(" YYYY-MM-DD HH24:MI:SS.FF6 ");
  ASSERT_TRUE(elements.ok());
  std::vector<ElementKind> kinds;
  for (const Element& e : *elements) kinds.push_back(e.kind);
  using K = ElementKind;
  EXPECT_EQ(kinds, (std::vector<K>{K::kYear, K::kLiteral, K::kMm, K::kLiteral, K::kDd, K::kLiteral,
                                   K::kHh24, K::kLiteral, K::kMi, K::kLiteral, K::kSs, K::kLiteral,
                                   K::kFraction}));
  // The length is the number of Ys for the year and the digit after FF for the fraction.
  EXPECT_EQ(elements->front().len, 4);
  EXPECT_EQ(elements->back().len, 6);

  struct Case {
    const char* pattern;
    std::vector<ElementKind> kinds;
  };
  // Elements may touch: HH12MI gives HH12, not the shorter HH, and then MI. The plus in SS+TZH
  // belongs to the zone hour and makes no literal. Letters that name no element gather into one
  // literal, such as XQ.
  const Case cases[] = {
      {"HH12MI", {K::kHh12, K::kMi}},
      {"YYYYMMDD", {K::kYear, K::kMm, K::kDd}},
      {"SS+TZH", {K::kSs, K::kTzh}},
      {"Month", {K::kMonth}},
      {"DDXQ", {K::kDd, K::kLiteral}},
      {"YYYY年MM月", {K::kYear, K::kLiteral, K::kMm, K::kLiteral}},
      {"", {}},
  };
  for (const Case& c : cases) {
    auto list = analysePattern(c.pattern);
    ASSERT_TRUE(list.ok()) << c.pattern;
    std::vector<ElementKind> got;
    for (const Element& e : *list) got.push_back(e.kind);
    EXPECT_EQ(got, c.kinds) << c.pattern;
  }
  EXPECT_EQ(analysePattern("YYYY年")->at(1).literal, "年");
  EXPECT_EQ(analysePattern("DDXQ")->at(1).literal, "XQ");
  EXPECT_TRUE(errors::RUZE_INVALID_DATETIME_FORMAT.matches(analysePattern("FF99").error()));
}

TEST(DateFormatTest, Formats) {
  const DateTimeFields t = at(2024, 3, 5, 7, 8, 9, 123456789);
  struct Case {
    DateTimeFields fields;
    const char* pattern;
    std::int32_t language;
    std::string text;
  };
  // Fractions are cut, not rounded: 123456789 ns at FF6 gives 123456, where rounding would give
  // 123457. English month names follow the letter case of the pattern. AM or PM in the pattern
  // only marks the place; the hour chooses the word, so 13:05 under AM prints 下午. Fields without a
  // zone print +00:00.
  const Case cases[] = {
      {t, "YYYY-MM-DD HH24:MI:SS.FF6", kChinese, "2024-03-05 07:08:09.123456"},
      {t, "YYYY-MM-DD HH24:MI:SS.FF3", kChinese, "2024-03-05 07:08:09.123"},
      {at(2024, 3, 5, 0, 0, 0, 5000000), "SS.FF3", kChinese, "00.005"},
      {t, "SS.FF", kChinese, "09.123456"},  // the column's scale
      {t, "YY", kChinese, "24"},
      {at(5, 1, 1), "YYYY", kChinese, "0005"},
      {t, "MONTH", kChinese, "3月"},
      {t, "MON", kChinese, "3月"},
      {t, "MONTH", kEnglish, "MARCH"},
      {t, "month", kEnglish, "march"},
      {t, "Month", kEnglish, "March"},
      {t, "MON", kEnglish, "MAR"},
      {t, "mon", kEnglish, "mar"},
      {t, "Mon", kEnglish, "Mar"},
      {at(2024, 1, 1, 0, 30), "HH12:MI AM", kChinese, "12:30 上午"},
      {at(2024, 1, 1, 12, 15), "HH12:MI AM", kChinese, "12:15 下午"},
      {at(2024, 1, 1, 13, 5), "HH12:MI AM", kChinese, "01:05 下午"},
      {at(2024, 1, 1, 13, 5), "HH:MI PM", kEnglish, "01:05 PM"},
      {at(2024, 1, 1, 10, 0, 0, 0, -330), "HH24:MI:SS TZH:TZM", kChinese, "10:00:00 -05:30"},
      {at(2024, 1, 1, 10, 0, 0, 0, 480), "HH24:MI:SS TZH:TZM", kChinese, "10:00:00 +08:00"},
      {at(2024, 1, 1, 10), "HH24 TZH:TZM", kChinese, "10 +00:00"},
      {at(2024, 1, 1, 0, 0, 7, 0, 480), "SS+TZH", kChinese, "07+08"},
      {t, "DD/MM/YYYY", kChinese, "05/03/2024"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatted(c.fields, c.pattern, c.language), c.text);
}

TEST(DateFormatTest, Parses) {
  struct Case {
    const char* text;
    const char* pattern;
    std::int32_t language;
    DateTimeFields fields;
  };
  // Date parts missing from the pattern come from kToday and missing time parts are 0, so 3月 gives
  // 2025-03-07 at midnight. Twelve is the special hour: 12:30 上午 is hour 0, while 12:15 下午 stays
  // 12. Fraction digits count from the point, so .5 is 500000000 ns.
  const Case cases[] = {
      {"2024-03-05 07:08:09.5", "YYYY-MM-DD HH24:MI:SS.FF6", kChinese,
       at(2024, 3, 5, 7, 8, 9, 500000000)},
      {"2024-3-5 7:8:9.5", "YYYY-MM-DD HH24:MI:SS.FF6", kChinese,
       at(2024, 3, 5, 7, 8, 9, 500000000)},
      {"10:20:30", "HH24:MI:SS", kChinese, at(2025, 6, 7, 10, 20, 30)},
      {"12:15:00", "HH24:MI:SS", kChinese, at(2025, 6, 7, 12, 15)},
      {"3月", "MONTH", kChinese, at(2025, 3, 7)},
      {"september", "Month", kEnglish, at(2025, 9, 7)},
      {"SEP", "MON", kEnglish, at(2025, 9, 7)},
      {"24", "YY", kChinese, at(2024, 6, 7)},
      {"12:30 上午", "HH12:MI AM", kChinese, at(2025, 6, 7, 0, 30)},
      {"12:15 下午", "HH12:MI AM", kChinese, at(2025, 6, 7, 12, 15)},
      {"01:05 pm", "HH12:MI AM", kEnglish, at(2025, 6, 7, 13, 5)},
      {"10:00:00 -05:30", "HH24:MI:SS TZH:TZM", kChinese, at(2025, 6, 7, 10, 0, 0, 0, -330)},
      {"10:00:00 +08:00", "HH24:MI:SS TZH:TZM", kChinese, at(2025, 6, 7, 10, 0, 0, 0, 480)},
      {"20240305", "YYYYMMDD", kChinese, at(2024, 3, 5)},
      {"", "", kChinese, at(2025, 6, 7)},
  };
  for (const Case& c : cases) {
    auto fields = parsed(c.text, c.pattern, c.language);
    ASSERT_TRUE(fields.ok()) << c.text << ": " << fields.error().message();
    EXPECT_EQ(*fields, c.fields) << c.text;
  }
}

TEST(DateFormatTest, RefusesBadText) {
  const auto format = errors::RUZE_INVALID_DATETIME_FORMAT;
  const auto value = errors::RUZE_INVALID_DATETIME_VALUE;
  struct Case {
    const char* text;
    const char* pattern;
    std::int32_t language;
    ErrorTemplate error;
  };
  // Text that lacks the shape of the pattern is a format error; text that has it but is out of
  // range, or leaves something over, is a value error. So 3 without 月 is a format error, while 13月
  // and the x after 2024-03-05 are value errors.
  const Case cases[] = {
      {"13月", "MONTH", kChinese, value},
      {"3", "MONTH", kChinese, format},
      {"Smarch", "Month", kEnglish, format},
      {"Se", "MON", kEnglish, format},
      {"10:00:00 +24:00", "HH24:MI:SS TZH:TZM", kChinese, value},
      {"10:00:00 +14:01", "HH24:MI:SS TZH:TZM", kChinese, value},
      {"2024-03-05x", "YYYY-MM-DD", kChinese, value},
      {"2024-02-30", "YYYY-MM-DD", kChinese, value},
      {"2024-13-01", "YYYY-MM-DD", kChinese, value},
      {"2024-xx-01", "YYYY-MM-DD", kChinese, format},
      {"2024-03", "YYYY-MM-DD", kChinese, format},
      {"24:00", "HH24:MI", kChinese, value},
      {"00:00", "HH12:MI", kChinese, value},
      {"1", "HH12:MI AM", kChinese, format},
      {"12:00 上", "HH12:MI AM", kChinese, format},
      {"x", "", kChinese, value},
  };
  for (const Case& c : cases) {
    auto fields = parsed(c.text, c.pattern, c.language);
    ASSERT_FALSE(fields.ok()) << c.text;
    EXPECT_TRUE(c.error.matches(fields.error())) << c.text << ": " << fields.error().message();
  }
}

TEST(DateFormatTest, RoundTrips) {
  // The fraction holds whole microseconds, because FF6, and FF at the scale of 6 that formatted
  // passes by default, would drop finer digits. The zone of -779 minutes is -12:59.
  const DateTimeFields t = at(2024, 11, 30, 23, 59, 58, 123456000, -779);
  const char* patterns[] = {"YYYY-MM-DD HH24:MI:SS.FF6 TZH:TZM",
                            "DD Month YYYY HH12:MI:SS.FF AM TZH:TZM"};
  for (const char* pattern : patterns) {
    for (std::int32_t language : {kChinese, kEnglish}) {
      const std::string text = formatted(t, pattern, language);
      // Both directions need the same language: Month prints 11月 in one and November in the other.
      // In the second pattern the hour prints as 11 and comes back as 23 only through the PM word.
      auto back = parsed(text, pattern, language);
      ASSERT_TRUE(back.ok()) << text << ": " << back.error().message();
      EXPECT_EQ(*back, t) << text;
    }
  }
}

}  // namespace
}  // namespace varn::types::datefmt
