// Base of GoogleTest fixtures that work on the test program's database: each case gets its own
// connected query manager and a metadata builder over it. Cases share the database, so each
// should use aliases and layer references of its own.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "platform/sql/testing/MetadataBuilder.h"
#include "platform/sql/testing/TestDatabase.h"

//! A test fixture connected to the shared test database.
class TDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QueryManager = SharedTestDatabase().Connect();
    Builder = std::make_unique<TMetadataBuilder>(*QueryManager);
  }
  void TearDown() override {
    Builder.reset();
    QueryManager = nullptr;
  }

  //! The case's query manager, connected to the shared database.
  Ref<TQueryManager> QueryManager;
  //! Declares layers, fields, enumerations and rows through QueryManager.
  std::unique_ptr<TMetadataBuilder> Builder;
};
