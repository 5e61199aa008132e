/*
 * Exercises the probe from its command line, ranges and password sources up to whole runs whose
 * rendered line is compared field by field. The runs need no server: a fake driver looks up each
 * query by its exact SQL text in a map of scripted answers. The fixture passes its options,
 * context and environment to check, and renderLine turns the resulting report into the text under
 * test. The driver reads the map at query time, so a test changes the answers or options first and
 * then calls probe() or fields(), each of which is a complete new run. The clock is fixed, which
 * keeps the statistics ages exact.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <locale>
#include <map>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "fake_sql_driver.h"
#include "probe/checks.h"
#include "probe/credentials.h"
#include "probe/formats.h"
#include "probe/options.h"
#include "probe/text.h"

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

// One dash or two, and a value after "=" or as the next argument, all mean the same. The last form
// shows that a repeated option takes its later value.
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
  // Parsing ends at "rest", the first argument that is not an option, so the unknown -nosuch
  // behind it is not reported. Only the first "=" separates name and value, which leaves "a=b" as
  // the user.
  EXPECT_EQ(parsed.action, ParsedCommandLine::Action::Run);
  EXPECT_EQ(parsed.options.password, std::optional<std::string>("-p=w"));
  EXPECT_EQ(parsed.options.user, "a=b");

  const Options defaults = parse({}).options;
  EXPECT_EQ(defaults.host, "localhost");
  EXPECT_EQ(defaults.port, "5236");
  EXPECT_EQ(defaults.user, "SYSDBA");
  // No password given is distinct from an empty one: resolvePassword goes on to the environment
  // only in the first case.
  EXPECT_EQ(defaults.password, std::nullopt);
  EXPECT_EQ(defaults.portNumber, 5236);
  EXPECT_EQ(defaults.timeoutSeconds, 30);
  EXPECT_EQ(defaults.format, Format::Line);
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
  // The messages stop at the option's name. Whatever follows "=" or comes as the next argument is
  // left out, so a password behind a misspelt option is not printed.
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
  // The line feed right after "VARN password" pins that no default is shown for it, unlike for the
  // host, port, schema, tablespace and user.
  for (std::string_view piece :
       {"-host string", "VARN host (default \"localhost\")", "VARN password\n",
        "-port int\n    \tVARN port (default 5236)", "deadline of the whole run (default 30)",
        "VARN schema (default \"SYSDBA\")",
        "tablespace name for autoextend check (default \"PELTRAN5\")",
        "VARN user (default \"SYSDBA\")"}) {
    EXPECT_NE(text.find(piece), std::string::npos) << piece;
  }
}

// ---- helpers ----

// Values are checked before any server is: a mistake names the option and, except for the
// password, the value; the run does not start.
TEST(ProbeOptionsTest, ValuesAreChecked) {
  // Each case needs at least two arguments, because the failure message below reads args[0] and
  // args[1].
  struct Case {
    std::vector<std::string_view> args;
    std::string error;  // empty: accepted
  };
  // A following argument that looks like an option counts as a missing value for -warning, but
  // -password takes it as the password, and -1 after -port is read as a value and then refused.
  // The two levels are compared by their upper ends with the percent sign dropped: 90 over 80 is
  // refused, while 80 with 80 or "10:80" with "~:90" is accepted. Control characters in a refused
  // value are escaped in the message, as in "a\nb".
  const Case cases[] = {
      {{"-port", "abc"}, "invalid value \"abc\" for flag -port: not a port number from 1 to 65535"},
      {{"-port", "0"}, "invalid value \"0\" for flag -port: not a port number from 1 to 65535"},
      {{"-port", "65536"},
       "invalid value \"65536\" for flag -port: not a port number from 1 to 65535"},
      {{"-port", "99999999999999999999"},
       "invalid value \"99999999999999999999\" for flag -port: not a port number from 1 to 65535"},
      {{"-port", "-1"}, "invalid value \"-1\" for flag -port: not a port number from 1 to 65535"},
      {{"-port", " 5236"},
       "invalid value \" 5236\" for flag -port: not a port number from 1 to 65535"},
      {{"-port", "65535"}, ""},
      {{"-host", "db/x"},
       "invalid value \"db/x\" for flag -host: a host name holds only letters, digits, '-', '.' "
       "and '_'"},
      {{"-host", "db?x=1"},
       "invalid value \"db?x=1\" for flag -host: a host name holds only letters, digits, '-', '.' "
       "and '_'"},
      {{"-host", "a\nb"},
       "invalid value \"a\\nb\" for flag -host: a host name holds only letters, digits, '-', '.' "
       "and '_'"},
      {{"-host", ""}, "invalid value \"\" for flag -host: empty"},
      {{"-host", "h:1"}, "invalid value \"h:1\" for flag -host: not an IPv6 address"},
      {{"-host", "[::1"}, "invalid value \"[::1\" for flag -host: not an IPv6 address"},
      {{"-host", "[db]"}, "invalid value \"[db]\" for flag -host: not an IPv6 address"},
      {{"-host", "::1"}, ""},
      {{"-host", "[fe80::1]"}, ""},
      {{"-host", "db-1.example_x.org"}, ""},
      {{"-timeout", "0"},
       "invalid value \"0\" for flag -timeout: not a number of seconds above 0 and at most 86400"},
      {{"-timeout", "nan"},
       "invalid value \"nan\" for flag -timeout: not a number of seconds above 0 and at most "
       "86400"},
      {{"-timeout", "1e9"},
       "invalid value \"1e9\" for flag -timeout: not a number of seconds above 0 and at most "
       "86400"},
      {{"-timeout", "0.5"}, ""},
      {{"-format", "xml"},
       "invalid value \"xml\" for flag -format: not one of line, nagios, json, prometheus"},
      {{"-warning", "101"},
       "invalid value \"101\" for flag -warning: not a range of percentages from 0 to 100 (N, N:, "
       "~:N, N:M or @N:M, \"%\" allowed)"},
      {{"-sessions-critical", "-1"},
       "invalid value \"-1\" for flag -sessions-critical: not a range of percentages from 0 to 100 "
       "(N, N:, ~:N, N:M or @N:M, \"%\" allowed)"},
      {{"-warning", "-critical", "90"}, "flag needs an argument: -warning"},
      {{"-warning", "--format=json"}, "flag needs an argument: -warning"},
      {{"-password", "-critical"}, ""},
      {{"-warning", "10:80", "-critical", "~:90"}, ""},
      {{"-warning", "@10:20%", "-critical", "95%"}, ""},
      {{"-warning", "80:10"},
       "invalid value \"80:10\" for flag -warning: not a range of percentages from 0 to 100 (N, "
       "N:, ~:N, N:M or @N:M, \"%\" allowed)"},
      {{"-warning", "~:"},
       "invalid value \"~:\" for flag -warning: not a range of percentages from 0 to 100 (N, N:, "
       "~:N, N:M or @N:M, \"%\" allowed)"},
      {{"-warning", "90%", "-critical", "80%"}, "-warning 90 is above -critical 80"},
      {{"-checks", "version,nosuch", "-format", "json"},
       "invalid value \"version,nosuch\" for flag -checks: not a list of battery, archive, "
       "statements, transactions, session_states, version, uptime, query"},
      {{"-checks", "version,uptime"}, "-checks needs -format json, nagios or prometheus"},
      {{"-checks", "query", "-format", "json"}, "the check query needs -query"},
      {{"-query", "SELECT 1", "-format", "json"}, "-query needs the check query in -checks"},
      {{"-host", "a,b/c"},
       "invalid value \"a,b/c\" for flag -host: a host name holds only letters, digits, '-', "
       "'.' and '_'"},
      {{"-host", "a,"}, "invalid value \"a,\" for flag -host: empty"},
      {{"-long-running", "-5"},
       "invalid value \"-5\" for flag -long-running: not a number of seconds of 0 or more"},
      {{"-warning", "90", "-critical", "80"}, "-warning 90 is above -critical 80"},
      {{"-sessions-warning", "90", "-sessions-critical", "80"},
       "-sessions-warning 90 is above -sessions-critical 80"},
      {{"-warning", "80", "-critical", "80"}, ""},
      {{"-password", "x", "-password-file", "/f"}, "give only one of -password and -password-file"},
  };
  for (const auto& c : cases) {
    auto parsed = parse(c.args);
    // The error text alone decides the expected action: an empty one means that the run may start.
    EXPECT_EQ(parsed.action,
              c.error.empty() ? ParsedCommandLine::Action::Run : ParsedCommandLine::Action::Fail)
        << c.args[0] << " " << c.args[1];
    EXPECT_EQ(parsed.error, c.error);
  }
  // The host and port keep the text as it was typed, brackets and leading zero included. The forms
  // used for connecting are derived from them: connectionHost drops the brackets, and portNumber
  // is 5236.
  auto parsed = parse({"-host", "[::1]", "-port", "05236", "-timeout", "2.5", "-format", "json",
                       "-warning", "80", "-sessions-critical", "95.5"});
  EXPECT_EQ(parsed.options.host, "[::1]");
  EXPECT_EQ(connectionHost(parsed.options.host), "::1");
  EXPECT_EQ(parsed.options.port, "05236");
  EXPECT_EQ(parsed.options.portNumber, 5236);
  EXPECT_EQ(parsed.options.timeoutSeconds, 2.5);
  EXPECT_EQ(parsed.options.format, Format::Json);
  // A plain number is a range from 0 up to that number, so the 80 is found in its end.
  EXPECT_EQ(parsed.options.tablespaceUse.warning->end, 80);
  EXPECT_EQ(parsed.options.sessionUse.critical->end, 95.5);
  // A comma separates hosts, and the colons of an IPv6 address do not, with or without brackets.
  // The first host of the list is also the one in options.host.
  parsed = parse({"-host", "a,::1,[fe80::1]"});
  EXPECT_EQ(parsed.options.hosts, (std::vector<std::string>{"a", "::1", "[fe80::1]"}));
  EXPECT_EQ(parsed.options.host, "a");
}

// Every form of the monitoring-plugins range: which values alert, and what the problem says.
TEST(ProbeRangeTest, FormsAlertWhereThePluginRulesSay) {
  // A plain "80" means 0 to 80, so -1 alerts as well as 80.5, while "~:80" has no lower end and
  // stays quiet even at -1e9. Both ends belong to the range: 80 itself is quiet. A leading "@"
  // turns the rule round, so "@10:20" alerts from 10 to 20, ends included.
  struct Case {
    std::string text;
    std::vector<double> alert, quiet;
    // The perfdata text keeps the form that was typed but without its percent sign: "10:80%"
    // becomes "10:80".
    std::string described, perfdata;
  } cases[] = {
      {"80", {80.5, 100, -1}, {0, 50, 80}, "above 80%", "80"},
      {"80%", {80.5}, {80}, "above 80%", "80"},
      {"0:80", {81}, {0, 80}, "above 80%", "0:80"},
      {"10:", {9.9, 0}, {10, 100}, "below 10%", "10:"},
      {"~:80", {80.1}, {-1e9, 0, 80}, "above 80%", "~:80"},
      {"10:80", {9, 81}, {10, 45, 80}, "outside 10:80%", "10:80"},
      {"10:80%", {9, 81}, {10, 80}, "outside 10:80%", "10:80"},
      {"@10:20", {10, 15, 20}, {9.9, 20.1}, "inside 10:20%", "@10:20"},
      {"@10:20%", {10, 20}, {21}, "inside 10:20%", "@10:20"},
      {"@~:5", {-3, 5}, {5.5}, "inside ~:5%", "@~:5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The limits 0 and 100 apply to the ends written in the range, not to the values tested
    // against it later, which is why -1 and 100 can both be tried.
    const ParsedRange parsed = parseRange(c.text, 0, 100);
    // The checks below dereference the range, so a refused text must end the test here; the
    // refusal says why.
    ASSERT_TRUE(parsed.range) << parsed.refusal;
    for (double v : c.alert) EXPECT_TRUE(parsed.range->alerts(v)) << v;
    for (double v : c.quiet) EXPECT_FALSE(parsed.range->alerts(v)) << v;
    EXPECT_EQ(parsed.range->describe(), c.described);
    EXPECT_EQ(parsed.range->text, c.perfdata);
  }
  // Refused are texts with no number, a range open at both ends, a start above its end, ends
  // outside 0 to 100, and marks given twice.
  for (const char* bad : {"", "%", "@", "x", "10:x", "~", "~:", ":", "80:10", "101", "-1", "1e999",
                          "10:80:90", "@@10", "80%%", "nan"}) {
    EXPECT_FALSE(parseRange(bad, 0, 100).range) << bad;
  }
}

// The format still counts after a mistake, so that nagios gets its UNKNOWN; the first mistake is
// the one reported.
TEST(ProbeOptionsTest, MistakesKeepTheFormat) {
  // Three arguments are wrong here, and parsing goes on past each of them. The unknown -nosuch
  // must not swallow "-format" as its value, or the format would stay at its default.
  auto parsed = parse({"-port", "x", "-nosuch", "-format", "nagios", "-host", "a/b"});
  EXPECT_EQ(parsed.action, ParsedCommandLine::Action::Fail);
  EXPECT_EQ(parsed.options.format, Format::Nagios);
  EXPECT_EQ(parsed.error, "invalid value \"x\" for flag -port: not a port number from 1 to 65535");
}

// Gives each test a directory for password files. The process id in its name keeps test processes
// that run at the same time apart, and TearDown removes the directory with everything in it.
class ProbeCredentialsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("probe-credentials-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Writes a file and returns its path. The stream is a temporary that closes at the end of its
  // statement, so the content is on disk before the path is used. The mode is set by chmod because
  // the umask would alter the one used at creation.
  std::string file(const std::string& name, const std::string& content, mode_t mode) {
    const auto path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << content;
    ::chmod(path.c_str(), mode);
    return path;
  }
  std::filesystem::path dir_;
};

TEST_F(ProbeCredentialsTest, PasswordFileGivesItsFirstLine) {
  // Only the line ending is removed, be it a line feed or a carriage return with a line feed, and
  // punctuation stays as it is. Mode 0640 is accepted: reading by the group is allowed, and the
  // next test shows that reading by others is not.
  struct Case {
    std::string content;
    mode_t mode;
    std::string password;
  } cases[] = {
      {"s3cret?@/:&\nsecond line\n", 0600, "s3cret?@/:&"},
      {"crlf\r\n", 0640, "crlf"},
      {"no line feed", 0400, "no line feed"},
      {"", 0600, ""},
  };
  for (const auto& c : cases) {
    auto read = readPasswordFile(file("pw", c.content, c.mode));
    ASSERT_TRUE(read.ok()) << read.error().message();
    EXPECT_EQ(*read, c.password);
  }
}

TEST_F(ProbeCredentialsTest, UnsafeOrUnreadableFilesAreRefused) {
  const std::string open = file("open", "hunter2\n", 0644);
  const std::string fifo = (dir_ / "fifo").string();
  // Opening a fifo that has no writer can block a reader for good, so a regression here may show
  // as a hanging test instead of a failed comparison.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // 70000 characters without a line feed make a single first line beyond the limit of 65536.
  const std::string longLine = file("long", std::string(70000, 'x'), 0600);
  struct Case {
    std::string path;
    std::string error;
  } cases[] = {
      {open,
       "password file " + open + ": readable by others (mode 0644); refused, run chmod o-rwx"},
      {(dir_ / "missing").string(),
       "password file " + (dir_ / "missing").string() + ": No such file or directory"},
      {dir_.string(), "password file " + dir_.string() + ": not a regular file"},
      {fifo, "password file " + fifo + ": not a regular file"},
      {longLine, "password file " + longLine + ": first line longer than 64 KiB"},
  };
  for (const auto& c : cases) {
    auto read = readPasswordFile(c.path);
    ASSERT_FALSE(read.ok()) << c.path;
    EXPECT_EQ(read.error().message(), c.error);
    // The refusal must not quote the content of the file, as that is the password.
    EXPECT_EQ(read.error().message().find("hunter2"), std::string::npos);
  }
}

// The password file and -password each win over the environment. No order between the two is
// tested because the command line refuses them together, which is also why the file is cleared
// before the password is set.
TEST_F(ProbeCredentialsTest, PasswordPrecedence) {
  Options o;
  EXPECT_EQ(*resolvePassword(o, nullptr), "");
  EXPECT_EQ(*resolvePassword(o, "from-env"), "from-env");
  o.passwordFile = file("pw", "from-file\n", 0600);
  EXPECT_EQ(*resolvePassword(o, "from-env"), "from-file");
  o.passwordFile.clear();
  o.password = "";
  EXPECT_EQ(*resolvePassword(o, "from-env"), "");  // an empty -password is still given
}

// ---- helpers ----

TEST(ProbeHelpersTest, TablespaceAndNumbers) {
  EXPECT_EQ(normaliseTablespace("  peltran5\t"), "PELTRAN5");
  // A blank name becomes empty, and an empty name switches the tablespace measurements off during
  // a run.
  EXPECT_EQ(normaliseTablespace(" \t "), "");

  EXPECT_EQ(fmt1(1024.0), "1024.0");
  // The double nearest to 0.05 lies slightly above it, so it rounds up. A small negative number
  // keeps its sign, as in "-0.0" below.
  EXPECT_EQ(fmt1(0.05), "0.1");
  EXPECT_EQ(fmt1(-0.04), "-0.0");
  EXPECT_EQ(fmt1(std::nan("")), "N/A");
  EXPECT_EQ(fmt1(std::numeric_limits<double>::infinity()), "N/A");
  EXPECT_EQ(fmt1(-std::numeric_limits<double>::infinity()), "N/A");
  // The largest double has 309 digits before the point. Its first four show that it is written in
  // full, with no exponent and no N/A.
  EXPECT_EQ(fmt1(std::numeric_limits<double>::max()).substr(0, 4), "1797");

  EXPECT_EQ(plainNumber(80), "80");
  EXPECT_EQ(plainNumber(67.58), "67.58");
  // No exponent is used for very small or very large numbers, and negative zero loses its sign.
  EXPECT_EQ(plainNumber(0.00001), "0.00001");
  EXPECT_EQ(plainNumber(-0.0), "0");
  EXPECT_EQ(plainNumber(1e20), "100000000000000000000");
}

TEST(ProbeHelpersTest, FieldTextCannotAddALineOrAField) {
  using namespace std::string_literals;
  EXPECT_EQ(fieldText("plain"), "plain");
  // A carriage return with its line feed becomes one space, while other control characters become
  // one space each, so the final \v\f leaves two.
  EXPECT_EQ(fieldText("\tdetail\r\nmore\nx\ry\v\f"), " detail more x y  ");
  // The s suffix keeps the bytes after the embedded zero; a plain literal would end at it.
  EXPECT_EQ(fieldText("a\0b\x1b[31mc\x7f"s), "a b [31mc ");
  // Each bar becomes a broken bar, so a value cannot shift the fields that follow it.
  EXPECT_EQ(fieldText("a|b||"), "a¦b¦¦");
  // The Unicode line and paragraph separators and the control characters U+0080 to U+009F count as
  // well, though none of them is a single byte in UTF-8.
  EXPECT_EQ(fieldText("a\u2028b\u2029c\u0085d\u009be"), "a b c d e");
  // U+00A0 and the broken bar begin with the same byte, 0xC2, as U+0085 does, so the second byte
  // has to decide what is replaced.
  EXPECT_EQ(fieldText("错误¦\u00a0é"), "错误¦\u00a0é");
  EXPECT_EQ(fieldText("\xc2"), "\xc2");  // a truncated sequence is kept as it is
}

// ---- the whole run against a scripted server ----

// The answers of a healthy server; each test changes what its case needs.
struct FakeServer {
  // The transparent comparison lets the driver look up a string_view without building a string. A
  // query without an entry fails, which is different from one that answers with no rows.
  std::map<std::string, Result<FakeResult>, std::less<>> answers;

  FakeServer() {
    // The offset matches that of the fixture's clock, which makes this exactly one day before the
    // run. The padded owner and table name in the answer below must come out trimmed.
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
  // Scripts an answer of exactly one row and replaces any earlier answer to the same query.
  void set(std::string_view sql, std::vector<std::string> columns, std::vector<Value> row) {
    answers.insert_or_assign(std::string(sql), FakeResult{std::move(columns), {std::move(row)}});
  }
  // The query succeeds but finds nothing; use remove() to make it fail instead.
  void setEmpty(std::string_view sql) {
    answers.insert_or_assign(std::string(sql), FakeResult{{"X"}, {}});
  }
  void remove(std::string_view sql) { answers.erase(std::string(sql)); }
};

// Runs the probe against the scripted server. The members are public to the tests and are meant to
// be changed before a run: the callbacks hold a pointer to the fixture and read its current state
// when called.
class ProbeRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto [name, driver] = sql::testing::registerFake(
        [this](std::string_view sql, std::span<const Value>) -> Result<FakeResult> {
          auto it = server.answers.find(sql);
          // An unscripted query fails with an error, as one would on a server that lacks the view.
          // This is what makes the probe try the next form of a query.
          if (it == server.answers.end()) return Error::of(ErrorKind::Other, "no such object");
          return it->second;
        });
    driverName_ = name;
    // The driver name is read at each call, so a test can switch to another driver by assigning
    // driverName_.
    env.open = [this](const Options&) { return sql::open(driverName_, "fake"); };
    env.now = [] { return Time::fromCivil({2026, 12, 15, 9, 30, 0, 0}, 480); };
    driver_ = driver;
  }

  std::string probe() { return renderLine(check(options, ctx, env)); }
  // Runs the probe once and splits its line at the bars. Indexes count from 0, so the field called
  // 10 in the comments is f[9], and each further call is another run.
  std::vector<std::string> fields() {
    std::string line = probe();
    EXPECT_EQ(line.back(), '\n');
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    line.pop_back();
    std::vector<std::string> out;
    for (std::size_t start = 0;;) {
      auto bar = line.find('|', start);
      // For the last field, bar is npos and the length is larger than what remains, so substr
      // takes the text up to the end.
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
  Context ctx = Context::background();
  std::string driverName_;
  std::shared_ptr<FakeDriver> driver_;
};

TEST_F(ProbeRunTest, HealthyServer) {
  EXPECT_EQ(probe(),
            "localhost:5236|SYSDBA|ok|SYSDBA.T1 @ 2026-12-14 09:30:00|1|1|1000|25|2.5%|PELTRAN5|"
            "200.0|150.0|75.0%|Y\n");
  // The connections went back and were closed with the handle.
  EXPECT_EQ(driver_->opened, driver_->closed);
  EXPECT_LE(driver_->maxLive, 2);
}

TEST_F(ProbeRunTest, TablespaceIsNormalisedAndAlwaysBound) {
  options.tablespace = "  peltran5 ";
  options.schema = "OTHER";  // accepted and unused
  // This is the call that runs the probe, so it has to come before calls() is read.
  EXPECT_EQ(fields()[9], "PELTRAN5");
  int bound = 0;
  // The name must reach the server only as a bound argument: no SQL text may contain it, nor the
  // schema.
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
  // Returns a setup step that scripts an analysis the given number of seconds before the fixed
  // clock. The inner lambda captures by value because it runs after this call has returned and its
  // parameters are gone.
  auto analysedAt = [&](std::int64_t secondsAgo, std::string_view sql = queries::kLastAnalyzed) {
    return [=](FakeServer& s) {
      Time t = now;
      t.unixSeconds -= secondsAgo;
      s.set(sql, {"O", "T", "L"}, {Value("SYSDBA"), Value("T1"), Value(t)});
    };
  };
  // 2592000 seconds are 30 days of 86400. Exactly that age still counts as regular, and anything
  // above it adds the mark in brackets.
  const Case cases[] = {
      {"exactly thirty days", analysedAt(2592000), "SYSDBA.T1 @ 2026-11-15 09:30:00"},
      {"one second more", analysedAt(2592001), "SYSDBA.T1 @ 2026-11-15 09:29:59 (未定期收集)"},
      {"a nanosecond more",
       [&](FakeServer& s) {
         // One second too far back plus 999999999 nanoseconds makes the age 30 days and one
         // nanosecond. A comparison that cut the age down to whole seconds would miss it.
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
         // With the first query failing, the ROWNUM form has to supply the answer.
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
    // A fresh server for every case keeps one case's changes out of the next.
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
  // A limit of 0 or NULL prints as 0 and gives no percentage, since there is nothing to divide by.
  // Otherwise the percentage follows from the two counts: 10 of 1000 is 1.0% and 25 of 50 is
  // 50.0%.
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
         // A text that is not a number is no answer, so the next query is asked and its 50 is
         // used. Blank or NULL settings show as N/A.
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
         // The first two forms of this query have no answer, so the third one supplies the value,
         // trimmed to "0".
         s.set(queries::kCaseSensitive[2], {"V"}, {Value(" 0 ")});
         s.remove(queries::kCharset[0]);
       },
       {"N/A", "N/A", "N/A", "0", "N/A"}},
  };
  for (const auto& c : cases) {
    server = FakeServer();
    c.setup(server);
    auto f = fields();
    // The order here follows the expected lists: limit, sessions and percentage first, then the
    // case and charset settings.
    EXPECT_EQ((std::vector<std::string>{f[6], f[7], f[8], f[4], f[5]}), c.fields) << c.what;
  }
}

TEST_F(ProbeRunTest, TablespaceFields) {
  struct Case {
    const char* what;
    std::function<void(FakeServer&)> setup;
    std::vector<std::string> fields;  // 11 to 14
  };
  // An empty answer to the combined query sends the probe to the separate total and free queries.
  // A std::nullopt leaves such a query failing, whereas Value() makes it answer NULL, and the two
  // give different results.
  auto fallback = [](std::optional<Value> total, std::optional<Value> free) {
    return [=](FakeServer& s) {
      s.setEmpty(queries::kTablespaceUsage);
      if (total) s.set(queries::kTablespaceTotal, {"T"}, {*total});
      if (free) s.set(queries::kTablespaceFree, {"F"}, {*free});
    };
  };
  // Used space is total minus free and never below 0: 100 with 25 free gives 75.0, with 125 free
  // 0.0. NULL sums count as 0, and a total of 0 has no percentage. Without a total nothing is
  // known, even if the free space is. An infinite total prints its sizes as N/A and its percentage
  // as NaN%.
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
  // Only the second of the general auto-extension queries answers. With no tablespace named, the
  // field is still filled from it.
  server.set(queries::kAutoExtendAny[1], {"A"}, {Value("Y")});
  auto f = fields();
  EXPECT_EQ((std::vector<std::string>{f[9], f[10], f[11], f[12], f[13]}),
            (std::vector<std::string>{"", "N/A", "N/A", "N/A", "Y"}));
  // The tablespace queries must not be sent at all; hiding their results would not be enough.
  for (const auto& [sql, args] : calls()) {
    EXPECT_EQ(sql.find("TABLESPACE_NAME"), std::string::npos) << sql;
  }
}

TEST_F(ProbeRunTest, ErrorLineHasThirteenFields) {
  options.tablespace = " ts ";
  driver_->refuseConnect = true;
  // The tab, the line feed and the escape character each become a space, and the bar becomes a
  // broken bar, so the driver's text stays in its one field.
  driver_->refusal = "\tlogin refused\nby server|\x1b[0m";
  EXPECT_EQ(
      probe(),
      "localhost:5236|SYSDBA|错误: login refused by server¦ [0m|N/A|N/A|N/A|N/A|N/A|TS|N/A|N/A|"
      "N/A|N/A\n");
  EXPECT_EQ(fields().size(), 13u);

  // The refusal above is still set, but a malformed DSN is reported first.
  driver_->rejectDsn = true;
  EXPECT_EQ(probe(),
            "localhost:5236|SYSDBA|错误:fake: malformed "
            "DSN|N/A|N/A|N/A|N/A|N/A|TS|N/A|N/A|N/A|N/A\n");

  // Opening fails here before any connection is tried. The user is cleaned like other text,
  // otherwise its bar would make a fourteenth field.
  driverName_ = "no-such-driver";
  options.user = "a|b";
  EXPECT_EQ(fields().size(), 13u);
  EXPECT_EQ(fields()[1], "a¦b");
}

// The run's context reaches the driver; a deadline that passed, before the server was reached or
// during the queries, gives the deadline's error and no half-filled figures.
TEST_F(ProbeRunTest, DeadlineEndsTheRunWithItsOwnError) {
  options.timeoutSeconds = 2.5;
  const std::string expected =
      "localhost:5236|SYSDBA|错误:deadline of 2.5 s passed before the checks "
      "ended|N/A|N/A|N/A|N/A|N/A|PELTRAN5|N/A|N/A|N/A|N/A\n";
  ctx = Context::background().withDeadline(Context::Clock::now());
  // The deadline must have passed before the run begins; this covers the case where the server is
  // never reached.
  ASSERT_TRUE(ctx.waitUntil(Context::Clock::now() + std::chrono::seconds(10)));
  EXPECT_EQ(probe(), expected);

  // The second half ends the context in the middle of the queries. Figures that were already
  // answered must not show up in the line, and the error is the same as for a passed deadline.
  ctx = Context::background().withCancel();
  server.answers.erase(std::string(queries::kCharset[0]));
  // The new driver is kept in a local variable only, so calls() has nothing to read for the rest
  // of this test.
  driver_ = nullptr;
  auto [name, driver] = sql::testing::registerFake(
      [this](std::string_view sql, std::span<const Value>) -> Result<FakeResult> {
        if (sql == queries::kCharset[0]) ctx.cancel();
        auto it = server.answers.find(sql);
        if (it == server.answers.end()) return Error::of(ErrorKind::Other, "no such object");
        return it->second;
      });
  driverName_ = name;
  EXPECT_EQ(probe(), expected);
}

// Switches the process locale (C and C++) for one scope, when the machine has the locale.
class LocaleSwitch {
 public:
  // The name is copied into a string because a later setlocale call may overwrite the buffer that
  // the returned pointer refers to.
  LocaleSwitch() : savedC_(std::setlocale(LC_ALL, nullptr)) {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"}) {
      // setlocale returns null for a locale that is not installed, and then the next name is
      // tried. The std::locale constructor below would throw for such a name, so it comes second.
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
  // The C++ locale goes back first. Setting it can change the C locale too, so the C locale is
  // restored last and has the final say.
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
    // Leak tracking is off for as long as this object lives, which covers the call of f below.
    __lsan::ScopedDisabler noLeakChecks;
#endif
    return f();
  }
  std::string savedC_;
  std::locale savedCpp_;
  bool switched_ = false;
};

TEST_F(ProbeRunTest, NumbersIgnoreTheProcessLocale) {
  // Numbers and numeric texts are mixed so that both parsing "0.5" and printing with a point are
  // covered. Rounding to one decimal gives 1234.6, 1234.1 and 100.0%.
  server.set(queries::kTablespaceUsage, {"T", "F", "U", "P"},
             {Value(1234.56), Value("0.5"), Value(1234.06), Value("99.96")});
  // The first run, before the switch, sets the text that the run under the other locale has to
  // repeat exactly. It is checked on its own first, so the test is of use even where the rest is
  // skipped.
  const std::string expected = probe();
  EXPECT_NE(expected.find("|1234.6|1234.1|100.0%|"), std::string::npos) << expected;
  LocaleSwitch decimalComma;
  if (!decimalComma.switched()) GTEST_SKIP() << "no locale with a decimal comma is installed";
  EXPECT_EQ(probe(), expected);
}

}  // namespace
}  // namespace varn::probe
