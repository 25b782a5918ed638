#include <dlfcn.h>
#include <link.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "tools/system/host.h"

// malloc tells neither the size a block was asked for nor whether a pointer
// is still a live block, which Windows' GlobalSize tells a host. Under a
// sanitizer its allocator tells both. Elsewhere this program follows the
// blocks itself: it defines malloc, calloc, realloc and free, which the
// library's calls bind to first, hands each call on to the C library's, and
// while a FollowGlobalBlocks lives keeps each new block's address and size
// until the block is released.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TORVANE_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TORVANE_SANITIZER_ALLOCATOR 1
#endif
#endif

#if defined(TORVANE_SANITIZER_ALLOCATOR)

extern "C" int __sanitizer_get_ownership(const volatile void *block);
extern "C" std::size_t __sanitizer_get_allocated_size(const volatile void *block);

namespace {

bool FollowedSize(void *block, std::size_t &bytes) {
  if (__sanitizer_get_ownership(block) == 0)
    return false;
  bytes = __sanitizer_get_allocated_size(block);
  return true;
}

} // namespace

torvane::system::FollowGlobalBlocks::FollowGlobalBlocks() {}
torvane::system::FollowGlobalBlocks::~FollowGlobalBlocks() {}

#else

namespace {

using Malloc = void *(*)(std::size_t);
using Calloc = void *(*)(std::size_t, std::size_t);
using Realloc = void *(*)(void *, std::size_t);
using Free = void (*)(void *);

// The C library's allocator, found once. dlsym may allocate while it looks
// them up: those blocks come from a small static arena and stay there.
struct NextAllocator {
  Malloc malloc = nullptr;
  Calloc calloc = nullptr;
  Realloc realloc = nullptr;
  Free free = nullptr;
};
NextAllocator next;
std::atomic<int> lookup{0}; // 0 not yet, 1 under way, 2 done

alignas(std::max_align_t) unsigned char arena[8192];
std::size_t arenaUsed = 0;

bool InArena(const void *block) {
  const auto *byte = static_cast<const unsigned char *>(block);
  return byte >= arena && byte < arena + sizeof arena;
}

// Each arena block is preceded by its size, for realloc.
void *FromArena(std::size_t bytes) {
  constexpr std::size_t kHeader = alignof(std::max_align_t);
  const std::size_t rounded = (bytes + kHeader - 1) / kHeader * kHeader;
  if (rounded + kHeader > sizeof arena - arenaUsed)
    return nullptr;
  unsigned char *block = arena + arenaUsed + kHeader;
  std::memcpy(block - sizeof(std::size_t), &bytes, sizeof bytes);
  arenaUsed += rounded + kHeader;
  return block;
}

bool Resolved() {
  if (lookup.load(std::memory_order_acquire) == 2)
    return true;
  int expected = 0;
  if (!lookup.compare_exchange_strong(expected, 1))
    return false; // the lookup's own allocations
  next.malloc = reinterpret_cast<Malloc>(dlsym(RTLD_NEXT, "malloc"));
  next.calloc = reinterpret_cast<Calloc>(dlsym(RTLD_NEXT, "calloc"));
  next.realloc = reinterpret_cast<Realloc>(dlsym(RTLD_NEXT, "realloc"));
  next.free = reinterpret_cast<Free>(dlsym(RTLD_NEXT, "free"));
  if (next.malloc == nullptr || next.calloc == nullptr || next.realloc == nullptr ||
      next.free == nullptr)
    std::abort();
  lookup.store(2, std::memory_order_release);
  return true;
}

// The followed blocks: open addressing with linear probing, deleted by
// shifting back, so that nothing here allocates. Far more than a check
// keeps live at once; blocks beyond it go unfollowed.
struct Followed {
  void *block;
  std::size_t bytes;
};
constexpr std::size_t kSlots = std::size_t{1} << 14;
constexpr std::size_t kMostFollowed = kSlots / 4 * 3;
Followed slots[kSlots];
std::size_t followedCount = 0;
std::atomic<int> followers{0};
std::atomic<bool> anyFollowed{false};
std::atomic_flag busy = ATOMIC_FLAG_INIT;

class Lock {
public:
  Lock() {
    while (busy.test_and_set(std::memory_order_acquire))
      ;
  }
  ~Lock() { busy.clear(std::memory_order_release); }
};

std::size_t Home(const void *block) {
  const std::uint64_t key = reinterpret_cast<std::uintptr_t>(block) >> 4;
  return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 50) & (kSlots - 1);
}

std::size_t Find(const void *block) {
  std::size_t i = Home(block);
  while (slots[i].block != nullptr && slots[i].block != block)
    i = (i + 1) & (kSlots - 1);
  return i;
}

void Follow(void *block, std::size_t bytes) {
  if (block == nullptr || followers.load(std::memory_order_relaxed) == 0)
    return;
  Lock lock;
  const std::size_t i = Find(block);
  if (slots[i].block == nullptr) {
    if (followedCount == kMostFollowed)
      return;
    ++followedCount;
    anyFollowed.store(true, std::memory_order_relaxed);
  }
  slots[i] = {block, bytes};
}

