// The record signed by OpenSSL's CMS with a key file of its owner's.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

#include "tools/record/digest.h"
#include "tools/record/files.h"
#include "tools/record/record_signing.h"

namespace torvane::record {

namespace {

// A key file holds a certificate chain's worth of PEM, not more.
constexpr std::size_t kKeyFileLimit = 1 << 20;

// The freeing function is part of the type, so the deleter has no state, and a pointer cannot be
// paired with the wrong function at run time. unique_ptr does not call it for null.
template <typename T, void (*Free)(T *)> struct Freed {
  void operator()(T *object) const { Free(object); }
};
using Bio = std::unique_ptr<BIO, Freed<BIO, BIO_free_all>>;
using Certificate = std::unique_ptr<X509, Freed<X509, X509_free>>;
using Key = std::unique_ptr<EVP_PKEY, Freed<EVP_PKEY, EVP_PKEY_free>>;
using Message = std::unique_ptr<CMS_ContentInfo, Freed<CMS_ContentInfo, CMS_ContentInfo_free>>;

// OpenSSL's words for its last error, and its queue emptied.
std::string OpenSslWords() {
  // Takes the latest error, then empties the queue, so that a later failure is not explained by an
  // old one.
  const unsigned long code = ERR_peek_last_error();
  ERR_clear_error();
  if (code == 0)
    return "OpenSSL gives no reason";
  char words[256];
  ERR_error_string_n(code, words, sizeof words);
  return words;
}

// An encrypted key is refused, never asked for on a console no one reads.
int NoPassphrase(char *, int, int, void *) { return -1; }

// The key file's bytes where only its owner, the account that runs this,
// may read or change it: a regular file, reached by no link.
bool ReadOwnersFile(const std::string &path, std::string &bytes, std::string &error) {
  // Not blocking where a FIFO stands in its place.
  const struct Opened {
    // Closes the descriptor on every way out of the function, the early returns included.
    ~Opened() {
      if (fd >= 0)
        close(fd);
    }
    int fd;
  } opened{open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
  const int fd = opened.fd;
  if (fd < 0) {
    // With O_NOFOLLOW, open fails with ELOOP where the path names a symbolic link; the system's
    // own text for it would speak of too many links.
    error = errno == ELOOP ? "a link, not followed" : std::strerror(errno);
    return false;
  }
  struct stat status {};
  // Asks about the open descriptor, not the path, so the checks below hold for the very file that
  // is read, even if its name is given to another file meanwhile.
  if (fstat(fd, &status) != 0) {
    error = std::strerror(errno);
    return false;
  }
  char mode[8];
  // Four octal digits, such as 0640, as chmod takes them; only used in the message.
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
  if (!S_ISREG(status.st_mode)) {
    error = "not a regular file";
  } else if (status.st_uid != geteuid()) {
    error = "owned by another account than this one (uid " + std::to_string(status.st_uid) + ")";
  } else if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    // The mask is 077: 0600 and 0400 leave nothing and pass, while 0640 leaves 040 and is refused.
    error = std::string("others than its owner may read or change it (mode ") + mode +
            "); chmod 600 it";
  } else if (status.st_size > static_cast<off_t>(kKeyFileLimit)) {
    // A file of exactly 1048576 bytes still passes. The limit also keeps the size within the int
    // that Open casts it to.
    error = LargerThan(kKeyFileLimit);
  }
  // The text doubles as the verdict, so error must be empty when the function is called, or a good
  // file is refused.
  if (!error.empty())
    return false;
  bytes.assign(static_cast<std::size_t>(status.st_size), '\0');
  std::size_t done = 0;
  // A read may return less than asked, so it goes on until the size fstat gave is filled. A
  // signal's interruption is retried; an end of file before that size means the file shrank. Bytes
  // added later are not read.
  while (done < bytes.size()) {
    const ssize_t got = read(fd, bytes.data() + done, bytes.size() - done);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0) {
      error = got < 0 ? std::strerror(errno) : "cut short while read";
      return false;
    }
    done += static_cast<std::size_t>(got);
  }
  return true;
}

} // namespace

// Defined here, so the header needs no OpenSSL types.
struct RecordKey::State {
  Certificate certificate;
  Key key;
};

RecordKey::RecordKey(std::unique_ptr<State> state, RecordSigner signer)
    : state_(std::move(state)), signer_(std::move(signer)) {}

// Has to stand after State is complete, since destroying the unique_ptr deletes it.
RecordKey::~RecordKey() = default;

