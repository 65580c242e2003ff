// The agent link between a driver and a listening agent process, both ends in
// this process: a client that connects late in the listener's wait and is then
// slow to send its request (a busy machine) is still answered.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "platform/os/agentlink.h"
#include "tests/fixtures/statestore.h"

namespace {

class AgentLinkTest : public ::testing::Test {
 protected:
  void SetUp() override { directory_ = teststate::UseFreshStore("agentlink"); }
  void TearDown() override { teststate::CloseStore(directory_); }
  std::filesystem::path directory_;
};

int32_t AnswerSeven(const GAgentRequest& request, void*) { return request.message == 0xC123u ? 7 : 1; }

// Connects to the agent's abstract address, waits, then sends one request and
// reads the 4-byte answer (-1 when none came).
int64_t SlowClient(const std::string& className, std::chrono::milliseconds before, std::chrono::milliseconds between) {
  std::this_thread::sleep_for(before);
  const std::string name = AgentEndpoint(className);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  int64_t answer = -1;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
    std::this_thread::sleep_for(between);
    const uint8_t request[12] = {0x23, 0xC1, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0};
    uint8_t reply[4] = {};
    if (write(fd, request, sizeof request) == static_cast<ssize_t>(sizeof request) &&
        recv(fd, reply, sizeof reply, MSG_WAITALL) == static_cast<ssize_t>(sizeof reply))
      answer = reply[0] | reply[1] << 8 | reply[2] << 16 | static_cast<int64_t>(reply[3]) << 24;
  }
  close(fd);
  return answer;
}

TEST_F(AgentLinkTest, AClientThatConnectsLateInTheWaitStillGetsTheWholeTimeForItsRequest) {
  const int listener = AgentBind("linktest");
  ASSERT_GE(listener, 0);
  ASSERT_TRUE(AgentListen(listener));
  // Connected 600 ms into a 1,000 ms wait, the request follows 600 ms later:
  // past the wait's end, within the time the request itself is given.
  auto client = std::async(std::launch::async, SlowClient, std::string("linktest"), std::chrono::milliseconds(600),
                           std::chrono::milliseconds(600));
  EXPECT_TRUE(AgentServeOne(listener, 1000, &AnswerSeven, nullptr));
  EXPECT_EQ(client.get(), 7);
  close(listener);
}

}  // namespace
