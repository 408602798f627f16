#pragma once
// The bytes a writer assembles before it writes them in one block. Unlike a
// std::string it can hand out room at its end without filling it first: a
// text is escaped straight into the buffer with room for its longest form
// reserved, then the buffer is cut back to what was written.

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

namespace qf {

class StagingBuffer {
 public:
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const char* data() const { return data_.get(); }
  std::string_view view() const { return {data_.get(), size_}; }
  void clear() { size_ = 0; }
  void reserve(std::size_t bytes) {
    if (bytes > capacity_) Grow(bytes);
  }

  void append(std::string_view text) {
    std::memcpy(Room(text.size()), text.data(), text.size());
    size_ += text.size();
  }
  void append(const char* text, std::size_t bytes) { append(std::string_view(text, bytes)); }
  StagingBuffer& operator+=(std::string_view text) {
    append(text);
    return *this;
  }
  StagingBuffer& operator+=(char c) {
    *Room(1) = c;
    ++size_;
    return *this;
  }

  // Where the next bytes go, with room for at least `bytes` of them; what
  // is written there counts only after End.
  char* Room(std::size_t bytes) {
    if (capacity_ - size_ < bytes) Grow(size_ + bytes);
    return data_.get() + size_;
  }
  // The buffer now ends at end, within the room last handed out.
  void End(const char* end) { size_ = static_cast<std::size_t>(end - data_.get()); }

 private:
  void Grow(std::size_t atLeast) {
    std::size_t capacity = capacity_ < 4096 ? 4096 : capacity_;
    while (capacity < atLeast) capacity *= 2;
    auto grown = std::make_unique_for_overwrite<char[]>(capacity);
    if (size_ != 0) std::memcpy(grown.get(), data_.get(), size_);
    data_ = std::move(grown);
    capacity_ = capacity;
  }

  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace qf
