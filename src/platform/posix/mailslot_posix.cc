/*
 * Carries whole messages between processes over Unix datagram sockets whose addresses are files
 * named after the mailslot in the runtime directory. One receiver binds that file and removes it
 * when it is destroyed. Senders connect to it, and each send is one datagram. Failures come back
 * through a MailslotError holding errno, a message and whether the network was unreachable.
 */
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/mailslot.h"
#include "platform/posix/unique_fd.h"
#include "platform/runtime_dir.h"

namespace Quorin {

namespace {

using platform::UniqueFd;

// A datagram larger than this is truncated on receipt; log records are far smaller.
constexpr size_t kMaxMessage = 256 * 1024;

void setError(MailslotError& error, int code, const std::string& what) {
  error.code = code;
  error.text = what + ": " + std::strerror(code);
  error.networkUnreachable = code == ENETUNREACH;
}

bool endpointAddress(const std::string& name, sockaddr_un& addr, std::string& path,
                     MailslotError& error) {
  // A failure to build the path is reported as EACCES, and the exception's own text is kept in
  // place of a strerror message.
  try {
    path = runtimeDirectory() + safeFileName(name) + ".mailslot";
  } catch (const std::exception& e) {
    error.code = EACCES;
    error.text = e.what();
    return false;
  }
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  // sun_path must also hold the terminating NUL, so the path must be strictly shorter than the
  // field. On Linux the field is 108 bytes, so a 108-character path is rejected.
  if (path.size() >= sizeof addr.sun_path) {
    setError(error, ENAMETOOLONG, "mailslot \"" + path + "\"");
    return false;
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

int datagramSocket() { return ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0); }

// The endpoint's address and path and a fresh datagram socket for it; an invalid
// descriptor (with `error` filled) when either cannot be had.
UniqueFd openEndpoint(const std::string& name, sockaddr_un& addr, std::string& path,
                      MailslotError& error) {
  if (!endpointAddress(name, addr, path, error)) return UniqueFd();
  UniqueFd fd(datagramSocket());
  if (fd.get() < 0) setError(error, errno, "mailslot \"" + path + "\"");
  return fd;
}

}  // namespace

MailslotChannel::MailslotChannel(Key, int fd, std::string path, bool sender)
    : fd_(fd), path_(std::move(path)), sender_(sender) {}

MailslotChannel::~MailslotChannel() {
  ::close(fd_);
  // Only the receiver created the socket file; a sender merely connected to it, so a sender must
  // not remove it.
  if (!sender_) ::unlink(path_.c_str());
}

std::unique_ptr<MailslotChannel> MailslotChannel::openSender(const std::string& name,
                                                             MailslotError& error) {
  sockaddr_un addr;
  std::string path;
  UniqueFd fd = openEndpoint(name, addr, path, error);
  if (fd.get() < 0) return nullptr;
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    setError(error, errno, "mailslot \"" + path + "\"");
    return nullptr;
  }
  return std::make_unique<MailslotChannel>(Key(), fd.release(), path, true);
}

std::unique_ptr<MailslotChannel> MailslotChannel::createReceiver(const std::string& name,
                                                                 MailslotError& error) {
  sockaddr_un addr;
  std::string path;
  UniqueFd fd = openEndpoint(name, addr, path, error);
  if (fd.get() < 0) return nullptr;
  // A live receiver answers a connect; only a dead one's endpoint may be replaced.
  UniqueFd probe(datagramSocket());
  // If the probe socket cannot be created, the check is skipped and the endpoint is treated as
  // dead.
  if (probe.get() >= 0 &&
      ::connect(probe.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    setError(error, EADDRINUSE, "mailslot \"" + path + "\"");
    return nullptr;
  }
  struct stat st;
  // lstat does not follow links, so only a leftover socket is removed. A regular file or symlink
  // at the path stays, and bind then fails.
  if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) ::unlink(path.c_str());
  // The mask makes the socket file owner-only, which limits who may connect. It is restored right
  // after bind because umask is process-wide.
  mode_t old = ::umask(077);
  int rc = ::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::umask(old);
  if (rc != 0) {
    setError(error, errno, "mailslot \"" + path + "\"");
    return nullptr;
  }
  return std::make_unique<MailslotChannel>(Key(), fd.release(), path, false);
}

bool MailslotChannel::send(std::string_view bytes, MailslotError& error) {
  ssize_t n;
  do {
    // MSG_DONTWAIT makes a full receiver queue fail with EAGAIN instead of blocking. MSG_NOSIGNAL
    // keeps a vanished peer from raising SIGPIPE.
    n = ::send(fd_, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    setError(error, errno, "mailslot \"" + path_ + "\"");
    return false;
  }
  // A short count is reported as EMSGSIZE so the caller never treats a partial record as sent.
  if (static_cast<size_t>(n) != bytes.size()) {
    setError(error, EMSGSIZE, "mailslot \"" + path_ + "\"");
    return false;
  }
  return true;
}

bool MailslotChannel::receive(std::vector<std::string>& out, int timeoutMs, MailslotError& error) {
  pollfd pfd{fd_, POLLIN, 0};
  int rc;
  do {
    // A negative timeout waits without limit.
    rc = ::poll(&pfd, 1, timeoutMs < 0 ? -1 : timeoutMs);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) {
    setError(error, errno, "mailslot \"" + path_ + "\"");
    return false;
  }
  // On timeout the call succeeds and leaves `out` unchanged, so callers tell "nothing arrived"
  // from an empty result.
  if (rc == 0) return true;
  std::string buffer(kMaxMessage, '\0');
  for (;;) {
    // Drains every queued datagram without blocking, appending each one until EAGAIN. A datagram
    // longer than kMaxMessage arrives cut to that length.
    ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
      setError(error, errno, "mailslot \"" + path_ + "\"");
      return false;
    }
    out.emplace_back(buffer.data(), static_cast<size_t>(n));
  }
}

}  // namespace Quorin
