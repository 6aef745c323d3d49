/*
 * Lets start-up tests work with query managers through plain IInterface references, casting back
 * to the concrete type inside each helper that needs it.
 */
#include "layer-runtime/tests/QueryManagerFixture.h"

#include "layer-runtime/manager/ProjectQueryManager.h"
#include "platform/sql/OracleLikeQueryManager.h"

namespace QueryManagerFixture {

Ref<IInterface> NewRecordingProjectQueryManager() {
  Ref<TQueryManager> recording = MakeRef<TOracleLikeQueryManager>();
  return Ref<IInterface>(MakeRef<TProjectQueryManager>(recording));
}

std::vector<std::string> RecordedStatements(const Ref<IInterface>& projectQueryManager) {
  std::vector<std::string> texts;
  Ref<IQueryManager> itf = Supports<IQueryManager>(projectQueryManager);
  auto* recording =
      itf ? dynamic_cast<TOracleLikeQueryManager*>(itf->GetDatabaseAccess().get()) : nullptr;
  // An interface that is not an IQueryManager, or one over another kind of manager, gives an empty
  // list and no error, just like a recording that received nothing. A test expecting no statements
  // should therefore be sure what it passed in.
  if (recording)
    for (const TRecordedStatement& s : recording->Statements()) texts.push_back(s.Text);
  return texts;
}

Ref<IInterface> RegisteredQueryManager() {
  return Ref<IInterface>(Uquerymanager::RegisteredQueryManager());
}

bool IsFixedQueryManagerOver(const Ref<IInterface>& queryManager,
                             const Ref<IInterface>& projectQueryManager) {
  auto* fixed = dynamic_cast<TURMFixedQueryManager*>(queryManager.get());
  // Compares identity: the manager must hold this very project interface, not merely one over the
  // same database.
  return fixed && fixed->ProjectQueryManager() == Supports<IQueryManager>(projectQueryManager);
}

void ExecQuery(const Ref<IInterface>& queryManager, const std::string& sql) {
  auto* qm = dynamic_cast<TQueryManager*>(queryManager.get());
  if (!qm) throw EBaseException("not a query manager");
  qm->ExecQuery(sql);
}

}  // namespace QueryManagerFixture
