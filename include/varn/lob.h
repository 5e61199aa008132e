// Large objects: BLOB and CLOB values as the driver hands them out. A value read from a result
// holds a locator and reads its content from the server lazily, in pieces, through the session
// that returned it; a value made on the client holds its content. Either can be bound as an
// argument. A VarnReader streams an argument from any byte source without holding it whole.
//
// A large-object value is not safe for use by two threads at once.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "varn/byte_stream.h"
#include "varn/export.h"
#include "varn/result.h"
#include "varn/sql/value.h"

namespace varn::types {

struct LobCore;

class VARN_EXPORT VarnBlob final : public sql::DriverValue {
 public:
  // NULL: not valid; length and reads fail with RUZE_IS_NULL.
  VarnBlob();
  // A value made on the client.
  explicit VarnBlob(std::vector<std::uint8_t> data);
  explicit VarnBlob(std::shared_ptr<LobCore> core);

  bool valid() const;
  // Bytes in the value; asks the server once when it is not known yet.
  Result<std::int64_t> length() const;
  // `length` bytes from the 1-based `pos`, fewer at the end; a position past the end + 1 fails
  // with RUZE_INVALID_LENGTH_OR_OFFSET.
  Result<std::vector<std::uint8_t>> getBytes(std::int64_t pos, std::int32_t length) const;
  // The whole content.
  Result<std::vector<std::uint8_t>> bytes() const;
  // Sequential read into `dest` from where the last read ended; at the end 0 bytes and
  // sql::endOfData().
  Result<std::size_t> read(std::span<std::uint8_t> dest);
  // From a VarnBlob (shared), bytes (a new client value) or NULL; anything else fails.
  Status scan(const sql::Value& src);
  // The value as an argument; NULL when not valid.
  sql::Value value() const;

  std::string typeName() const override { return "VarnBlob"; }
  // The whole content; empty when it cannot be read (load() tells why).
  std::string text() const override;
  Result<std::string> load() const override;
  Result<sql::Bytes> loadBytes() const override;

  const std::shared_ptr<LobCore>& core() const { return core_; }

 private:
  std::shared_ptr<LobCore> core_;
  std::int64_t offset_ = 1;
};

class VARN_EXPORT VarnClob final : public sql::DriverValue {
 public:
  VarnClob();
  // A value made on the client, from UTF-8 text.
  explicit VarnClob(std::string text);
  explicit VarnClob(std::shared_ptr<LobCore> core);

  bool valid() const;
  // Characters in the value.
  Result<std::int64_t> length() const;
  // `length` characters from the 1-based `pos`, as UTF-8; fewer at the end, none past it.
  Result<std::string> getSubString(std::int64_t pos, std::int32_t length) const;
  Result<std::string> string() const;
  Status scan(const sql::Value& src);
  sql::Value value() const;

  std::string typeName() const override { return "VarnClob"; }
  std::string text() const override;
  Result<std::string> load() const override;
  Result<sql::Bytes> loadBytes() const override;

  const std::shared_ptr<LobCore>& core() const { return core_; }

 private:
  std::shared_ptr<LobCore> core_;
};

// An argument read from `source` as the statement executes, and streamed to the server when it
// is large; its bytes go as they are, without character conversion. A reader is read once.
class VARN_EXPORT VarnReader final : public sql::DriverValue {
 public:
  explicit VarnReader(std::shared_ptr<protocol::ByteSource> source) : source_(std::move(source)) {}
  protocol::ByteSource& source() const { return *source_; }
  std::string typeName() const override { return "VarnReader"; }
  std::string text() const override { return "reader"; }

 private:
  std::shared_ptr<protocol::ByteSource> source_;
};

inline sql::Value reader(std::shared_ptr<protocol::ByteSource> source) {
  return sql::Value(
      std::shared_ptr<const sql::DriverValue>(std::make_shared<VarnReader>(std::move(source))));
}

}  // namespace varn::types

namespace varn::sql {

// Bound as themselves (BLOB, CLOB, ARRAY, CLASS); an invalid one is NULL.
template <>
struct Converter<types::VarnBlob> {
  static Value toValue(const types::VarnBlob& v) { return v.value(); }
};
template <>
struct Converter<types::VarnClob> {
  static Value toValue(const types::VarnClob& v) { return v.value(); }
};

}  // namespace varn::sql
