#include "platform/mapped_disk.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include "platform/cached_disk.h"
#include "platform/heap.h"

namespace platform {

std::atomic<unsigned> detail::view_faults{0};

namespace {

using detail::view_faults;

// The views the SIGBUS handler knows: where each lies, and whether a fault
// found its file shorter than the view. A view's place is taken at the first
// ask and given back when its file is closed.
constexpr int kMaxViews = 64;
struct view_place {
  std::atomic<uintptr_t> base{0};
  std::atomic<size_t> len{0};
  std::atomic<bool> shrunk{false};
  // A private mapping that is written (map_private): the page put in place
  // of a lost one may be written too.
  std::atomic<bool> writable{false};
  // The open files and kept views that use the view: the files of one
  // device and inode open at once share one (checks that run beside each
  // other open the same files), and it is unmapped when the last lets go.
  // Changed only by the disk's calls, one at a time; the handler never
  // reads it.
  int holders = 0;
};
// Process-wide, not run state: the places of the views and the SIGBUS
// handler, which outlive a run (a view is kept for the next open).
view_place places[kMaxViews];
size_t page_size = 4096;
struct sigaction previous_action;
bool handler_installed = false;

// A fault inside a view: the file shrank, and the page past its end is
// replaced by one of zeros so that the read under way can finish; the reader
// learns of it from the count of faults. Any other fault is not ours: the
// handler before ours takes it when the instruction runs again.
//
// Other threads may read the same view while the page is replaced (the
// checks beside each other share the view of a file). What any of them
// reads there is still the file as a mapping shows it, and a reader that
// trusts what it read finds the fault counted:
// - The system raises SIGBUS only for a page that lies wholly past the
//   file's end (the rest of the page the end falls in reads as zeros, the
//   pages before it are the file's). The page replaced holds no byte of the
//   file at the instant of the fault, for any thread.
// - The replacement (mmap with MAP_FIXED, a private page of zeros) is one
//   change of one page table entry. A read of that page by any thread sees
//   the entry before it, which maps no page (the read faults and its own
//   handler does the same), or the page of zeros after it; never a mixture
//   and never another mapping's bytes, since the view stays mapped while a
//   file holds it. Zeros past a file's end are what a mapping of a file
//   shows for the rest of its last page: the bytes read are those of the
//   file cut, as it now stands, read through its view. A thread that read a
//   record's bytes after their touch (see view_touch) reads the same zeros
//   whether this handler ran on its own thread or on another.
// - The view is marked shrunk and the fault counted before the page is
//   replaced, the count's read-modify-write (seq_cst) ordering both before
//   the system call; the kernel makes a new entry's page, and the stores
//   before it, visible to other processors before the entry itself. A
//   thread that read the page of zeros and then loads the count (after an
//   acquire fence, see view_touch) sees the fault counted.
// - A reader trusts bytes read in a view only while the count is the one it
//   loaded before it asked for the view (view_faults_before_view); a view
//   asked for after the count moved is none for a view marked shrunk (the
//   count's acquire pairs with its release here, so the mark is seen). So a
//   read that found zeros in place of the file's bytes is read again the
//   disk's way, which answers what the file holds then or fails past its
//   end, as a read without views does.
// A thread sanitizer takes the mmap for a write of the page racing the
// other threads' reads of it; by the above, it is none that changes a byte
// a reader could have taken for the file's.
// Two threads that fault on the same page each put a page of zeros there;
// the second replaces the first, and both are counted. A writable page (of
// map_private) written between the two loses what was written, which its
// writer, who checks the count around its copy, never keeps.
void on_sigbus(int sig, siginfo_t* info, void* context) {
  const auto at = reinterpret_cast<uintptr_t>(info->si_addr);
  for (view_place& p : places) {
    const uintptr_t base = p.base.load(std::memory_order_acquire);
    if (base == 0 || at < base || at - base >= p.len.load(std::memory_order_relaxed)) continue;
    void* page = reinterpret_cast<void*>(at & ~(page_size - 1));
    const int prot =
        p.writable.load(std::memory_order_relaxed) ? PROT_READ | PROT_WRITE : PROT_READ;
    p.shrunk.store(true, std::memory_order_relaxed);
    view_faults.fetch_add(1, std::memory_order_seq_cst);
    if (::mmap(page, page_size, prot, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) ==
        MAP_FAILED) {
      break;
    }
    return;
  }
  sigaction(SIGBUS, &previous_action, nullptr);
  (void)sig;
  (void)context;
}

// Under an address-space limit, a view is made only when it leaves this much
// of the space free for everything else the run needs (the cache's buffers,
// the small allocations along the way): a view is a speed-up, and a file
// without one is read all the same.
constexpr size_t kViewHeadroom = 4u << 20;

void install_handler() {
  if (handler_installed) return;
  page_size = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_sigaction = on_sigbus;
  sa.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&sa.sa_mask);
  if (sigaction(SIGBUS, &sa, &previous_action) == 0) handler_installed = true;
}

class mapped_io : public forwarding_io {
 public:
  explicit mapped_io(disk_io& lower) : forwarding_io(lower) {}
  ~mapped_io() override {
    release_kept();
    for (Entry& e : entries_) unmap(e);
  }

