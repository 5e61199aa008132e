#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <locale>
#include <map>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

#include "fake_sql_driver.h"
#include "probe/options.h"
#include "probe/probe.h"

namespace varn::probe {
namespace {

using sql::Time;
using sql::Value;
using sql::testing::FakeDriver;
using sql::testing::FakeResult;

// ---- command line ----

ParsedCommandLine parse(std::vector<std::string_view> args) {
  return parseOptions(args);
}

TEST(ProbeOptionsTest, AcceptedForms) {
  const std::vector<std::vector<std::string_view>> forms = {{"-host", "h1"},
                                                            {"-host=h1"},
                                                            {"--host", "h1"},
                                                            {"--host=h1"},
                                                            {"-host", "h0", "-host", "h1"}};
  for (const auto& args : forms) {
    auto parsed = parse(args);
    EXPECT_EQ(parsed.action, ParsedCommandLine::Action::Run) << args[0];
    EXPECT_EQ(parsed.options.host, "h1") << args[0];
  }
  // A value may start with a dash or hold "=".
  auto parsed = parse({"-password", "-p=w", "-user=a=b", "rest", "-nosuch"});
  EXPECT_EQ(parsed.action, ParsedCommandLine::Action::Run);
  EXPECT_EQ(parsed.options.password, "-p=w");
  EXPECT_EQ(parsed.options.user, "a=b");

  const Options defaults = parse({}).options;
  EXPECT_EQ(defaults.host, "localhost");
  EXPECT_EQ(defaults.port, "5236");
  EXPECT_EQ(defaults.user, "SYSDBA");
  EXPECT_EQ(defaults.password, "");
  EXPECT_EQ(defaults.schema, "SYSDBA");
  EXPECT_EQ(defaults.tablespace, "PELTRAN5");
}

TEST(ProbeOptionsTest, HelpAndMistakes) {
  for (std::string_view help : {"-h", "-help", "--help", "--h"}) {
    EXPECT_EQ(parse({help}).action, ParsedCommandLine::Action::Help) << help;
  }
  struct Case {
    std::vector<std::string_view> args;
    std::string error;
  };
  const Case cases[] = {
      {{"-pasword=secret"}, "flag provided but not defined: -pasword"},
      {{"-pasword", "secret"}, "flag provided but not defined: -pasword"},
      {{"-port"}, "flag needs an argument: -port"},
      {{"---host=secret"}, "bad flag syntax: ---host"},
      {{"-=x"}, "bad flag syntax: -"},
  };
  for (const auto& c : cases) {
    auto parsed = parse(c.args);
    EXPECT_EQ(parsed.action, ParsedCommandLine::Action::Fail) << c.error;
    EXPECT_EQ(parsed.error, c.error);
  }
  const std::string text = usage("varn-probe");
  for (std::string_view piece :
       {"-host string", "VARN host (default \"localhost\")", "VARN password\n",
        "VARN port (default \"5236\")", "VARN schema (default \"SYSDBA\")",
        "tablespace name for autoextend check (default \"PELTRAN5\")",
        "VARN user (default \"SYSDBA\")"}) {
    EXPECT_NE(text.find(piece), std::string::npos) << piece;
  }
}

// ---- helpers ----

TEST(ProbeHelpersTest, DsnTablespaceAndNumbers) {
  Options o;
  o.user = "u";
  o.password = "p@:%41";
  o.host = "::1";
  o.port = "x";
  EXPECT_EQ(buildDsn(o), "varn://u:p@:%41@::1:x");
  EXPECT_EQ(normaliseTablespace("  peltran5\t"), "PELTRAN5");
  EXPECT_EQ(normaliseTablespace(" \t "), "");

  EXPECT_EQ(fmt1(1024.0), "1024.0");
  EXPECT_EQ(fmt1(0.05), "0.1");
  EXPECT_EQ(fmt1(-0.04), "-0.0");
  EXPECT_EQ(fmt1(std::nan("")), "N/A");
  EXPECT_EQ(fmt1(std::numeric_limits<double>::infinity()), "N/A");
  EXPECT_EQ(fmt1(-std::numeric_limits<double>::infinity()), "N/A");
  EXPECT_EQ(fmt1(std::numeric_limits<double>::max()).substr(0, 4), "1797");
}

TEST(ProbeHelpersTest, FieldTextCannotAddALineOrAField) {
  EXPECT_EQ(fieldText("plain"), "plain");
  EXPECT_EQ(fieldText("\tdetail\r\nmore\nx\ry\v\f"), "\tdetail more x y  ");
  EXPECT_EQ(fieldText("a|b||"), "a¦b¦¦");
  EXPECT_EQ(fieldText("a\u2028b\u2029c\u0085d"), "a b c d");
  EXPECT_EQ(fieldText("错误¦"), "错误¦");
}

// ---- the whole run against a scripted server ----

// The answers of a healthy server; each test changes what its case needs.
struct FakeServer {
  std::map<std::string, Result<FakeResult>, std::less<>> answers;

