// Writing a file so that it is either complete or not there: what is written goes to a hidden
// file beside the target (same folder, so the same file system), and takes the target's name
// only once it was written, flushed to the disk and closed without an error. Until then, and
// whenever anything fails, a file already at the target stays as it was.
//
// The hidden file is ".NAME.PID-N.partial.EXT" (EXT: the target's extension, which writers
// that choose the format by the name look at); it is removed again when it is not committed
// (discard(), or the object going). Causes are short phrases for the user, from the system's
// own text ("No space left on device").
#pragma once

#include <cstddef>
#include <string>

class ReplacingFile {
  public:
    // Creates the hidden file (empty); ok() tells whether it could be made, problem() why not.
    explicit ReplacingFile(const std::string& target);
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    bool ok() const { return !partial_.empty() && problem_.empty(); }
    const std::string& target() const { return target_; }
    // Where to write: the hidden file, for writers that open files by name.
    const std::string& partialPath() const { return partial_; }
    std::string problem() const { return problem_; }

    // Appends bytes to the hidden file; false (and the cause kept) when they did not all go.
    bool write(const void* bytes, std::size_t size);
    // Notes a failure the caller met while writing by other means; commit() then refuses.
    void fail(const std::string& cause);
    // Flushes the hidden file to the disk and renames it over the target. False, the hidden
    // file removed and the target untouched, when anything failed before or now.
    bool commit();
    // Gives the hidden file the target's name only when nothing is there yet (what was written
    // before a failure is kept without replacing anything); otherwise removes it. True when it
    // was kept.
    bool keepUnlessReplacing();
    // Removes the hidden file; the target stays as it was.
    void discard();

  private:
    bool flushToDisk();

    std::string target_;
    std::string partial_;
    std::string problem_;
    int fd_ = -1;
};

// The whole file at once through a ReplacingFile; false with *problem set when it did not reach
// the file.
bool writeFileReplacing(const std::string& target, const std::string& bytes, std::string* problem);
