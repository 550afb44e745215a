// The DLL's entry points: DllMain, the class factory of the thumbnail
// provider, DllGetClassObject and DllCanUnloadNow. Registration is the
// installer's (packaging/quorvel.wxs).
#include <objbase.h>

#include <new>

#include "app/thumbnail_handler/thumbnail_provider.h"

namespace {
// Makes thumbnail providers; lives as long as its references.
class ClassFactory final : public IClassFactory {
 public:
  // A living factory counts as a module reference, so DllCanUnloadNow answers S_FALSE until the
  // destructor gives it back.
  ClassFactory() { AddModuleReference(); }
  ~ClassFactory() { ReleaseModuleReference(); }
  ClassFactory(const ClassFactory&) = delete;
  ClassFactory& operator=(const ClassFactory&) = delete;

  STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
      *object = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override {
    return static_cast<ULONG>(InterlockedIncrement(&references_));
  }
  STDMETHODIMP_(ULONG) Release() override {
    // The new count is kept in a local because `delete this` ends the object, and references_ with
    // it, before the return.
    const LONG left = InterlockedDecrement(&references_);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    return CreateThumbnailProvider(iid, object);
  }
  STDMETHODIMP LockServer(BOOL lock) override {
    // Locks share one counter with the living objects, so each TRUE needs its own FALSE before the
    // count can reach 0.
    if (lock)
      AddModuleReference();
    else
      ReleaseModuleReference();
    return S_OK;
  }

 private:
  // Starts at 1 for the creator, which must call Release once it is done.
  LONG references_ = 1;
};
}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    // ModuleFolder later reads this handle to find the DLL's own folder; left null, it would get
    // the path of the host program.
    ThumbnailModule = instance;
    ::DisableThreadLibraryCalls(instance);
  }
  return TRUE;
}

extern "C" HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (!IsEqualCLSID(clsid, kThumbnailProviderClsid)) return CLASS_E_CLASSNOTAVAILABLE;
  auto* factory = new (std::nothrow) ClassFactory();
  if (!factory) return E_OUTOFMEMORY;
  const HRESULT result = factory->QueryInterface(iid, object);
  // Drops the creator's reference. After a successful QueryInterface the count goes 1, 2, 1 and
  // the caller owns the factory; after E_NOINTERFACE it goes 1, 0 and the factory is deleted here.
  factory->Release();
  return result;
}

extern "C" HRESULT WINAPI DllCanUnloadNow() { return ModuleInUse() ? S_FALSE : S_OK; }