  // A handle may come back from the system while the entry of its last file
  // is still here (that file was closed through another disk): the old view
  // goes first.
  int open(const std::string& path, int access) override {
    const int h = lower().open(path, access);
    if (h < 0) return h;
    if (Entry* e = entry(h)) {
      unmap(*e);
      if (access_of(access) == kReadOnly) e->state = view_state::unasked;
    }
    return h;
  }
  int create(const std::string& path) override { return fresh(lower().create(path)); }
  int create_private(const std::string& path) override {
    return fresh(lower().create_private(path));
  }
  // The view of a closed file is kept for the file's next open: the checks
  // open the individuals and marriages again and again, and a view made
  // anew would map every page again.
  int close(int handle) override {
    if (handle >= 0 && static_cast<size_t>(handle) < entries_.size()) {
      Entry& e = entries_[static_cast<size_t>(handle)];
      if (e.state == view_state::mapped && !e.place->shrunk.load(std::memory_order_relaxed) &&
          keep(e)) {
        e = Entry{};
      } else {
        unmap(e);
      }
    }
    return lower().close(handle);
  }

  void release_kept() {
    for (Entry& e : kept_) unmap(e);
    kept_.clear();
  }
  // Every other call, writes and their room included, passes to the lower
  // disk unchanged.

  file_view view(int handle) override {
    // A negative handle becomes a large index and finds no entry.
    const auto at = static_cast<size_t>(static_cast<unsigned>(handle));
    if (at >= entries_.size()) return file_view{};
    Entry& e = entries_[at];
    if (e.state == view_state::unasked) map(handle, e);
    if (e.state != view_state::mapped || e.place->shrunk.load(std::memory_order_relaxed)) {
      return file_view{};
    }
    return e.v;
  }

 private:
  enum class view_state : uint8_t {
    none,     // not open for reading, or no view can be made
    unasked,  // open for reading, no view asked for yet
    mapped,
  };
  // A file of this disk; its view once asked for, and which file it maps.
  struct Entry {
    view_state state = view_state::none;
    view_place* place = nullptr;  // of the view while mapped
    file_view v;
    dev_t dev = 0;
    ino_t ino = 0;
  };

  int fresh(int handle) {
    if (handle < 0) return handle;
    if (Entry* e = entry(handle)) unmap(*e);
    return handle;
  }

  // The entry of a handle, made when it has none; null where there is no
  // memory for it. A file without an entry has no view, and is read through
  // the lower disk.
  Entry* entry(int handle) {
    const size_t at = static_cast<size_t>(handle);
    if (entries_.size() <= at) {
      try {
        entries_.resize(at + 1);
      } catch (const std::bad_alloc&) {
        return nullptr;
      }
    }
    return &entries_[at];
  }

