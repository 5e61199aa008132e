#include "driver/config/property_table.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "driver/util/strings.h"

namespace varn::driver {
namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string_view kindName(PropertyKind kind) {
  switch (kind) {
    case PropertyKind::Text:
      return "text";
    case PropertyKind::TrimmedText:
      return "trimmed text";
    case PropertyKind::Integer:
      return "integer";
    case PropertyKind::Boolean:
      return "boolean";
    case PropertyKind::List:
      return "list";
    case PropertyKind::Special:
      return "special";
  }
  return "";
}

// docs/properties.md as the table makes it.
std::string referenceDocument() {
  std::string out =
      "# Connection properties\n"
      "\n"
      "Every property a DSN (`varn://USER:PASSWORD@host:port?name=value&...`) or the service\n"
      "configuration file may set. Names are compared without regard to case; the service file\n"
      "writes them in upper snake case (`socketTimeout` is `SOCKET_TIMEOUT`). The DSN outranks "
      "the\n"
      "service file, which outranks the defaults. A value that does not parse, or an integer\n"
      "outside its range, silently takes the default. MAX is 2147483647.\n"
      "\n"
      "This page is written from the table in `driver/config/property_table.cpp`; the unit test\n"
      "`PropertyTableTest` fails when the two differ and leaves the expected page in the build\n"
      "directory.\n"
      "\n"
      "| name | kind | default | accepted | meaning |\n"
      "|---|---|---|---|---|\n";
  for (const PropertyInfo& p : connectionProperties()) {
    out += "| `" + std::string(p.name) + "` | " + std::string(kindName(p.kind)) + " | " +
           std::string(p.defaultValue) + " | " + std::string(p.accepted) + " | " +
           std::string(p.meaning) + " |\n";
  }
  return out;
}

TEST(PropertyTableTest, DocumentIsWrittenFromTheTable) {
  const std::string expected = referenceDocument();
  const std::string actual = readFile(VARN_SOURCE_DIR "/docs/properties.md");
  if (actual != expected) {
    std::ofstream("properties.md") << expected;
    FAIL() << "docs/properties.md differs from the property table; the expected page is "
              "properties.md in the test's working directory";
  }
}

// Text as roff prints it: a backslash is an escape, a hyphen would print as a typographic one,
// and a line starting with a period or an apostrophe would be a request.
std::string roff(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

// The DSN PROPERTIES section of docs/man/libvarn.3.in as the table makes it.
std::string manualSection() {
  std::string out;
  for (const PropertyInfo& p : connectionProperties()) {
    out += ".TP\n.B " + roff(p.name) + "\n" + roff(kindName(p.kind)) +
           "; default: " + roff(p.defaultValue);
    if (!p.accepted.empty()) out += "; accepted: " + roff(p.accepted);
    out += ".\n.br\n" + roff(p.meaning) + "\n";
  }
  return out;
}

TEST(PropertyTableTest, ManualPageIsWrittenFromTheTable) {
  const std::string page = readFile(VARN_SOURCE_DIR "/docs/man/libvarn.3.in");
  const std::string heading = ".SH DSN PROPERTIES\n";
  std::size_t begin = page.find(heading);
  ASSERT_NE(begin, std::string::npos) << "libvarn.3.in has no DSN PROPERTIES section";
  begin += heading.size();
  while (page.compare(begin, 3, ".\\\"") == 0) begin = page.find('\n', begin) + 1;
  const std::size_t end = page.find("\n.SH ", begin);
  ASSERT_NE(end, std::string::npos);
  const std::string expected = manualSection();
  if (page.substr(begin, end + 1 - begin) != expected) {
    std::ofstream("libvarn.3.in") << page.substr(0, begin) << expected << page.substr(end + 1);
    FAIL() << "the DSN PROPERTIES of docs/man/libvarn.3.in differ from the property table; the "
              "expected page is libvarn.3.in in the test's working directory";
  }
}

TEST(PropertyTableTest, NamesAreUniqueWithoutCaseAndFieldsFitTheirKind) {
  std::set<std::string> seen;
  for (const PropertyInfo& p : connectionProperties()) {
    EXPECT_TRUE(seen.insert(toLower(p.name)).second) << p.name;
    EXPECT_FALSE(p.meaning.empty()) << p.name;
    EXPECT_EQ(p.kind == PropertyKind::Boolean, p.accepted.empty()) << p.name;
    for (std::string_view text : {p.name, p.defaultValue, p.accepted, p.meaning}) {
      EXPECT_EQ(text.find('|'), std::string_view::npos) << p.name;
    }
  }
}

// The connector reads its properties one by one; a key it reads must not be missing here.
TEST(PropertyTableTest, EveryKeyTheConnectorReadsIsListed) {
  std::set<std::string> listed;
  for (const PropertyInfo& p : connectionProperties()) listed.insert(toLower(p.name));
  const std::string source = readFile(VARN_SOURCE_DIR "/driver/config/connector_config.cpp");
  ASSERT_FALSE(source.empty());
  static const std::regex kRead(R"re((?:props\.get\w+\(|numberOrName\(\s*props,\s*)"(\w+)")re");
  int reads = 0;
  for (std::sregex_iterator it(source.begin(), source.end(), kRead), end; it != end; ++it) {
    ++reads;
    EXPECT_TRUE(listed.contains(toLower((*it)[1].str()))) << (*it)[1].str();
  }
  EXPECT_GT(reads, 70);
}

}  // namespace
}  // namespace varn::driver
