// arviewer-model-loader: imports one model file and writes it to standard output in the
// viewer's stream (ModelStream.h), or a refusal that says why not. The viewer starts it for
// every model it opens, so that an importer that crashes, loops or eats memory on a damaged
// file takes only this process down.
//
//   arviewer-model-loader [--cpu-seconds N] [--address-space-mib N] [--max-file-mib N]
//                         [--max-vertices N] [--max-triangles N] [--] FILE
//
// The processor-time and address-space limits are set before anything else (and no core file
// is written), and the process lowers its priority so that the viewer's painting goes first;
// exceeding the limits ends the process (SIGXCPU / SIGKILL) or makes an allocation fail, which is
// answered with a refusal. Exit status 0 when a stream was written (model or refusal), 2 for a bad
// command line, 1 when the output failed.
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "ModelImport.h"
#include "ModelStream.h"

namespace {

constexpr int kNiceness = 10;

void limit(int resource, rlim_t value, rlim_t hard) {
    struct rlimit bound {};
    bound.rlim_cur = value;
    bound.rlim_max = hard;
    ::setrlimit(resource, &bound);
}

bool writeAll(const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool number(const char* text, unsigned long long* value) {
    if (text == nullptr || *text < '0' || *text > '9')
        return false;
    char* end = nullptr;
    errno = 0;
    *value = std::strtoull(text, &end, 10);
    return errno == 0 && *end == '\0';
}

int usage() {
    std::fprintf(stderr,
                 "usage: arviewer-model-loader [--cpu-seconds N] [--address-space-mib N] "
                 "[--max-file-mib N] [--max-vertices N] [--max-triangles N] [--] FILE\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    unsigned long long cpuSeconds = 60, addressSpaceMib = 4096;
    ModelLimits limits;
    std::string path;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        unsigned long long value = 0;
        if (option == "--" && i + 2 == argc) {
            path = argv[++i];
        } else if (option.rfind("--", 0) != 0 && i + 1 == argc) {
            path = option;
        } else if (i + 1 < argc && number(argv[i + 1], &value) && value > 0) {
            ++i;
            if (option == "--cpu-seconds")
                cpuSeconds = value;
            else if (option == "--address-space-mib")
                addressSpaceMib = value;
            else if (option == "--max-file-mib")
                limits.maxFileBytes = value << 20;
            else if (option == "--max-vertices")
                limits.maxVertices = value;
            else if (option == "--max-triangles")
                limits.maxTriangles = value;
            else
                return usage();
        } else {
            return usage();
        }
    }
    if (path.empty())
        return usage();
    // The processor-time limit's hard bound lies a little above the soft one, so that running
    // out shows as SIGXCPU rather than as a plain kill.
    limit(RLIMIT_CPU, static_cast<rlim_t>(cpuSeconds), static_cast<rlim_t>(cpuSeconds) + 2);
    limit(RLIMIT_AS, static_cast<rlim_t>(addressSpaceMib) << 20,
          static_cast<rlim_t>(addressSpaceMib) << 20);
    limit(RLIMIT_CORE, 0, 0);
    // The viewer paints the video meanwhile: the import gives way to it for the processor.
    ::setpriority(PRIO_PROCESS, 0, kNiceness);

    std::vector<std::uint8_t> out;
    try {
        ModelData model;
        std::string problem;
        if (importModel(path, limits, model, &problem))
            writeModelStream(model, out);
        else
            writeRefusalStream(problem, out);
    } catch (const std::bad_alloc&) {
        out.clear();
        writeRefusalStream("needs more memory than the loader may use (" +
                               std::to_string(addressSpaceMib) + " MiB)",
                           out);
    } catch (const std::exception& error) {
        out.clear();
        writeRefusalStream(std::string("cannot be imported: ") + error.what(), out);
    }
    return writeAll(out) ? 0 : 1;
}
