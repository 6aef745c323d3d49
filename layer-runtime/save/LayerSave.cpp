// Saving and cancelling a layer: the update block around the write of the change log, the
// changed details and the joined layers, and the events around them.
//
// A save is all or nothing, for every layer that takes part in it: the layer saved from
// outside, its changed details and joined layers, and any layer that a save handler saves on the
// same query manager meanwhile. They all write inside the unit of work of the first (outermost)
// save, which alone commits. Until that commit succeeds nothing of any of them is accepted as
// saved or announced ("ПослеСохраненияИзменений"); when anything fails, every one of them gets
// its records back as they were before the save (versions and dates re-read by its statements
// included) and hears "ОшибкаСохраненияИзменений". Accepting cached updates before the commit
// would drop edits from the layer although nothing reached the database.
//
// A layer that writes to another database than the save it runs in (a detail kept in another
// database than its header) takes part in that save as well: its database's unit of work stays
// open until the outermost save ends, and then every database is prepared before any commits
// (Firebird's two-phase commit), so they keep all of the work or none of it.
//
// A save whose unit of work sits inside someone else's (a script's unit of work or explicit
// transaction) does not commit: its layers wait for that transaction. They are accepted as saved
// and announced when it commits, and get their records back (edits pending, row versions as
// read) and hear "ОшибкаСохраненияИзменений" when it rolls back. While they wait their records
// cannot be edited, and saving or cancelling them again is refused: the edits are written once.
#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_set>
#include <vector>

#include "layer-data/LayerDataAccess.h"
#include "layer-data/LayerSaveQueries.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/layer/LayerKind.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/references/LayerReferenceChecks.h"
#include "layer-runtime/save/LayerSaveEnds.h"
#include "layer-runtime/save/LayerSavePipeline.h"
#include "layer-runtime/save/SaveJournal.h"
#include "platform/dataset/Hooks.h"
#include "platform/dataset/StaticSet.h"
#include "platform/sql/QueryManager.h"

namespace {

//! The layers of this thread whose save or cancel is climbing to their headers: a chain of headers
//! that comes back to one of them ends there instead of recursing without end.
thread_local std::vector<const TLayer*> climbingToHeader;

//! Runs `step` on the header of `layer` unless the climb already passed through `layer`.
template <typename Step>
void ClimbToHeader(const TLayer& layer, Ref<ILayer> header, Step step) {
  if (!header ||
      std::find(climbingToHeader.begin(), climbingToHeader.end(), &layer) != climbingToHeader.end())
    return;
  TLayer* headerLayer = dynamic_cast<TLayer*>(header.get());
  if (!headerLayer) return;
  climbingToHeader.push_back(&layer);
  try {
    step(*headerLayer);
  } catch (...) {
    climbingToHeader.pop_back();
    throw;
  }
  climbingToHeader.pop_back();
}

Ref<IInterface> InterfaceOrNil(const Variant& value) {
  if (value.VarType() != varUnknown && value.VarType() != varDispatch) return nullptr;
  return value.AsInterface();
}

Ref<IInterface> AsInterface(ILayer* layer) {
  return Ref<IInterface>(static_cast<IInterface*>(layer));
}

void PostIfEditing(TStaticSet& data) {
  const TDataSetState state = data.State();
  if (state == dsEdit || state == dsInsert || state == dsSetKey) data.Post();
}

TLayer* LayerObject(const Ref<IInterface>& item) {
  return dynamic_cast<TLayer*>(item.get());
}

//! The layers of one save on a query manager (see the head of the file). The outermost save
//! makes it; the saves that run inside it on the same query manager join it.
class TLayerSaveSession {
 public:
  explicit TLayerSaveSession(TQueryManager* queryManager)
      : queryManager_(queryManager), number_(++Made()) {
    Active().push_back(this);
  }
  ~TLayerSaveSession() {
    EndParticipants();
    // A writer told of neither end keeps its edits pending.
    TellOthersRolledBack();
    Leave();
  }
  TLayerSaveSession(const TLayerSaveSession&) = delete;
  TLayerSaveSession& operator=(const TLayerSaveSession&) = delete;

