// Starts one program and watches it from outside, the same way whatever the program is:
// when its window first shows the start page's logo on the X display, and how much memory
// (PSS) its whole process tree holds once the page has settled.
//
//   bench_paint_probe --title TITLE [--poll-ms N] [--timeout-s N] [--settle-s N]
//                     [--background RRGGBB] [--xserver-pid PID] [--trace 1] -- CMD ARGS...
//
// Prints key=value lines on standard output:
//   window_ms   the window was first mapped
//   content_ms  the window first showed anything other than its background (spinner, logo)
//   logo_ms     the window first showed the logo (the time-to-first-paint figure)
//   notice_ms   the offline notice (white heading and button) first appeared, if it did
//   pss_kb      total PSS of every process the program started, settle-s after logo_ms
//   uss_kb      total of their private pages at the same moment
//   proc        one line per process counted: pid, name, PSS and private kB
//   tree_pss_kb the tree's PSS counted within the tree only: each resident page divided
//               among the tree's own mappings of it, found through /proc/PID/pagemap, so
//               that no program outside the tree can move it (-1 when the page frames
//               cannot be read, which needs CAP_SYS_ADMIN)
//   tree_proc   one line per process: pid and its share of tree_pss_kb
//   foreign_webkit  web engine processes outside the tree at that moment (they share pages)
//   polls       how many screenshots were taken (the measuring overhead)
//   grab_ms     the mean time one screenshot and its pixel count took
//   others_cpu_pct  share of the machine's CPU used by anything else (not the program's
//               tree, the probe or the X server given by --xserver-pid) until logo_ms
// Exits with 2 when the logo did not appear before the timeout.
//
// The probe is written in plain Xlib so that a poll costs the same small, fixed amount
// for every program: it reads only a strip through the middle of the window, where the
// centred page puts its logo, heading and button.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <string>
#include <unordered_map>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

double now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

void sleep_ms(double ms) {
    if (ms <= 0) return;
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>((ms - static_cast<long>(ms / 1000) * 1000) * 1e6)};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

// A window that vanishes between two requests must not end the probe: X errors are
// remembered and the poll is simply tried again.
bool x_error_seen = false;
int on_x_error(Display*, XErrorEvent*) {
    x_error_seen = true;
    return 0;
}

unsigned long window_pid(Display* dpy, Window w, Atom pid_atom) {
    Atom type{};
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    unsigned long pid = 0;
    if (XGetWindowProperty(dpy, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
        if (type == XA_CARDINAL && format == 32 && count == 1) pid = *reinterpret_cast<unsigned long*>(data);
        XFree(data);
    }
    return pid;
}

// The window's title: _NET_WM_NAME (UTF-8), which toolkits set and which is the only one
// that can hold a title outside Latin-1, else WM_NAME. XFetchName reads WM_NAME alone and
// fails on a title written as UTF8_STRING or compound text, as a browser peer's is.
std::optional<std::string> title_of(Display* dpy, Window w) {
    static const Atom net_wm_name = XInternAtom(dpy, "_NET_WM_NAME", False);
    static const Atom utf8_string = XInternAtom(dpy, "UTF8_STRING", False);
    Atom type{};
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, w, net_wm_name, 0, 4096, False, utf8_string, &type, &format, &count, &after, &data) ==
            Success && data) {
        std::optional<std::string> name;
        if (type == utf8_string && format == 8) name = std::string(reinterpret_cast<char*>(data), count);
        XFree(data);
        if (name) return name;
    }
    XTextProperty text{};
    if (!XGetWMName(dpy, w, &text) || !text.value) return std::nullopt;
    std::optional<std::string> name;
    if (text.encoding == XA_STRING || text.encoding == utf8_string) {
        name = std::string(reinterpret_cast<char*>(text.value), text.nitems);
    } else {
        char** list = nullptr;
        int n = 0;
        if (Xutf8TextPropertyToTextList(dpy, &text, &list, &n) == Success && n > 0 && list) name = std::string(list[0]);
        if (list) XFreeStringList(list);
    }
    XFree(text.value);
    return name;
}

