// Stand-ins for the model loader that misbehave as an importer on a hostile file might; each
// is built with FAKE_LOADER set to its behaviour and takes the real loader's command line.
//   crash:   writes the start of a stream, then dies of a segmentation fault
//   hang:    writes nothing and never ends
//   garbage: writes bytes that are not a stream, and exits 0
//   spin:    takes --cpu-seconds as the real loader does, and burns processor time
//   fds:     refuses the file with the list of its open descriptors above 2 ("open: 5 9")
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <dirent.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    const std::string mode = FAKE_LOADER;
    if (mode == "crash") {
        const char start[] = "ARVMODEL\1\0\0\0\0\0\0\0";
        (void)!::write(1, start, sizeof start - 1);
        ::raise(SIGSEGV);
    } else if (mode == "hang") {
        for (;;)
            ::pause();
    } else if (mode == "garbage") {
        const char junk[] = "this is not a model stream at all";
        (void)!::write(1, junk, sizeof junk - 1);
        return 0;
    } else if (mode == "fds") {
        std::string text = "open:";
        if (DIR* folder = ::opendir("/proc/self/fd")) {
            const int own = ::dirfd(folder);
            while (const dirent* entry = ::readdir(folder)) {
                const int fd = std::atoi(entry->d_name);
                if (entry->d_name[0] != '.' && fd > 2 && fd != own)
                    text += " " + std::to_string(fd);
            }
            ::closedir(folder);
        }
        std::string stream = "ARVMODEL";
        const std::uint32_t header[3] = {2, 1, static_cast<std::uint32_t>(text.size())};
        stream.append(reinterpret_cast<const char*>(header), sizeof header);
        stream += text + "ENDMODEL";
        (void)!::write(1, stream.data(), stream.size());
        return 0;
    } else if (mode == "spin") {
        for (int i = 1; i + 1 < argc; ++i) {
            if (std::strcmp(argv[i], "--cpu-seconds") == 0) {
                struct rlimit bound {};
                bound.rlim_cur = std::strtoul(argv[i + 1], nullptr, 10);
                bound.rlim_max = bound.rlim_cur + 2;
                ::setrlimit(RLIMIT_CPU, &bound);
            }
        }
        volatile unsigned long n = 0;
        for (;;)
            ++n;
    }
    return 3;
}
