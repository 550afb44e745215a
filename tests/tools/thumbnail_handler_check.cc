// Uses the installed thumbnail handler as Explorer does: the class named by
// the ".til" key's thumbnail handler entry, created with CoCreateInstance,
// initialized with a stream on the file (SHCreateStreamOnFileEx) that counts
// what is read, asked for GetThumbnail(SIZE).
//
// Usage: thumbnail_handler_check.exe TIL_FILE SIZE OUTPUT
//        thumbnail_handler_check.exe --hold FILE
// Prints "class {...}", "module NAME" (the file the class was loaded from),
// then either "thumbnail W x H, read N bytes up to
// offset M" and writes OUTPUT ("W H\n", then the pixels as B G R A bytes,
// rows from the top; exit 0), or "GetThumbnail failed: 0x........" (exit
// 3). Other failures: a message and exit 1.
// With --hold it loads FILE, a DLL, as Explorer's thumbnail process keeps a
// handler loaded (what an installer must cope with while Explorer shows a
// folder of TIL files), or opens another FILE without letting it be
// renamed or deleted, prints "holding FILE" and keeps it until its input
// ends.
#include <windows.h>
#include <objbase.h>
#include <propsys.h>
#include <shlwapi.h>
#include <thumbcache.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

namespace {
const wchar_t* const kThumbnailHandlerKey =
    L".til\\ShellEx\\{e357fccd-a995-4576-b01f-234630154e96}";

int Fail(const char* what, HRESULT result) {
  std::printf("%s: 0x%08lx\n", what, static_cast<unsigned long>(result));
  return 1;
}

// A stream that hands every call to another and counts the bytes read and
// the furthest byte reached.
class CountingStream final : public IStream {
 public:
  explicit CountingStream(IStream* inner) : inner_(inner) {}
  ~CountingStream() { inner_->Release(); }
  ULONGLONG read = 0, furthest = 0;

  STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
    if (iid == IID_IUnknown || iid == IID_IStream || iid == IID_ISequentialStream) {
      *object = static_cast<IStream*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  STDMETHODIMP Read(void* buffer, ULONG count, ULONG* done) override {
    LARGE_INTEGER zero = {};
    ULARGE_INTEGER at = {};
    inner_->Seek(zero, STREAM_SEEK_CUR, &at);
    ULONG got = 0;
    const HRESULT result = inner_->Read(buffer, count, &got);
    read += got;
    furthest = std::max<ULONGLONG>(furthest, at.QuadPart + got);
    if (done) *done = got;
    return result;
  }
  STDMETHODIMP Write(const void* b, ULONG c, ULONG* d) override { return inner_->Write(b, c, d); }
  STDMETHODIMP Seek(LARGE_INTEGER m, DWORD o, ULARGE_INTEGER* p) override {
    return inner_->Seek(m, o, p);
  }
  STDMETHODIMP SetSize(ULARGE_INTEGER s) override { return inner_->SetSize(s); }
  STDMETHODIMP CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
    return E_NOTIMPL;  // would read past the count
  }
  STDMETHODIMP Commit(DWORD f) override { return inner_->Commit(f); }
  STDMETHODIMP Revert() override { return inner_->Revert(); }
  STDMETHODIMP LockRegion(ULARGE_INTEGER o, ULARGE_INTEGER c, DWORD t) override {
    return inner_->LockRegion(o, c, t);
  }
  STDMETHODIMP UnlockRegion(ULARGE_INTEGER o, ULARGE_INTEGER c, DWORD t) override {
    return inner_->UnlockRegion(o, c, t);
  }
  STDMETHODIMP Stat(STATSTG* s, DWORD f) override { return inner_->Stat(s, f); }
  STDMETHODIMP Clone(IStream**) override { return E_NOTIMPL; }