bool has_title(Display* dpy, Window w, const std::string& title) { return title_of(dpy, w) == title; }

// Without a window manager the program's window is a direct child of the root; with one it
// sits inside a frame, so the search goes one level deeper too.
Window find_window(Display* dpy, Window parent, const std::string& title, unsigned long pid, Atom pid_atom, int depth) {
    Window root_ret{}, parent_ret{};
    Window* children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(dpy, parent, &root_ret, &parent_ret, &children, &n)) return 0;
    Window found = 0;
    for (unsigned int i = 0; i < n && !found; ++i) {
        if (has_title(dpy, children[i], title) && window_pid(dpy, children[i], pid_atom) == pid) found = children[i];
    }
    for (unsigned int i = 0; i < n && !found && depth > 0; ++i)
        found = find_window(dpy, children[i], title, pid, pid_atom, depth - 1);
    if (children) XFree(children);
    return found;
}

struct Counts {
    long content = 0;  // neither background nor unpainted black
    long logo = 0;     // the logo's teal gradient
    long white = 0;    // the logo's letter, the heading and the button
};

// Pixel classes chosen from the page itself: the logo is a teal gradient (green well above
// red and above the background's green), which neither the spinner's translucent white
// ring nor the grey body text reaches.
Counts classify(XImage* img, int bg_r, int bg_g, int bg_b) {
    Counts c;
    const bool direct = img->bits_per_pixel == 32 && img->byte_order == LSBFirst;
    for (int y = 0; y < img->height; ++y) {
        for (int x = 0; x < img->width; ++x) {
            // Direct reads for the usual 32-bit layout; XGetPixel costs a call per pixel.
            unsigned long p = direct ? reinterpret_cast<const uint32_t*>(img->data + y * img->bytes_per_line)[x]
                                     : XGetPixel(img, x, y);
            int r = static_cast<int>((p & img->red_mask) >> __builtin_ctzl(img->red_mask));
            int g = static_cast<int>((p & img->green_mask) >> __builtin_ctzl(img->green_mask));
            int b = static_cast<int>((p & img->blue_mask) >> __builtin_ctzl(img->blue_mask));
            bool background = std::abs(r - bg_r) + std::abs(g - bg_g) + std::abs(b - bg_b) <= 24;
            bool black = r + g + b < 30;
            if (!background && !black) ++c.content;
            if (g >= 100 && g - r >= 70 && b >= 90) ++c.logo;
            if (r >= 240 && g >= 240 && b >= 240) ++c.white;
        }
    }
    return c;
}

// Screenshots go through shared memory when the server offers it: the pixels are then
// not copied through the socket, which keeps a poll cheap for the server and for us.
class Grabber {
public:
    Grabber(Display* dpy) : dpy_(dpy), shm_(XShmQueryExtension(dpy)) {}
    ~Grabber() { release(); }

    XImage* grab(Window win, const XWindowAttributes& attrs, int x, int width) {
        if (!shm_) {
            XImage* img = XGetImage(dpy_, win, x, 0, static_cast<unsigned>(width), static_cast<unsigned>(attrs.height),
                                    AllPlanes, ZPixmap);
            owned_ = img;
            return img;
        }
        if (!img_ || img_->width != width || img_->height != attrs.height || depth_ != attrs.depth ||
            visual_ != attrs.visual) {
            release();
            if (!create(attrs, width)) return nullptr;
        }
        if (!XShmGetImage(dpy_, win, img_, x, 0, AllPlanes)) return nullptr;
        return img_;
    }

    // Frees a screenshot taken without shared memory; the shared one is kept for reuse.
    void done(XImage* img) {
        if (img && img == owned_) XDestroyImage(img);
        owned_ = nullptr;
    }

