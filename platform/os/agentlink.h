// Local agents: the stand-in for a helper process found by its window class
// and spoken to with synchronous window messages.
//
// An agent registers under a class name by listening on a local socket whose
// abstract name joins the state directory's hash and the class name. A client
// finds it by that name, checks who is listening (only this user or the
// administrator account is accepted, so a process of another user cannot pose
// as the agent or hold its name to stall the client), connects, checks the
// connection's peer credentials again, sends one message of three 32-bit
// words and waits for the 32-bit answer. The connection and the answer share
// one deadline: a listener that never accepts costs at most that time. Only
// those four bytes are read back, whatever the peer sends.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

// The message id a name stands for, the same in every process (never 0).
uint32_t AgentRegisterMessage(const std::string& name);

// The socket name of an agent's class name; empty when the class name is not
// a plain name.
std::string AgentEndpoint(const std::string& className);

// True when an agent of that class is listening now.
bool AgentFind(const std::string& className);

enum class GAgentStatus : int32_t {
  kAnswered = 0,   // *answer holds the agent's result
  kNoAgent = 1,    // nobody listens under the name
  kUntrusted = 2,  // the listener runs as another user
  kTimedOut = 3,   // no answer within the time
  kBroken = 4,     // the connection failed or closed early
  kNotAccepting = 5,  // the listener took no connection within the time
};

// Sends (message, wParam, lParam); connecting and the answer take at most
// timeoutMs together.
GAgentStatus AgentSendMessage(const std::string& className, uint32_t message, uint32_t wParam, uint32_t lParam,
                              int32_t timeoutMs, int32_t* answer);

// True for a peer the client may trust: this process's user or uid 0.
bool AgentPeerTrusted(uid_t peer);

// ---- the agent's side ----------------------------------------------------------

// Binds the class name's socket without listening
// yet, so that an agent may change its user first; -1 on failure.
int AgentBind(const std::string& className);
// Starts listening on a bound socket; false on failure.
bool AgentListen(int socket);

struct GAgentRequest {
  uint32_t message = 0;
  uint32_t wParam = 0;
  uint32_t lParam = 0;
};

// Waits at most timeoutMs for one client, reads its request, calls the
// handler and sends its answer. False when no client came or the exchange
// failed.
bool AgentServeOne(int socket, int32_t timeoutMs, int32_t (*handler)(const GAgentRequest& request, void* user),
                   void* user);
