// An output port that writes the job into a file, and the provider that makes
// such ports: for tools that print to disk and for tests. Registered in the
// provider registry like the spool provider (capabilities 3), it stands in
// for the spooler wherever a document asks for a port.
//
// The file is created (or emptied) when the port is made, so IsValid tells at
// once whether the job can be written. Writes to a port that is in no job
// answer 1; a write the file takes short answers 601.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/provider.h"
#include "pipeline/outputport.h"

inline constexpr char kFilePortProviderName[] = "File Port";

class GFileOutputPort : public GOutputPort {
 public:
  GFileOutputPort(const std::string& path, const std::string& portName);
  ~GFileOutputPort() override;

  uint16_t RawWrite(const void* bytes, uint32_t length, uint32_t extra) override;
  // Also pushes the written bytes to the file; 601 when that fails.
  uint16_t EndJob() override;
  bool IsValid() override { return file_ != nullptr; }

  const std::string& GetPath() const { return path_; }

 private:
  std::string path_;
  std::FILE* file_ = nullptr;
};

class GFilePortProvider : public GProvider {
 public:
  // Every port made writes into `path`.
  explicit GFilePortProvider(std::string path = {}) : path_(std::move(path)) {}

  RWCollectable* newSpecies() const override { return new GFilePortProvider; }
  RWCollectable* copy() const override { return new GFilePortProvider(*this); }

  uint32_t GetCapabilities() const override { return kSpoolProviderCapabilities; }
  GOutputPort* CreatePort(GDevice* job, const std::string& registeredName, uint32_t mask,
                          const std::u16string& portName) override;

  const std::string& GetPath() const { return path_; }
  void SetPath(const std::string& path) { path_ = path; }

 private:
  std::string path_;
};