  FakeServer() {
    const Time analysed = Time::fromCivil({2026, 12, 14, 9, 30, 0, 0}, 480);
    set(queries::kLastAnalyzed, {"OWNER", "TABLE_NAME", "LAST_ANALYZED"},
        {Value(" SYSDBA "), Value("T1 "), Value(analysed)});
    set(queries::kCaseSensitive[0], {"C"}, {Value(1)});
    set(queries::kCharset[0], {"C"}, {Value(1)});
    set(queries::kMaxSessions[0], {"PARA_VALUE"}, {Value("1000")});
    set(queries::kSessions[0], {"N"}, {Value(25)});
    set(queries::kTablespaceUsage, {"T", "F", "U", "P"},
        {Value("200"), Value("50"), Value("150"), Value("75")});
    set(queries::kAutoExtendOf[0], {"AUTOEXTENSIBLE"}, {Value("Y")});
  }
  void set(std::string_view sql, std::vector<std::string> columns, std::vector<Value> row) {
    answers.insert_or_assign(std::string(sql), FakeResult{std::move(columns), {std::move(row)}});
  }
  void setEmpty(std::string_view sql) {
    answers.insert_or_assign(std::string(sql), FakeResult{{"X"}, {}});
  }
  void remove(std::string_view sql) { answers.erase(std::string(sql)); }
};

class ProbeRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto [name, driver] = sql::testing::registerFake(
        [this](std::string_view sql, std::span<const Value>) -> Result<FakeResult> {
          auto it = server.answers.find(sql);
          if (it == server.answers.end()) return Error::of(ErrorKind::Other, "no such object");
          return it->second;
        });
    env.driverName = name;
    env.now = [] { return Time::fromCivil({2026, 12, 15, 9, 30, 0, 0}, 480); };
    driver_ = driver;
  }

  std::string probe() { return run(options, env); }
  std::vector<std::string> fields() {
    std::string line = probe();
    EXPECT_EQ(line.back(), '\n');
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    line.pop_back();
    std::vector<std::string> out;
    for (std::size_t start = 0;;) {
      auto bar = line.find('|', start);
      out.push_back(line.substr(start, bar - start));
      if (bar == std::string::npos) return out;
      start = bar + 1;
    }
  }
  // The queries the server saw, and the arguments of each.
  std::vector<std::pair<std::string, std::vector<Value>>> calls() const { return driver_->calls(); }

  FakeServer server;
  Options options;
  Environment env;
  std::shared_ptr<FakeDriver> driver_;
};

TEST_F(ProbeRunTest, HealthyServer) {
  EXPECT_EQ(probe(),
            "localhost:5236|SYSDBA|ok|SYSDBA.T1 @ 2026-12-14 09:30:00|1|1|1000|25|2.5%|PELTRAN5|"
            "200.0|150.0|75.0%|Y\n");
  EXPECT_EQ(driver_->lastDsn, "varn://SYSDBA:@localhost:5236");
  // The connections went back and were closed with the handle.
  EXPECT_EQ(driver_->opened, driver_->closed);
  EXPECT_LE(driver_->maxLive, 2);
}

TEST_F(ProbeRunTest, TablespaceIsNormalisedAndAlwaysBound) {
  options.tablespace = "  peltran5 ";
  options.schema = "OTHER";  // accepted and unused
  EXPECT_EQ(fields()[9], "PELTRAN5");
  int bound = 0;
  for (const auto& [sql, args] : calls()) {
    EXPECT_EQ(sql.find("PELTRAN5"), std::string::npos) << sql;
    EXPECT_EQ(sql.find("OTHER"), std::string::npos) << sql;
    for (const auto& arg : args) {
      EXPECT_EQ(arg, Value("PELTRAN5"));
      ++bound;
    }
  }
  EXPECT_EQ(bound, 3);  // twice in the combined query, once for auto-extension
}