 private:
  IStream* inner_;
  ULONG references_ = 1;
};

int Check(const wchar_t* til, UINT size, const wchar_t* output) {
  wchar_t clsid_text[64] = {};
  LONG length = sizeof clsid_text;
  if (RegQueryValueW(HKEY_CLASSES_ROOT, kThumbnailHandlerKey, clsid_text, &length) !=
      ERROR_SUCCESS) {
    std::printf("no thumbnail handler for .til\n");
    return 1;
  }
  std::printf("class %ls\n", clsid_text);
  CLSID clsid;
  HRESULT result = CLSIDFromString(clsid_text, &clsid);
  if (FAILED(result)) return Fail("CLSIDFromString", result);
  IInitializeWithStream* initialize = nullptr;
  result = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IInitializeWithStream),
                            reinterpret_cast<void**>(&initialize));
  if (FAILED(result)) return Fail("CoCreateInstance", result);
  // The file the object's code comes from: the DLL that was really used.
  HMODULE module = nullptr;
  wchar_t module_name[MAX_PATH] = {};
  if (GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          *reinterpret_cast<LPCWSTR*>(initialize), &module) &&
      GetModuleFileNameW(module, module_name, MAX_PATH)) {
    std::printf("module %ls\n", module_name);
  }
  IStream* file = nullptr;
  result = SHCreateStreamOnFileEx(til, STGM_READ | STGM_SHARE_DENY_WRITE, FILE_ATTRIBUTE_NORMAL,
                                  FALSE, nullptr, &file);
  if (FAILED(result)) return Fail("SHCreateStreamOnFileEx", result);
  auto* stream = new CountingStream(file);
  result = initialize->Initialize(stream, STGM_READ);
  if (FAILED(result)) return Fail("Initialize", result);
  IThumbnailProvider* provider = nullptr;
  result =
      initialize->QueryInterface(__uuidof(IThumbnailProvider), reinterpret_cast<void**>(&provider));
  if (FAILED(result)) return Fail("QueryInterface(IThumbnailProvider)", result);
  HBITMAP bitmap = nullptr;
  WTS_ALPHATYPE alpha = WTSAT_UNKNOWN;
  result = provider->GetThumbnail(size, &bitmap, &alpha);
  provider->Release();
  initialize->Release();
  if (FAILED(result)) {
    std::printf("GetThumbnail failed: 0x%08lx, bitmap %s\n", static_cast<unsigned long>(result),
                bitmap ? "set" : "none");
    stream->Release();
    return 3;
  }
  DIBSECTION dib = {};
  if (GetObjectW(bitmap, sizeof dib, &dib) != sizeof dib || dib.dsBm.bmBitsPixel != 32) {
    std::printf("the thumbnail is no 32-bit DIB section\n");
    return 1;
  }
  const LONG width = dib.dsBm.bmWidth, height = dib.dsBm.bmHeight;
  // The pixels as GDI draws them, asked for top row first: what the
  // bitmap's own row order is does not matter.
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 4);
  HDC screen = GetDC(nullptr);
  const int rows =
      GetDIBits(screen, bitmap, 0, static_cast<UINT>(height), pixels.data(), &info, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  if (rows != height) {
    std::printf("GetDIBits gave %d rows of %ld\n", rows, height);
    return 1;
  }
  std::printf("thumbnail %ld x %ld, alpha type %d, read %llu bytes up to offset %llu\n", width,
              height, static_cast<int>(alpha), stream->read, stream->furthest);
  FILE* out = _wfopen(output, L"wb");
  if (!out) return 1;
  std::fprintf(out, "%ld %ld\n", width, height);
  std::fwrite(pixels.data(), 1, pixels.size(), out);
  std::fclose(out);
  DeleteObject(bitmap);
  stream->Release();
  return 0;
}
}  // namespace

// Keeps FILE loaded (a DLL) or open until the standard input ends.
int Hold(const wchar_t* name) {
  const size_t length = std::wcslen(name);
  const bool dll = length > 4 && _wcsicmp(name + length - 4, L".dll") == 0;
  HMODULE module = nullptr;
  HANDLE file = INVALID_HANDLE_VALUE;
  if (dll) {
    module = LoadLibraryW(name);
    if (!module) return Fail("LoadLibrary", HRESULT_FROM_WIN32(GetLastError()));
  } else {
    file = CreateFileW(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return Fail("CreateFile", HRESULT_FROM_WIN32(GetLastError()));
  }
  std::printf("holding %ls\n", name);
  std::fflush(stdout);
  while (std::getchar() != EOF) {
  }
  if (module) FreeLibrary(module);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  return 0;
}

int wmain(int argc, wchar_t** argv) {
  if (argc == 3 && std::wcscmp(argv[1], L"--hold") == 0) return Hold(argv[2]);
  if (argc != 4) {
    std::printf("usage: thumbnail_handler_check TIL_FILE SIZE OUTPUT | --hold DLL\n");
    return 1;
  }
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const int status = Check(argv[1], static_cast<UINT>(std::wcstoul(argv[2], nullptr, 10)), argv[3]);
  CoUninitialize();
  return status;
}