  //! The session saving on a query manager (its own or one that takes part), or nullptr.
  static TLayerSaveSession* Of(TQueryManager* queryManager) {
    for (TLayerSaveSession* session : Active()) {
      if (session->queryManager_ == queryManager) return session;
      for (const TParticipant& participant : session->participants_)
        if (participant.Manager.get() == queryManager) return session;
    }
    return nullptr;
  }
  //! The number of this session, unique in the process.
  uint64_t Number() const { return number_; }
  //! The outermost session of the thread, or nullptr.
  static TLayerSaveSession* Outermost() { return Active().empty() ? nullptr : Active().front(); }
  //! Another database takes part: its unit of work stays open until this session ends it.
  void Enlist(const Ref<TQueryManager>& queryManager) {
    participants_.push_back({queryManager, queryManager->UpdatesDepth()});
    queryManager->BeginUpdates();
  }
  //! Ends the units of work: this session's database alone, or every database taking part as
  //! one (all prepared before any commits). Answers whether they committed: false when the
  //! transaction of this session's database is someone else's (the other databases' units then
  //! stay open, see WaitForTransaction).
  bool EndUnits() {
    if (participants_.empty()) return queryManager_->EndUpdates();
    if (queryManager_->UpdatesDepth() != 1 || !queryManager_->UnitOwnsTransaction()) {
      queryManager_->EndUpdates();
      return false;
    }
    std::vector<TQueryManager*> managers = {queryManager_};
    std::vector<TParticipant> participants = std::move(participants_);
    participants_.clear();
    for (const TParticipant& participant : participants)
      managers.push_back(participant.Manager.get());
    // A unit flagged for rollback (a handler rolled back, a failure it went on after) rolls all
    // of them back: that is no success.
    if (!Uquerymanager::EndUpdatesTogether(managers))
      throw EBaseException("TLayer", "Изменения не сохранены: транзакция сохранения была откачена.",
                           "Save");
    return true;
  }

  //! A layer starts to take part: its records are kept as they are now. Answers its number.
  size_t Join(TLayer& layer, bool asDetail) {
    parts_.push_back({Ref<TLayer>(&layer), std::make_unique<TChangedRecordsImage>(*layer.GetData()),
                      asDetail, false});
    return parts_.size() - 1;
  }
  //! Something other than a layer wrote in this save: told after the commit or the rollback.
  void WhenEnds(std::function<void()> committed, std::function<void()> rolledBack) {
    others_.push_back({std::move(committed), std::move(rolledBack)});
  }
  //! The layer wrote everything: it is accepted as saved and announced after the commit.
  void Written(size_t part) { written_.push_back(part); }
  //! The layer's own save failed: its records go back and it hears of the failure (once).
  void Failed(size_t part) { Undo(parts_[part]); }
  //! The unit of work was rolled back: every layer that took part gets its records back, the
  //! later ones first so that a layer taking part twice ends with its first image.
  void RollBack() noexcept {
    EndParticipants();
    for (size_t i = parts_.size(); i-- > 0;) Undo(parts_[i]);
    // Records changed outside the change logs come back last, over the images above.
    journal_.Restore();
    TellOthersRolledBack();
  }
  //! The units of work ended without a commit: the transaction of this session's database is
  //! someone else's. When it is still open, the layers of the session wait for its end (see the
  //! head of the file); answers false when it is gone already (rolled back).
  static bool WaitForTransaction(const std::shared_ptr<TLayerSaveSession>& self,
                                 const Ref<TQueryManager>& queryManager) {
    if (!queryManager->InTransaction()) return false;
    self->Leave();
    for (TPart& part : self->parts_) {
      TStaticSet& data = *part.Layer->GetData();
      self->readOnly_.push_back({Ref<TStaticSet>(&data), data.ReadOnly()});
      data.SetReadOnly(true);
    }
    {
      std::lock_guard<std::mutex> lock(WaitingMutex());
      Waiting().push_back(self.get());
    }
    TQueryManager::TTransactionWaiter waiter;
    // The other databases taking part are prepared before this one commits and commit after it.
    waiter.BeforeCommit = [self] {
      for (const TParticipant& participant : self->participants_)
        participant.Manager->PrepareUpdates();
    };
    waiter.Committed = [self] {
      self->EndWait();
      std::vector<TParticipant> participants = std::move(self->participants_);
      self->participants_.clear();
      for (const TParticipant& participant : participants) participant.Manager->EndUpdates();
      self->Committed();
    };
    waiter.RolledBack = [self] {
      self->EndWait();
      self->RollBack();
    };
    queryManager->WhenTransactionEnds(std::move(waiter));
    return true;
  }
  //! Whether a layer waits, in a session like this, for a transaction it does not end.
  static bool Waits(const TLayer& layer) {
    std::lock_guard<std::mutex> lock(WaitingMutex());
    for (const TLayerSaveSession* session : Waiting())
      for (const TPart& part : session->parts_)
        if (part.Layer.get() == &layer) return true;
    return false;
  }

