// The graphics library's run-time: the exit list, the static initialisers
// and the start and stop around the driver's life.
//
// Static objects of the library register an initialiser (GDriverInitializer)
// instead of relying on the host's load-time constructors; the run-time start
// runs them in registration order, and what they register with DriverAtExit
// runs at stop, newest first. The exit table lives on engine memory and grows
// by 32 slots.
#pragma once

#include <cstdint>

using DriverExitFunction = void (*)();

inline constexpr int32_t kExitTableGrowth = 32;

// 0, or -1 when the table cannot grow (the function is then not registered).
int32_t DriverAtExit(DriverExitFunction function);
// Calls every non-null function in [first, last), in order.
void DriverInitTerm(DriverExitFunction* first, DriverExitFunction* last);
// Calls the exit functions newest first, frees the table, reports the heap
// and the live blocks and deletes the run-time's semaphores.
void RunExitList();
// Slots of the exit table, and those in use (diagnostics).
int32_t ExitTableCapacity();
int32_t ExitTableCount();

// 1. Creates the semaphores and runs the static initialisers.
int32_t DriverRuntimeStart();
// 1. Runs the exit list.
int32_t DriverRuntimeStop();

// One static initialiser of the library, run by DriverRuntimeStart.
class GDriverInitializer {
 public:
  explicit GDriverInitializer(DriverExitFunction function);
  GDriverInitializer(const GDriverInitializer&) = delete;
  GDriverInitializer& operator=(const GDriverInitializer&) = delete;

 private:
  friend int32_t DriverRuntimeStart();
  DriverExitFunction function_;
  GDriverInitializer* next_ = nullptr;
};
