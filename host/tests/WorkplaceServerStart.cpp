// Starts this test program's system as the workplace server: the system type is set before the
// first test starts the host, as the server's own start-up sets it.
#include <gtest/gtest.h>

#include "layer-model/ProjectUtils.h"

namespace {

class TWorkplaceServerStart : public ::testing::Environment {
 public:
  void SetUp() override { Uprojectutils::SetSystemType(Uprojectutils::stWorkplaceServer); }
};

[[maybe_unused]] ::testing::Environment* const workplaceServer =
    ::testing::AddGlobalTestEnvironment(new TWorkplaceServerStart);

}  // namespace