TEST_F(ProbeRunTest, StatisticsFallbacksAndTheThirtyDayRule) {
  const Time now = env.now();
  struct Case {
    const char* what;
    std::function<void(FakeServer&)> setup;
    std::string field;
  };
  auto analysedAt = [&](std::int64_t secondsAgo, std::string_view sql = queries::kLastAnalyzed) {
    return [=](FakeServer& s) {
      Time t = now;
      t.unixSeconds -= secondsAgo;
      s.set(sql, {"O", "T", "L"}, {Value("SYSDBA"), Value("T1"), Value(t)});
    };
  };
  const Case cases[] = {
      {"exactly thirty days", analysedAt(2592000), "SYSDBA.T1 @ 2026-11-15 09:30:00"},
      {"one second more", analysedAt(2592001), "SYSDBA.T1 @ 2026-11-15 09:29:59 (未定期收集)"},
      {"a nanosecond more",
       [&](FakeServer& s) {
         Time t = now;
         t.unixSeconds -= 2592001;
         t.nanos = 999999999;
         s.set(queries::kLastAnalyzed, {"O", "T", "L"}, {Value("A"), Value("B"), Value(t)});
       },
       "A.B @ 2026-11-15 09:29:59 (未定期收集)"},
      {"no analysed table",
       [](FakeServer& s) {
         s.setEmpty(queries::kLastAnalyzed);
         s.setEmpty(queries::kLastAnalyzedRownum);
       },
       "未定期收集"},
      {"a NULL time",
       [](FakeServer& s) {
         s.set(queries::kLastAnalyzed, {"O", "T", "L"}, {Value("A"), Value("B"), Value()});
       },
       "未定期收集"},
      {"ROWNUM-only server",
       [&](FakeServer& s) {
         s.remove(queries::kLastAnalyzed);
         analysedAt(60, queries::kLastAnalyzedRownum)(s);
       },
       "SYSDBA.T1 @ 2026-12-15 09:29:00"},
      {"time column that is no time",
       [](FakeServer& s) {
         s.set(queries::kLastAnalyzed, {"O", "T", "L"}, {Value("A"), Value("B"), Value("x")});
       },
       "未定期收集"},
  };
  for (const auto& c : cases) {
    server = FakeServer();
    c.setup(server);
    EXPECT_EQ(fields()[3], c.field) << c.what;
  }
}

TEST_F(ProbeRunTest, SessionFields) {
  struct Case {
    const char* what;
    std::function<void(FakeServer&)> setup;
    std::vector<std::string> fields;  // 7, 8, 9 and 5, 6
  };
  const Case cases[] = {
      {"V$SESSION only",
       [](FakeServer& s) {
         s.remove(queries::kSessions[0]);
         s.set(queries::kSessions[1], {"N"}, {Value(10)});
       },
       {"1000", "10", "1.0%", "1", "1"}},
      {"limit 0",
       [](FakeServer& s) { s.set(queries::kMaxSessions[0], {"P"}, {Value("0")}); },
       {"0", "25", "N/A", "1", "1"}},
      {"limit NULL",
       [](FakeServer& s) { s.set(queries::kMaxSessions[0], {"P"}, {Value()}); },
       {"0", "25", "N/A", "1", "1"}},
      {"limit from V$PARAMETER, blank texts",
       [](FakeServer& s) {
         s.set(queries::kMaxSessions[0], {"P"}, {Value("lots")});
         s.set(queries::kMaxSessions[1], {"P"}, {Value("50")});
         s.set(queries::kCaseSensitive[0], {"C"}, {Value("  ")});
         s.set(queries::kCharset[0], {"C"}, {Value()});
       },
       {"50", "25", "50.0%", "N/A", "N/A"}},
      {"nothing answers",
       [](FakeServer& s) {
         for (auto sql : queries::kMaxSessions) s.remove(sql);
         for (auto sql : queries::kSessions) s.remove(sql);
         s.remove(queries::kCaseSensitive[0]);
         s.set(queries::kCaseSensitive[2], {"V"}, {Value(" 0 ")});
         s.remove(queries::kCharset[0]);
       },
       {"N/A", "N/A", "N/A", "0", "N/A"}},
  };
  for (const auto& c : cases) {
    server = FakeServer();
    c.setup(server);
    auto f = fields();
    EXPECT_EQ((std::vector<std::string>{f[6], f[7], f[8], f[4], f[5]}), c.fields) << c.what;
  }
}

