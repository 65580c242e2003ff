// What settings code asks of a peripheral node in a model tree: its settings
// and its configuration. Peripherals (pipeline/peripheral.h) implement it, so
// the driver context and the DEVMODE holder find a node's groups without
// knowing the output chain.
#pragma once

class GConfiguration;
class GState;

class MPeripheralGroups {
 public:
  virtual GState* GetSettings() const = 0;
  virtual GConfiguration* GetConfiguration() const = 0;

 protected:
  ~MPeripheralGroups() = default;
};
