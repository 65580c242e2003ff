// The PCL XL fuzz targets' printer: one printer with its generator for the
// process, as a driver reuses its chain across jobs, writing into the memory
// port. Each target resets the chain after every input, so every input starts
// from the same state and frees what it made.
#pragma once

#include "pdl/pclxl/kestrin.h"
#include "pipeline/memoryport.h"
#include "pipeline/printer.h"

namespace kestrinfuzz {

inline GMemoryPortProvider& Provider() {
  static GMemoryPortProvider provider;
  static GProviderRegistration registration(provider, kMemoryPortProviderName);
  return provider;
}

inline GPrinter& Printer() {
  static GCountedPtr printer = [] {
    GCountedPtr made(new GPrinter(76));
    GCountedPtr model(new GKestrin("PCL XL", nullptr, nullptr, 101));
    made.As<GPrinter>()->InstallGenerator(*model.As<GKestrin>());
    return made;
  }();
  return *printer.As<GPrinter>();
}

inline void Send(GPrinter& printer, GCommand* command) {
  GCountedRef held(command);
  printer.ProcessHeld(held);
}

}  // namespace kestrinfuzz
