// The program's headers come before the system's, whose BI_RGB and other
// macros would take the place of the program's own constants of those names.
#include "platform/disk.h"
#include "platform/exceptions.h"
#include "til/thumbnail.h"
#include "til/til_source.h"

#include "app/thumbnail_handler/thumbnail_provider.h"

#include <objbase.h>
#include <propsys.h>
#include <thumbcache.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <new>
#include <string>
#include <vector>

const CLSID kThumbnailProviderClsid = {
    0xe8049753, 0xe59d, 0x40ad, {0xa7, 0x60, 0xcb, 0x32, 0x00, 0x40, 0x9e, 0xb4}};
HMODULE ThumbnailModule = nullptr;

namespace {
std::atomic<long> module_references{0};

// A TIL file read through the stream Explorer hands over: each read seeks
// to its offset first. Only the header and the first frame are asked for.
class StreamTilSource : public TilSource {
 public:
  explicit StreamTilSource(IStream* stream) : stream_(stream) {
    STATSTG stat = {};
    if (FAILED(stream_->Stat(&stat, STATFLAG_NONAME))) throw EReadError();
    size_ = stat.cbSize.QuadPart;
  }
  uint64_t Size() const override { return size_; }
  void ReadAt(void* buffer, size_t count, uint64_t offset) const override {
    LARGE_INTEGER position;
    position.QuadPart = static_cast<LONGLONG>(offset);
    if (FAILED(stream_->Seek(position, STREAM_SEEK_SET, nullptr))) throw EReadError();
    auto* bytes = static_cast<uint8_t*>(buffer);
    while (count > 0) {
      const ULONG asked = static_cast<ULONG>(std::min<size_t>(count, ULONG_MAX / 2));
      ULONG got = 0;
      const HRESULT result = stream_->Read(bytes, asked, &got);
      if (FAILED(result) || got == 0) throw EReadError();
      bytes += got;
      count -= got;
    }
  }

 private:
  IStream* stream_;
  uint64_t size_ = 0;
};

// The folder of the DLL, ending in a delimiter.
std::string ModuleFolder() {
  std::vector<char> name(MAX_PATH + 1);
  for (;;) {
    const DWORD n =
        ::GetModuleFileNameA(ThumbnailModule, name.data(), static_cast<DWORD>(name.size()));
    if (n == 0) return std::string();
    if (n < name.size()) {
      const std::string path(name.data(), n);
      return path.substr(0, path.find_last_of("\\/") + 1);
    }
    name.resize(name.size() * 2);
  }
}

// A 32-bit top-down DIB section of the image, opaque.
HBITMAP MakeBitmap(const ThumbnailImage& image) {
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = static_cast<LONG>(image.width);
  info.bmiHeader.biHeight = -static_cast<LONG>(image.height);
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bitmap || !bits) return nullptr;
  auto* out = static_cast<uint8_t*>(bits);
  const uint8_t* in = image.rgb.data();
  for (size_t i = 0, n = size_t{image.width} * image.height; i < n; ++i, in += 3, out += 4) {
    out[0] = in[2];
    out[1] = in[1];
    out[2] = in[0];
    out[3] = 0xFF;
  }
  return bitmap;
}

// The provider: one per file Explorer shows.
class ThumbnailProvider final : public IThumbnailProvider, public IInitializeWithStream {
 public:
  ThumbnailProvider() { AddModuleReference(); }
  ~ThumbnailProvider() {
    if (stream_) stream_->Release();
    ReleaseModuleReference();
  }
  ThumbnailProvider(const ThumbnailProvider&) = delete;
  ThumbnailProvider& operator=(const ThumbnailProvider&) = delete;

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (iid == IID_IUnknown || iid == __uuidof(IThumbnailProvider)) {
      *object = static_cast<IThumbnailProvider*>(this);
    } else if (iid == __uuidof(IInitializeWithStream)) {
      *object = static_cast<IInitializeWithStream*>(this);
    } else {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++references_); }
  STDMETHODIMP_(ULONG) Release() override {
    const long left = --references_;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

  // IInitializeWithStream: the stream is kept until the provider goes.
  STDMETHODIMP Initialize(IStream* stream, DWORD) override {
    if (!stream) return E_INVALIDARG;
    if (stream_) return HRESULT_FROM_WIN32(ERROR_ALREADY_INITIALIZED);
    stream_ = stream;
    stream_->AddRef();
    return S_OK;
  }

  // IThumbnailProvider: a file the program refuses gives E_FAIL (Explorer
  // then shows the type's icon); nothing thrown leaves the DLL.
  STDMETHODIMP GetThumbnail(UINT size, HBITMAP* bitmap, WTS_ALPHATYPE* alpha) override {
    if (!bitmap || !alpha) return E_POINTER;
    *bitmap = nullptr;
    if (!stream_) return E_UNEXPECTED;
    if (size == 0) return E_INVALIDARG;
    try {
      // Without its own folder the DLL would look for the palette in the
      // current one, which belongs to whatever program loaded it.
      const std::string folder = ModuleFolder();
      if (folder.empty()) return E_FAIL;
      RealDisk disk;
      const std::vector<TRGBQuad> colors = ThumbnailColors(disk, folder);
      const ThumbnailImage image =
          MakeThumbnail(StreamTilSource(stream_), std::min<UINT>(size, kMaxThumbnailSize), colors);
      *bitmap = MakeBitmap(image);
      if (!*bitmap) return E_OUTOFMEMORY;
      *alpha = WTSAT_RGB;
      return S_OK;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    } catch (...) {
      return E_FAIL;
    }
  }

 private:
  std::atomic<long> references_{1};
  IStream* stream_ = nullptr;
};
}  // namespace

void AddModuleReference() { ++module_references; }
void ReleaseModuleReference() { --module_references; }
bool ModuleInUse() { return module_references.load() != 0; }

HRESULT CreateThumbnailProvider(REFIID iid, void** object) {
  auto* provider = new (std::nothrow) ThumbnailProvider();
  if (!provider) return E_OUTOFMEMORY;
  const HRESULT result = provider->QueryInterface(iid, object);
  provider->Release();
  return result;
}