// Goes from file to certificate, key, match of the two, and the signer's facts; the first failure
// returns null with the file's name before the reason. The computer's name is not used on this
// platform.
std::unique_ptr<RecordKey> RecordKey::Open(const std::string &named, const std::string &,
                                           std::string &error) {
  std::string pem;
  if (!ReadOwnersFile(named, pem, error)) {
    error = named + ": " + error;
    return nullptr;
  }
  // The BIO reads pem in place without copying it, so pem is declared first and outlives it.
  const Bio in(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  auto state = std::make_unique<State>();
  state->certificate.reset(in ? PEM_read_bio_X509(in.get(), nullptr, NoPassphrase, nullptr)
                              : nullptr);
  if (!state->certificate) {
    error = named + ": no PEM certificate first in it: " + OpenSslWords();
    return nullptr;
  }
  // Reads on from where the certificate ended, so a key standing before the certificate is not
  // found. The BIO is not null here: without it there would be no certificate either.
  state->key.reset(PEM_read_bio_PrivateKey(in.get(), nullptr, NoPassphrase, nullptr));
  if (!state->key) {
    error = named + ": no unencrypted PEM private key after the certificate: " + OpenSslWords();
    return nullptr;
  }
  // A mismatched pair is told at opening, before there is anything to sign.
  if (X509_check_private_key(state->certificate.get(), state->key.get()) != 1) {
    error = named + ": its private key is not the certificate's: " + OpenSslWords();
    return nullptr;
  }
  RecordSigner signer;
  const Bio subject(BIO_new(BIO_s_mem()));
  // RFC 2253, its UTF-8 kept as it is rather than escaped byte by byte.
  if (!subject || X509_NAME_print_ex(subject.get(), X509_get_subject_name(state->certificate.get()),
                                     0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB) < 0) {
    error = named + ": its certificate's subject cannot be read: " + OpenSslWords();
    return nullptr;
  }
  char *text = nullptr;
  // The text belongs to the BIO and has no terminating zero, hence the length and the copy.
  const long length = BIO_get_mem_data(subject.get(), &text);
  signer.subject.assign(text, static_cast<std::size_t>(length));
  // Starting from null makes OpenSSL allocate the buffer, which is then ours to free.
  unsigned char *der = nullptr;
  const int size = i2d_X509(state->certificate.get(), &der);
  const std::optional<std::string> fingerprint =
      size > 0 ? Sha256Hex(std::string(reinterpret_cast<const char *>(der),
                                       static_cast<std::size_t>(size)))
               : std::nullopt;
  // Freed before the test below, so the failing path does not leak it.
  OPENSSL_free(der);
  if (!fingerprint) {
    error = named + ": its certificate's fingerprint cannot be made: " + OpenSslWords();
    return nullptr;
  }
  signer.sha256 = *fingerprint;
  // make_unique cannot reach the private constructor.
  return std::unique_ptr<RecordKey>(new RecordKey(std::move(state), std::move(signer)));
}

bool RecordKey::Sign(const std::string &bytes, std::string &signature, std::string &error) const {
  // The memory BIO takes its length as an int, so anything above 2147483647 bytes would not
  // survive the cast.
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    error = "the record is too large to sign";
    return false;
  }
  const Bio content(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
  // CMS_PARTIAL leaves the message open so a signer with a chosen digest can be added, CMS_BINARY
  // keeps line ends from being translated, and CMS_DETACHED leaves the content out.
  constexpr unsigned flags = CMS_DETACHED | CMS_BINARY | CMS_PARTIAL;
  Message message(content ? CMS_sign(nullptr, nullptr, nullptr, nullptr, flags) : nullptr);
  // The order matters: the signer is added first, and CMS_final then digests the content and
  // signs. The message takes its own references to certificate and key, so state_ still owns its
  // pair and can sign again.
  if (!message ||
      !CMS_add1_signer(message.get(), state_->certificate.get(), state_->key.get(), EVP_sha256(),
                       CMS_BINARY) ||
      CMS_final(message.get(), content.get(), nullptr, CMS_DETACHED | CMS_BINARY) != 1) {
    error = "the record cannot be signed: " + OpenSslWords();
    return false;
  }
  unsigned char *der = nullptr;
  const int size = i2d_CMS_ContentInfo(message.get(), &der);
  if (size <= 0) {
    error = "the record's signature cannot be encoded: " + OpenSslWords();
    return false;
  }
  // The caller's signature is written only here, once everything has succeeded.
  signature.assign(reinterpret_cast<const char *>(der), static_cast<std::size_t>(size));
  OPENSSL_free(der);
  return true;
}

} // namespace torvane::record
