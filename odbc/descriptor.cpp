// SQLGetDescField/SQLSetDescField/SQLGetDescRec/SQLSetDescRec/SQLCopyDesc over a statement's
// implicit descriptors. A descriptor keeps nothing of its own: each field is read from and
// written to the statement's bindings and attributes, so SQLBindCol/SQLBindParameter and the
// descriptor functions are two routes to one state.
#include <cstdint>

#include "odbc/impl.h"

namespace varn::odbc {

namespace {

// How a field's value is passed: its width for numbers, a pointer, or a text.
enum class Kind { Small, Integer, Len, ULen, Pointer, Text };

// This is also the list of known fields: no Kind means HY091, whichever descriptor is asked. The
// Kind fixes how many bytes getDescField writes through the application's pointer, so a wrong
// entry here would overwrite or half-fill its variable.
std::optional<Kind> kindOf(SQLSMALLINT field) {
  switch (field) {
    case SQL_DESC_ALLOC_TYPE:
    case SQL_DESC_COUNT:
    case SQL_DESC_CONCISE_TYPE:
    case SQL_DESC_DATETIME_INTERVAL_CODE:
    case SQL_DESC_FIXED_PREC_SCALE:
    case SQL_DESC_NULLABLE:
    case SQL_DESC_PARAMETER_TYPE:
    case SQL_DESC_PRECISION:
    case SQL_DESC_ROWVER:
    case SQL_DESC_SCALE:
    case SQL_DESC_SEARCHABLE:
    case SQL_DESC_TYPE:
    case SQL_DESC_UNNAMED:
    case SQL_DESC_UNSIGNED:
    case SQL_DESC_UPDATABLE:
      return Kind::Small;
    case SQL_DESC_BIND_TYPE:
    case SQL_DESC_AUTO_UNIQUE_VALUE:
    case SQL_DESC_CASE_SENSITIVE:
    case SQL_DESC_DATETIME_INTERVAL_PRECISION:
    case SQL_DESC_NUM_PREC_RADIX:
      return Kind::Integer;
    case SQL_DESC_DISPLAY_SIZE:
    case SQL_DESC_OCTET_LENGTH:
      return Kind::Len;
    case SQL_DESC_ARRAY_SIZE:
    case SQL_DESC_LENGTH:
      return Kind::ULen;
    case SQL_DESC_ARRAY_STATUS_PTR:
    case SQL_DESC_BIND_OFFSET_PTR:
    case SQL_DESC_ROWS_PROCESSED_PTR:
    case SQL_DESC_DATA_PTR:
    case SQL_DESC_INDICATOR_PTR:
    case SQL_DESC_OCTET_LENGTH_PTR:
      return Kind::Pointer;
    case SQL_DESC_BASE_COLUMN_NAME:
    case SQL_DESC_BASE_TABLE_NAME:
    case SQL_DESC_CATALOG_NAME:
    case SQL_DESC_LABEL:
    case SQL_DESC_LITERAL_PREFIX:
    case SQL_DESC_LITERAL_SUFFIX:
    case SQL_DESC_LOCAL_TYPE_NAME:
    case SQL_DESC_NAME:
    case SQL_DESC_SCHEMA_NAME:
    case SQL_DESC_TABLE_NAME:
    case SQL_DESC_TYPE_NAME:
      return Kind::Text;
    default:
      return std::nullopt;
  }
}

// Header fields belong to the descriptor as a whole. get and set test for them before looking at
// the record number, so that number is ignored for them and may be zero.
bool isHeader(SQLSMALLINT field) {
  return field == SQL_DESC_ALLOC_TYPE || field == SQL_DESC_ARRAY_SIZE ||
         field == SQL_DESC_ARRAY_STATUS_PTR || field == SQL_DESC_BIND_OFFSET_PTR ||
         field == SQL_DESC_BIND_TYPE || field == SQL_DESC_COUNT ||
         field == SQL_DESC_ROWS_PROCESSED_PTR;
}

// A field's value: a number, a pointer or a text, as its Kind says.
struct Field {
  // Only the member that the field's Kind calls for carries the value and the others keep their
  // defaults, so an empty Field reads as zero, null or an empty text.
  SQLLEN number = 0;
  SQLPOINTER pointer = nullptr;
  std::string text;
};

Field numberField(SQLLEN n) {
  Field f;
  f.number = n;
  return f;
}

Field pointerField(SQLPOINTER p) {
  Field f;
  f.pointer = p;
  return f;
}

// ODBC's verbose type of a concise one: date-times and intervals are a family and a code.
SQLSMALLINT verboseType(SQLSMALLINT concise) {
  // Relies on the date-time codes running from 91 to 93 and the interval codes from 101 to 113.
  // The C date-time types share these numbers, so the same function serves C and SQL types.
  if (concise >= SQL_TYPE_DATE && concise <= SQL_TYPE_TIMESTAMP) return SQL_DATETIME;
  if (concise >= SQL_INTERVAL_YEAR && concise <= SQL_INTERVAL_MINUTE_TO_SECOND) return SQL_INTERVAL;
  return concise;
}

// The inverse of conciseType for date-times and intervals: 93 gives 3 and 101 gives 1. Zero means
// that the type has no code.
SQLSMALLINT intervalCode(SQLSMALLINT concise) {
  if (verboseType(concise) == SQL_DATETIME) return static_cast<SQLSMALLINT>(concise - 90);
  if (verboseType(concise) == SQL_INTERVAL) return static_cast<SQLSMALLINT>(concise - 100);
  return 0;
}

// The concise type a verbose one and its code name.
SQLSMALLINT conciseType(SQLSMALLINT verbose, SQLSMALLINT code) {
  // SQL_DATETIME with code 3 gives 93. With code 0, or with a type that is not one of the two
  // families, the type comes back unchanged, so a type that is already concise may be passed too.
  if (verbose == SQL_DATETIME && code > 0) return static_cast<SQLSMALLINT>(90 + code);
  if (verbose == SQL_INTERVAL && code > 0) return static_cast<SQLSMALLINT>(100 + code);
  return verbose;
}

// The count is the highest bound number, not how many are bound: records 1 and 4 give 4. It needs
// a map ordered by key, whose last entry is the largest.
template <typename Map>
SQLLEN highest(const Map& records) {
  return records.empty() ? 0 : static_cast<SQLLEN>(records.rbegin()->first);
}

// False for both implementation descriptors, which is how the header code tells the application's
// arrays from the driver's status and progress pointers.
bool isApplication(const Desc& d) {
  return d.role == SQL_ATTR_APP_ROW_DESC || d.role == SQL_ATTR_APP_PARAM_DESC;
}

// copyDesc recognises this state, HY091, as "the target does not keep this field" and skips the
// field. Another state here would turn such skips into failures, and this state used for a bad
// value would hide it.
SQLRETURN noField(Desc& d) {
  return d.diag.error("HY091", "Invalid descriptor field identifier");
}

SQLRETURN getHeader(Desc& d, SQLSMALLINT field, Field& out) {
  Stmt& s = *d.stmt;
  const SQLINTEGER role = d.role;
  switch (field) {
    case SQL_DESC_ALLOC_TYPE:
      out.number = SQL_DESC_ALLOC_AUTO;
      return SQL_SUCCESS;
    case SQL_DESC_COUNT:
      // The application row descriptor counts column bindings and the implementation one the
      // result's columns. Both parameter descriptors fall to the last branch, since they share one
      // map of parameters.
      out.number = role == SQL_ATTR_APP_ROW_DESC   ? highest(s.cols)
                   : role == SQL_ATTR_IMP_ROW_DESC ? static_cast<SQLLEN>(s.columns.size())
                                                   : highest(s.params);
      return SQL_SUCCESS;
    case SQL_DESC_ARRAY_SIZE:
      if (!isApplication(d)) return noField(d);
      out.number =
          static_cast<SQLLEN>(role == SQL_ATTR_APP_ROW_DESC ? s.rowArraySize : s.paramsetSize);
      return SQL_SUCCESS;
    case SQL_DESC_BIND_TYPE:
      if (!isApplication(d)) return noField(d);
      out.number =
          static_cast<SQLLEN>(role == SQL_ATTR_APP_ROW_DESC ? s.rowBindType : s.paramBindType);
      return SQL_SUCCESS;
    case SQL_DESC_BIND_OFFSET_PTR:
      if (!isApplication(d)) return noField(d);
      out.pointer = role == SQL_ATTR_APP_ROW_DESC ? s.rowBindOffset : s.paramBindOffset;
      return SQL_SUCCESS;
    case SQL_DESC_ARRAY_STATUS_PTR:
      // The application descriptors' operation arrays (SQLSetPos, parameter skipping) do not exist.
      if (isApplication(d)) return noField(d);
      // The status array and the processed count are kept only by the implementation descriptors,
      // the mirror image of the array size, bind type and bind offset above.
      out.pointer = role == SQL_ATTR_IMP_ROW_DESC ? static_cast<SQLPOINTER>(s.rowStatus)
                                                  : static_cast<SQLPOINTER>(s.paramStatus);
      return SQL_SUCCESS;
    case SQL_DESC_ROWS_PROCESSED_PTR:
      if (isApplication(d)) return noField(d);
      out.pointer = role == SQL_ATTR_IMP_ROW_DESC ? s.rowsFetched : s.paramsProcessed;
      return SQL_SUCCESS;
    default:
      return noField(d);
  }
}

// The C side of a binding, shared by the row and parameter application descriptors.
SQLRETURN getApplication(Desc& d, SQLSMALLINT field, SQLSMALLINT cType, SQLPOINTER value,
                         SQLLEN bufferLength, SQLLEN* indicator, Field& out) {
  // TYPE and DATETIME_INTERVAL_CODE are worked out from the one stored C type, so the three type
  // fields cannot disagree. A C type of 93 reads as SQL_DATETIME with code 3.
  switch (field) {
    case SQL_DESC_CONCISE_TYPE:
      out.number = cType;
      return SQL_SUCCESS;
    case SQL_DESC_TYPE:
      out.number = verboseType(cType);
      return SQL_SUCCESS;
    case SQL_DESC_DATETIME_INTERVAL_CODE:
      out.number = intervalCode(cType);
      return SQL_SUCCESS;
    case SQL_DESC_DATA_PTR:
      out.pointer = value;
      return SQL_SUCCESS;
    case SQL_DESC_OCTET_LENGTH:
      out.number = bufferLength;
      return SQL_SUCCESS;
    case SQL_DESC_INDICATOR_PTR:
    case SQL_DESC_OCTET_LENGTH_PTR:
      // Both fields read the same pointer, as a binding has just one for length and indicator.
      out.pointer = indicator;
      return SQL_SUCCESS;
    default:
      return noField(d);
  }
}

// Callers must pass a record of at least 1, since the row branch subtracts one to index the
// columns. Reading never creates a binding.
SQLRETURN getRecord(Desc& d, SQLSMALLINT record, SQLSMALLINT field, Field& out) {
  Stmt& s = *d.stmt;
  switch (d.role) {
    case SQL_ATTR_APP_ROW_DESC: {
      const auto found = s.cols.find(static_cast<SQLUSMALLINT>(record));
      // An unbound number reads as a default binding rather than an error. The lookup uses find
      // because operator[] would insert a record and so raise the count that highest reports.
      const ColBinding b = found == s.cols.end() ? ColBinding{} : found->second;
      return getApplication(d, field, b.cType, b.value, b.bufferLength, b.indicator, out);
    }
    case SQL_ATTR_APP_PARAM_DESC: {
      const auto found = s.params.find(static_cast<SQLUSMALLINT>(record));
      const ParamBinding p = found == s.params.end() ? ParamBinding{} : found->second;
      return getApplication(d, field, p.cType, p.value, p.bufferLength, p.indicator, out);
    }
    case SQL_ATTR_IMP_PARAM_DESC: {
      const auto found = s.params.find(static_cast<SQLUSMALLINT>(record));
      const ParamBinding p = found == s.params.end() ? ParamBinding{} : found->second;
      switch (field) {
        case SQL_DESC_CONCISE_TYPE:
          out.number = p.sqlType;
          return SQL_SUCCESS;
        case SQL_DESC_TYPE:
          out.number = verboseType(p.sqlType);
          return SQL_SUCCESS;
        case SQL_DESC_DATETIME_INTERVAL_CODE:
          out.number = intervalCode(p.sqlType);
          return SQL_SUCCESS;
        case SQL_DESC_LENGTH:
        case SQL_DESC_PRECISION:
          // Length and precision are one stored number for a parameter, so setting either changes
          // what both read.
          out.number = static_cast<SQLLEN>(p.columnSize);
          return SQL_SUCCESS;
        case SQL_DESC_SCALE:
          out.number = p.digits;
          return SQL_SUCCESS;
        case SQL_DESC_PARAMETER_TYPE:
          out.number = p.ioType;
          return SQL_SUCCESS;
        case SQL_DESC_NULLABLE:
          out.number = SQL_NULLABLE;
          return SQL_SUCCESS;
        default:
          return noField(d);
      }
    }
    default: {  // the row descriptor: the result's columns
      if (static_cast<std::size_t>(record) > s.columns.size()) {
        return d.diag.error("07009", "Invalid descriptor index");
      }
      const ColumnInfo& c = s.columns[static_cast<std::size_t>(record) - 1];
      // These two are derived from the concise type here, as in the other descriptors, and do not
      // go through columnField.
      if (field == SQL_DESC_TYPE || field == SQL_DESC_DATETIME_INTERVAL_CODE) {
        out.number = field == SQL_DESC_TYPE ? verboseType(c.sqlType) : intervalCode(c.sqlType);
        return SQL_SUCCESS;
      }
      const auto value = columnField(c, static_cast<SQLUSMALLINT>(field));
      if (!value) return noField(d);
      // columnField yields either a number or a text, and the matching member of Field is filled.
      if (const auto* n = std::get_if<SQLLEN>(&*value)) {
        out.number = *n;
      } else {
        out.text = std::get<std::string>(*value);
      }
      return SQL_SUCCESS;
    }
  }
}

SQLRETURN get(Desc& d, SQLSMALLINT record, SQLSMALLINT field, Field& out) {
  if (isHeader(field)) return getHeader(d, field, out);
  if (record < 1) {
    return d.diag.error("07009", "Invalid descriptor index: bookmarks are not supported");
  }
  return getRecord(d, record, field, out);
}

SQLRETURN setHeader(Desc& d, SQLSMALLINT field, const Field& in) {
  Stmt& s = *d.stmt;
  // False for both parameter descriptors, so lowering the count through either one removes the
  // parameters they share.
  const bool row = d.role == SQL_ATTR_APP_ROW_DESC;
  switch (field) {
    case SQL_DESC_COUNT:
      // Lowering the count unbinds the records above it; raising it binds nothing yet.
      if (in.number < 0) return d.diag.error("07009", "Invalid descriptor index");
      if (row) {
        // With columns 1, 2 and 5 bound, a count of 2 removes column 5. A count of 10 changes
        // nothing, and reading it back still gives the highest bound number.
        std::erase_if(s.cols, [&](const auto& r) { return r.first > in.number; });
      } else {
        std::erase_if(s.params, [&](const auto& r) { return r.first > in.number; });
      }
      return SQL_SUCCESS;
    case SQL_DESC_ARRAY_SIZE:
    case SQL_DESC_BIND_TYPE:
    case SQL_DESC_BIND_OFFSET_PTR:
    case SQL_DESC_ROWS_PROCESSED_PTR:
    case SQL_DESC_ARRAY_STATUS_PTR: {
      // The statement attributes these fields are: set through the one path that checks them.
      static constexpr std::pair<SQLSMALLINT, SQLINTEGER> kAttrs[][3] = {
          {{SQL_DESC_ARRAY_SIZE, SQL_ATTR_ROW_ARRAY_SIZE},
           {SQL_DESC_BIND_TYPE, SQL_ATTR_ROW_BIND_TYPE},
           {SQL_DESC_BIND_OFFSET_PTR, SQL_ATTR_ROW_BIND_OFFSET_PTR}},
          {{SQL_DESC_ARRAY_SIZE, SQL_ATTR_PARAMSET_SIZE},
           {SQL_DESC_BIND_TYPE, SQL_ATTR_PARAM_BIND_TYPE},
           {SQL_DESC_BIND_OFFSET_PTR, SQL_ATTR_PARAM_BIND_OFFSET_PTR}},
          {{SQL_DESC_ROWS_PROCESSED_PTR, SQL_ATTR_PARAMS_PROCESSED_PTR},
           {SQL_DESC_ARRAY_STATUS_PTR, SQL_ATTR_PARAM_STATUS_PTR},
           {0, 0}},
      };
      // Picks the table row for the role: application row, application parameter, implementation
      // parameter. The implementation row descriptor must not get this far; set and copyDesc turn
      // it away first.
      const std::size_t which = row ? 0 : d.role == SQL_ATTR_APP_PARAM_DESC ? 1 : 2;
      for (const auto& [f, attr] : kAttrs[which]) {
        // A field that is missing from the role's row, such as the array size on the
        // implementation parameter descriptor, ends in HY091 below. The {0, 0} filler matches
        // nothing, because only the five fields of the case labels reach this loop.
        if (f != field) continue;
        // Numbers travel inside the pointer argument, the way SQLSetStmtAttr takes them.
        const SQLPOINTER value =
            kindOf(field) == Kind::Pointer ? in.pointer : reinterpret_cast<SQLPOINTER>(in.number);
        const SQLRETURN rc = setStmtAttr(s, attr, value, 0);
        // The statement's records belong to the descriptor's caller.
        for (const auto& r : s.diag.records()) d.diag.error(r.state, r.message);
        s.diag.clear();
        return rc;
      }
      return noField(d);
    }
    default:
      return noField(d);
  }
}

SQLRETURN setRecord(Desc& d, SQLSMALLINT record, SQLSMALLINT field, const Field& in) {
  Stmt& s = *d.stmt;
  const auto number = static_cast<SQLUSMALLINT>(record);
  // A field a descriptor does not keep creates no record.
  Field probe;
  // The trial read must come before the first operator[] below, which creates the record it looks
  // up. It has also put the right error in d.diag when it fails.
  if (!SQL_SUCCEEDED(getRecord(d, record, field, probe))) return SQL_ERROR;
  if (d.role == SQL_ATTR_IMP_PARAM_DESC) {
    // Reading this field succeeds, so the trial read does not stop it; it is refused here, before
    // a record is made.
    if (field == SQL_DESC_NULLABLE) return noField(d);  // read-only: parameters may be NULL
    // The same ParamBinding backs the application parameter descriptor. This branch writes its SQL
    // side, and the code after it the C side.
    ParamBinding& p = s.params[number];
    switch (field) {
      case SQL_DESC_CONCISE_TYPE:
      case SQL_DESC_TYPE:
        p.sqlType = static_cast<SQLSMALLINT>(in.number);
        return SQL_SUCCESS;
      case SQL_DESC_DATETIME_INTERVAL_CODE:
        // The code is combined with the type already stored, so SQL_DESC_TYPE must be set to
        // SQL_DATETIME or SQL_INTERVAL first. If the stored type is anything else, the code has no
        // effect.
        p.sqlType = conciseType(p.sqlType, static_cast<SQLSMALLINT>(in.number));
        return SQL_SUCCESS;
      case SQL_DESC_LENGTH:
      case SQL_DESC_PRECISION:
        p.columnSize = static_cast<SQLULEN>(in.number);
        return SQL_SUCCESS;
      case SQL_DESC_SCALE:
        p.digits = static_cast<SQLSMALLINT>(in.number);
        return SQL_SUCCESS;
      case SQL_DESC_PARAMETER_TYPE:
        if (in.number != SQL_PARAM_INPUT && in.number != SQL_PARAM_OUTPUT &&
            in.number != SQL_PARAM_INPUT_OUTPUT) {
          return d.diag.error("HY105", "Invalid parameter type");
        }
        p.ioType = static_cast<SQLSMALLINT>(in.number);
        return SQL_SUCCESS;
      default:
        return noField(d);
    }
  }
  // An application descriptor: the record's C side, as SQLBindCol/SQLBindParameter keep it.
  ColBinding* col = d.role == SQL_ATTR_APP_ROW_DESC ? &s.cols[number] : nullptr;
  // Exactly one of col and param is non-null, and every choice below tests col alone.
  ParamBinding* param = col ? nullptr : &s.params[number];
  // A reference into the binding, so the assignments below change the statement's own record. It
  // stays valid because nothing is added to or removed from the maps before the return.
  SQLSMALLINT& cType = col ? col->cType : param->cType;
  switch (field) {
    case SQL_DESC_CONCISE_TYPE:
    case SQL_DESC_TYPE:
      cType = static_cast<SQLSMALLINT>(in.number);
      return SQL_SUCCESS;
    case SQL_DESC_DATETIME_INTERVAL_CODE:
      cType = conciseType(cType, static_cast<SQLSMALLINT>(in.number));
      return SQL_SUCCESS;
    case SQL_DESC_DATA_PTR:
      (col ? col->value : param->value) = in.pointer;
      return SQL_SUCCESS;
    case SQL_DESC_OCTET_LENGTH:
      if (in.number < 0) return d.diag.error("HY090", "Invalid string or buffer length");
      (col ? col->bufferLength : param->bufferLength) = in.number;
      return SQL_SUCCESS;
    case SQL_DESC_INDICATOR_PTR:
    case SQL_DESC_OCTET_LENGTH_PTR:
      // One word serves as both, as SQLBindCol and SQLBindParameter give them.
      (col ? col->indicator : param->indicator) = static_cast<SQLLEN*>(in.pointer);
      return SQL_SUCCESS;
    default:
      return noField(d);
  }
}

// The checks run from the descriptor to the field to the record, so a write to the row descriptor
// of results is HY016 even for a bad record number. Header fields leave before the record check,
// as record 0 is fine for them.
SQLRETURN set(Desc& d, SQLSMALLINT record, SQLSMALLINT field, const Field& in) {
  if (d.role == SQL_ATTR_IMP_ROW_DESC) {
    return d.diag.error("HY016", "Cannot modify an implementation row descriptor");
  }
  if (!kindOf(field)) return noField(d);
  if (isHeader(field)) return setHeader(d, field, in);
  if (record < 1) {
    return d.diag.error("07009", "Invalid descriptor index: bookmarks are not supported");
  }
  return setRecord(d, record, field, in);
}

// The record fields SQLGetDescRec/SQLSetDescRec and SQLCopyDesc carry.
constexpr SQLSMALLINT kRecordFields[] = {
    SQL_DESC_CONCISE_TYPE, SQL_DESC_DATA_PTR,  SQL_DESC_OCTET_LENGTH, SQL_DESC_INDICATOR_PTR,
    SQL_DESC_LENGTH,       SQL_DESC_PRECISION, SQL_DESC_SCALE,        SQL_DESC_PARAMETER_TYPE};

}  // namespace

SQLRETURN getDescField(Desc& d, SQLSMALLINT record, SQLSMALLINT field, SQLPOINTER value,
                       SQLINTEGER capacity, SQLINTEGER* length, bool wide) {
  const auto kind = kindOf(field);
  if (!kind) return noField(d);
  Field f;
  // The value is fetched in full before anything is written, so a refused field leaves the
  // application's variables as they were.
  const SQLRETURN rc = get(d, record, field, f);
  if (!SQL_SUCCEEDED(rc)) return rc;
  switch (*kind) {
    case Kind::Small:
      // Each Kind writes just its own width, so the application's variable must have that size. A
      // null value pointer skips the write but still reports the length.
      if (value) *static_cast<SQLSMALLINT*>(value) = static_cast<SQLSMALLINT>(f.number);
      if (length) *length = sizeof(SQLSMALLINT);
      return SQL_SUCCESS;
    case Kind::Integer:
      if (value) *static_cast<SQLINTEGER*>(value) = static_cast<SQLINTEGER>(f.number);
      if (length) *length = sizeof(SQLINTEGER);
      return SQL_SUCCESS;
    case Kind::Len:
    case Kind::ULen:
      if (value) *static_cast<SQLLEN*>(value) = f.number;
      if (length) *length = sizeof(SQLLEN);
      return SQL_SUCCESS;
    case Kind::Pointer:
      if (value) *static_cast<SQLPOINTER*>(value) = f.pointer;
      if (length) *length = sizeof(SQLPOINTER);
      return SQL_SUCCESS;
    case Kind::Text:
      // The capacity matters only for texts; the fixed-width kinds above ignore it.
      if (capacity < 0) return d.diag.error("HY090", "Invalid string or buffer length");
      TextOut{value, capacity, wide, true}.write(f.text, length, d.diag);
      return d.diag.success();
  }
  return noField(d);
}

// The length argument is unnamed because the settable fields are numbers and pointers, whose size
// is known.
SQLRETURN setDescField(Desc& d, SQLSMALLINT record, SQLSMALLINT field, SQLPOINTER value,
                       SQLINTEGER) {
  const auto kind = kindOf(field);
  if (!kind) return noField(d);
  // For the implementation row descriptor the call still goes through set, so that the application
  // gets HY016 for a read-only descriptor instead of HY091 for an unknown field.
  if (*kind == Kind::Text) {
    // Names belong to the implementation descriptors; none of the settable ones keeps one.
    return d.role == SQL_ATTR_IMP_ROW_DESC ? set(d, record, field, {}) : noField(d);
  }
  Field f;
  if (*kind == Kind::Pointer) {
    f.pointer = value;
  } else {
    // The number is the pointer argument itself, not something it points to. Going through the
    // signed intptr_t keeps negative values negative, which the checks for counts and lengths
    // below zero rely on.
    f.number = static_cast<SQLLEN>(reinterpret_cast<std::intptr_t>(value));
  }
  return set(d, record, field, f);
}

SQLRETURN getDescRec(Desc& d, SQLSMALLINT record, const TextOut& name, SQLSMALLINT* nameLength,
                     SQLSMALLINT* type, SQLSMALLINT* subType, SQLLEN* length,
                     SQLSMALLINT* precision, SQLSMALLINT* scale, SQLSMALLINT* nullable) {
  if (record < 1) {
    return d.diag.error("07009", "Invalid descriptor index: bookmarks are not supported");
  }
  Field count;
  getHeader(d, SQL_DESC_COUNT, count);
  // Past the highest record there is no data, but a gap below it still answers with the defaults
  // of an unset record: with parameters 1 and 4 bound, record 2 succeeds and record 5 does not.
  if (record > count.number) return SQL_NO_DATA;
  // A field a descriptor does not keep reads as zero (or empty), as for an unset record.
  const auto read = [&](SQLSMALLINT field) {
    Field f;
    if (!SQL_SUCCEEDED(getRecord(d, record, field, f))) d.diag.clear();
    return f;
  };
  if (name.capacity < 0) return d.diag.error("HY090", "Invalid string or buffer length");
  // Bindings keep no names, so for the application and parameter descriptors this writes an empty
  // text.
  name.write(read(SQL_DESC_NAME).text, nameLength, d.diag);
  if (type) *type = static_cast<SQLSMALLINT>(read(SQL_DESC_TYPE).number);
  if (subType) *subType = static_cast<SQLSMALLINT>(read(SQL_DESC_DATETIME_INTERVAL_CODE).number);
  if (length) *length = read(SQL_DESC_OCTET_LENGTH).number;
  if (precision) *precision = static_cast<SQLSMALLINT>(read(SQL_DESC_PRECISION).number);
  if (scale) *scale = static_cast<SQLSMALLINT>(read(SQL_DESC_SCALE).number);
  if (nullable) *nullable = static_cast<SQLSMALLINT>(read(SQL_DESC_NULLABLE).number);
  return d.diag.success();
}

SQLRETURN setDescRec(Desc& d, SQLSMALLINT record, SQLSMALLINT type, SQLSMALLINT subType,
                     SQLLEN length, SQLSMALLINT precision, SQLSMALLINT scale, SQLPOINTER data,
                     SQLLEN* octetLength, SQLLEN* indicator) {
  if (d.role == SQL_ATTR_IMP_ROW_DESC) {
    return d.diag.error("HY016", "Cannot modify an implementation row descriptor");
  }
  if (record < 1) {
    return d.diag.error("07009", "Invalid descriptor index: bookmarks are not supported");
  }
  // The caller gives a family and a code, which become the single stored type: SQL_DATETIME with 1
  // is stored as 91. Other types pass through with the code ignored.
  const SQLSMALLINT concise = conciseType(type, subType);
  if (isApplication(d)) {
    // Length, precision and scale describe the SQL side; the C buffer is its octet length and
    // the length word. One word serves as length and indicator (see setRecord).
    SQLRETURN rc = setRecord(d, record, SQL_DESC_CONCISE_TYPE, numberField(concise));
    // Every step runs only if the one before it succeeded. Fields already written are not put back
    // after a failure.
    if (SQL_SUCCEEDED(rc)) rc = setRecord(d, record, SQL_DESC_DATA_PTR, pointerField(data));
    if (SQL_SUCCEEDED(rc)) rc = setRecord(d, record, SQL_DESC_OCTET_LENGTH, numberField(length));
    if (SQL_SUCCEEDED(rc)) {
      // When the two pointers differ the indicator wins and octetLength is dropped, since only one
      // can be kept.
      rc = setRecord(d, record, SQL_DESC_INDICATOR_PTR,
                     pointerField(indicator ? indicator : octetLength));
    }
    return rc;
  }
  SQLRETURN rc = setRecord(d, record, SQL_DESC_CONCISE_TYPE, numberField(concise));
  if (SQL_SUCCEEDED(rc)) rc = setRecord(d, record, SQL_DESC_LENGTH, numberField(length));
  // Length and precision land in the same column size, so the later write wins. Length 20 with
  // precision 10 keeps 10, while precision 0 skips the write and keeps 20.
  if (SQL_SUCCEEDED(rc) && precision)
    rc = setRecord(d, record, SQL_DESC_PRECISION, numberField(precision));
  if (SQL_SUCCEEDED(rc)) rc = setRecord(d, record, SQL_DESC_SCALE, numberField(scale));
  return rc;
}

// Copies by reading the source into local lists, clearing the target's records and writing the
// fields back one at a time. Errors are reported on the target.
SQLRETURN copyDesc(Desc& from, Desc& to) {
  if (to.role == SQL_ATTR_IMP_ROW_DESC) {
    return to.diag.error("HY016", "Cannot modify an implementation row descriptor");
  }
  // A descriptor copied to itself is already right, and returning here avoids clearing and
  // rebuilding its records.
  if (&from == &to) return SQL_SUCCESS;
  // Read all of the source first: two descriptors of one statement may share its bindings
  // (both parameter descriptors are the parameters), so clearing the target may clear the source.
  std::vector<std::pair<SQLSMALLINT, Field>> header;
  for (const SQLSMALLINT field : {SQL_DESC_ARRAY_SIZE, SQL_DESC_BIND_TYPE, SQL_DESC_BIND_OFFSET_PTR,
                                  SQL_DESC_ARRAY_STATUS_PTR, SQL_DESC_ROWS_PROCESSED_PTR}) {
    Field f;
    // Fields that the source's role refuses are left out of the list, so the target's own header
    // value for them stays.
    if (SQL_SUCCEEDED(getHeader(from, field, f))) header.emplace_back(field, std::move(f));
  }
  Field count;
  getHeader(from, SQL_DESC_COUNT, count);
  std::vector<std::vector<std::pair<SQLSMALLINT, Field>>> records;
  for (SQLLEN record = 1; record <= count.number; ++record) {
    // Every number up to the count gets an entry, so that position r stands for record r + 1. A
    // gap in an application or parameter source is read as default values and becomes a real
    // record in the target.
    auto& fields = records.emplace_back();
    // The verbose type and its code are not in the list, as the concise type already determines
    // both.
    for (const SQLSMALLINT field : kRecordFields) {
      Field f;
      if (SQL_SUCCEEDED(getRecord(from, static_cast<SQLSMALLINT>(record), field, f))) {
        fields.emplace_back(field, std::move(f));
      }
    }
  }
  // What the source does not keep is not the application's error.
  from.diag.clear();
  // The target's records are replaced, field by field where the target keeps the field.
  const auto accept = [&to](SQLRETURN rc) -> SQLRETURN {
    // Reading the last diagnostic depends on every failing setter having added one. Only HY091 is
    // forgiven; a refused value, such as a bad parameter type, still fails the copy.
    if (SQL_SUCCEEDED(rc) || to.diag.records().back().state != "HY091") return rc;
    to.diag.clear();
    return SQL_SUCCESS;
  };
  // An empty Field has number 0, so this removes all the target's records, and none of its old
  // bindings outlives the copy.
  SQLRETURN rc = setHeader(to, SQL_DESC_COUNT, Field{});
  for (const auto& [field, f] : header) {
    // After the first real failure rc stays failed and the remaining writes are skipped, which
    // leaves the target partly filled.
    if (SQL_SUCCEEDED(rc)) rc = accept(setHeader(to, field, f));
  }
  for (std::size_t r = 0; r < records.size(); ++r) {
    for (const auto& [field, f] : records[r]) {
      if (SQL_SUCCEEDED(rc)) rc = accept(setRecord(to, static_cast<SQLSMALLINT>(r + 1), field, f));
    }
  }
  return rc;
}

}  // namespace varn::odbc