    void release() {
        if (!img_) return;
        XShmDetach(dpy_, &info_);
        XSync(dpy_, False);
        shmdt(info_.shmaddr);
        img_->data = nullptr;
        XDestroyImage(img_);
        img_ = nullptr;
    }

private:
    bool create(const XWindowAttributes& attrs, int width) {
        img_ = XShmCreateImage(dpy_, attrs.visual, static_cast<unsigned>(attrs.depth), ZPixmap, nullptr, &info_,
                               static_cast<unsigned>(width), static_cast<unsigned>(attrs.height));
        if (!img_) return false;
        info_.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(img_->bytes_per_line) * img_->height, IPC_CREAT | 0600);
        if (info_.shmid < 0) {
            XDestroyImage(img_);
            img_ = nullptr;
            shm_ = false;
            return false;
        }
        info_.shmaddr = img_->data = static_cast<char*>(shmat(info_.shmid, nullptr, 0));
        info_.readOnly = False;
        XShmAttach(dpy_, &info_);
        XSync(dpy_, False);
        // Marked for removal now, so the segment goes away with the probe whatever happens.
        shmctl(info_.shmid, IPC_RMID, nullptr);
        depth_ = attrs.depth;
        visual_ = attrs.visual;
        return true;
    }

    Display* dpy_;
    bool shm_;
    XShmSegmentInfo info_{};
    XImage* img_ = nullptr;
    XImage* owned_ = nullptr;
    int depth_ = 0;
    Visual* visual_ = nullptr;
};

struct Proc {
    int pid;
    int ppid;
    std::string name;
    long cpu_ticks;  // own CPU time plus that of children it has reaped
};

bool read_proc(const char* pid_dir, Proc& out) {
    std::string path = std::string("/proc/") + pid_dir + "/stat";
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return false;
    char buf[1024];
    size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = 0;
    // The name sits in parentheses and may itself hold spaces or parentheses.
    char* open = std::strchr(buf, '(');
    char* close = std::strrchr(buf, ')');
    if (!open || !close) return false;
    char state = 0;
    int ppid = 0;
    unsigned long utime = 0, stime = 0;
    long cutime = 0, cstime = 0;
    if (std::sscanf(close + 1, " %c %d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu %ld %ld", &state, &ppid, &utime,
                    &stime, &cutime, &cstime) != 6)
        return false;
    out = {std::atoi(pid_dir), ppid, std::string(open + 1, close),
           static_cast<long>(utime + stime) + cutime + cstime};
    return true;
}

std::vector<Proc> all_processes() {
    std::vector<Proc> out;
    DIR* dir = opendir("/proc");
    if (!dir) return out;
    while (dirent* e = readdir(dir)) {
        char* end = nullptr;
        long pid = std::strtol(e->d_name, &end, 10);
        if (*end || pid <= 0) continue;
        Proc p{};
        if (read_proc(e->d_name, p)) out.push_back(std::move(p));
    }
    closedir(dir);
    return out;
}

// Every process below the probe. The probe is a child subreaper, so helpers that detach
// from their parent (the sandbox launcher forks twice) still hang below it.
std::vector<Proc> descendants(int root) {
    std::vector<Proc> procs = all_processes(), out;
    std::vector<int> frontier{root};
    while (!frontier.empty()) {
        int parent = frontier.back();
        frontier.pop_back();
        for (const Proc& p : procs)
            if (p.ppid == parent) {
                out.push_back(p);
                frontier.push_back(p.pid);
            }
    }
    return out;
}

// Busy and total CPU ticks of the whole machine since boot.
struct MachineTicks {
    long long busy = 0, total = 0;
};

MachineTicks machine_ticks() {
    MachineTicks t;
    FILE* f = std::fopen("/proc/stat", "r");
    if (!f) return t;
    long long v[8] = {};
    if (std::fscanf(f, "cpu %lld %lld %lld %lld %lld %lld %lld %lld", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6],
                    &v[7]) == 8) {
        for (long long x : v) t.total += x;
        t.busy = t.total - v[3] - v[4];  // all but idle and waiting for input/output
    }
    std::fclose(f);
    return t;
}

