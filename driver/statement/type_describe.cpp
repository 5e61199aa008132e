/*
 * Describes a composite type by running a block on a statement of its own, reading the BLOB it
 * puts out and unpacking the type descriptor from those bytes. The statement is closed before the
 * result is looked at, whether or not it ran.
 */
#include "driver/statement/type_describe.h"

#include "driver/errors.h"
#include "driver/protocol/access.h"
#include "driver/session/connection_record.h"
#include "driver/statement/statement.h"
#include "varn/lob.h"
#include "varn/sql/args.h"

namespace varn::driver {
namespace {

constexpr std::string_view kDescribeType = "BEGIN ? = SF_DESCRIBE_TYPE(?); END;";

}  // namespace

Result<std::shared_ptr<const types::TypeDescriptor>> parseDescByName(VarnConnection& connection,
                                                                     std::string_view fullName) {
  if (fullName.empty()) return errors::RUZE_INVALID_COMPLEX_TYPE_NAME.raise("\tempty type name");
  VARN_ASSIGN_OR_RETURN(auto statement,
                        VarnStatement::create(connection, std::string(kDescribeType)));
  sql::Value described;
  // In the order of the two markers: the output target first, then the name.
  const sql::Value args[] = {sql::out(&described), sql::Value(fullName)};
  Status run = statement->prepare();
  if (run.ok()) run = statement->executeInner(args);
  // Closed after a failure too; the close status is dropped so that a prepare or execute error in
  // run is what the caller gets.
  static_cast<void>(statement->close());
  VARN_TRY(run);
  types::VarnBlob blob;
  VARN_TRY(blob.scan(described));
  if (!blob.valid()) {
    return errors::RUZE_INVALID_COMPLEX_TYPE_NAME.raise("\tno type named " + std::string(fullName));
  }
  VARN_ASSIGN_OR_RETURN(std::vector<std::uint8_t> bytes, blob.bytes());
  types::ByteCursor cursor(bytes);
  const types::SessionSettings settings = sessionSettings(connection);
  VARN_ASSIGN_OR_RETURN(auto unpacked, types::TypeDescriptor::unpack(cursor, settings.charset,
                                                                     connection.access->codec));
  // Copied so that the name can be set to the one asked for.
  auto named = std::make_shared<types::TypeDescriptor>(*unpacked);
  named->sqlName.fulName = std::string(fullName);
  return std::shared_ptr<const types::TypeDescriptor>(std::move(named));
}

}  // namespace varn::driver
