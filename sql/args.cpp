/*
 * Renders a named argument as name=NULL or name=type, without the value itself.
 */
#include "varn/sql/args.h"

namespace varn::sql {

std::string NamedArg::text() const {
  return name_ + "=" + (value_.isNull() ? std::string("NULL") : value_.typeName());
}

}  // namespace varn::sql
