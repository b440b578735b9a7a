#include "ModelLoading.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "ModelDetail.h"
#include "ModelFile.h"
#include "ModelStream.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The load's thread's priority (the loader program lowers its own the same way).
constexpr int kLoadNiceness = 10;

// How often a wait looks at the cancel flag.
constexpr int kPollMs = 50;

// The loader's pipe, read against the deadline and the cancel flag.
class PipeSource : public ByteSource {
  public:
    PipeSource(int fd, Clock::time_point deadline, const std::atomic<bool>* cancel)
        : fd_(fd), deadline_(deadline), cancel_(cancel) {}

    bool read(void* into, std::size_t count) override {
        auto* bytes = static_cast<std::uint8_t*>(into);
        while (count > 0) {
            if (!wait())
                return false;
            const ssize_t n = ::read(fd_, bytes, count);
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (n <= 0) {
                ended_ = true;
                return false;
            }
            bytes += n;
            count -= static_cast<std::size_t>(n);
        }
        return true;
    }

    bool atEnd() override {
        std::uint8_t byte = 0;
        return !read(&byte, 1) && ended_;
    }

    bool timedOut() const { return timedOut_; }
    bool cancelled() const { return cancelled_; }

  private:
    // Until the pipe has something to read (or has ended); false on time out or cancel.
    bool wait() {
        for (;;) {
            if (cancel_ && cancel_->load()) {
                cancelled_ = true;
                return false;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now())
                    .count();
            if (left <= 0) {
                timedOut_ = true;
                return false;
            }
            pollfd entry{fd_, POLLIN, 0};
            const int ready =
                ::poll(&entry, 1, static_cast<int>(std::min<long long>(left, kPollMs)));
            if (ready > 0)
                return true;
            if (ready < 0 && errno != EINTR)
                return true;  // the read that follows reports the failure
        }
    }

    int fd_;
    Clock::time_point deadline_;
    const std::atomic<bool>* cancel_;
    bool timedOut_ = false;
    bool cancelled_ = false;
    bool ended_ = false;
};

std::string signalCause(int signal) {
    if (signal == SIGXCPU)
        return "the loader used up its processor time";
    if (signal == SIGKILL)
        return "the loader was killed (out of processor time or memory)";
    const char* name = ::strsignal(signal);
    return "the loader crashed (" + std::string(name ? name : "signal") + ")";
}

// Waits for the child until the deadline, then kills it and waits for good.
int reap(pid_t child, Clock::time_point deadline, const std::atomic<bool>* cancel, bool* killed) {
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child)
            return status;
        if (done < 0 && errno != EINTR)
            return 0;
        if (Clock::now() >= deadline || (cancel && cancel->load()))
            break;
        ::usleep(5000);
    }
    ::kill(child, SIGKILL);
    *killed = true;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

ModelLoadResult refused(std::string cause) {
    ModelLoadResult result;
    result.outcome = ModelLoadOutcome::Refused;
    result.cause = std::move(cause);
    return result;
}

}  // namespace

std::string defaultModelLoaderPath() {
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string folder = ".";
    if (n > 0) {
        self[n] = '\0';
        const std::string program(self);
        const std::size_t slash = program.find_last_of('/');
        if (slash != std::string::npos)
            folder = program.substr(0, slash);
    }
    return folder + "/arviewer-model-loader";
}

ModelLoadResult loadModelFile(const std::string& path, const ModelLoaderOptions& options,
                              const std::atomic<bool>* cancel) {
    const std::string problem =
        readableFileProblem(path, options.limits.maxFileBytes, "a model file");
    if (!problem.empty())
        return refused(problem);
    const auto deadline = Clock::now() + std::chrono::milliseconds(
                                             static_cast<long long>(options.timeoutSeconds * 1000));

    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return refused("the loader cannot be started: " + std::string(std::strerror(errno)));
    const std::string loader =
        options.loaderPath.empty() ? defaultModelLoaderPath() : options.loaderPath;
    const std::vector<std::string> arguments = {
        loader,
        "--cpu-seconds",
        std::to_string(options.cpuSeconds),
        "--address-space-mib",
        std::to_string(options.addressSpaceMib),
        "--max-file-mib",
        std::to_string(std::max<std::uint64_t>(1, options.limits.maxFileBytes >> 20)),
        "--max-vertices",
        std::to_string(options.limits.maxVertices),
        "--max-triangles",
        std::to_string(options.limits.maxTriangles),
        "--",
        path};
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // Nothing else of the viewer's reaches the loader (its X connection, its files): an
    // importer taken over by a hostile file finds no way out through them.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    // The loader starts with no signal blocked and every signal at its default, whatever the
    // viewer's threads have set.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t child = 0;
    const int spawned =
        ::posix_spawn(&child, loader.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(pipeEnds[1]);
    if (spawned != 0) {
        ::close(pipeEnds[0]);
        return refused("the model loader (" + loader +
                       ") cannot be started: " + std::strerror(spawned));
    }

    PipeSource source(pipeEnds[0], deadline, cancel);
    auto model = std::make_shared<ModelData>();
    const StreamResult stream = readModelStream(source, options.limits, *model);
    ::close(pipeEnds[0]);
    bool killed = false;
    // A loader that has written its whole stream is given the rest of the time to exit; one
    // whose stream broke off has a moment to be seen ending (a crash closes the pipe just
    // before the process can be waited for) before it is killed.
    const auto exitBy = stream.outcome == StreamOutcome::Damaged
                            ? std::min(deadline, Clock::now() + std::chrono::seconds(1))
                            : deadline;
    const int status = reap(child, exitBy, cancel, &killed);

    if (source.cancelled() || (cancel && cancel->load())) {
        ModelLoadResult result;
        result.outcome = ModelLoadOutcome::Cancelled;
        result.cause = "cancelled";
        return result;
    }
    if (source.timedOut())
        return refused("the loader took longer than " +
                       std::to_string(static_cast<int>(options.timeoutSeconds + 0.5)) +
                       " s and was stopped");
    if (WIFSIGNALED(status) && !(killed && WTERMSIG(status) == SIGKILL))
        return refused(signalCause(WTERMSIG(status)));
    if (stream.outcome == StreamOutcome::Refused)
        return refused(stream.message);
    if (stream.outcome == StreamOutcome::Damaged) {
        if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
            return refused("the loader failed (exit status " + std::to_string(WEXITSTATUS(status)) +
                           ")");
        return refused("the loader's output is damaged: " + stream.message);
    }
    if (killed || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return refused("the loader did not end cleanly");
    // What drawing it cheaply takes, worked out here rather than on the drawing thread.
    addDetailLevels(*model);
    addMipmaps(*model);
    ModelLoadResult result;
    result.outcome = ModelLoadOutcome::Loaded;
    result.model = std::move(model);
    return result;
}

ModelLoadJob::ModelLoadJob(std::string path, ModelLoaderOptions options) : path_(std::move(path)) {
    thread_ = std::thread([this, options = std::move(options)] {
        // The window paints meanwhile: this thread gives way to it for the processor, as the
        // loader does.
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kLoadNiceness);
        ModelLoadResult result = loadModelFile(path_, options, &cancel_);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            result_ = std::move(result);
        }
        finished_.store(true);
    });
}

ModelLoadJob::~ModelLoadJob() {
    cancel();
    if (thread_.joinable())
        thread_.join();
}

ModelLoadResult ModelLoadJob::result() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return result_;
}
