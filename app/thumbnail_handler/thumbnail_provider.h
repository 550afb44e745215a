// Explorer's thumbnail handler for TIL files: a COM class implementing
// IThumbnailProvider, initialized with a stream on the file
// (IInitializeWithStream, what Explorer's isolated thumbnail process uses).
// Its thumbnail is the one of til/thumbnail.h, drawn in the colours of the
// palette image beside the DLL.
#pragma once

#include <windows.h>

// The class's identifier, registered by the installer for ".til".
// {e8049753-e59d-40ad-a760-cb3200409eb4}
extern const CLSID kThumbnailProviderClsid;

// The DLL's module, set by DllMain: its folder holds the palette image.
extern HMODULE ThumbnailModule;

// Objects alive and server locks: the DLL may unload when both are 0.
void AddModuleReference();
void ReleaseModuleReference();
bool ModuleInUse();

// Makes a new provider and asks it for `iid`.
HRESULT CreateThumbnailProvider(REFIID iid, void** object);
