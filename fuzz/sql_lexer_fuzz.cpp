// Feeds arbitrary text to the SQL lexer and both rewriters: any input must end in a token list, a
// rewritten text or an error, never a crash, an over-read or a hang.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "driver/parser/escape.h"
#include "driver/parser/exec_opt.h"
#include "driver/parser/lexer.h"
#include "driver/types/charset.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view sql(reinterpret_cast<const char*>(data), size);
  using namespace varn::parser;

  auto tokens = lex(sql);
  if (tokens.ok()) {
    // Every byte of the text lands in exactly one token, so the scan always advances.
    for (std::size_t i = 0; i < tokens->size(); ++i) {
      if ((*tokens)[i].position != static_cast<std::int32_t>(i + 1)) __builtin_trap();
    }
  }
  static const std::vector<std::string> keyWords{"user", "date", "\"x"};
  (void)escapeProcess(sql, {});
  (void)escapeProcess(sql, keyWords);
  static varn::protocol::CharsetCodec codec;
  (void)execOpt(sql, varn::protocol::kUtf8, size % 2 == 0, codec);
  (void)execOpt(sql, varn::protocol::kGb18030, size % 2 == 1, codec);
  return 0;
}
