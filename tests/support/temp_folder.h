// A fresh host folder for one test, with a name of its own (the tests of one binary run side
// by side), removed with all it holds when the test ends. A death test's child that ends inside
// the test removes the folder it made; a forked child leaves its parent's folder alone.
#pragma once
#include <filesystem>
#include <string>

class TempFolder {
public:
    // Makes /tmp/qm-<prefix>-XXXXXX (under the system's temporary folder); throws when it cannot.
    explicit TempFolder(const std::string& prefix);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};
