// Counted and file-backed memory, and the release of an image's line store.
// Owns A_Memory (bytes in use and peak of the counted family) and the recorded
// line-store dimensions (old_image_y, old_num_sublines). File-backed blocks are
// unnamed memory files mapped shared; each block owns its descriptor.
#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMORA_LSAN_ROOTS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VELMORA_LSAN_ROOTS 1
#endif
#if defined(VELMORA_LSAN_ROOTS)
#include <sanitizer/lsan_interface.h>
#endif

#include "design/imagestore/codec_internal.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/storefile.h"
#include "design/base/modelevents.h"
#include "platform/platform.h"
#include "design/base/base.h"

using namespace imagestore;

MemoryCount A_Memory;

namespace {

int old_image_y = 0;
int old_image_x = 0;  // width the row buffer block was made for
int old_num_sublines = 0;

// Header in front of every file-backed block. 16 bytes keep the caller's
// pointer 16-byte aligned.
struct MappedHeader {
  int32_t fd;
  uint32_t pad;
  uint64_t mapped;  // size of the mapping, header included
};
static_assert(sizeof(MappedHeader) == 16);

void count_add(size_t size) {
  A_Memory.used += size;
  if (A_Memory.used > A_Memory.peak) A_Memory.peak = A_Memory.used;
}

void count_sub(size_t size) { A_Memory.used = size > A_Memory.used ? 0 : A_Memory.used - size; }

MappedHeader* header_of(void* block) {
  return reinterpret_cast<MappedHeader*>(static_cast<uint8_t*>(block) - sizeof(MappedHeader));
}

int open_memory_file() {
  int fd = memfd_create("velmora-mem", MFD_CLOEXEC);
  if (fd >= 0) return fd;
  // Kernels without memfd: an unnamed file in the suite's temporary folder.
  return open(OS_GetPathName(OS_PATH_TEMP), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
}

// Sizes the memory file and maps it; the block's header is filled in. A
// failure closes the file and is fatal under the caller's name.
void* map_memory_file(int fd, size_t mapped, const char* name) {
  if (ftruncate(fd, static_cast<off_t>(mapped)) != 0) {
    const int err = errno;
    close(fd);
    malloc_fatal_error(name, err);
  }
  void* base = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (base == MAP_FAILED) {
    const int err = errno;
    close(fd);
    malloc_fatal_error(name, err);
  }
  auto* header = static_cast<MappedHeader*>(base);
  header->fd = fd;
  header->pad = 0;
  header->mapped = mapped;
  return header + 1;
}

}  // namespace

void* malloc_i(size_t size) {
  void* block = std::malloc(size ? size : 1);
  if (!block) malloc_fatal_error("malloc_i", static_cast<long>(size));
  count_add(size);
  return block;
}

void* realloc_i(void* block, size_t old_size, size_t new_size) {
  count_sub(old_size);
  count_add(new_size);
  if (new_size >= old_size) {
    void* grown = std::realloc(block, new_size ? new_size : 1);
    if (!grown) malloc_fatal_error("realloc_i", static_cast<long>(new_size));
    return grown;
  }
  // A shrinking block moves to a fresh block of exactly the new size, so that
  // shrunk run-length buffers do not keep their full allocations.
  void* moved = std::malloc(new_size ? new_size : 1);
  if (!moved) malloc_fatal_error("realloc_i", static_cast<long>(new_size));
  if (block && new_size) std::memcpy(moved, block, new_size);
  std::free(block);
  return moved;
}

void free_i(void* block, size_t size) {
  std::free(block);
  count_sub(size);
}

namespace {
// The heap's end up to which large pages were asked for; 0: no bulk
// allocation running.
uintptr_t bulk_heap_end = 0;
constexpr int kBulkTopPad = 64 << 20;
constexpr int kDefaultTopPad = 128 << 10;  // the allocator's own default
}  // namespace

void HeapBulkBegin() {
  mallopt(M_TOP_PAD, kBulkTopPad);
  bulk_heap_end = reinterpret_cast<uintptr_t>(sbrk(0));
}

void HeapBulkGrown() {
  if (!bulk_heap_end) return;
  const auto end = reinterpret_cast<uintptr_t>(sbrk(0));
  if (end <= bulk_heap_end) return;
  // Only the part grown since the last call: its pages are not touched yet.
  // A system without large pages refuses, and nothing changes.
  madvise(reinterpret_cast<void*>(bulk_heap_end), end - bulk_heap_end, MADV_HUGEPAGE);
  bulk_heap_end = end;
}

void HeapBulkEnd() {
  mallopt(M_TOP_PAD, kDefaultTopPad);
  bulk_heap_end = 0;
}

namespace {
// Sparse blocks from this size up are mapped anonymously: pages not yet
// written cost no memory. Smaller ones, and tables that are written whole,
// come from the heap (reused from one design to the next). A header in
// front keeps the size and the kind (16 bytes: the caller's pointer stays
// aligned).
constexpr size_t kSparseMapped = size_t{64} << 10;
struct TableHeader {
  uint64_t size;
  uint64_t mapped;  // 1: an anonymous mapping of size + 16 bytes
};
static_assert(sizeof(TableHeader) == 16);

void* table_block(size_t size, bool sparse, const char* name) {
  if (size > SIZE_MAX - sizeof(TableHeader)) malloc_fatal_error(name, ENOMEM);
  const size_t whole = size + sizeof(TableHeader);
  const bool mapped = sparse && whole >= kSparseMapped;
  void* block = nullptr;
  if (mapped) {
    block = mmap(nullptr, whole, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) malloc_fatal_error(name, static_cast<long>(size));
#if defined(VELMORA_LSAN_ROOTS)
    // The table holds the only pointers to sub-line blocks; the leak checker
    // does not look into anonymous mappings unless told.
    __lsan_register_root_region(block, whole);
#endif
  } else {
    block = sparse ? std::calloc(whole, 1) : std::malloc(whole);
    if (!block) malloc_fatal_error(name, static_cast<long>(size));
  }
  auto* header = static_cast<TableHeader*>(block);
  header->size = size;
  header->mapped = mapped ? 1 : 0;
  count_add(size);
  return header + 1;
}
}  // namespace

void* malloc_sparse(size_t size) { return table_block(size, true, "malloc_sparse"); }

void* malloc_table(size_t size) { return table_block(size, false, "malloc_table"); }

void free_sparse(void* block) {
  if (!block) return;
  auto* header = static_cast<TableHeader*>(block) - 1;
  const size_t size = header->size;
  if (header->mapped) {
#if defined(VELMORA_LSAN_ROOTS)
    __lsan_unregister_root_region(header, size + sizeof(TableHeader));
#endif
    munmap(header, size + sizeof(TableHeader));
  }
  else std::free(header);
  count_sub(size);
}

void* malloc_m(size_t size) {
  if (size > SIZE_MAX - sizeof(MappedHeader)) malloc_fatal_error("malloc_m", ENOMEM);
  const size_t mapped = size + sizeof(MappedHeader);
  const int fd = open_memory_file();
  if (fd < 0) malloc_fatal_error("malloc_m", errno);
  return map_memory_file(fd, mapped, "malloc_m");
}

void* calloc_m(size_t count, size_t size) {
  if (size != 0 && count > SIZE_MAX / size) malloc_fatal_error("calloc_m", ENOMEM);
  // A fresh memory file reads as zeros already.
  return malloc_m(count * size);
}

void* realloc_m(void* block, size_t size) {
  if (!block) return malloc_m(size);
  if (size > SIZE_MAX - sizeof(MappedHeader)) malloc_fatal_error("realloc_m", ENOMEM);
  MappedHeader* header = header_of(block);
  const int fd = header->fd;
  const size_t old_mapped = header->mapped;
  const size_t mapped = size + sizeof(MappedHeader);
  // The same size keeps the mapping: its pages stay mapped in.
  if (mapped == old_mapped) return block;
  munmap(header, old_mapped);
  // Shrinking and growing go through the file: bytes past the old end read as
  // zeros, bytes past the new end are gone.
  return map_memory_file(fd, mapped, "realloc_m");
}

void imagestore::populate_m(void* block, size_t bytes, int write) {
  if (!block || bytes == 0) return;
  MappedHeader* header = header_of(block);
  const size_t length = std::min<size_t>(bytes + sizeof(MappedHeader), header->mapped);
  // Kernels without the advice answer EINVAL; the pages then come as met.
  madvise(header, length, write ? MADV_POPULATE_WRITE : MADV_POPULATE_READ);
}

void free_m(void* block) {
  if (!block) return;
  MappedHeader* header = header_of(block);
  const int fd = header->fd;
  munmap(header, header->mapped);
  close(fd);
}

void malloc_fatal_error(const char* name, long number) {
  char message[128];
  std::snprintf(message, sizeof message, "%s failed (err=%ld)", name, number);
  std::fprintf(stderr, "%s\n", message);
  const char* const buttons[] = {"Save & Exit"};
  ShellUI_Get()->message_box("!", "Memory Manager Error", message, buttons, 1);
  if (Image.state == IMG_STATE_SAVED || Image.state == IMG_STATE_MODIFIED) {
    char path[1024];
    std::snprintf(path, sizeof path, "%s/LastSaveOnMemoryError.xpf", OS_GetPathName(OS_PATH_HOME));
    ME_EmergencySave(path);
  }
  End(0);
  // The program does not go on after a memory error, even when the orderly
  // end was refused at one of its questions.
  std::_Exit(1);
}

void mem_init() {
  RLE_init();
  A_Memory = {};
}

void mem_free() {
  ImageRec& im = Image;
  if (!ImageHasRows(&im)) return;
  const size_t cells = static_cast<size_t>(old_image_y) * old_num_sublines;
  for (size_t i = 0; i < cells; ++i) {
    // Sub-lines in foreign memory or the block: their data entries (often
    // never written) are not read.
    if (im.lengths[i] & kLengthNotOwned) continue;
    if (uint8_t* own = im.data[i]) free_i(own, im.lengths[i] & kLengthMask);
  }
  free_i(im.widths, sizeof(uint16_t) * old_num_sublines);
  free_i(im.row_buffer_block, sizeof(uint32_t) * static_cast<size_t>(old_image_x));
  free_i(im.lengths, sizeof(uint16_t) * cells);
  free_sparse(im.data);
  free_sparse(im.block_rows);
  free_sparse(im.block_in_row);
  free_sparse(im.block_offsets);
  free_sparse(im.format_diffs);
  im.widths = nullptr;
  im.row_buffer_block = nullptr;
  im.row_buffer = nullptr;
  im.lengths = nullptr;
  im.data = nullptr;
  im.block_rows = nullptr;
  im.block_in_row = nullptr;
  im.block_offsets = nullptr;
  im.format_diffs = nullptr;
}

void mem_alloc() {
  mem_free();
  old_image_y = Image.height;
  old_image_x = Image.width;
  old_num_sublines = (Image.width + kSubLineWidth - 1) / kSubLineWidth;
}
