// The fixture the platform's contract tests share: a temporary tree and the
// host's real platform.
#ifndef QUARVEL_TESTS_PLATFORM_FIXTURE_H_
#define QUARVEL_TESTS_PLATFORM_FIXTURE_H_

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/platform.h"
#include "tests/temp_tree.h"

// GoogleTest builds a new fixture object for each test, so tests share no files. Members are
// destroyed in reverse order, so the platform goes before the tree is removed.
class CPlatformFixture : public ::testing::Test {
 protected:
  CTempTree tree_;
  std::unique_ptr<CPlatform> platform_ = CreateHostPlatform();

  // The caller owns the returned file; `rel` is taken relative to the tree's root.
  std::unique_ptr<CPlatformFile> Open(const std::string& rel, CPlatform::EOpenMode mode,
                                      int wait_ms = 0, CPlatform::EReason* why = nullptr) {
    return platform_->OpenExclusive(tree_.Path(rel), mode, wait_ms, why);
  }
};

inline constexpr CPlatform::EOpenMode kAllOpenModes[] = {
    CPlatform::kReadPlainExisting, CPlatform::kCreateKeep, CPlatform::kReadWriteExisting};

#endif  // QUARVEL_TESTS_PLATFORM_FIXTURE_H_
