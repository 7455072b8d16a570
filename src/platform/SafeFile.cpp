// Saving through a temporary file beside the target: written, flushed to disk, renamed over the target
// (through a symbolic link to its target), and removed on any failure.
#include "platform/SafeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/Exceptions.h"

namespace {

// A stream over an open descriptor that remembers why a write failed.
class TDescriptorStream : public TStream {
 public:
  explicit TDescriptorStream(int fd) : FFd(fd) {}
  std::size_t Read(void* buffer, std::size_t count) override {
    std::size_t done = 0;
    while (done < count) {
      const ssize_t n = ::read(FFd, static_cast<char*>(buffer) + done, count - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    return done;
  }
  std::size_t Write(const void* buffer, std::size_t count) override {
    std::size_t done = 0;
    while (done < count) {
      const ssize_t n = ::write(FFd, static_cast<const char*>(buffer) + done, count - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        FError = n < 0 ? errno : ENOSPC;
        break;
      }
      done += static_cast<std::size_t>(n);
    }
    return done;
  }
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override {
    const int whence = origin == soBeginning ? SEEK_SET : origin == soCurrent ? SEEK_CUR : SEEK_END;
    const off_t pos = ::lseek(FFd, static_cast<off_t>(offset), whence);
    if (pos < 0) throw EStreamError("Stream seek error");
    return pos;
  }
  void SetSize(std::int64_t newSize) override {
    if (newSize < 0 || ::ftruncate(FFd, static_cast<off_t>(newSize)) != 0) {
      FError = errno;
      throw EStreamError("Stream size error");
    }
  }
  int Error() const { return FError; }

 private:
  int FFd;
  int FError = 0;
};

std::string Reason(int error) {
  return std::strerror(error ? error : EIO);
}

// The file a save replaces: a symbolic link is followed, so the link stays and its target changes.
std::string Target(const std::string& fileName) {
  struct stat st {};
  if (::lstat(fileName.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char resolved[PATH_MAX];
    if (::realpath(fileName.c_str(), resolved)) return resolved;
  }
  return fileName;
}

mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// The temporary file beside the target; it holds the descriptor and removes the file unless kept.
class TTempFile {
 public:
  explicit TTempFile(const std::string& target) : FTarget(target) {
    const std::size_t slash = target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string pattern = folder + "." + base + ".XXXXXX";
    FFd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (FFd < 0) throw EFCreateError("Cannot create file \"" + target + "\". " + Reason(errno));
    FName = pattern;
    // The new file gets the old one's permissions, or those a new file would get.
    struct stat st {};
    const mode_t mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : NewFileMode();
    ::fchmod(FFd, mode);
  }
  ~TTempFile() {
    if (FFd >= 0) ::close(FFd);
    if (!FKept) ::unlink(FName.c_str());
  }
  TTempFile(const TTempFile&) = delete;
  TTempFile& operator=(const TTempFile&) = delete;

  int Fd() const { return FFd; }
  const std::string& Name() const { return FName; }
  // Puts the complete file in place of the target.
  void Commit() {
    if (FFd >= 0) {
      const int synced = ::fsync(FFd);
      const int syncError = errno;
      const int closed = ::close(FFd);
      const int closeError = errno;
      FFd = -1;
      if (synced != 0 && syncError != EINVAL && syncError != EROFS)
        throw EFCreateError("Cannot write file \"" + FTarget + "\". " + Reason(syncError));
      if (closed != 0) throw EFCreateError("Cannot write file \"" + FTarget + "\". " + Reason(closeError));
    }
    if (::rename(FName.c_str(), FTarget.c_str()) != 0)
      throw EFCreateError("Cannot create file \"" + FTarget + "\". " + Reason(errno));
    FKept = true;
  }

 private:
  std::string FTarget;
  std::string FName;
  int FFd = -1;
  bool FKept = false;
};

}  // namespace

void SaveFileSafely(const std::string& fileName, const std::function<void(TStream& stream)>& write) {
  TTempFile temp(Target(fileName));
  TDescriptorStream stream(temp.Fd());
  try {
    write(stream);
  } catch (const EStreamError&) {
    // A refused write is the file's fault: say which file and why.
    if (stream.Error())
      throw EFCreateError("Cannot write file \"" + fileName + "\". " + Reason(stream.Error()));
    throw;
  }
  temp.Commit();
}

void SaveFileSafelyByName(const std::string& fileName,
                          const std::function<void(const std::string& tempName)>& write) {
  TTempFile temp(Target(fileName));
  write(temp.Name());
  temp.Commit();
}
