// The entry point: one pass, then exit. The arguments are ignored but for a
// request for the usage or the version, which is answered instead of a run
// (so that trying "quarvel --help" tosses nothing); the environment is not
// used, and the exit code is always 0, whatever the run met.
#include <memory>

#include "app/application.h"
#include "platform/platform.h"

int main(int argc, char** argv, char** /*envp*/) {
  std::unique_ptr<CPlatform> platform = CreateHostPlatform();
  if (AnswerRequest(platform.get(), argc, argv) != 0) return 0;
  CApplication application(platform.get());
  application.Run();
  return 0;
}
