#pragma once
// Saving that never destroys data: the new content goes to a temporary file in the target's folder,
// which replaces the target by a rename only once it is complete and on disk. A failure anywhere
// (folder not writable, disk full, an error while making the content) leaves an existing file of
// that name exactly as it was and removes the temporary file.
#include <functional>
#include <string>

#include "platform/Stream.h"

// Writes the file through the stream. Errors of the file itself raise EFCreateError naming the file
// and the system's reason; errors the writer raises pass unchanged.
void SaveFileSafely(const std::string& fileName, const std::function<void(TStream& stream)>& write);

// The same for writers that want a file name of their own (toolkit document writers): the writer
// fills the file at tempName; it must raise on failure.
void SaveFileSafelyByName(const std::string& fileName,
                          const std::function<void(const std::string& tempName)>& write);
