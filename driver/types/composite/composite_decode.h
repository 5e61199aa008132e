// Composite values from the server's bytes: ARRAY, SARRAY, CLASS (object or collection) and
// RECORD layouts, and the object image a BLOB keeps. Every length and count is checked against
// the bytes that remain: a value that runs past them fails with RUZE_MSG_CHECK_ERROR.
#pragma once

#include <memory>

#include "driver/types/composite/composite_data.h"
#include "driver/types/value_decode.h"
#include "varn/result.h"
#include "varn/sql/value.h"

namespace varn::types {

// A VarnArray (ARRAY, SARRAY, collection class) or VarnStruct (object class, RECORD) of `type`.
// A collection of kind 3 fails with RUZE_UNSUPPORTED_TYPE, an object reference to an object not
// read yet with RUZE_DATA_CONVERTION_ERROR, any other type with RUZE_DATA_CONVERTION_ERROR.
Result<sql::Value> decodeComposite(ValueBytes bytes, std::shared_ptr<const TypeDescriptor> type,
                                   DecodeSession session);

// The value inside an object image; its check descriptor is not compared. An image too short
// for its head fails with RUZE_INVALID_OBJ_BLOB.
Result<sql::Value> decodeObjectImage(ValueBytes image, std::shared_ptr<const TypeDescriptor> type,
                                     DecodeSession session);

}  // namespace varn::types
