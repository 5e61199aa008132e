// The interfaces a database driver implements to plug into the access layer (varn::sql).
// The access layer owns pooling, retries and scanning; a driver only opens and serves connections.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "varn/context.h"
#include "varn/result.h"

namespace varn::sql {

class Driver;

// One live session, used by one caller at a time (the pool guarantees it).
class Conn {
 public:
  virtual ~Conn() = default;
  virtual Status ping(const Context& ctx) = 0;
  virtual Status close() = 0;
  // Called by the pool before a connection is reused; a failure discards it.
  virtual Status resetSession(const Context& ctx) = 0;
  // False once the session is known to be broken; the pool then drops it.
  virtual bool isValid() const = 0;
};

// Everything needed to open connections for one data source name; built once per handle.
class Connector {
 public:
  virtual ~Connector() = default;
  virtual Result<std::unique_ptr<Conn>> connect(const Context& ctx) = 0;
  virtual Driver& driver() = 0;
};

class Driver {
 public:
  virtual ~Driver() = default;
  // Builds a connector for `dsn` and opens one connection with it.
  virtual Result<std::unique_ptr<Conn>> open(std::string_view dsn) = 0;
  // Builds a connector for `dsn`: DSN and configuration errors surface here.
  virtual Result<std::shared_ptr<Connector>> openConnector(std::string_view dsn) = 0;
};

// Process-wide registry of drivers by name. Registering a name twice replaces nothing and fails.
Status registerDriver(std::string name, std::shared_ptr<Driver> driver);
std::shared_ptr<Driver> findDriver(std::string_view name);

// The access layer's distinguished error: the pool discards the connection and retries.
inline Error badConnection() { return Error::of(ErrorKind::BadConnection, "driver: bad connection"); }

}  // namespace varn::sql
