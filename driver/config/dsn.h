// The data source name: "varn://user:password@address[/schema][?key=value&...]". Read as plain
// text: nothing is percent-decoded and only the keys of query pairs change (to lower case).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "driver/config/properties.h"
#include "varn/connection_settings.h"
#include "varn/result.h"

namespace varn::driver {

inline constexpr std::string_view kDsnScheme = "varn://";

struct ParsedDsn {
  Properties properties;              // the query pairs
  std::string hostString;             // an address, a group name, or a key of a query pair
  std::optional<std::string> schema;  // the text after the last "/" of the address, if any
  // Taken only when the user information holds a ":"; otherwise the defaults stay.
  std::optional<std::string> user;
  std::optional<std::string> password;
};

// Fails with DSN_INVALID_SCHEMA or DSN_INVALID_FORMAT; the error never carries the DSN text,
// which holds the password.
Result<ParsedDsn> parseDsn(std::string_view dsn);

struct HostPort {
  std::string host;  // an IPv6 host is wrapped in "[" "]" so that host ":" port is an address
  std::int32_t port;
};

// What a DSN without query items or schema gives for settings given one by one; nothing in them is
// read as a separator. An IPv6 host is put in brackets, as the address of a DSN writes it.
ParsedDsn parsedFromSettings(const ConnectionSettings& settings);

// Splits "host:port" or "[v6]:port"; an address the splitter cannot take (no port at all) is kept
// whole as the host, with port 5236. A port that is not a number from 1 to 65535 fails with
// DSN_INVALID_FORMAT: dialling another port than the one named would reach another server.
Result<HostPort> splitAddress(std::string_view address);

}  // namespace varn::driver
