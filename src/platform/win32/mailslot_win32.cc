// Mailslots, the system's one-way message channel: "\\.\mailslot\<name>". A sender opens
// the receiver's slot as a file and writes whole messages; when no receiver has created
// the slot the open fails. Both sides use the system's default security (the creator and
// the administrators), not an access list open to everyone.
#include <windows.h>

#include "platform/mailslot.h"
#include "platform/win32/win32_util.h"

namespace Quorin {

namespace {

std::string slotPath(const std::string& name) { return "\\\\.\\mailslot\\" + name; }

void setError(MailslotError& error, DWORD code, const std::string& what) {
  error.code = platform::errnoFromWin32(code);
  error.text = what + ": " + platform::win32Message(code);
  error.networkUnreachable = code == ERROR_NETWORK_UNREACHABLE || code == ERROR_BAD_NETPATH;
}

// Names that would leave the mailslot namespace or that the system cannot hold.
bool validName(const std::string& name) {
  return !name.empty() && name.find_first_of("\\/") == std::string::npos &&
         name.find('\0') == std::string::npos && name.size() < 200;
}

HANDLE toHandle(int fd) { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(fd)); }
// Handles travel through the channel's int member: only their low 32 bits are significant.
int toInt(HANDLE h) { return static_cast<int>(reinterpret_cast<std::intptr_t>(h)); }

}  // namespace

MailslotChannel::MailslotChannel(Key, int fd, std::string path, bool sender)
    : fd_(fd), path_(std::move(path)), sender_(sender) {}

MailslotChannel::~MailslotChannel() { ::CloseHandle(toHandle(fd_)); }

std::unique_ptr<MailslotChannel> MailslotChannel::openSender(const std::string& name,
                                                             MailslotError& error) {
  const std::string path = slotPath(name);
  if (!validName(name)) {
    setError(error, ERROR_INVALID_NAME, "mailslot \"" + path + "\"");
    return nullptr;
  }
  HANDLE h = ::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    setError(error, ::GetLastError(), "mailslot \"" + path + "\"");
    return nullptr;
  }
  return std::make_unique<MailslotChannel>(Key(), toInt(h), path, true);
}

std::unique_ptr<MailslotChannel> MailslotChannel::createReceiver(const std::string& name,
                                                                 MailslotError& error) {
  const std::string path = slotPath(name);
  if (!validName(name)) {
    setError(error, ERROR_INVALID_NAME, "mailslot \"" + path + "\"");
    return nullptr;
  }
  // No size limit; reads do not wait (receive() waits itself, with its own time-out).
  HANDLE h = ::CreateMailslotA(path.c_str(), 0, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    setError(error, ::GetLastError(), "mailslot \"" + path + "\"");
    return nullptr;
  }
  return std::make_unique<MailslotChannel>(Key(), toInt(h), path, false);
}

bool MailslotChannel::send(std::string_view bytes, MailslotError& error) {
  DWORD written = 0;
  if (!::WriteFile(toHandle(fd_), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                   nullptr)) {
    setError(error, ::GetLastError(), "mailslot \"" + path_ + "\"");
    return false;
  }
  if (written != bytes.size()) {
    setError(error, ERROR_MORE_DATA, "mailslot \"" + path_ + "\"");
    return false;
  }
  return true;
}

bool MailslotChannel::receive(std::vector<std::string>& out, int timeoutMs, MailslotError& error) {
  // A mailslot cannot be waited on: its message count is looked at after short sleeps.
  const DWORD start = ::GetTickCount();
  DWORD step = 1;
  for (;;) {
    DWORD next = 0, count = 0;
    if (!::GetMailslotInfo(toHandle(fd_), nullptr, &next, &count, nullptr)) {
      setError(error, ::GetLastError(), "mailslot \"" + path_ + "\"");
      return false;
    }
    if (next != MAILSLOT_NO_MESSAGE) break;
    const DWORD elapsed = ::GetTickCount() - start;
    if (timeoutMs >= 0 && elapsed >= static_cast<DWORD>(timeoutMs)) return true;
    DWORD left = timeoutMs < 0 ? step : std::min<DWORD>(step, timeoutMs - elapsed);
    ::Sleep(left);
    step = std::min<DWORD>(step * 2, 20);
  }
  for (;;) {
    DWORD next = 0;
    if (!::GetMailslotInfo(toHandle(fd_), nullptr, &next, nullptr, nullptr)) {
      setError(error, ::GetLastError(), "mailslot \"" + path_ + "\"");
      return false;
    }
    if (next == MAILSLOT_NO_MESSAGE) return true;
    std::string message(next, '\0');
    DWORD read = 0;
    if (!::ReadFile(toHandle(fd_), message.data(), next, &read, nullptr)) {
      setError(error, ::GetLastError(), "mailslot \"" + path_ + "\"");
      return false;
    }
    message.resize(read);
    out.push_back(std::move(message));
  }
}

}  // namespace Quorin