void Unfollow(void *block) {
  if (block == nullptr || !anyFollowed.load(std::memory_order_relaxed))
    return;
  Lock lock;
  std::size_t hole = Find(block);
  if (slots[hole].block == nullptr)
    return;
  --followedCount;
  anyFollowed.store(followedCount > 0, std::memory_order_relaxed);
  for (std::size_t i = (hole + 1) & (kSlots - 1); slots[i].block != nullptr;
       i = (i + 1) & (kSlots - 1)) {
    const std::size_t home = Home(slots[i].block);
    // An entry may move into the hole only when the hole lies on its way
    // from home.
    if (((i - home) & (kSlots - 1)) >= ((i - hole) & (kSlots - 1))) {
      slots[hole] = slots[i];
      hole = i;
    }
  }
  slots[hole] = {nullptr, 0};
}

bool FollowedSize(void *block, std::size_t &bytes) {
  Lock lock;
  const Followed &slot = slots[Find(block)];
  bytes = slot.bytes;
  return slot.block != nullptr;
}

} // namespace

torvane::system::FollowGlobalBlocks::FollowGlobalBlocks() { ++followers; }
torvane::system::FollowGlobalBlocks::~FollowGlobalBlocks() { --followers; }

#define TORVANE_ALLOCATOR extern "C" __attribute__((visibility("default")))

TORVANE_ALLOCATOR void *malloc(std::size_t bytes) noexcept {
  if (!Resolved())
    return FromArena(bytes);
  void *block = next.malloc(bytes);
  Follow(block, bytes);
  return block;
}

TORVANE_ALLOCATOR void *calloc(std::size_t count, std::size_t size) noexcept {
  if (!Resolved())
    return size != 0 && count > SIZE_MAX / size ? nullptr : FromArena(count * size);
  void *block = next.calloc(count, size);
  Follow(block, count * size);
  return block;
}

TORVANE_ALLOCATOR void *realloc(void *block, std::size_t bytes) noexcept {
  if (InArena(block) || !Resolved()) {
    void *moved = malloc(bytes);
    if (moved != nullptr && block != nullptr) {
      std::size_t had;
      std::memcpy(&had, static_cast<unsigned char *>(block) - sizeof had, sizeof had);
      std::memcpy(moved, block, had < bytes ? had : bytes);
    }
    return moved;
  }
  void *moved = next.realloc(block, bytes);
  if (moved != nullptr || bytes == 0)
    Unfollow(block);
  Follow(moved, bytes);
  return moved;
}

TORVANE_ALLOCATOR void free(void *block) noexcept {
  if (block == nullptr || InArena(block))
    return;
  Unfollow(block);
  if (Resolved())
    next.free(block);
}

#endif

namespace torvane::system {

SharedLibrary::SharedLibrary(const std::string &path, std::string &error)
    : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
  if (handle_ == nullptr)
    error = dlerror();
}

SharedLibrary::~SharedLibrary() { Close(); }

void SharedLibrary::Close() {
  if (handle_ != nullptr)
    dlclose(handle_);
  handle_ = nullptr;
}

std::string SharedLibrary::FileName() const {
  link_map *map = nullptr;
  if (handle_ == nullptr || dlinfo(handle_, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr)
    return {};
  return FullPath(map->l_name);
}

void *SharedLibrary::Symbol(const char *name) const { return dlsym(handle_, name); }

void *SharedLibrary::Ordinal(unsigned) const { return nullptr; }

bool IsLoaded(const std::string &path) {
  void *handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (handle != nullptr)
    dlclose(handle);
  return handle != nullptr;
}

void *AllocateGlobalBlock(std::size_t bytes) { return std::calloc(1, bytes); }

std::size_t GlobalBlockSize(void *block) {
  std::size_t bytes = 0;
  return block != nullptr && FollowedSize(block, bytes) ? bytes : 0;
}

bool IsLiveGlobalBlock(void *block) {
  std::size_t bytes;
  return block != nullptr && FollowedSize(block, bytes);
}

void ReleaseGlobalBlock(void *block) { std::free(block); }

std::size_t GlobalBytesInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

bool IsFixedGlobalBlock(void *) { return true; }

std::string ProgramPath() { return FullPath("/proc/self/exe"); }

std::string FullPath(const std::string &path) {
  char *full = realpath(path.c_str(), nullptr);
  if (full == nullptr) {
    // A file that is not there: its folder's full path, with "." and ".."
    // taken out, and the rest as given.
    std::error_code error;
    const std::filesystem::path canonical =
        std::filesystem::weakly_canonical(std::filesystem::absolute(path, error), error);
    return error || path.empty() ? path : canonical.string();
  }
  std::string result(full);
  std::free(full);
  return result;
}

std::string DefaultLibraryPath() {
  const std::string folder = ProgramFolder();
  // The name a host loads at run time: the library's soname.
  const std::string beside = folder + "/libTorvane.so.1";
  const std::string installed = folder + "/../lib/libTorvane.so.1";
  return access(beside.c_str(), F_OK) != 0 && access(installed.c_str(), F_OK) == 0 ? installed
                                                                                   : beside;
}

std::vector<std::string> ProgramArguments(int argc, char **argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

void UseBinaryStandardStreams() {}

std::ptrdiff_t ReadStandardInput(char *buffer, std::size_t size) {
  ssize_t got;
  do
    got = read(STDIN_FILENO, buffer, size);
  while (got < 0 && errno == EINTR);
  return got;
}

} // namespace torvane::system
