// Loading a model file through the loader program (arviewer-model-loader), so that the
// importer's faults stay in a process of their own.
//
// Contract
// - The file is checked first, here: it must be a regular file (followed through links) of 1 to
//   limits.maxFileBytes bytes; nothing is started otherwise.
// - The loader is started with posix_spawn (no shell; the path is one argument after "--"),
//   its standard input and error on /dev/null, its output on a pipe, no other descriptor of the
//   viewer's open in it, with the processor-time, address-space and size limits on its command
//   line, which it sets before it imports.
// - Its output is read with the strict reader (ModelStream.h) as it arrives; the whole load
//   (start to exit) has a wall-clock limit. On time out or cancel the loader is killed; in
//   every case it is waited for, so no process is left behind.
// - The outcome is a model, or a cause in words that follow the file's name: the file's own
//   problem, the loader's refusal, its crash (with the signal), its running out of processor
//   time, its time out, damaged output, or the cancel.
// - A loaded model comes with its coarser levels and mipmaps (ModelDetail.h), worked out on the
//   loading thread.
// - ModelLoadJob runs one load on a thread of its own, at a lowered priority, so that the
//   caller's thread (the GUI) goes on; it may be cancelled at any time, and its destructor
//   cancels and waits.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "ModelData.h"

struct ModelLoaderOptions {
    std::string loaderPath;  // empty: defaultModelLoaderPath()
    double timeoutSeconds = 60.0;
    unsigned cpuSeconds = 60;
    unsigned addressSpaceMib = 4096;
    ModelLimits limits;
};

enum class ModelLoadOutcome { Loaded, Refused, Cancelled };

struct ModelLoadResult {
    ModelLoadOutcome outcome = ModelLoadOutcome::Refused;
    std::shared_ptr<const ModelData> model;  // set when Loaded
    std::string cause;                       // words after the file's name when not Loaded
};

// The loader beside the running program ("arviewer-model-loader" in its folder).
std::string defaultModelLoaderPath();

// Loads on the calling thread; cancel (may be null) is polled while waiting.
ModelLoadResult loadModelFile(const std::string& path, const ModelLoaderOptions& options,
                              const std::atomic<bool>* cancel = nullptr);

class ModelLoadJob {
  public:
    ModelLoadJob(std::string path, ModelLoaderOptions options);
    ~ModelLoadJob();
    ModelLoadJob(const ModelLoadJob&) = delete;
    ModelLoadJob& operator=(const ModelLoadJob&) = delete;

    const std::string& path() const { return path_; }
    bool finished() const { return finished_.load(); }
    // Asks the load to end; it ends as Cancelled within a short while.
    void cancel() { cancel_.store(true); }
    // The result once finished() holds.
    ModelLoadResult result() const;

  private:
    std::string path_;
    std::atomic<bool> cancel_{false};
    std::atomic<bool> finished_{false};
    mutable std::mutex mutex_;
    ModelLoadResult result_;
    std::thread thread_;
};
