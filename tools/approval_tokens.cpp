/*
 * Makes and checks signed text states that tie an approval to one command. start() has to succeed
 * first, as make() and accept() refuse to work without an instance. make() joins the fields with
 * dots and appends an HMAC over them; accept() splits the text, verifies the HMAC, and only then
 * judges age, reuse and binding. Accepted serials are remembered until they expire, which is what
 * makes a state good for one use. Nothing here locks, so calls that change the same object must
 * not overlap.
 */
#include "tools/approval_tokens.h"

#include <iterator>
#include <vector>

#include "platform/platform.h"

namespace tools {
namespace {

// "v1.{instance}.{serial}.{made_ms}.{binding digest}.{signature}", all hex or
// decimal: plain ASCII that any JSON string carries as it is.
constexpr char kVersion[] = "v1";

// Two lowercase digits per byte, high half first: 0x3A gives "3a". A 32-byte digest therefore
// becomes the 64 characters that accept() insists on.
std::string hex(const uint8_t* bytes, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text;
}

std::string bindingDigest(const ApprovalBinding& binding) {
  // Lengths in front of each part, so that no two bindings share one text.
  std::string text;
  for (const std::string& part : {binding.tool, binding.arguments_json, binding.vision_directory,
                                  std::to_string(binding.epoch)}) {
    // Tool "ab" with arguments "c" starts "2:ab1:c", while "a" with "bc" starts "1:a2:bc"; without
    // the lengths both would read "abc".
    text += std::to_string(part.size());
    text += ':';
    text += part;
  }
  platform::Sha256Digest digest{};
  // An empty result can never equal the 64-character digest accept() compares it with, so a failed
  // hash leads to refusal.
  if (!platform::sha256(text.data(), text.size(), &digest)) return std::string();
  return hex(digest.data(), digest.size());
}

std::string signature(const std::array<uint8_t, 32>& key, const std::string& payload) {
  platform::Sha256Digest mac{};
  if (!platform::hmacSha256(key.data(), key.size(), payload.data(), payload.size(), &mac)) {
    return std::string();
  }
  return hex(mac.data(), mac.size());
}

std::vector<std::string> split(const std::string& text, char separator) {
  // Starting with one empty part makes the count separators plus one: "a..b" gives "a", "" and
  // "b", and empty text gives one empty part.
  std::vector<std::string> parts(1);
  for (const char c : text) {
    if (c == separator) {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  return parts;
}

bool readDecimal(const std::string& text, uint64_t* value) {
  // Nineteen digits reach at most 9999999999999999999, below the uint64_t limit of
  // 18446744073709551615, so the loop cannot overflow.
  if (text.empty() || text.size() > 19) return false;
  uint64_t result = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    result = result * 10 + static_cast<uint64_t>(c - '0');
  }
  *value = result;
  return true;
}

// Compares without stopping at the first difference, so that the time taken says
// nothing about how much of a forged signature was right.
bool sameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return difference == 0;
}

}  // namespace

bool ApprovalTokens::start() {
  uint8_t instance_bytes[8];
  if (!platform::randomBytes(key.data(), key.size()) ||
      !platform::randomBytes(instance_bytes, sizeof instance_bytes)) {
    // started() looks only at the instance, so clearing it also disables an object whose earlier
    // start had succeeded.
    instance.clear();
    return false;
  }
  instance = hex(instance_bytes, sizeof instance_bytes);
  return true;
}

std::string ApprovalTokens::make(const ApprovalBinding& binding, int64_t now_ms) {
  if (!started()) return std::string();
  // accept() reads these fields by position, so their order must match there. None of them
  // contains a dot, which keeps the split at six parts.
  const std::string payload = std::string(kVersion) + "." + instance + "." +
                              std::to_string(next_serial++) + "." + std::to_string(now_ms) + "." +
                              bindingDigest(binding);
  const std::string mac = signature(key, payload);
  if (mac.empty()) return std::string();
  return payload + "." + mac;
}

ApprovalTokenCheck ApprovalTokens::accept(const std::string& state, const ApprovalBinding& binding,
                                          int64_t now_ms) {
  const std::vector<std::string> parts = split(state, '.');
  uint64_t serial = 0;
  uint64_t made = 0;
  if (!started() || parts.size() != 6 || parts[0] != kVersion || !readDecimal(parts[2], &serial) ||
      !readDecimal(parts[3], &made) || parts[4].size() != 64 || parts[5].size() != 64) {
    return ApprovalTokenCheck::malformed;
  }
  // Cuts off the signature and the dot before it, leaving exactly the text that make() signed.
  const std::string payload = state.substr(0, state.size() - parts[5].size() - 1);
  if (!sameText(signature(key, payload), parts[5])) {
    // Another server's state fails here too, since its key differs; name it by
    // its instance when that is all that differs.
    return parts[1] != instance ? ApprovalTokenCheck::foreign : ApprovalTokenCheck::forged;
  }
  // The signature has matched, so this number was written by make() from an int64_t and fits back
  // into one.
  const int64_t made_ms = static_cast<int64_t>(made);
  // Forget what has expired: it is refused as expired from now on anyway.
  for (auto it = accepted.begin(); it != accepted.end();) {
    // A state made at 1000 is kept up to 121000 and dropped at 121001, the same limit as the check
    // below.
    it = now_ms - it->second > kApprovalTimeoutMs ? accepted.erase(it) : std::next(it);
  }
  if (now_ms - made_ms > kApprovalTimeoutMs || made_ms > now_ms) return ApprovalTokenCheck::expired;
  if (accepted.count(serial) != 0) return ApprovalTokenCheck::replayed;
  // Checked before the serial is recorded, so presenting a state with the wrong command does not
  // use it up.
  if (!sameText(bindingDigest(binding), parts[4])) return ApprovalTokenCheck::wrong_command;
  accepted[serial] = made_ms;
  return ApprovalTokenCheck::valid;
}

const char* approvalTokenRefusal(ApprovalTokenCheck check) {
  switch (check) {
    case ApprovalTokenCheck::valid:
      return "";
    case ApprovalTokenCheck::malformed:
      return "批准状态无法识别";
    case ApprovalTokenCheck::forged:
      return "批准状态的签名不符（已被改动）";
    case ApprovalTokenCheck::foreign:
      return "批准状态来自另一个 varnix 实例";
    case ApprovalTokenCheck::expired:
      return "批准状态已过期（超过 120 秒）";
    case ApprovalTokenCheck::replayed:
      return "批准状态已使用过一次";
    case ApprovalTokenCheck::wrong_command:
      return "批准状态属于另一条命令（工具、参数、视觉程序目录或工程已变）";
  }
  return "";
}

}  // namespace tools
