// A device-query session that a query provider opens for a driver context: the
// agent session derives from it and the driver context runs it to fill the
// device configuration.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

class GProvider;
class GDriverContext;
class GConfiguration;

class GQuerySession {
 public:
  GQuerySession(GProvider* provider, GDriverContext* context, std::u16string argument);
  virtual ~GQuerySession();
  GQuerySession(const GQuerySession&) = delete;
  GQuerySession& operator=(const GQuerySession&) = delete;

  virtual bool IsValid() const = 0;
  virtual const std::string& GetText() const { return text_; }
  // The device's model name once the session knows it.
  virtual const std::string& GetModelName() const { return modelName_; }
  // Runs the query into the given configuration; 0 on success. With
  // `checkModel` the device must be one of the models the configuration lists.
  virtual int32_t Query(GConfiguration* configuration, bool checkModel) = 0;

  GProvider* GetProvider() const { return provider_; }
  GDriverContext* GetDriverContext() const { return context_; }
  const std::u16string& GetArgument() const { return argument_; }

 protected:
  void SetText(std::string text) { text_ = std::move(text); }
  void SetModelName(std::string name) { modelName_ = std::move(name); }

 private:
  GProvider* provider_;        // not owned
  GDriverContext* context_;    // not owned
  std::u16string argument_;
  std::string text_;
  std::string modelName_;
};
