// Which database names reach a server and which open a file embedded.
#include <gtest/gtest.h>

#include "platform/sql/FbClient.h"

namespace {

TEST(ConnectionName, ServerNamesAndFilePaths) {
  struct Case {
    const char* name;
    bool remote;
  };
  for (const Case& c : std::vector<Case>{{"/var/lib/quillon/main.fdb", false},
                                         {"relative/main.fdb", false},
                                         {"./main.fdb", false},
                                         {"main.fdb", false},
                                         {"/path/with:colon.fdb", false},
                                         {"dbserver:/var/lib/quillon/main.fdb", true},
                                         {"dbserver/3051:/var/lib/quillon/main.fdb", true},
                                         {"127.0.0.1:main", true},
                                         {"", false}})
    EXPECT_EQ(Ufbclient::IsRemoteName(c.name), c.remote) << c.name;
}

}  // namespace
