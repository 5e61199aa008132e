// The rows of one page as the server sent them. Every value's bytes are copied out of the message
// buffer (which the next request reuses) into one store, and each row keeps where its values lie:
// a page costs two allocations however many values it holds, and none when it is read into the
// storage of a page read before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

namespace varn::protocol {

class RowData {
 public:
  using Bytes = std::span<const std::uint8_t>;

  std::size_t size() const { return slots_ == 0 ? 0 : cells_.size() / slots_; }
  bool empty() const { return size() == 0; }
  // Values per row: slot 0 holds the row id (8 bytes, or empty), slot k the value of column k.
  std::size_t slots() const { return slots_; }

  // The value in `slot` of `row`: nullopt is SQL NULL, and so is a row or slot the page lacks.
  // Valid until the page is next changed.
  std::optional<Bytes> at(std::size_t row, std::size_t slot) const {
    if (slot >= slots_ || row >= size()) return std::nullopt;
    const Cell& cell = cells_[row * slots_ + slot];
    if (cell.offset == kNull) return std::nullopt;
    return Bytes(bytes_.data() + cell.offset, cell.length);
  }

  // What the page's storage holds on to, whatever its size.
  std::size_t storageBytes() const { return bytes_.capacity() + cells_.capacity() * sizeof(Cell); }

  // Starts a page of `rows` rows of `slots` values, every one NULL, in the storage already held.
  // `expectedBytes` is a hint for the value store; the caller has checked both counts against the
  // bytes they come from.
  void reset(std::size_t rows, std::size_t slots, std::size_t expectedBytes = 0) {
    slots_ = slots;
    cells_.assign(rows * slots, Cell{});
    bytes_.clear();
    bytes_.reserve(expectedBytes);
  }
  // Stores a copy of `bytes` at (row, slot), both inside the page; returns the stored copy so a
  // reader can adjust it in place.
  std::span<std::uint8_t> set(std::size_t row, std::size_t slot, Bytes bytes) {
    Cell& cell = cells_[row * slots_ + slot];
    cell.offset = bytes_.size();
    cell.length = bytes.size();
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return {bytes_.data() + cell.offset, cell.length};
  }
  // Makes (row, to) the same value as (row, from).
  void copySlot(std::size_t row, std::size_t from, std::size_t to) {
    cells_[row * slots_ + to] = cells_[row * slots_ + from];
  }

 private:
  static constexpr std::size_t kNull = std::numeric_limits<std::size_t>::max();
  struct Cell {
    std::size_t offset = kNull;
    std::size_t length = 0;
  };

  std::vector<std::uint8_t> bytes_;
  std::vector<Cell> cells_;
  std::size_t slots_ = 0;
};

}  // namespace varn::protocol
