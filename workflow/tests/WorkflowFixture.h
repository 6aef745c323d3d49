// The document-workflow tests' database: the demo metadata of db/demo.sql (the eight workflow
// layers and the scheme "Демо.Согласование") written once into the test database, as
// `quillon demo` writes it, and the rows a case adds to those layers.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "layer-runtime/testing/TestProject.h"
#include "workflow/StateWorkflow.h"

class TWorkflowFixture : public TLayersManagerFixture {
 public:
  void SetUp() override;
  using TLayersManagerFixture::Builder;
  using TLayersManagerFixture::Database;
  using TLayersManagerFixture::Manager;

  //! The ID of the layer of an alias.
  int LayerOf(const std::string& alias);
  //! A new scheme; answers its ИД.
  int AddScheme(const std::string& name);
  //! A new state of a scheme; answers its ИД (its code).
  int AddState(int scheme, const std::string& name);
  //! A new jump of a scheme between two states; answers its ИД.
  int AddJump(int scheme, const std::string& name, int from, int to);
  //! A new action of a scheme at a button position taking the jumps; answers its ИД.
  int AddAction(int scheme, const std::string& name, int position, const std::vector<int>& jumps);
  //! Binds a scheme to a layer alias; answers the binding's ИДСвязи.
  int BindLayer(int scheme, const std::string& alias);
  //! A jump of a binding's layer; answers its ИД.
  int AddLayerJump(int binding, int jump);
  //! Makes the next reads of the workflow layers see the rows added.
  static void Reload();
  //! The workflow of a scheme through "System.Workflows".
  static Ref<IStateWorkflow> Workflow(const std::string& name);
  //! A unique name for a case's scheme.
  static std::string Unique(const std::string& name);
  //! Runs `call`, expecting the framework exception of `message` from `method`.
  static void ExpectError(const std::function<void()>& call, const std::string& message,
                          const std::string& method);
};

//! A document held in memory, of a class (layer alias) and a state code, as an item of a list.
Ref<IStatefulDocument> MemoryDocument(const std::string& docClass, int code);
//! A list of the items.
Ref<IList> ListOf(const std::vector<Ref<IStatefulDocument>>& documents);
//! The jump of a workflow by name.
Ref<TJump> JumpNamed(const Ref<IStateWorkflow>& workflow, const std::string& name);
//! The action of a workflow by name.
Ref<TAction> ActionNamed(const Ref<IStateWorkflow>& workflow, const std::string& name);
