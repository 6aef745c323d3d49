// The lower bound of open-memory.sh: runs `quillon open` in its own process, as the program does
// (the same command function over the same libraries, its table sent to /dev/null), then prints
// in KB the resident code of the program's own libraries that the open touched: the pages of
// libplatform.so and libquillon.so mapped executable and resident, from /proc/self/smaps.
//
//   open_resident_code OPEN-ARGS...   (the arguments of `quillon open`)
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "host/HostSession.h"
#include "host/LayerCommands.h"

namespace {

//! KB resident in executable mappings of the files whose names end with one of `files`.
long ResidentCodeKb(const std::vector<std::string>& files) {
  std::ifstream smaps("/proc/self/smaps");
  long total = 0;
  bool counted = false;
  for (std::string line; std::getline(smaps, line);) {
    std::istringstream fields(line);
    std::string range, perms;
    fields >> range >> perms;
    if (range.find('-') != std::string::npos && perms.size() == 4) {  // a mapping's first line
      std::string offset, device, inode, path;
      fields >> offset >> device >> inode >> path;
      counted = false;
      if (perms[2] == 'x')
        for (const std::string& file : files)
          if (path.size() >= file.size() && path.ends_with("/" + file)) counted = true;
    } else if (counted && range == "Rss:") {
      long kb = 0;
      fields.seekg(0);
      fields >> range >> kb;
      total += kb;
    }
  }
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    // The table goes where the benchmark sends the program's: nowhere.
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    close(null);
    const int code = Ulayercommands::RunOpenCommand(args);
    std::cout.flush();
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    if (code != 0) return code;
    std::printf("%ld\n", ResidentCodeKb({"libplatform.so", "libquillon.so"}));
    Uhostsession::Stop();
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "open_resident_code: %s\n", e.what());
    return 1;
  }
}