  // Keeps the view of a closed file for its next open; false where there is
  // no memory to keep it.
  bool keep(const Entry& e) {
    try {
      kept_.push_back(e);
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }

  // Maps a regular file that is not empty, or takes the view kept of it, or
  // shares the view of the same file open through another handle: a view
  // maps the file itself, which it holds on to, so a view of the same device
  // and inode is of the same file, and one of the same size shows what a new
  // one would. When a new view cannot be made while views
  // are kept, they are let go of and it is tried once more. Where a view
  // cannot be (a FIFO or a device, a file system without mapping, an
  // address-space limit), the file simply has no view.
  [[gnu::noinline]] void map(int handle, Entry& e) {
    e.state = view_state::none;
    struct stat st;
    if (::fstat(handle, &st) < 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return;
    for (size_t i = 0; i < kept_.size(); ++i) {
      Entry& k = kept_[i];
      if (k.dev != st.st_dev || k.ino != st.st_ino) continue;
      const bool same = k.v.size == st.st_size && !k.place->shrunk.load(std::memory_order_relaxed);
      if (same) {
        e = k;
      } else {
        unmap(k);  // of the file as it was
      }
      kept_.erase(kept_.begin() + static_cast<std::ptrdiff_t>(i));
      if (same) return;
      break;
    }
    for (const Entry& o : entries_) {
      if (&o == &e || o.state != view_state::mapped || o.dev != st.st_dev || o.ino != st.st_ino ||
          o.v.size != st.st_size || o.place->shrunk.load(std::memory_order_relaxed)) {
        continue;
      }
      e = o;
      ++e.place->holders;
      return;
    }
    if (!map_new(handle, st, e) && !kept_.empty()) {
      release_kept();
      map_new(handle, st, e);
    }
  }

  static bool map_new(int handle, const struct stat& st, Entry& e) {
    if (!address_space_leaves(static_cast<size_t>(st.st_size), kViewHeadroom)) return false;
    int place = -1;
    for (int i = 0; i < kMaxViews; ++i) {
      if (places[i].base.load(std::memory_order_relaxed) == 0) {
        place = i;
        break;
      }
    }
    if (place < 0) return false;
    install_handler();
    const auto len = static_cast<size_t>(st.st_size);
    void* base = ::mmap(nullptr, len, PROT_READ, MAP_SHARED, handle, 0);
    if (base == MAP_FAILED) return false;
    places[place].len.store(len, std::memory_order_relaxed);
    places[place].shrunk.store(false, std::memory_order_relaxed);
    places[place].writable.store(false, std::memory_order_relaxed);
    places[place].holders = 1;
    places[place].base.store(reinterpret_cast<uintptr_t>(base), std::memory_order_release);
    e.state = view_state::mapped;
    e.place = &places[place];
    e.v = file_view{static_cast<const unsigned char*>(base), st.st_size};
    e.dev = st.st_dev;
    e.ino = st.st_ino;
    return true;
  }

  static void unmap(Entry& e) {
    if (e.state == view_state::mapped && --e.place->holders == 0) {
      e.place->base.store(0, std::memory_order_release);
      ::munmap(const_cast<unsigned char*>(e.v.data), static_cast<size_t>(e.v.size));
    }
    e = Entry{};
  }

  std::vector<Entry> entries_;  // by handle
  std::vector<Entry> kept_;     // views of closed files
};

}  // namespace

std::unique_ptr<disk_io> make_mapped_disk(disk_io& lower) {
  return std::make_unique<mapped_io>(lower);
}

namespace {

mapped_io& the_mapped_disk() {
  static mapped_io d(cached_disk());
  return d;
}

}  // namespace

disk_io& mapped_disk() {
  return the_mapped_disk();
}

void release_kept_views() {
  the_mapped_disk().release_kept();
}

unsigned char* map_private(int fd, size_t size) {
  if (size == 0 || !address_space_leaves(size, kViewHeadroom)) return nullptr;
  view_place* place = nullptr;
  for (view_place& p : places) {
    if (p.base.load(std::memory_order_relaxed) == 0 && p.holders == 0) {
      place = &p;
      break;
    }
  }
  if (!place) return nullptr;
  install_handler();
  void* base = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
  if (base == MAP_FAILED) return nullptr;
  place->len.store(size, std::memory_order_relaxed);
  place->shrunk.store(false, std::memory_order_relaxed);
  place->writable.store(true, std::memory_order_relaxed);
  place->holders = 1;
  place->base.store(reinterpret_cast<uintptr_t>(base), std::memory_order_release);
  return static_cast<unsigned char*>(base);
}

void unmap_private(unsigned char* data, size_t size) {
  if (!data) return;
  for (view_place& p : places) {
    if (p.base.load(std::memory_order_relaxed) != reinterpret_cast<uintptr_t>(data)) continue;
    p.base.store(0, std::memory_order_release);
    p.holders = 0;
    break;
  }
  ::munmap(data, size);
}

}  // namespace platform
