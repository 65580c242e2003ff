#include "platform/os/agentlink.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <chrono>
#include <cstring>

#include "platform/os/store.h"

namespace {

constexpr size_t kRequestBytes = 12;

bool PlainName(const std::string& name) {
  if (name.empty() || name.size() > 64 || name == "." || name == "..") return false;
  for (char c : name)
    if (c == '/' || c == '\\' || c == '\0') return false;
  return true;
}

// An abstract socket address (no file: the name alone, in the kernel's
// namespace); its length counts the leading zero and the name.
bool FillAddress(const std::string& name, sockaddr_un* address, socklen_t* length) {
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  if (name.empty() || name.size() + 1 > sizeof address->sun_path) return false;
  std::memcpy(address->sun_path + 1, name.data(), name.size());
  *length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  return true;
}

void PutWord(uint8_t* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t GetWord(const uint8_t* in) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | in[i];
  return value;
}

class Deadline {
 public:
  explicit Deadline(int32_t timeoutMs)
      : end_(std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs)) {}
  int Remaining() const {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end_ - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
  }

 private:
  std::chrono::steady_clock::time_point end_;
};

// Waits for the socket to be ready for `events`: 1 ready, 0 timed out, -1 failed.
int WaitFor(int socket, short events, const Deadline& deadline) {
  for (;;) {
    pollfd entry{socket, events, 0};
    const int ready = poll(&entry, 1, deadline.Remaining());
    if (ready > 0) return 1;
    if (ready == 0) return 0;
    if (errno != EINTR) return -1;
  }
}

// Exactly `length` bytes, within the deadline: 1 done, 0 timed out, -1 failed or closed.
int ReadExactly(int socket, uint8_t* buffer, size_t length, const Deadline& deadline) {
  size_t got = 0;
  while (got < length) {
    const int ready = WaitFor(socket, POLLIN, deadline);
    if (ready <= 0) return ready;
    const ssize_t n = recv(socket, buffer + got, length - got, MSG_DONTWAIT);
    if (n == 0) return -1;
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return -1;
    }
    got += static_cast<size_t>(n);
  }
  return 1;
}

bool WriteAll(int socket, const uint8_t* buffer, size_t length) {
  size_t put = 0;
  while (put < length) {
    const ssize_t n = send(socket, buffer + put, length - put, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    put += static_cast<size_t>(n);
  }
  return true;
}

class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

uint32_t AgentRegisterMessage(const std::string& name) {
  // Registered messages live in 0xC000..0xFFFF; the name's FNV-1a hash picks one.
  uint32_t hash = 2166136261u;
  for (unsigned char c : name) hash = (hash ^ c) * 16777619u;
  return 0xC000u + hash % 0x4000u;
}

std::string AgentEndpoint(const std::string& className) {
  if (!PlainName(className)) return {};
  // Agents are looked for among those of this state directory only.
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : StoreDirectory()) hash = (hash ^ c) * 1099511628211ull;
  char prefix[40];
  std::snprintf(prefix, sizeof prefix, "prn-agent-%016llx-", static_cast<unsigned long long>(hash));
  return prefix + className;
}

bool AgentPeerTrusted(uid_t peer) { return peer == geteuid() || peer == 0; }

// A listening socket's line in the kernel's table ends in "@" and its name.
bool AgentFind(const std::string& className) {
  const std::string name = AgentEndpoint(className);
  if (name.empty()) return false;
  std::ifstream table("/proc/net/unix");
  std::string line;
  const std::string wanted = " @" + name;
  while (std::getline(table, line))
    if (line.size() >= wanted.size() && line.compare(line.size() - wanted.size(), wanted.size(), wanted) == 0)
      return true;
  return false;
}

GAgentStatus AgentSendMessage(const std::string& className, uint32_t message, uint32_t wParam, uint32_t lParam,
                              int32_t timeoutMs, int32_t* answer) {
  sockaddr_un address;
  socklen_t length = 0;
  if (!FillAddress(AgentEndpoint(className), &address, &length)) return GAgentStatus::kNoAgent;
  Socket socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (socket.get() < 0) return GAgentStatus::kBroken;
  if (connect(socket.get(), reinterpret_cast<sockaddr*>(&address), length) != 0)
    return errno == ENOENT || errno == ECONNREFUSED ? GAgentStatus::kNoAgent : GAgentStatus::kBroken;
  ucred peer{};
  socklen_t size = sizeof peer;
  if (getsockopt(socket.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer)
    return GAgentStatus::kBroken;
  if (!AgentPeerTrusted(peer.uid)) return GAgentStatus::kUntrusted;
  uint8_t request[kRequestBytes];
  PutWord(request, message);
  PutWord(request + 4, wParam);
  PutWord(request + 8, lParam);
  if (!WriteAll(socket.get(), request, sizeof request)) return GAgentStatus::kBroken;
  uint8_t reply[4];
  const int got = ReadExactly(socket.get(), reply, sizeof reply, Deadline(timeoutMs));
  if (got == 0) return GAgentStatus::kTimedOut;
  if (got < 0) return GAgentStatus::kBroken;
  if (answer != nullptr) *answer = static_cast<int32_t>(GetWord(reply));
  return GAgentStatus::kAnswered;
}

int AgentBind(const std::string& className) {
  sockaddr_un address;
  socklen_t length = 0;
  if (!FillAddress(AgentEndpoint(className), &address, &length)) return -1;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool AgentListen(int socket) { return socket >= 0 && listen(socket, 4) == 0; }

bool AgentServeOne(int socket, int32_t timeoutMs, int32_t (*handler)(const GAgentRequest&, void*), void* user) {
  const Deadline deadline(timeoutMs);
  if (WaitFor(socket, POLLIN, deadline) <= 0) return false;
  Socket client(accept4(socket, nullptr, nullptr, SOCK_CLOEXEC));
  if (client.get() < 0) return false;
  uint8_t request[kRequestBytes];
  if (ReadExactly(client.get(), request, sizeof request, deadline) <= 0) return false;
  GAgentRequest parsed{GetWord(request), GetWord(request + 4), GetWord(request + 8)};
  const int32_t result = handler != nullptr ? handler(parsed, user) : 0;
  uint8_t reply[4];
  PutWord(reply, static_cast<uint32_t>(result));
  return WriteAll(client.get(), reply, sizeof reply);
}
