// The real varn-probe binary without a server: streams, exit statuses, the checks of option values
// and the shape of its line.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "probe_process.h"
#include "varnlite_process.h"

namespace {

using varn::testing::Outcome;
using varn::testing::runProbe;

TEST(ProbeCliTest, HelpGoesToStandardOutputWithStatusZero) {
  for (const char* flag : {"-h", "-help", "--help"}) {
    Outcome o = runProbe({flag});
    EXPECT_EQ(o.status, 0) << flag;
    // Pins the default as part of the help text, so a new default tablespace has to be changed
    // here as well as in the probe.
    EXPECT_NE(o.out.find("tablespace name for autoextend check (default \"PELTRAN5\")"),
              std::string::npos);
    EXPECT_EQ(o.err, "");
  }
}

// Mistakes end the run before any server is checked: usage on standard error, and nothing on
// standard output with status 2, or for nagios one UNKNOWN line there with status 3 (Nagios shows
// only standard output). The nagios rows are the mistakes a service definition makes: empty
// macros, ranges out of bounds, a check the server list does not know.
TEST(ProbeCliTest, BadOptionsExitWithUsageOnStandardErrorOnly) {
  const varn::testing::RefusingLoopbackPort refusing;
  const std::string port = std::to_string(refusing.port());
  // The message is a prefix: rows ending in a newline fix the whole first line, the others leave
  // open what follows. The nagios rows also cover order. With "-port abc -format=nagios" the
  // format counts although it comes after the mistake, and with "-format nagios -format xml" the
  // earlier, valid value still gives status 3. "-warning -critical" must read as a missing value,
  // not as a threshold named "-critical".
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  } cases[] = {
      {{"-pasword=hunter2"}, 2, "flag provided but not defined: -pasword\n"},
      {{"-pasword", "hunter2"}, 2, "flag provided but not defined: -pasword\n"},
      {{"-port"}, 2, "flag needs an argument: -port\n"},
      {{"-port", "abc"}, 2, "invalid value \"abc\" for flag -port"},
      {{"-port", "70000"}, 2, "invalid value \"70000\" for flag -port"},
      {{"-host", "db/x", "-port", port}, 2, "invalid value \"db/x\" for flag -host"},
      {{"-format", "nagios", "-port", "abc"}, 3, "invalid value \"abc\" for flag -port"},
      {{"-port", "abc", "-format=nagios"}, 3, "invalid value \"abc\" for flag -port"},
      {{"-format", "nagios", "-warning", "90", "-critical", "80"}, 3, "-warning 90 is above"},
      {{"-format", "nagios", "-warning", "-critical"}, 3, "flag needs an argument: -warning"},
      {{"-format", "nagios", "-warning", "-critical", "-sessions-warning"},
       3,
       "flag needs an argument: -warning"},
      {{"-warning", "-critical", "-format", "nagios"}, 3, "flag needs an argument: -warning"},
      {{"-format", "nagios", "-critical"}, 3, "flag needs an argument: -critical"},
      {{"-format", "nagios", "-warning", "80%%"}, 3, "invalid value \"80%%\" for flag -warning"},
      {{"-format", "nagios", "-warning", "80:10"}, 3, "invalid value \"80:10\" for flag -warning"},
      {{"-format", "nagios", "-sessions-warning", "@x"},
       3,
       "invalid value \"@x\" for flag -sessions-warning"},
      {{"-format", "nagios", "-pasword=hunter2"}, 3, "flag provided but not defined: -pasword"},
      {{"-format", "nagios", "-checks", "lag"}, 3, "invalid value \"lag\" for flag -checks"},
      {{"-format", "nagios", "-checks", "query"}, 3, "the check query needs -query"},
      {{"-format", "nagios", "-host", "a,,b"}, 3, "invalid value \"a,,b\" for flag -host"},
      {{"-format", "nagios", "-format", "xml"}, 3, "invalid value \"xml\" for flag -format"},
      {{"-timeout", "0"}, 2, "invalid value \"0\" for flag -timeout"},
  };
  for (const auto& c : cases) {
    // The "-port" and "-pasword=hunter2" rows have a single argument, so the second is read only
    // when it exists.
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
    Outcome o = runProbe(c.args);
    EXPECT_EQ(o.status, c.status);
    if (c.status == 3) {
      // rfind with position 0 looks at the start of the text only, so a result of 0 means "begins
      // with".
      EXPECT_EQ(o.out.rfind("VARN UNKNOWN - " + c.message, 0), 0u) << o.out;
      EXPECT_EQ(o.out.find('\n'), o.out.size() - 1) << o.out;
    } else {
      EXPECT_EQ(o.out, "");
    }
    EXPECT_EQ(o.err.rfind(c.message, 0), 0u) << o.err;
    EXPECT_NE(o.err.find("Usage of varn-probe:"), std::string::npos);
    // The misspelt password option appears in both forms, "-pasword=hunter2" and two separate
    // arguments. The message may repeat the option's name but not the value that came with it.
    EXPECT_EQ(o.err.find("hunter2"), std::string::npos);
  }
}

