#include "platform/os/agentlink.h"

#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <chrono>
#include <cstring>

#include "platform/base/fnv1a.h"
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

// Connects within the deadline. A listener whose queue is full (it does not
// accept) is tried again until the deadline: kNotAccepting then.
GAgentStatus ConnectWithin(int socket, const sockaddr_un& address, socklen_t length, const Deadline& deadline) {
  for (;;) {
    if (connect(socket, reinterpret_cast<const sockaddr*>(&address), length) == 0) return GAgentStatus::kAnswered;
    if (errno == EINTR) continue;
    if (errno == ENOENT || errno == ECONNREFUSED) return GAgentStatus::kNoAgent;
    if (errno == EINPROGRESS) {
      const int ready = WaitFor(socket, POLLOUT, deadline);
      if (ready == 0) return GAgentStatus::kNotAccepting;
      int error = 0;
      socklen_t size = sizeof error;
      if (ready < 0 || getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return GAgentStatus::kBroken;
      if (error == 0) return GAgentStatus::kAnswered;
      return error == ECONNREFUSED ? GAgentStatus::kNoAgent : GAgentStatus::kBroken;
    }
    if (errno != EAGAIN) return GAgentStatus::kBroken;
    const int left = deadline.Remaining();
    if (left == 0) return GAgentStatus::kNotAccepting;
    poll(nullptr, 0, left < 10 ? left : 10);
  }
}

// The user of the socket listening under `name` (abstract), asked of the
// kernel's socket table without connecting: 1 found, 0 nobody listens, -1
// the table cannot tell (an old kernel), so the connection's own peer check
// is all there is.
int ListenerOwner(const std::string& name, uid_t* owner) {
  Socket diag(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (diag.get() < 0) return -1;
  // The kernel answers at once; the wait is bounded all the same (a table
  // that does not answer cannot tell).
  const timeval limit{1, 0};
  setsockopt(diag.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  struct {
    nlmsghdr header;
    unix_diag_req request;
  } ask{};
  ask.header.nlmsg_len = sizeof ask;
  ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  ask.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  ask.request.sdiag_family = AF_UNIX;
  ask.request.udiag_states = 1u << 10;  // listening sockets only
  ask.request.udiag_show = UDIAG_SHOW_NAME | UDIAG_SHOW_UID;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (sendto(diag.get(), &ask, sizeof ask, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) return -1;
  alignas(nlmsghdr) static thread_local uint8_t buffer[65536];  // a dump part fits whole
  int found = 0;
  bool sawUid = false;
  for (;;) {
    const ssize_t got = recv(diag.get(), buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return -1;
    // Messages, each of its stated length, within the bytes received.
    for (size_t at = 0; at + sizeof(nlmsghdr) <= static_cast<size_t>(got);) {
      nlmsghdr header;
      std::memcpy(&header, buffer + at, sizeof header);
      if (header.nlmsg_len < sizeof header || header.nlmsg_len > static_cast<size_t>(got) - at) return -1;
      if (header.nlmsg_type == NLMSG_DONE) return found == 1 ? 1 : sawUid ? 0 : -1;
      if (header.nlmsg_type == NLMSG_ERROR) return -1;
      uid_t uid = 0;
      bool named = false;
      bool hasUid = false;
      // Attributes follow the message's fixed part, each 4-byte aligned.
      const size_t end = at + header.nlmsg_len;
      for (size_t a = at + NLMSG_LENGTH(NLMSG_ALIGN(sizeof(unix_diag_msg))); a + 4 <= end;) {
        uint16_t length = 0;
        uint16_t type = 0;
        std::memcpy(&length, buffer + a, 2);
        std::memcpy(&type, buffer + a + 2, 2);
        if (length < 4 || length > end - a) break;
        const auto* data = reinterpret_cast<const char*>(buffer + a + 4);
        const size_t size = length - 4u;
        if (type == UNIX_DIAG_NAME)
          named = size == name.size() + 1 && data[0] == '\0' && std::memcmp(data + 1, name.data(), name.size()) == 0;
        if (type == UNIX_DIAG_UID && size >= sizeof(uint32_t)) {
          uint32_t value = 0;
          std::memcpy(&value, data, sizeof value);
          uid = static_cast<uid_t>(value);
          hasUid = true;
        }
        a += (length + 3u) & ~3u;
      }
      sawUid = sawUid || hasUid;
      if (named && hasUid && found == 0) {
        *owner = uid;
        found = 1;
      }
      at += NLMSG_ALIGN(header.nlmsg_len);
    }
  }
}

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
  const uint64_t hash = fnv1a::Hash(StoreDirectory());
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
  const Deadline deadline(timeoutMs);
  const std::string name = AgentEndpoint(className);
  sockaddr_un address;
  socklen_t length = 0;
  if (!FillAddress(name, &address, &length)) return GAgentStatus::kNoAgent;
  // Who holds the name is known before anything waits on it: another
  // user's listener is refused even when it never accepts.
  uid_t owner = 0;
  const int listed = ListenerOwner(name, &owner);
  if (listed == 0) return GAgentStatus::kNoAgent;
  if (listed == 1 && !AgentPeerTrusted(owner)) return GAgentStatus::kUntrusted;
  Socket socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (socket.get() < 0) return GAgentStatus::kBroken;
  if (const GAgentStatus connected = ConnectWithin(socket.get(), address, length, deadline);
      connected != GAgentStatus::kAnswered)
    return connected;
  // The listener may have changed between the two looks: the connection's
  // own credentials decide.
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
  const int got = ReadExactly(socket.get(), reply, sizeof reply, deadline);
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
  if (WaitFor(socket, POLLIN, Deadline(timeoutMs)) <= 0) return false;
  Socket client(accept4(socket, nullptr, nullptr, SOCK_CLOEXEC));
  if (client.get() < 0) return false;
  // A client that came late in the wait still gets the whole time to send its
  // request: on a busy machine it can lose the processor between its connect
  // and its write.
  uint8_t request[kRequestBytes];
  if (ReadExactly(client.get(), request, sizeof request, Deadline(timeoutMs)) <= 0) return false;
  GAgentRequest parsed{GetWord(request), GetWord(request + 4), GetWord(request + 8)};
  const int32_t result = handler != nullptr ? handler(parsed, user) : 0;
  uint8_t reply[4];
  PutWord(reply, static_cast<uint32_t>(result));
  return WriteAll(client.get(), reply, sizeof reply);
}
