// The copy mode: the running executable copies itself into the current
// folder.
#pragma once

// The copy's name: "Quorvel.exe" on Windows, "quorvel" on Linux.
extern const char* const kSelfCopyName;

// Copies the running executable to kSelfCopyName in the current folder,
// replacing a file of that name. Raises EOSError when the copy fails.
void CopySelfToCurrentFolder();
