// The entry point of quarvel-check. Unlike quarvel it takes arguments and
// tells what it found by its exit status (see app/check.h).
#include <memory>
#include <string>
#include <vector>

#include "app/check.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  std::unique_ptr<CPlatform> platform = CreateHostPlatform();
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return RunCheck(platform.get(), args);
}