// CPU ticks spent on the measured start-up: the probe, everything below it (reaped ones
// included through the reapers' counts) and the X server that draws for it.
long our_ticks(int xserver) {
    long ticks = 0;
    Proc p{};
    if (read_proc("self", p)) ticks += p.cpu_ticks;
    for (const Proc& d : descendants(getpid())) ticks += d.cpu_ticks;
    if (xserver > 0 && read_proc(std::to_string(xserver).c_str(), p)) ticks += p.cpu_ticks;
    return ticks;
}

struct Memory {
    long pss_kb = -1;
    long uss_kb = 0;  // private pages only: what the process alone holds
};

Memory memory_of(int pid) {
    std::string path = "/proc/" + std::to_string(pid) + "/smaps_rollup";
    FILE* f = std::fopen(path.c_str(), "r");
    Memory m;
    if (!f) return m;
    char line[256];
    long kb = 0;
    while (std::fgets(line, sizeof line, f)) {
        if (std::sscanf(line, "Pss: %ld kB", &kb) == 1) m.pss_kb = kb;
        else if (std::sscanf(line, "Private_Clean: %ld kB", &kb) == 1 || std::sscanf(line, "Private_Dirty: %ld kB", &kb) == 1)
            m.uss_kb += kb;
    }
    std::fclose(f);
    return m;
}

// The resident page frames of one process, one entry per mapping of a page (a page
// mapped twice counts twice). Only mappings with resident pages are looked up (from
// smaps), because the web engine reserves many gigabytes of address space it never
// touches. Empty when the frames cannot be read.
std::vector<std::uint64_t> resident_frames(int pid) {
    std::vector<std::uint64_t> frames;
    std::string base = "/proc/" + std::to_string(pid);
    FILE* smaps = std::fopen((base + "/smaps").c_str(), "r");
    if (!smaps) return frames;
    int pagemap = open((base + "/pagemap").c_str(), O_RDONLY | O_CLOEXEC);
    if (pagemap < 0) {
        std::fclose(smaps);
        return frames;
    }
    const long page = sysconf(_SC_PAGESIZE);
    char line[512];
    unsigned long start = 0, end = 0;
    std::vector<std::uint64_t> entries;
    while (std::fgets(line, sizeof line, smaps)) {
        unsigned long a = 0, b = 0;
        long kb = 0;
        if (std::sscanf(line, "%lx-%lx ", &a, &b) == 2 && std::strchr(line, '-') < std::strchr(line, ' ')) {
            start = a;
            end = b;
        } else if (std::sscanf(line, "Rss: %ld kB", &kb) == 1 && kb > 0 && end > start) {
            const std::size_t count = (end - start) / page;
            entries.resize(count);
            ssize_t n = pread(pagemap, entries.data(), count * 8, static_cast<off_t>(start / page * 8));
            for (ssize_t i = 0; i < n / 8; ++i) {
                const std::uint64_t e = entries[i];
                const std::uint64_t pfn = e & ((std::uint64_t(1) << 55) - 1);
                if ((e >> 63) & 1 && pfn != 0) frames.push_back(pfn);
            }
        }
    }
    close(pagemap);
    std::fclose(smaps);
    return frames;
}

void reap() {
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

// Ends the program and everything it started, so no run leaves work behind for the next.
void end_tree(int child) {
    kill(child, SIGTERM);
    double until = now_ms() + 5000;
    while (now_ms() < until) {
        reap();
        if (descendants(getpid()).empty()) return;
        sleep_ms(20);
    }
    for (const Proc& p : descendants(getpid())) kill(p.pid, SIGKILL);
    until = now_ms() + 2000;
    while (now_ms() < until && !descendants(getpid()).empty()) {
        reap();
        sleep_ms(20);
    }
}

[[noreturn]] void usage() {
    std::fprintf(stderr,
                 "usage: bench_paint_probe --title TITLE [--poll-ms N] [--timeout-s N] [--settle-s N] "
                 "[--background RRGGBB] [--xserver-pid PID] [--trace 1] -- CMD ARGS...\n");
    std::exit(64);
}

}  // namespace

