#include "filters/peripheralproxy.h"

#include <mutex>

#include "core/stringconv.h"
#include "pipeline/command.h"
#include "pipeline/peripheralcomposite.h"

PRN_REGISTER_CLASS(GPeripheralProxy);

namespace {

struct CreateArguments {
  int32_t first = 0;
  int32_t second = 0;
};
struct DestroyArguments {
  void* object = nullptr;
};

const char16_t* const kCreateNames[] = {u"_C_GENERIC_ADDON", u"_C_PCLXL_ADDON", u"_C_PCL_ADDON", u"_C_PS_ADDON",
                                        u"_C_PJL_ADDON"};
const char16_t* const kDestroyNames[] = {u"_D_GENERIC_ADDON", u"_D_PCLXL_ADDON", u"_D_PCL_ADDON", u"_D_PS_ADDON",
                                         u"_D_PJL_ADDON"};

// Proxies join a composite's chain at document start only when they hold a
// peripheral.
const struct ProxyFactoryInstall {
  ProxyFactoryInstall() { GPeripheralComposite::SetProxyFactory(&GPeripheralProxy::MakeForComposite); }
  ~ProxyFactoryInstall() { GPeripheralComposite::SetProxyFactory(nullptr); }
} gProxyFactoryInstall;

}  // namespace

// The loaded add-on module; unloaded when the last share goes.
struct GPeripheralProxy::Module {
  explicit Module(const std::u16string& name) : library(name) {}
  ~Module() { library.Unload(); }
  GDynamicLibrary library;
};

// One object an add-on made, with the share of its module that keeps the
// module's code loaded while the object lives.
struct GPeripheralProxy::Made {
  Made(MPersistentComponent* made, std::shared_ptr<Module> owner, std::u16string destroy, bool addon)
      : object(made), module(std::move(owner)), destroyName(std::move(destroy)), isAddon(addon) {
    AddReference(object);
  }
  ~Made() {
    if (RemoveReference(object) != 0) return;  // still held elsewhere: never here (see Settle)
    std::string name;
    if (isAddon && WideToMultiByte(destroyName, name) != 0 && !name.empty()) {
      // The module made it; the module destroys it.
      DestroyArguments arguments{object};
      if (module->library.IsLoaded() != 0) module->library.CallExport(name.c_str(), &arguments);
      return;
    }
    delete object;  // its destructor is the module's code, still loaded
  }
  Made(const Made&) = delete;
  Made& operator=(const Made&) = delete;
  // A count of 0 is one holder: this record.
  bool HeldElsewhere() const { return object->GetReferenceCount() > 0; }

  MPersistentComponent* object;
  std::shared_ptr<Module> module;
  std::u16string destroyName;
  bool isAddon;
};

namespace {

// Made objects still held by others when their proxy went: settled by any
// proxy later, so that their module stays loaded until they are gone.
std::mutex gOrphansMutex;
std::vector<std::shared_ptr<GPeripheralProxy::Made>>& Orphans() {
  static std::vector<std::shared_ptr<GPeripheralProxy::Made>> orphans;
  return orphans;
}

// Drops a share: the last share of an object still held elsewhere waits
// among the orphans instead.
void Let(std::shared_ptr<GPeripheralProxy::Made>& made) {
  if (made != nullptr && made.use_count() == 1 && made->HeldElsewhere()) {
    std::lock_guard lock(gOrphansMutex);
    Orphans().push_back(std::move(made));
  }
  made.reset();
}

}  // namespace

GPeripheralProxy::GPeripheralProxy() = default;

GPeripheralProxy::GPeripheralProxy(const std::u16string& module, int32_t kind, int32_t mode)
    : moduleName_(module), kind_(kind), mode_(mode) {
  SetExportNames();
  if (mode_ == kCreateAtConstruction) CreateAddon();
}

GPeripheralProxy::GPeripheralProxy(const GPeripheralProxy& other)
    : GPeripheral(other),
      moduleName_(other.moduleName_),
      createName_(other.createName_),
      destroyName_(other.destroyName_),
      kind_(other.kind_),
      mode_(other.mode_),
      addon_(other.addon_),
      module_(other.module_),
      addonShare_(other.addonShare_) {}

GPeripheralProxy::~GPeripheralProxy() {
  DestroyAddon();
  for (auto& made : answers_) Let(made);
}

void GPeripheralProxy::SetExportNames() {
  if (kind_ >= 0 && kind_ <= kPjl) {
    createName_ = kCreateNames[kind_];
    destroyName_ = kDestroyNames[kind_];
  } else {
    createName_.clear();
    destroyName_.clear();
  }
}

