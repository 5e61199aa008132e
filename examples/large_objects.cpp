// Large objects both ways: an argument streamed from a reader, and a BLOB read back in pieces.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "varn/varn.h"

// A megabyte of one byte value, handed out as the driver asks for it.
class Filler final : public varn::protocol::ByteSource {
 public:
  varn::protocol::StreamRead read(std::span<std::uint8_t> into) override {
    const std::size_t n = std::min(into.size(), left_);
    std::memset(into.data(), 'x', n);
    left_ -= n;
    return {n, left_ == 0, {}};
  }

 private:
  std::size_t left_ = 1 << 20;
};

int main(int argc, char** argv) {
  const char* dsn = argc > 1 ? argv[1] : "varn://SYSDBA:SYSDBA@127.0.0.1:5236";
  if (!varn::driver::ensureRegistered().ok()) return 1;
  auto db = varn::sql::open("varn", dsn);
  if (!db.ok() || !db->exec("create table FILES(ID int, DOC blob)").ok()) return 1;
  // README: begin
  // Arguments over 2048 bytes, and readers, are streamed to the server.
  auto source = std::make_shared<Filler>();
  if (!db->exec("insert into FILES values(1, ?)", {varn::types::reader(source)}).ok()) return 1;

  // A BLOB scans into bytes and a CLOB into a string whole; read through VarnBlob or VarnClob
  // they come from the server in pieces, while the rows' connection lives.
  varn::types::VarnBlob doc;
  if (!db->queryRow("select DOC from FILES where ID = 1").scan(doc).ok()) return 1;
  std::vector<std::uint8_t> chunk(65536);
  std::size_t total = 0;
  for (auto n = doc.read(chunk); n.ok() && *n > 0; n = doc.read(chunk)) total += *n;
  // README: end
  std::printf("read %zu bytes\n", total);
  return 0;
}
