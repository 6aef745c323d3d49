// Test helper: attaches a database, says "ready" and keeps it open until its input closes, so
// that a test can meet a database that another process holds.
#include <iostream>
#include <string>

#include "platform/sql/FbClient.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: sql_lock_holder DATABASE\n";
    return 2;
  }
  try {
    TFbAttachment db = TFbAttachment::Attach(argv[1]);
    std::cout << "ready" << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    db.Detach();
  } catch (const std::exception& e) {
    std::cout << "error: " << e.what() << std::endl;
    return 1;
  }
  return 0;
}