  //! After the commit: the layers saved from outside accept their cached updates (with their
  //! details and joined layers), then every layer forgets its joined layers and announces the
  //! save, in the order the layers finished writing. A failing handler does not keep the others
  //! from running; the first failure is raised at the end.
  void Committed() {
    std::exception_ptr first;
    auto guarded = [&](auto&& step) {
      try {
        step();
      } catch (...) {
        if (!first) first = std::current_exception();
      }
    };
    for (size_t part : written_)
      if (!parts_[part].AsDetail) guarded([&] { parts_[part].Layer->CommitUpdates(); });
    for (size_t part : written_) {
      TLayer& layer = *parts_[part].Layer;
      guarded([&] { layer.ProcessJoinedLayers(3); });
      guarded([&] { layer.FireEvent("ПослеСохраненияИзменений", MakeRef<TParamValues>()); });
    }
    std::vector<TOther> others = std::move(others_);
    others_.clear();
    for (TOther& other : others) guarded([&] { other.Committed(); });
    if (first) std::rethrow_exception(first);
  }

 private:
  struct TPart {
    Ref<TLayer> Layer;
    std::unique_ptr<TChangedRecordsImage> Image;
    bool AsDetail;
    bool Told;
  };

  //! The writers other than layers hear of the rollback, the later ones first.
  void TellOthersRolledBack() noexcept {
    std::vector<TOther> others = std::move(others_);
    others_.clear();
    for (size_t i = others.size(); i-- > 0;) {
      try {
        others[i].RolledBack();
      } catch (...) {
        // The save's own failure is the one the caller must see.
      }
    }
  }
  //! Rolls back the units of work of the databases taking part that are still open.
  void EndParticipants() noexcept {
    std::vector<TParticipant> participants = std::move(participants_);
    participants_.clear();
    for (const TParticipant& participant : participants) {
      TQueryManager& manager = *participant.Manager;
      if (manager.UpdatesDepth() <= participant.Depth) continue;
      manager.SetUpdateError(true);
      try {
        while (manager.UpdatesDepth() > participant.Depth) manager.EndUpdates();
      } catch (...) {
        // Rolling back does not fail in a way the caller could act on.
      }
    }
  }

  static std::vector<TLayerSaveSession*>& Active() {
    thread_local std::vector<TLayerSaveSession*> sessions;
    return sessions;
  }
  static std::atomic<uint64_t>& Made() {
    static std::atomic<uint64_t> made{0};
    return made;
  }
  //! The sessions waiting for a transaction they do not end.
  static std::vector<const TLayerSaveSession*>& Waiting() {
    static std::vector<const TLayerSaveSession*> sessions;
    return sessions;
  }
  static std::mutex& WaitingMutex() {
    static std::mutex mutex;
    return mutex;
  }

  //! This session no longer runs on the thread: later saves do not join it.
  void Leave() {
    if (left_) return;
    left_ = true;
    std::erase(Active(), this);
    journal_.Detach();
    // The consent answers and the cache of a cascade hold for one save, whatever its end.
    if (Active().empty()) Urefchecks::ResetCascadeState();
  }
  //! The transaction ended: the layers can be edited again.
  void EndWait() noexcept {
    {
      std::lock_guard<std::mutex> lock(WaitingMutex());
      std::erase(Waiting(), this);
    }
    for (auto& [data, readOnly] : readOnly_) data->SetReadOnly(readOnly);
    readOnly_.clear();
  }

  static void Undo(TPart& part) noexcept {
    part.Image->Restore();
    if (part.Told) return;
    part.Told = true;
    try {
      part.Layer->FireEvent("ОшибкаСохраненияИзменений", MakeRef<TParamValues>());
    } catch (...) {
      // The save's own failure is the one the caller must see.
    }
  }

