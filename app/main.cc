// The entry point: one pass, then exit. Arguments and the environment are not
// used, and the exit code is always 0, whatever the run met.
#include <memory>

#include "app/application.h"
#include "platform/platform.h"

int main(int /*argc*/, char** /*argv*/, char** /*envp*/) {
  std::unique_ptr<CPlatform> platform = CreateHostPlatform();
  CApplication application(platform.get());
  application.Run();
  return 0;
}