GPeripheral* GPeripheralProxy::CreateAddon() {
  DestroyAddon();
  std::string create;
  if (createName_.empty() || WideToMultiByte(createName_, create) == 0) return nullptr;
  auto module = std::make_shared<Module>(moduleName_);
  if (module->library.Load() == 0) return nullptr;
  CreateArguments arguments;
  auto* made = static_cast<MPersistentComponent*>(module->library.CallExport(create.c_str(), &arguments));
  auto* peripheral = dynamic_cast<GPeripheral*>(made);
  if (made != nullptr && peripheral == nullptr) {
    // Not a peripheral: handed back to its maker.
    Made refused(made, module, destroyName_, true);
    return nullptr;
  }
  if (peripheral == nullptr) return nullptr;
  module_ = module;
  addon_ = peripheral;
  addonShare_ = std::make_shared<Made>(peripheral, module, destroyName_, true);
  return peripheral;
}

void GPeripheralProxy::DestroyAddon() {
  addon_ = nullptr;
  // The add-on goes to the destroy export when this was its last holder;
  // otherwise the last copy of the proxy that shares it does that.
  Let(addonShare_);
  module_.reset();
}

void GPeripheralProxy::Settle() {
  std::erase_if(answers_, [](const std::shared_ptr<Made>& made) { return !made->HeldElsewhere(); });
  std::vector<std::shared_ptr<Made>> done;
  {
    std::lock_guard lock(gOrphansMutex);
    auto& orphans = Orphans();
    for (size_t i = orphans.size(); i-- > 0;) {
      if (orphans[i]->HeldElsewhere()) continue;
      done.push_back(std::move(orphans[i]));
      orphans.erase(orphans.begin() + static_cast<ptrdiff_t>(i));
    }
  }
  // Destroyed outside the lock: a destructor may reach another proxy.
  done.clear();
}

GCommand* GPeripheralProxy::PassThroughAddon(GCommand* command) {
  GCommand* result = addon_->Process(command);
  if (result != nullptr && result != command) {
    // A command the add-on made: it keeps the module loaded while it lives.
    auto made = std::make_shared<Made>(result, module_, std::u16string(), false);
    answers_.push_back(std::move(made));
  }
  return result;
}

GCommand* GPeripheralProxy::Process(GCommand* command) {
  Settle();
  if (command == nullptr) return command;
  if (addon_ != nullptr && module_ != nullptr && module_->library.IsLoaded() != 0) return PassThroughAddon(command);
  if (mode_ != kCreatePerCommand) return command;
  if (CreateAddon() == nullptr) return command;
  GCommand* result = PassThroughAddon(command);
  DestroyAddon();
  return result;
}

GPeripheral* GPeripheralProxy::MakeForComposite(const std::u16string& module, int32_t kind, int32_t mode) {
  auto* proxy = new GPeripheralProxy(module, kind, mode);
  if (proxy->HasPeripheral()) return proxy;
  delete proxy;
  return nullptr;
}

// ---- persistence -----------------------------------------------------------------------

uint32_t GPeripheralProxy::binaryStoreSize() const {
  const GDynamicLibrary library(moduleName_);
  return GPeripheral::binaryStoreSize() + RWRecursiveStoreSize(&library) +
         2 * static_cast<uint32_t>(createName_.size() + destroyName_.size()) + RWRecursiveStoreSize(nullptr) + 20;
}

void GPeripheralProxy::saveGuts(RWvostream& stream) const {
  GPeripheral::saveGuts(stream);
  stream << kVersion;
  const GDynamicLibrary library(moduleName_);
  RWWriteObject(stream, &library);
  stream << createName_ << destroyName_ << mode_ << kind_;
  // The add-on object is the module's: it is made anew on restore, never
  // read from a stream.
  RWWriteObject(stream, nullptr);
}

void GPeripheralProxy::restoreGuts(RWvistream& stream) {
  GPeripheral::restoreGuts(stream);
  if (stream.fail() || !ReadVersion(stream, kVersion)) return;
  DestroyAddon();
  auto* library = dynamic_cast<GDynamicLibrary*>(RWReadObject(stream));
  std::u16string create;
  std::u16string destroy;
  int32_t mode = 0;
  int32_t kind = 0;
  stream >> create >> destroy >> mode >> kind;
  // Objects read here belong to the reader, which frees what nobody holds.
  (void)RWReadObject(stream);
  if (stream.fail() || library == nullptr) {
    stream.setFail();
    return;
  }
  moduleName_ = library->GetPath();
  kind_ = kind;
  mode_ = mode;
  // The export names follow the kind; stored names are not trusted.
  SetExportNames();
  CreateAddon();
}

bool GPeripheralProxy::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  if (other == nullptr || other->isA() != isA() || !GPeripheral::IsDeepEqual(other)) return false;
  auto* that = static_cast<const GPeripheralProxy*>(other);
  return that->moduleName_ == moduleName_ && that->createName_ == createName_ && that->destroyName_ == destroyName_ &&
         that->kind_ == kind_ && that->mode_ == mode_ && that->addon_ == addon_;
}
