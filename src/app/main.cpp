// Kestrum: 3D product shots of packaging from flat cover art. No configuration: the working
// directory is the folder that holds bin/ and help/. One argument, a session file, opens it.
#include <string>

#include "app/app.h"

int main(int argc, char** argv) {
  std::string session;
  const int status = ParseCommandLine(argc, argv, &session);
  if (status >= 0) return status;
  StartUp(session);
}
