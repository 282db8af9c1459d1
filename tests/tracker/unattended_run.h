// One unattended run from a clean start, with what it wrote to standard output and standard error.
#pragma once
#include <gtest/gtest.h>
#include <string>
#include "qmk/common/exit_codes.h"
#include "qmk/common/command_options.h"
#include "qmk/unattended.h"

struct RunOutput {
    std::string out, err;
};

inline RunOutput runCaptured() {
    unattendedRun = noScanDone = deleteFailed = false;
    unattendedResult = exitCode::done;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    runUnattended();
    RunOutput o;
    o.err = ::testing::internal::GetCapturedStderr();
    o.out = ::testing::internal::GetCapturedStdout();
    return o;
}