  TQueryManager* queryManager_;
  const uint64_t number_;
  std::vector<TPart> parts_;
  std::vector<size_t> written_;
  //! A database taking part and the depth of its units of work before it did.
  struct TParticipant {
    Ref<TQueryManager> Manager;
    int Depth;
  };
  std::vector<TParticipant> participants_;
  TSaveJournal journal_;
  //! Writers other than layers, told how the save ended.
  struct TOther {
    std::function<void()> Committed, RolledBack;
  };
  std::vector<TOther> others_;
  bool left_ = false;
  //! While waiting for a transaction: the data sets made read-only and their own setting.
  std::vector<std::pair<Ref<TStaticSet>, bool>> readOnly_;
};

//! Ends the units of work of a session that the save owns: commits, or leaves its layers waiting
//! for a transaction someone else ends. Raises (everything put back) when nothing was committed.
//! Answers whether it committed.
bool EndOwnSession(const std::shared_ptr<TLayerSaveSession>& session,
                   const Ref<TQueryManager>& queryManager, const std::string& rolledBackMessage) {
  bool committed = false;
  try {
    committed = session->EndUnits();
  } catch (...) {
    session->RollBack();
    throw;
  }
  if (committed) return true;
  if (TLayerSaveSession::WaitForTransaction(session, queryManager)) return false;
  session->RollBack();
  throw EBaseException("TLayer", rolledBackMessage, "Save");
}

//! Refuses to save or cancel again a layer whose edits wait for someone else's transaction.
void RefuseWhileWaiting(TLayer& layer, const char* what) {
  if (!TLayerSaveSession::Waits(layer)) return;
  throw EBaseException("TLayer",
                       std::string("Изменения слоя \"") + layer.GetEntityAlias() +
                           "\" записаны в транзакции, которая ещё не завершена: " + what +
                           " их можно после её завершения.",
                       "Save");
}

//! Whether a joined layer of the context has changes to save.
bool JoinedLayersPending(const Ref<IVariables>& context) {
  if (!context || !context->Exists("JoinedLayers")) return false;
  const Variant value = context->GetValue("JoinedLayers");
  if (value.VarType() != varUnknown && value.VarType() != varDispatch) return false;
  Ref<IVariables> joined = Supports<IVariables>(value.AsInterface());
  if (!joined) return false;
  for (int i = 0; i < joined->Count(); ++i) {
    const Variant item = joined->GetValueByIndex(i);
    if (item.VarType() != varUnknown && item.VarType() != varDispatch) continue;
    if (TLayer* layer = LayerObject(item.AsInterface()))
      if (layer->UpdatesPending()) return true;
  }
  return false;
}

}  // namespace

Ref<TQueryManager> Ulayersavepipeline::WriteQueryManager(TLayer& layer) {
  if (TLayersManager* manager = layer.GetLayersManager()) {
    TLayerDataAccess* access =
        manager->GetLayerAccessForLayer(Ref<ILayer>(static_cast<ILayer*>(&layer)));
    if (access != manager->MainDataAccess()) {
      if (!access || !access->QueryManager())
        throw EBaseException(layer.ClassName(), "Слой не связан с базой данных", "Save");
      return Ref<TQueryManager>(access->QueryManager());
    }
  }
  Ref<TLayerCustomizer> customizer = layer.Customizer();
  return customizer ? customizer->GetQueryManager() : nullptr;
}

const std::vector<Ref<IUpdateQuery>>* TLayer::GetQueries(int status) {
  if (!savePipeline_) {
    Ulayersavepipeline::InstallSaveTargetResolver();
    savePipeline_ = std::make_shared<TLayerSavePipeline>(
        [this](int s) -> Ref<IParamValues> {
          Ref<IParamValues> queries = MakeRef<TParamValues>();
          FireEvent(Ulayersavepipeline::QueryEventName(s),
                    TParamValues::Create(
                        {{"Слой", AsInterface(this)},
                         {"Запросы", Ref<IInterface>(queries)},
                         {"СтатусЗаписи", s},
                         {"ОбъектСлоя", Variant::FromPointer(reinterpret_cast<intptr_t>(this))}}));
          return queries;
        },
        GetEntityAlias());
  }
  return savePipeline_->GetQueries(status);
}

void TLayer::OwnDescription() {
  if (ownDescription_ || !description_) return;
  Ref<ILayerDescription> copy = Supports<ILayerDescription>(description_->Clone());
  if (!copy) throw EBaseException(ClassName(), "Описание слоя не копируется", "OwnDescription");
  description_ = copy;
  ownDescription_ = true;
  DropSaveQueries();
}

