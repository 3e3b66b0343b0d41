#pragma once
// The project tests' temp folder: the shared one, named after projects.
#include "support/tests/temp_folder.hpp"

namespace vornakel::local_authoring::testing_support {

class TempFolder : public test_folders::TempFolder {
 public:
  TempFolder() : test_folders::TempFolder("vornakel-project") {}
};

}  // namespace vornakel::local_authoring::testing_support
