// A machine whose devices are fresh host folders, not running: the services
// are called from the test's own thread.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sim/machine/machine.h"
#include "temp_dir.h"

namespace files_test {

class FilesFixture : public ::testing::Test {
 protected:
  void Boot(sim::Scenario scenario = {}) {
    scenario.ms0.root = dir.Sub("ms0");
    scenario.disc0.root = dir.Sub("disc0");
    machine = std::make_unique<sim::Machine>(std::move(scenario));
  }
  std::filesystem::path Ms0(const std::string& name) const { return dir.path() / "ms0" / name; }

  test_support::TempDir dir;
  std::unique_ptr<sim::Machine> machine;
};

}  // namespace files_test