TEST(ProbeCliTest, PasswordFileReadableByOthersIsRefused) {
  const auto dir = varn::testing::freshDir("password");
  const auto file = (dir / "pw").string();
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // probe reads it. The mode is then set explicitly, because the one given at creation depends on
  // the umask.
  std::ofstream(file) << "hunter2\n";
  ::chmod(file.c_str(), 0644);
  for (const char* format : {"line", "nagios"}) {
    Outcome o = runProbe({"-format", format, "-password-file", file});
    const std::string refusal = "varn-probe: password file " + file +
                                ": readable by others (mode 0644); refused, run chmod o-rwx";
    const bool nagios = std::string(format) == "nagios";
    EXPECT_EQ(o.status, nagios ? 3 : 2);
    EXPECT_EQ(o.out, nagios ? "VARN UNKNOWN - " + refusal + "\n" : "");
    // Compared as a whole: unlike a bad option, a refused file prints no usage text after its
    // message.
    EXPECT_EQ(o.err, refusal + "\n");
  }
  std::filesystem::remove_all(dir);
}

TEST(ProbeCliTest, UnreachableServerGivesOneErrorLineAndStatusZero) {
  const varn::testing::RefusingLoopbackPort refusing;
  Outcome o = runProbe({"-host", "127.0.0.1", "-port", std::to_string(refusing.port()), "-user",
                        "probe", "-password", "hunter2|x", "-tablespace", " ts "});
  EXPECT_EQ(o.status, 0);
  // Must come before the newline check: on an empty string find returns npos and size() - 1 wraps
  // to the same value, so that check alone would pass.
  ASSERT_FALSE(o.out.empty());
  EXPECT_EQ(o.out.find('\n'), o.out.size() - 1);
  // The password given here contains a '|' of its own, so printing it would also upset this count.
  EXPECT_EQ(std::count(o.out.begin(), o.out.end(), '|'), 12);  // 13 fields
  EXPECT_EQ(o.out.rfind("127.0.0.1:", 0), 0u);
  EXPECT_NE(o.out.find("|probe|错误:"), std::string::npos);
  // " ts " comes out as TS, trimmed and in upper case, even though no server was reached; the
  // figures around it are N/A.
  EXPECT_NE(o.out.find("|N/A|TS|N/A|N/A|N/A|N/A\n"), std::string::npos);
  EXPECT_EQ(o.out.find("hunter2"), std::string::npos);
  EXPECT_EQ(o.err.find("hunter2"), std::string::npos);
}

// A bare IPv6 literal is a host of its own, not a host and a port.
TEST(ProbeCliTest, BareIpv6HostIsDialledAsOne) {
  const varn::testing::RefusingLoopbackPort refusing;
  const std::string port = std::to_string(refusing.port());
  Outcome o = runProbe({"-host", "::1", "-port", port});
  EXPECT_EQ(o.status, 0);
  // The address field joins host and port without brackets, while the address inside the error
  // text, checked next, has them. SYSDBA is the user when no -user is given.
  EXPECT_EQ(o.out.rfind("::1:" + port + "|SYSDBA|错误:", 0), 0u) << o.out;
  EXPECT_NE(o.out.find("[::1]:" + port), std::string::npos) << o.out;
}

}  // namespace