void TLayer::DropSaveQueries() {
  if (savePipeline_) savePipeline_->DropQueries();
}

void TLayer::DropSaveDeleteQueries() {
  if (savePipeline_) savePipeline_->DropDeleteQueries();
}

void TLayer::WriteChanges() {
  PostIfEditing(*data_);
  bool gather = false;
  if (GetLayersManager()) {
    try {
      gather = GetLayersManager()->GetDebugOption(11).AsBoolean();
    } catch (const std::exception&) {
      gather = false;
    }
  }
  std::string errors, lastHeader, firstId;
  if (!readOnlyDetail_ && data_->UpdatesPending()) {
    GetQueries(2);  // makes the pipeline
    try {
      savePipeline_->WriteChanges(*data_, gather);
    } catch (const ELayerSaveError& e) {
      if (!gather) throw;
      errors = e.Message();
      firstId = e.RecordID();
    }
  }
  if (!errors.empty()) throw ELayerSaveError(errors, firstId);
  if (changedDetails_) {
    std::unordered_set<const TLayer*> joined;
    int joinedFor = -1;  // the number of changed details the set was made for
    for (int i = 0; i < changedDetails_->Size(); ++i) {
      // A detail's save may add changed details: their joins count too.
      if (joinedFor != changedDetails_->Size()) {
        joined = LayersWrittenThroughJoin();
        joinedFor = changedDetails_->Size();
      }
      TLayer* detail = LayerObject(changedDetails_->Get(i));
      if (!detail || joined.count(detail)) continue;
      try {
        // The header stands on the record the detail belongs to while the detail writes, so
        // that the detail's checks and system fields read that record.
        LocateDetailOwner(detail);
        detail->Save(true);
      } catch (const std::exception& e) {
        if (!gather) throw;
        Ulayersavepipeline::AppendError(
            errors, lastHeader, "[Детализация Алиас=" + detail->GetEntityAlias() + "]", e.what());
      }
    }
  }
  if (!errors.empty()) throw ELayerSaveError(errors, firstId);
}

std::unordered_set<const TLayer*> TLayer::LayersWrittenThroughJoin() {
  std::unordered_set<const TLayer*> result;
  auto add = [&](TLayer& layer) {
    Ref<IVariables> joined =
        layer.contextParams_ && layer.contextParams_->Exists("JoinedLayers")
            ? Supports<IVariables>(InterfaceOrNil(layer.contextParams_->GetValue("JoinedLayers")))
            : nullptr;
    for (int i = 0; joined && i < joined->Count(); ++i)
      if (TLayer* other = LayerObject(InterfaceOrNil(joined->GetValueByIndex(i)));
          other && other != &layer)
        result.insert(other);
  };
  add(*this);
  for (int i = 0; changedDetails_ && i < changedDetails_->Size(); ++i)
    if (TLayer* detail = LayerObject(changedDetails_->Get(i))) add(*detail);
  return result;
}

