/*
 * Tests Vault, DigestVerify, Binary::fromFile and path normalisation with signatures made at run
 * time from one generated RSA-2048 key pair. Files are written into a temporary directory that the
 * vault table points at. Each case checks verify's -1, 0 or 1 result, or the exception and the
 * text it carries.
 */
#include "crypto/vault.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

#include "crypto/crypto_exception.h"
#include "support/test_support.h"

namespace Quorin {
namespace {

using Quorin::testing::TempDir;
using QuorinOpenSSL::Binary;
using QuorinOpenSSL::PubKey;

// A fresh RSA-2048 key pair for the whole suite; signatures are made with it at test time.
class Signer {
 public:
  Signer() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{2048}), EVP_PKEY_free) {}

  Binary sign(const std::string& content) const {
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::size_t len = 0;
    // These use EXPECT rather than ASSERT because ASSERT macros return void on failure and cannot
    // be used in a function that returns Binary.
    EXPECT_EQ(EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key_.get()), 1);
    // The first call, with a null buffer, only reports the maximum signature length in len.
    EXPECT_EQ(
        EVP_DigestSign(ctx.get(), nullptr, &len,
                       reinterpret_cast<const unsigned char*>(content.data()), content.size()),
        1);
    std::vector<unsigned char> sig(len);
    EXPECT_EQ(
        EVP_DigestSign(ctx.get(), sig.data(), &len,
                       reinterpret_cast<const unsigned char*>(content.data()), content.size()),
        1);
    // The second call stores the actual length, which can be smaller than the reported maximum.
    sig.resize(len);
    return Binary(std::move(sig));
  }

  std::string publicPem() const {
    std::unique_ptr<BIO, int (*)(BIO*)> bio(BIO_new(BIO_s_mem()), BIO_free);
    EXPECT_EQ(PEM_write_bio_PUBKEY(bio.get(), key_.get()), 1);
    char* data = nullptr;
    // Memory BIO data is not NUL-terminated, so the string is built from the returned length.
    const long n = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(n));
  }

  PubKey publicKey() const {
    const std::string pem = publicPem();
    // The key goes through PEM because PubKey's constructor from an EVP_PKEY is private; this also
    // exercises fromPem.
    return PubKey::fromPem(Binary(pem.data(), pem.size()));
  }

 private:
  std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key_;
};

const Signer& signer() {
  // The signer is built on first use and shared by all tests, so the 2048-bit key is generated
  // once per run.
  static const Signer s;
  return s;
}

