// Composite values to the bytes the server expects: binding a value to its type (its elements
// become members), each member's wire form, the layouts of arrays, collections, objects and
// records, and object images.
#pragma once

#include <memory>

#include "driver/types/column.h"
#include "driver/types/composite/composite_data.h"
#include "driver/types/value_encode.h"
#include "varn/result.h"

namespace varn::types {

// A VarnArray's value bound to `type` (ARRAY, SARRAY or CLASS): its elements, or the items of a
// value read from the server, converted to the element type. No type: RUZE_INVALID_PARAMETER_VALUE;
// more elements than an SARRAY's declared length, or a type without element type:
// RUZE_INVALID_ARRAY_LEN.
Result<std::shared_ptr<const CompositeData>> bindArray(const CompositeData& value,
                                                       std::shared_ptr<const TypeDescriptor> type,
                                                       EncodeSession session);
// A VarnStruct's value bound to `type` (CLASS or RECORD): one member per attribute. An element
// count that differs from the attribute count fails with RUZE_STRUCT_MEM_NOT_MATCH, except for a
// collection class; without elements every attribute is NULL.
Result<std::shared_ptr<const CompositeData>> bindStruct(const CompositeData& value,
                                                        std::shared_ptr<const TypeDescriptor> type,
                                                        EncodeSession session);

// A bound array for a parameter of `column`'s type: the array or collection layout for ARRAY and
// CLASS, the fixed layout for SARRAY, the object image for BLOB; anything else
// RUZE_DATA_CONVERTION_ERROR.
Result<EncodedValue> fromArray(const CompositeData& bound, const Column& column,
                               EncodeSession session);
// A bound structure: the object layout for CLASS, the record layout for RECORD, the object image
// for BLOB; anything else RUZE_DATA_CONVERTION_ERROR.
Result<EncodedValue> fromStruct(const CompositeData& bound, const Column& column,
                                EncodeSession session);

// The object image of a bound value: an array of a RECORD type, or a structure of an array type,
// fails with RUZE_DATA_CONVERTION_ERROR.
Result<Bytes> objectImageOf(const CompositeData& bound, bool isArray, EncodeSession session);

}  // namespace varn::types