void TLayer::Save(bool asDetail) {
  RefuseWhileWaiting(*this, "сохранить");
  CheckCanSave();
  PostIfEditing(*data_);
  if (!asDetail)
    ClimbToHeader(*this, GetCaptionLayer(), [](TLayer& header) { header.Save(false); });
  // A layer without changes of its own still saves its changed details and joined layers.
  if (!data_->UpdatesPending() && (!changedDetails_ || changedDetails_->Size() == 0) &&
      !JoinedLayersPending(contextParams_))
    return;

  Ref<TQueryManager> queryManager = Ulayersavepipeline::WriteQueryManager(*this);
  if (!queryManager) throw EBaseException(ClassName(), "Слой не связан с базой данных", "Save");
  TLayerSaveSession* running = TLayerSaveSession::Of(queryManager.get());
  if (!running)
    if (TLayerSaveSession* outer = TLayerSaveSession::Outermost()) {
      // Another database inside a running save: it commits with that save or not at all.
      outer->Enlist(queryManager);
      running = outer;
    }
  std::shared_ptr<TLayerSaveSession> own;
  if (!running) own = std::make_shared<TLayerSaveSession>(queryManager.get());
  TLayerSaveSession& session = running ? *running : *own;
  const size_t part = session.Join(*this, asDetail);
  queryManager->BeginUpdates();
  // A refused save leaves the user on the record he was on.
  const TRecordHandle position = data_->GetBookmark();
  data_->PushView();
  data_->BeginUpdate();
  auto endBrackets = [&] {
    data_->PopView();
    data_->EndUpdate();
  };
  try {
    data_->ResetView(30);
    FireEvent("ДоСохраненияИзменений", TParamValues::Create({{"Слой", AsInterface(this)}}));
    data_->ResetView(30);
    {
      // The writes move the cursor without firing "СмещениеКурсора".
      THookHandle quiet =
          Udatasethooks::ConnectAfterScroll(*data_, {}, Udatasethooks::TOnRemove::RestorePrevious);
      WriteChanges();
      FireEvent("ПередЗакрытиемТранзакции", TParamValues::Create({{"Слой", AsInterface(this)}}));
    }
    FireEvent("ДоПримененияИзмененийВСлое", MakeRef<TParamValues>());
    // The joined layers write last: what the handlers above changed in them is written too.
    ProcessJoinedLayers(0);
    // A handler that rolled the transaction back (or a statement that failed under a handler
    // that went on) leaves nothing written: that is no success.
    if (queryManager->GetUpdateError())
      throw EBaseException(ClassName(),
                           "Изменения слоя \"" + GetEntityAlias() +
                               "\" не сохранены: транзакция сохранения была откачена.",
                           "Save");
  } catch (...) {
    queryManager->SetUpdateError(true);
    try {
      queryManager->EndUpdates();
    } catch (...) {
      // Rolling back does not fail in a way the caller could act on.
    }
    session.Failed(part);
    if (own) session.RollBack();
    endBrackets();
    if (position && data_->BookmarkValid(position)) data_->GotoBookmark(position);
    throw;
  }
  if (!own) {
    // Inside another save on the same query manager: that save commits, then accepts and
    // announces this one.
    queryManager->EndUpdates();
    session.Written(part);
    endBrackets();
    return;
  }
  session.Written(part);
  try {
    // Inside someone else's unit of work or transaction the layers wait for its end.
    if (EndOwnSession(own, queryManager,
                      "Изменения слоя \"" + GetEntityAlias() +
                          "\" не сохранены: транзакция сохранения была откачена."))
      session.Committed();
  } catch (...) {
    endBrackets();
    throw;
  }
  endBrackets();
}

namespace Ulayersavepipeline {

void InstallSaveTargetResolver() {
  static std::once_flag once;
  std::call_once(once, [] {
    Ulayersave::SetSaveTargetResolver([](const Ref<IInterface>& object) -> Ref<ILayerSaveTarget> {
      auto* layer = dynamic_cast<TLayer*>(object.get());
      if (!layer) return nullptr;
      return MakeRef<TLayerSaveTarget>(layer->GetDescription(), layer->GetData(),
                                       Ulayersavepipeline::WriteQueryManager(*layer).get(),
                                       layer->GetLogicalDelete() != 0);
    });
  });
}

}  // namespace Ulayersavepipeline

namespace Ulayer {

void TakePartInSave(const Ref<TQueryManager>& queryManager) {
  if (!queryManager || TLayerSaveSession::Of(queryManager.get())) return;
  if (TLayerSaveSession* outer = TLayerSaveSession::Outermost()) outer->Enlist(queryManager);
}

bool SaveRunsOn(const Ref<TQueryManager>& queryManager) {
  return queryManager && TLayerSaveSession::Of(queryManager.get());
}

uint64_t RunningSaveNumber(const Ref<TQueryManager>& queryManager) {
  TLayerSaveSession* session = queryManager ? TLayerSaveSession::Of(queryManager.get()) : nullptr;
  return session ? session->Number() : 0;
}

bool WhenSaveEnds(const Ref<TQueryManager>& queryManager, std::function<void()> committed,
                  std::function<void()> rolledBack) {
  TLayerSaveSession* session = queryManager ? TLayerSaveSession::Of(queryManager.get()) : nullptr;
  if (!session) return false;
  session->WhenEnds(std::move(committed), std::move(rolledBack));
  return true;
}

void SaveAsOne(const Ref<TQueryManager>& queryManager, const std::function<void()>& body) {
  if (!queryManager) throw EBaseException("Ulayer", "Нет соединения с базой данных", "SaveAsOne");
  if (TLayerSaveSession::Of(queryManager.get())) {
    body();
    return;
  }
  auto session = std::make_shared<TLayerSaveSession>(queryManager.get());
  const char* const rolledBack = "Изменения не сохранены: транзакция сохранения была откачена.";
  queryManager->BeginUpdates();
  try {
    body();
    if (queryManager->GetUpdateError()) throw EBaseException("Ulayer", rolledBack, "SaveAsOne");
  } catch (...) {
    queryManager->SetUpdateError(true);
    try {
      queryManager->EndUpdates();
    } catch (...) {
      // Rolling back does not fail in a way the caller could act on.
    }
    session->RollBack();
    throw;
  }
  // Inside someone else's unit of work or transaction the layers wait for its end.
  if (EndOwnSession(session, queryManager, rolledBack)) session->Committed();
}

}  // namespace Ulayer