TEST(Vault, VerifiesKnownFiles) {
  TempDir dir;
  dir.write("a.lic", "FEATURE a");
  dir.write("b.lic", "FEATURE b");
  dir.write("c.lic", "FEATURE c");
  Vault vault;
  // Each entry covers one outcome: a.lic matches, b.lic's signature covers other content, c.lic
  // carries a's signature, and gone.lic is listed but never written.
  std::vector<Vault::Entry> entries = {
      {"a.lic", signer().sign("FEATURE a")},
      {"b.lic", signer().sign("FEATURE b (before the edit)")},  // the file was changed since
      {"c.lic", signer().sign("FEATURE a")},                    // someone else's signature
      {"gone.lic", signer().sign("x")},
  };
  vault.setTable(dir.path(), signer().publicKey(), std::move(entries));

  struct Case {
    const char* name;
    std::string file;
    int expected;
  };
  const Case cases[] = {
      {"good signature", dir.file("a.lic"), 1},
      {"separators are normalised", dir.path() + "//a.lic", 1},
      {"changed file", dir.file("b.lic"), 0},
      {"signature of another file", dir.file("c.lic"), 0},
      {"unknown file", dir.file("d.lic"), -1},
      {"name is compared whole", dir.file("a.lic.bak"), -1},
      {"other directory", "/elsewhere/a.lic", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(vault.verify(c.file), c.expected);
  }
  // A known file that is gone cannot be read: the error names it.
  try {
    // gone.lic is in the table, so verify gets as far as reading it, and the read error is thrown
    // before verify's try.
    vault.verify(dir.file("gone.lic"));
    FAIL() << "no exception";
  } catch (const QuorinCorelib::Exception& e) {
    EXPECT_NE(e.message().find("gone.lic"), std::string::npos) << e.message();
  }
}

TEST(Vault, BadSignatureAndKeyBytes) {
  TempDir dir;
  dir.write("a.lic", "FEATURE a");
  Binary good = signer().sign("FEATURE a");
  std::vector<unsigned char> flipped(good.data(), good.data() + good.size());
  // Flipping one bit keeps the signature 256 bytes, so setTable accepts it and the failed check
  // gives 0 rather than an exception.
  flipped[100] ^= 0x01;
  Vault vault;
  vault.setTable(dir.path(), signer().publicKey(), {{"a.lic", Binary(flipped)}});
  EXPECT_EQ(vault.verify(dir.file("a.lic")), 0);

  // Signatures must be 256 bytes and the key an RSA key.
  Vault other;
  // The 1-byte signature throws before table_ is assigned, which is why hasTable stays false
  // below.
  EXPECT_THROW(other.setTable(dir.path(), signer().publicKey(), {{"a.lic", Binary("x", 1)}}),
               QuorinCorelib::Crypto::Crypto_InvalidInput);
  EXPECT_THROW(PubKey::fromPem(Binary("garbage", 7)), QuorinCorelib::Crypto::Crypto_InvalidInput);
  EXPECT_THROW(PubKey::fromPem(Binary()), QuorinCorelib::Crypto::Crypto_InvalidInput);
  EXPECT_FALSE(other.hasTable());
}

TEST(Vault, WithoutTableKnowsNothing) {
  Vault vault;
  EXPECT_EQ(vault.verify("/etc/passwd"), -1);
  EXPECT_EQ(vault.verify(""), -1);
}

TEST(DigestVerify, MisuseThrows) {
  QuorinOpenSSL::DigestVerify check;
  // update before init throws. After verify, any further update throws, so the context serves a
  // single check.
  EXPECT_THROW(check.update(Binary("x", 1)), QuorinCorelib::Crypto::Signature_NoDigest);
  EXPECT_THROW(check.init(nullptr, signer().publicKey()),
               QuorinCorelib::Crypto::Crypto_InvalidMethod);
  check.init(EVP_sha256(), signer().publicKey());
  check.update(Binary("x", 1));
  EXPECT_TRUE(check.verify(signer().sign("x")));
  EXPECT_THROW(check.update(Binary("y", 1)), QuorinCorelib::Crypto::Digest_AlreadyFinalized);
}

TEST(Binary, FromFile) {
  TempDir dir;
  // The content holds a NUL and a 0xff byte, so it is built with an explicit length and compared
  // byte for byte.
  const std::string bytes("a\0b\xff", 4);
  const Binary b = Binary::fromFile(dir.write("bin", bytes));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data()), b.size()), bytes);
  EXPECT_TRUE(Binary::fromFile(dir.write("empty", "")).empty());
  // A missing file and a directory both fail at opening, so both give the "create" message, not
  // the short-read one.
  for (const std::string& bad : {dir.file("missing"), dir.path()}) {
    SCOPED_TRACE(bad);
    try {
      Binary::fromFile(bad);
      FAIL() << "no exception";
    } catch (const QuorinCorelib::Exception& e) {
      EXPECT_EQ(e.message(), "Failed to create new file Bio to read: " + bad);
    }
  }
}

TEST(Vault, NormalisePath) {
  struct Case {
    const char* in;
    const char* out;
  };
  // "/" stays because a trailing separator is removed only from texts longer than one character;
  // "" stays empty.
  const Case cases[] = {
      {"/a//b\\c", "/a/b/c"},
      {"//server/share/", "//server/share"},
      {"/", "/"},
      {"", ""},
      {"a/", "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Vault::normalisePath(c.in), c.out);
  }
}

}  // namespace
}  // namespace Quorin
