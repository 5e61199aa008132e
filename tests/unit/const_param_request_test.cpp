// The execute-with-constants request (91): the execute header for one row, then the text with its
// end byte, the constants' descriptors and their values.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "driver/protocol/byte_buffer.h"
#include "driver/protocol/header.h"
#include "driver/protocol/statement_requests.h"
#include "driver/types/charset.h"
#include "driver/types/type_codes.h"

namespace varn::protocol {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(ConstParamRequestTest, TextDescriptorsAndValuesFollowTheExecuteHeader) {
  // The value goes in as raw little-endian bytes, here the number 5 as a four-byte INT.
  const Bytes five = {5, 0, 0, 0};
  const ParamDescriptor params[] = {{kIoInput, {types::kInt, 4, 0}},
                                    {kIoInput, {types::kNull, 0, 0}}};
  std::vector<std::vector<ParamValue>> row = {
      {{ParamValue::Kind::Value, five}, {ParamValue::Kind::Null, {}}}};
  OptExecuteRequest request;
  request.execute.params = params;
  request.execute.rows = row;
  request.sql = "select ?, ?";

  ByteBuffer frame(128);
  // The header area is filled with 0xAA rather than zeros, so a field that encodeOptExecute left
  // unwritten would show 0xAA instead of passing the zero check on kOptZero62.
  frame.appendBytes(Bytes(kHeaderSize, 0xAA));
  CharsetCodec codec;
  ASSERT_TRUE(encodeOptExecute(frame, request, kUtf8, codec).ok());
  EXPECT_EQ(*frame.getInt<std::uint16_t>(execute::kParamCount), 2);
  EXPECT_EQ(*frame.getInt<std::int64_t>(execute::kRowCount), 1);
  EXPECT_EQ(*frame.getInt<std::uint8_t>(execute::kOptZero62), 0);

  const Bytes body(frame.bytes().begin() + kHeaderSize, frame.bytes().end());
  const std::string text = "select ?, ?";
  // The parts add up to 46 bytes: 11 of text, its end byte, two descriptors of 13, a value of 2
  // length bytes and 4 data bytes, and 2 bytes for the null.
  ASSERT_EQ(body.size(), text.size() + 1 + 2 * 13 + (2 + 4) + 2);
  EXPECT_EQ(std::string(body.begin(), body.begin() + text.size()), text);
  EXPECT_EQ(body[text.size()], 0);
  const std::size_t values = text.size() + 1 + 2 * 13;
  EXPECT_EQ(body[text.size() + 1], kIoInput);
  // A value is a little-endian 16-bit length followed by its bytes. The null has no bytes; 0xFFFE
  // takes the place of its length.
  EXPECT_EQ(Bytes(body.begin() + values, body.end()), (Bytes{4, 0, 5, 0, 0, 0, 0xFE, 0xFF}));
}

}  // namespace
}  // namespace varn::protocol
