// The reference of every connection property a DSN or the service file may set: its name, how its
// text is read, its default, the values it accepts and what it does. docs/properties.md is written
// from this table, and a test keeps the two equal.
#pragma once

#include <span>
#include <string_view>

namespace varn::driver {

enum class PropertyKind {
  Text,         // taken as written
  TrimmedText,  // surrounding white space removed
  Integer,      // a decimal integer within the accepted range, else the default
  Boolean,      // 1/t/true or 0/f/false in the usual cases, else the default
  List,         // split on every comma
  Special,      // numbers or names; see the accepted values
};

struct PropertyInfo {
  std::string_view name;
  PropertyKind kind;
  std::string_view defaultValue;
  std::string_view accepted;  // empty for booleans
  std::string_view meaning;
};

// Every property, in the order a connector reads them.
std::span<const PropertyInfo> connectionProperties();

}  // namespace varn::driver
