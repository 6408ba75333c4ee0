#include "crypto/section_checksum.h"

#include <openssl/evp.h>
#include <openssl/md5.h>

#include "crypto/crypto_exception.h"

namespace Quorin {

namespace Crypto = QuorinCorelib::Crypto;

namespace {

// The built-in key, also written down in docs/data-log-format.md for readers.
constexpr ChecksumKey kDefaultKey = {
    0x8d, 0x0f, 0xb1, 0x3d, 0x34, 0xb5, 0x0b, 0x58, 0x30, 0xc6, 0x02, 0x44, 0xee, 0x33, 0xc4, 0x11,
    0x28, 0x37, 0xd2, 0xcd, 0x4f, 0x0a, 0x7f, 0x42, 0x8d, 0x90, 0x76, 0x6f, 0xb5, 0x52, 0x51, 0x4d};

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

const ChecksumKey& defaultChecksumKey() {
  static const ChecksumKey key = kDefaultKey;
  return key;
}

bool parseChecksumKey(std::string_view hex, ChecksumKey& key) {
  if (hex.size() != key.size() * 2) return false;
  ChecksumKey parsed{};
  for (std::size_t i = 0; i < parsed.size(); ++i) {
    int high = hexValue(hex[2 * i]);
    int low = hexValue(hex[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    parsed[i] = static_cast<unsigned char>(high << 4 | low);
  }
  key = parsed;
  return true;
}

// OpenSSL 3 marks its low-level MD5 functions deprecated, but they are the only interface
// whose chaining words can be set; the EVP digests always start from the standard ones.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

struct SectionChecksum::State {
  MD5_CTX md5;
};

namespace {

void startMd5(MD5_CTX& ctx, const Md5Words& initial) {
  // MD5_Init clears the length and the block buffer; only the chaining words differ.
  MD5_Init(&ctx);
  ctx.A = initial[0];
  ctx.B = initial[1];
  ctx.C = initial[2];
  ctx.D = initial[3];
}

void feedMd5(MD5_CTX& ctx, std::string_view bytes) {
  if (!bytes.empty()) MD5_Update(&ctx, bytes.data(), bytes.size());
}

Md5Digest finishMd5(MD5_CTX ctx) {  // a copy: the caller's running state stays as it is
  Md5Digest digest{};
  MD5_Final(digest.data(), &ctx);
  return digest;
}

}  // namespace

Md5Digest md5FromWords(const Md5Words& initial, std::string_view bytes) {
  MD5_CTX ctx;
  startMd5(ctx, initial);
  feedMd5(ctx, bytes);
  return finishMd5(ctx);
}

SectionChecksum::SectionChecksum(const ChecksumKey& key)
    : state_(std::make_unique<State>()), key_(key) {
  reset();
}

SectionChecksum::~SectionChecksum() = default;

SectionChecksum::SectionChecksum(const SectionChecksum& other)
    : state_(std::make_unique<State>(*other.state_)), key_(other.key_) {}

SectionChecksum& SectionChecksum::operator=(const SectionChecksum& other) {
  *state_ = *other.state_;
  key_ = other.key_;
  return *this;
}

void SectionChecksum::setKey(const ChecksumKey& key) { key_ = key; }

void SectionChecksum::reset() { startMd5(state_->md5, kSectionChainingWords); }

void SectionChecksum::update(std::string_view bytes) { feedMd5(state_->md5, bytes); }

Md5Digest SectionChecksum::digest() const { return finishMd5(state_->md5); }

#pragma GCC diagnostic pop

std::string SectionChecksum::text() const { return checksumText(digest(), key_); }

std::string checksumText(const Md5Digest& digest, const ChecksumKey& key) {
  std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX*)> ctx(EVP_CIPHER_CTX_new(),
                                                                 EVP_CIPHER_CTX_free);
  if (!ctx) throw Crypto::Crypto_OutOfMemory();
  // ECB enciphers each 16-byte block on its own; the digest is exactly one block, so no
  // padding is added.
  if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_ecb(), nullptr, key.data(), nullptr) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1) {
    throw Crypto::Crypto_InvalidMethod();
  }
  unsigned char block[32];
  int written = 0;
  int tail = 0;
  if (EVP_EncryptUpdate(ctx.get(), block, &written, digest.data(),
                        static_cast<int>(digest.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), block + written, &tail) != 1 ||
      written + tail != static_cast<int>(digest.size())) {
    throw Crypto::Crypto_InvalidMethod();
  }
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text = "C2(S2):";
  text.reserve(text.size() + 2 * digest.size());
  for (std::size_t i = 0; i < digest.size(); ++i) {
    text += kDigits[block[i] >> 4];
    text += kDigits[block[i] & 0x0F];
  }
  return text;
}

}  // namespace Quorin
