// qvastart: brings a running client forward, or starts the client with the
// newest installed version. Silent in every case.
#include <string>
#include <vector>

#include "commandline.h"
#include "paths.h"
#include "processes.h"
#include "showrequest.h"
#include "startclient.h"
#include "versions.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);

  if (ClientRunning() && !IsRestartRequest(arguments)) {
    // A client that does not answer is left alone: nothing else is tried.
    SendShowRequest(ShowRequestLimit());
    return 0;
  }

  const auto ownFolder = OwnFolder();
  if (!ownFolder) return 1;
  const std::string localAppData = CurrentLocalAppData();
  const std::string versionFolder = NewestVersionFolder(ListFolder(ClientAppFolder(localAppData)));
  return StartDetached(ClientExecutable(*ownFolder), ClientArgument(localAppData, versionFolder)) ? 0 : 1;
}