TEST_F(ProbeRunTest, TablespaceFields) {
  struct Case {
    const char* what;
    std::function<void(FakeServer&)> setup;
    std::vector<std::string> fields;  // 11 to 14
  };
  auto fallback = [](std::optional<Value> total, std::optional<Value> free) {
    return [=](FakeServer& s) {
      s.setEmpty(queries::kTablespaceUsage);
      if (total) s.set(queries::kTablespaceTotal, {"T"}, {*total});
      if (free) s.set(queries::kTablespaceFree, {"F"}, {*free});
    };
  };
  const Case cases[] = {
      {"NULL used and percent",
       [](FakeServer& s) {
         s.set(queries::kTablespaceUsage, {"T", "F", "U", "P"},
               {Value(64.0), Value(), Value(), Value()});
       },
       {"64.0", "0.0", "0.0%", "Y"}},
      {"no free-space rows", fallback(Value("100"), Value("25")), {"100.0", "75.0", "75.0%", "Y"}},
      {"free above total", fallback(Value("100"), Value("125")), {"100.0", "0.0", "0.0%", "Y"}},
      {"total only", fallback(Value("100"), std::nullopt), {"100.0", "N/A", "N/A", "Y"}},
      {"zero total", fallback(Value(0), Value(0)), {"0.0", "0.0", "N/A", "Y"}},
      {"NULL sums", fallback(Value(), Value()), {"0.0", "0.0", "N/A", "Y"}},
      {"nothing", fallback(std::nullopt, Value(1)), {"N/A", "N/A", "N/A", "Y"}},
      {"infinite total", fallback(Value("inf"), Value(1)), {"N/A", "N/A", "NaN%", "Y"}},
      {"auto-extension from V$DATAFILE",
       [](FakeServer& s) {
         s.remove(queries::kAutoExtendOf[0]);
         s.set(queries::kAutoExtendOf[1], {"A"}, {Value(" N ")});
       },
       {"200.0", "150.0", "75.0%", "N"}},
  };
  for (const auto& c : cases) {
    server = FakeServer();
    c.setup(server);
    auto f = fields();
    EXPECT_EQ((std::vector<std::string>{f[10], f[11], f[12], f[13]}), c.fields) << c.what;
  }
}

TEST_F(ProbeRunTest, EmptyTablespaceSwitchesMeasurementsOff) {
  options.tablespace = "   ";
  server.set(queries::kAutoExtendAny[1], {"A"}, {Value("Y")});
  auto f = fields();
  EXPECT_EQ((std::vector<std::string>{f[9], f[10], f[11], f[12], f[13]}),
            (std::vector<std::string>{"", "N/A", "N/A", "N/A", "Y"}));
  for (const auto& [sql, args] : calls()) {
    EXPECT_EQ(sql.find("TABLESPACE_NAME"), std::string::npos) << sql;
  }
}

TEST_F(ProbeRunTest, ErrorLineHasThirteenFieldsAndNoPassword) {
  options.password = "s3cret|x";
  options.tablespace = " ts ";
  driver_->refuseConnect = true;
  driver_->refusal = "\tlogin of SYSDBA/s3cret|x refused\nby server";
  EXPECT_EQ(probe(),
            "localhost:5236|SYSDBA|错误:\tlogin of SYSDBA/****** refused by "
            "server|N/A|N/A|N/A|N/A|N/A|TS|N/A|N/A|N/A|N/A\n");
  EXPECT_EQ(fields().size(), 13u);

  driver_->rejectDsn = true;
  EXPECT_EQ(probe(),
            "localhost:5236|SYSDBA|错误:fake: malformed "
            "DSN|N/A|N/A|N/A|N/A|N/A|TS|N/A|N/A|N/A|N/A\n");

  env.driverName = "no-such-driver";
  options.host = "a|b";
  EXPECT_EQ(fields().size(), 13u);
  EXPECT_EQ(fields()[0], "a¦b:5236");
}

// Switches the process locale (C and C++) for one scope, when the machine has the locale.
class LocaleSwitch {
 public:
  LocaleSwitch() : savedC_(std::setlocale(LC_ALL, nullptr)) {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"}) {
      if (quietly([&] { return std::setlocale(LC_ALL, name) != nullptr; })) {
        quietly([&] {
          savedCpp_ = std::locale::global(std::locale(name));
          return true;
        });
        switched_ = true;
        return;
      }
    }
  }
  ~LocaleSwitch() {
    if (!switched_) return;
    quietly([&] {
      std::locale::global(savedCpp_);
      return true;
    });
    quietly([&] { return std::setlocale(LC_ALL, savedC_.c_str()) != nullptr; });
  }
  bool switched() const { return switched_; }

 private:
  // glibc keeps a buffer for every locale switch, which the leak checker would report.
  template <typename F>
  static bool quietly(F f) {
#ifdef __SANITIZE_ADDRESS__
    __lsan::ScopedDisabler noLeakChecks;
#endif
    return f();
  }
  std::string savedC_;
  std::locale savedCpp_;
  bool switched_ = false;
};

TEST_F(ProbeRunTest, NumbersIgnoreTheProcessLocale) {
  server.set(queries::kTablespaceUsage, {"T", "F", "U", "P"},
             {Value(1234.56), Value("0.5"), Value(1234.06), Value("99.96")});
  const std::string expected = probe();
  EXPECT_NE(expected.find("|1234.6|1234.1|100.0%|"), std::string::npos) << expected;
  LocaleSwitch decimalComma;
  if (!decimalComma.switched()) GTEST_SKIP() << "no locale with a decimal comma is installed";
  EXPECT_EQ(probe(), expected);
}

}  // namespace
}  // namespace varn::probe
