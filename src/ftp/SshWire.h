#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quillon {

// The SSH wire encoding (RFC 4251): big-endian integers and length-prefixed strings, as in key
// files and SFTP packets.

// Reads fields in order; a read past the end gives 0 or "" and leaves ok() false for good.
class SshWireReader {
 public:
  explicit SshWireReader(std::string_view bytes) : bytes_(bytes) {}

  uint8_t Byte() {
    if (bytes_.size() - at_ < 1) return Broken();
    return static_cast<uint8_t>(bytes_[at_++]);
  }
  uint32_t Uint32() {
    if (bytes_.size() - at_ < 4) return Broken();
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = (value << 8) | static_cast<uint8_t>(bytes_[at_++]);
    return value;
  }
  std::string_view String() {
    uint32_t length = Uint32();
    if (!ok_ || length > bytes_.size() - at_) {
      Broken();
      return {};
    }
    std::string_view text = bytes_.substr(at_, length);
    at_ += length;
    return text;
  }
  bool ok() const { return ok_; }

 private:
  uint8_t Broken() {
    ok_ = false;
    at_ = bytes_.size();
    return 0;
  }

  std::string_view bytes_;
  size_t at_ = 0;
  bool ok_ = true;
};

inline void AppendUint32(std::string& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(value >> shift);
}
inline void AppendUint64(std::string& out, uint64_t value) {
  AppendUint32(out, static_cast<uint32_t>(value >> 32));
  AppendUint32(out, static_cast<uint32_t>(value));
}
inline void AppendSshString(std::string& out, std::string_view text) {
  AppendUint32(out, static_cast<uint32_t>(text.size()));
  out += text;
}
// Writes `value` big-endian over the four bytes at `at`.
inline void PutUint32At(char* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<char>(value >> (24 - 8 * i));
}

}  // namespace quillon