int main(int argc, char** argv) {
    std::string title;
    double poll_ms = 10, timeout_s = 30, settle_s = 5;
    bool trace = false;
    int xserver = 0;
    unsigned background = 0x0f3b40;
    int i = 1;
    for (; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--") {
            ++i;
            break;
        }
        if (i + 1 >= argc) usage();
        if (a == "--title") title = argv[++i];
        else if (a == "--poll-ms") poll_ms = std::atof(argv[++i]);
        else if (a == "--timeout-s") timeout_s = std::atof(argv[++i]);
        else if (a == "--settle-s") settle_s = std::atof(argv[++i]);
        else if (a == "--xserver-pid") xserver = std::atoi(argv[++i]);
        else if (a == "--trace") trace = std::atoi(argv[++i]) != 0;
        else if (a == "--background") background = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 16));
        else usage();
    }
    if (title.empty() || i >= argc) usage();
    const int bg_r = (background >> 16) & 0xff, bg_g = (background >> 8) & 0xff, bg_b = background & 0xff;

    // The display connection is opened before the clock starts, so its cost is nobody's.
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "bench_paint_probe: cannot open the display\n");
        return 1;
    }
    XSetErrorHandler(on_x_error);
    Atom pid_atom = XInternAtom(dpy, "_NET_WM_PID", False);
    Grabber grabber(dpy);
    prctl(PR_SET_CHILD_SUBREAPER, 1);

    const MachineTicks machine0 = machine_ticks();
    const long ours0 = our_ticks(xserver);
    double others_pct = -1;
    const double t0 = now_ms();
    pid_t child = fork();
    if (child < 0) {
        std::perror("fork");
        return 1;
    }
    if (child == 0) {
        // The program must not outlive a probe that was interrupted.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        close(ConnectionNumber(dpy));
        // Standard output carries the probe's figures; whatever the program prints goes to
        // standard error instead.
        dup2(STDERR_FILENO, STDOUT_FILENO);
        execvp(argv[i], argv + i);
        std::fprintf(stderr, "bench_paint_probe: cannot run %s: %s\n", argv[i], std::strerror(errno));
        _exit(127);
    }

    double window_ms = -1, content_ms = -1, logo_ms = -1, notice_ms = -1;
    long polls = 0;
    double grab_total_ms = 0;
    Window win = 0;
    const double deadline = t0 + timeout_s * 1000;
    bool exited = false;
    int exit_status = 0;
    // Polls run on a fixed schedule from the spawn, so both programs are sampled at the
    // same instants whatever a poll costs.
    for (double next = t0 + poll_ms;; next += poll_ms) {
        sleep_ms(next - now_ms());
        const double t = now_ms();
        // A poll that overran its slot is not followed by a burst of catch-up polls.
        if (t > next + poll_ms) next = t;
        if (waitpid(child, &exit_status, WNOHANG) == child) {
            exited = true;
            break;
        }
        if (t > deadline) break;
        if (logo_ms >= 0 && (notice_ms >= 0 || t > logo_ms + t0 + settle_s * 1000)) break;
        x_error_seen = false;
        if (!win) win = find_window(dpy, DefaultRootWindow(dpy), title, static_cast<unsigned long>(child), pid_atom, 1);
        if (!win) continue;
        XWindowAttributes attrs{};
        if (!XGetWindowAttributes(dpy, win, &attrs) || x_error_seen) {
            win = 0;
            continue;
        }
        if (attrs.map_state != IsViewable) continue;
        if (window_ms < 0) window_ms = t - t0;
        const int strip = attrs.width < 240 ? attrs.width : 240;
        const double grab_start = now_ms();
        XImage* img = grabber.grab(win, attrs, (attrs.width - strip) / 2, strip);
        ++polls;
        if (!img || x_error_seen) {
            grabber.done(img);
            continue;
        }
        Counts c = classify(img, bg_r, bg_g, bg_b);
        grabber.done(img);
        grab_total_ms += now_ms() - grab_start;
        if (trace)
            std::fprintf(stderr, "trace t=%.1f content=%ld logo=%ld white=%ld\n", t - t0, c.content, c.logo, c.white);
        if (content_ms < 0 && c.content >= 64) content_ms = t - t0;
        // A quarter of the logo's teal pixels at its 120-pixel size (about 12 000 of them).
        if (logo_ms < 0 && c.logo >= 3000) {
            logo_ms = t - t0;
            // What everything else on the machine used while this program started: the
            // figure that says whether this run's time can be trusted.
            const MachineTicks machine1 = machine_ticks();
            const long others = (machine1.busy - machine0.busy) - (our_ticks(xserver) - ours0);
            if (machine1.total > machine0.total)
                others_pct = 100.0 * (others < 0 ? 0 : others) / static_cast<double>(machine1.total - machine0.total);
        }
        // The heading and the white button add thousands of white pixels to the logo's letter
        // (about 1 600 of them); the notice may already be there in the first painted frame.
        if (logo_ms >= 0 && notice_ms < 0 && c.white >= 4500) notice_ms = t - t0;
    }

    std::printf("window_ms=%.1f\ncontent_ms=%.1f\nlogo_ms=%.1f\nnotice_ms=%.1f\npolls=%ld\ngrab_ms=%.3f\nothers_cpu_pct=%.1f\n",
                window_ms, content_ms, logo_ms, notice_ms, polls, polls ? grab_total_ms / polls : 0.0, others_pct);
    int rc = 0;
    if (logo_ms < 0) {
        if (!exited)
            std::printf("error=the logo did not appear within %g s\n", timeout_s);
        else if (WIFEXITED(exit_status))
            std::printf("error=the program exited with status %d before its logo appeared\n", WEXITSTATUS(exit_status));
        else
            std::printf("error=the program was ended by signal %d before its logo appeared\n", WTERMSIG(exit_status));
        rc = 2;
    } else {
        // Memory is read when the page has settled: a fixed time after the first paint,
        // with no polling in between so the probe disturbs nothing.
        sleep_ms(t0 + logo_ms + settle_s * 1000 - now_ms());
        reap();
        long total = 0, private_total = 0;
        std::vector<Proc> tree = descendants(getpid());
        for (const Proc& p : tree) {
            Memory m = memory_of(p.pid);
            if (m.pss_kb < 0) continue;  // a zombie or a process that just ended holds no memory
            total += m.pss_kb;
            private_total += m.uss_kb;
            std::printf("proc=%d %s %ld %ld\n", p.pid, p.name.c_str(), m.pss_kb, m.uss_kb);
        }
        // Pages shared with web engine processes outside this tree lower its PSS, so the
        // figure is only comparable between runs when there are none.
        int foreign = 0;
        for (const Proc& p : all_processes()) {
            bool ours = false;
            for (const Proc& q : tree) ours = ours || q.pid == p.pid;
            if (!ours && p.name.rfind("WebKit", 0) == 0) ++foreign;
        }
        std::printf("pss_kb=%ld\nuss_kb=%ld\nforeign_webkit=%d\n", total, private_total, foreign);

        // The same tree's memory, with each page divided among the tree's own mappings of
        // it only: library pages shared with programs outside the tree count whole.
        std::vector<std::pair<int, std::vector<std::uint64_t>>> frames;
        std::unordered_map<std::uint64_t, unsigned> mappings;
        bool readable = false;
        for (const Proc& p : tree) {
            auto f = resident_frames(p.pid);
            readable = readable || !f.empty();
            for (auto pfn : f) ++mappings[pfn];
            frames.emplace_back(p.pid, std::move(f));
        }
        const double page_kb = sysconf(_SC_PAGESIZE) / 1024.0;
        double tree_total = 0;
        for (const auto& [pid, f] : frames) {
            double share = 0;
            for (auto pfn : f) share += page_kb / mappings[pfn];
            tree_total += share;
            if (readable) std::printf("tree_proc=%d %ld\n", pid, static_cast<long>(share + 0.5));
        }
        std::printf("tree_pss_kb=%ld\n", readable ? static_cast<long>(tree_total + 0.5) : -1L);
    }
    std::fflush(stdout);
    end_tree(child);
    grabber.release();
    XCloseDisplay(dpy);
    return rc;
}