void TLayer::CancelUpdates() {
  inCancelUpdates_ = true;
  try {
    data_->CancelUpdates();
  } catch (...) {
    inCancelUpdates_ = false;
    throw;
  }
  inCancelUpdates_ = false;
  if (changedDetails_) {
    for (int i = 0; i < changedDetails_->Size(); ++i)
      if (TLayer* detail = LayerObject(changedDetails_->Get(i))) detail->Cancel(true);
    changedDetails_->Clear();
  }
  ProcessJoinedLayers(1);
}

void TLayer::Cancel(bool asDetail) {
  RefuseWhileWaiting(*this, "отменить");
  if (!asDetail)
    ClimbToHeader(*this, GetCaptionLayer(), [](TLayer& header) { header.Cancel(false); });
  if (!data_->UpdatesPending() && (!changedDetails_ || changedDetails_->Size() == 0)) return;
  FireEvent("ДоОтменыИзменений", TParamValues::Create({{"Слой", AsInterface(this)}}));
  CancelUpdates();
  ProcessJoinedLayers(3);
  FireEvent("ПослеОтменыИзменений", MakeRef<TParamValues>());
  if (customizer_) customizer_->SetMarker(false);
}

void TLayer::CommitUpdates() {
  data_->CommitUpdates();
  if (changedDetails_) {
    for (int i = 0; i < changedDetails_->Size(); ++i)
      if (TLayer* detail = LayerObject(changedDetails_->Get(i))) detail->CommitUpdates();
    changedDetails_->Clear();
  }
  ProcessJoinedLayers(2);
  if (customizer_) customizer_->SetMarker(false);
}

void TLayer::RevertRecord() {
  RefuseWhileWaiting(*this, "отменить");
  // The record's details are taken before the revert: an inserted record leaves the data.
  std::vector<std::pair<std::string, Ref<ILayer>>> details;
  if (data_->Active() && data_->ActiveBuffer()) {
    TField* id = data_->FindField("ID");
    details = GetRecordDetails(id && !id->IsNull() ? id->AsLargeInt() : 0);
  }
  data_->RevertRecord();
  for (auto& [name, detail] : details)
    if (TLayer* layer = LayerObject(Ref<IInterface>(static_cast<IInterface*>(detail.get()))))
      layer->Cancel(true);
}

void TLayer::ProcessJoinedLayers(int action) {
  if (!contextParams_ || !contextParams_->Exists("JoinedLayers")) return;
  const Variant value = contextParams_->GetValue("JoinedLayers");
  if (value.VarType() != varUnknown && value.VarType() != varDispatch) return;
  Ref<IVariables> joined = Supports<IVariables>(value.AsInterface());
  if (!joined) return;
  if (action == 3) {
    joined->Clear();
    return;
  }
  for (int i = 0; i < joined->Count(); ++i) {
    const Variant item = joined->GetValueByIndex(i);
    if (item.VarType() != varUnknown && item.VarType() != varDispatch) continue;
    TLayer* layer = LayerObject(item.AsInterface());
    if (!layer) {
      // A joined register writes in this save's unit of work and accepts its totals after it.
      if (Ref<IJoinedLayer> joinedLayer = Supports<IJoinedLayer>(item.AsInterface())) {
        if (action == 0) joinedLayer->SaveJoined();
        if (action == 1) joinedLayer->CancelJoined();
        if (action == 2) joinedLayer->CommitJoined();
      }
      continue;
    }
    if (action == 0) layer->Save(true);
    if (action == 1) layer->Cancel(true);
    if (action == 2) layer->CommitUpdates();
  }
}
