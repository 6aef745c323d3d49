// The record of document moves: every jump of a document can write a row of the history layer
// "Платформа.Состояния.ИсторияПереходов", saved and cancelled with the document's layer; the
// button that shows a document's rows; the controller through which stored metadata hangs any
// controller on a named jump or action of a scheme; and the journal that makes the moves of a
// layer and their history rows one unit with the layer's save.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "platform/core/BaseObject.h"
#include "platform/dataset/Relation.h"
#include "platform/events/Controller.h"
#include "platform/events/LayerInterfaces.h"

class TStaticSet;
class IStatefulDocument;

namespace Utransitionhistory {
//! The history layer.
inline constexpr const char* kHistoryAlias = "Платформа.Состояния.ИсторияПереходов";
//! The bind that writes the history of one jump.
inline constexpr const char* kHistoryBindName = "Платформа.Состояния.Аспекты.ЗаписьИстории";
//! The context parameter of a document layer that holds its transition journal.
inline constexpr const char* kJournalParam = "ЖурналПереходов";
}  // namespace Utransitionhistory

//! "Платформа.Состояния.ПодключитьВедениеИсторииПереходов": hangs the history bind on every jump
//! of "СхемаСостояний" ("Кэш" keeps the binds under "IncidentBind<i>" and the history layer under
//! its alias).
class TAddIncidentController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TAddIncidentController, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Состояния.ПодключитьВедениеИсторииПереходов";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Состояния.ЗаписатьИсториюПереходов": one history row for "Документ" moved by
//! "Переход", in the history layer "Слой", joined to the document's layer so that it is saved
//! with it. The login written is the one of the user who moves the document (the one given,
//! "ЛогинПользователя", only where no users service answers); the save writes the saving login.
class TIncidentController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TIncidentController, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Состояния.ЗаписатьИсториюПереходов";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Состояния.ИсторияПереходовНаЗакачкуЗаписей": "ДатаФормат" := "Дата" on the
//! current row of "Слой" (no edit, no post).
class TIncidentPumpRecordController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TIncidentPumpRecordController, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Состояния.ИсторияПереходовНаЗакачкуЗаписей";
  void Perform(const Ref<IParamValues>& params) override;
};

//! The click of the history button: the history rows of the document layer's current row in a
//! modal reference book. Holds the layer weakly (the layer's grid holds the button).
class TShowIncidentsClickController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TShowIncidentsClickController, TBaseObject)
  explicit TShowIncidentsClickController(const Ref<ILayer>& layer) : layer_(layer) {}
  void Perform(const Ref<IParamValues>& params) override;
  //! The context the history layer is opened with for the layer's current row.
  static Ref<IVariables> HistoryContext(const Ref<ILayer>& layer);

 private:
  WeakRef<ILayer> layer_;
};

//! "Платформа.Состояния.ДобавитьКонтроллерКСхеме": connects "ИмяОбработчика" to the event
//! "ИмяТочкиПодключения" of the jump or action "ОбъектПодключения" ("Переход:Имя",
//! "Действие:Имя") of "СхемаСостояний".
class TConnectControllerToWorkflow : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TConnectControllerToWorkflow, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Состояния.ДобавитьКонтроллерКСхеме";
  void Perform(const Ref<IParamValues>& params) override;
};

//! The moves of a layer's documents since its last save, kept in the layer's context: each moved
//! row's ID, the code it had before its first unsaved move and the history rows written for it.
//! A save of the layer writes them with everything else or not at all: when the save rolls back
//! (whoever saved: a user, an action, a script), the rows go back to their previous codes and the
//! history rows are withdrawn, while the layer's other edits stay pending; when it commits, the
//! journal is emptied. A cancel of the layer empties it too.
class TTransitionJournal : public TBaseObject {
 public:
  QUILLON_CLASS(TTransitionJournal, TBaseObject)
  struct THistoryRow {
    Ref<TStaticSet> Data;
    TRecordBuffer Record = nullptr;
  };
  struct TEntry {
    Variant ID;
    int PreviousCode = -1;
    //! An inserted row keeps its state when the save fails: its state is no move.
    bool Revert = true;
    std::vector<THistoryRow> History;
  };

  //! Where a journal was last found in a layer's context: the documents of one layer share it,
  //! so that each move finds the journal without a search by name among the context variables.
  struct THint {
    WeakRef<TTransitionJournal> Journal;
    int Index = -1;
  };
  //! The journal of a layer; made (and connected to the layer's save and cancel) with `create`.
  //! `hint` (optional) is tried first and updated.
  static Ref<TTransitionJournal> Of(const Ref<ILayer>& layer, bool create, THint* hint = nullptr);

  //! A row moves from `previousCode`; only its first unsaved move is kept.
  void RecordMove(const Variant& id, int previousCode, bool inserted);
  //! A history row was written for the row of `id`.
  void AddHistoryRow(const Variant& id, const Ref<TStaticSet>& history, TRecordBuffer record);
  const std::vector<TEntry>& Entries() const { return entries_; }

  //! Before the layer saves: the history rows take the saving login, and the journal learns how
  //! the save ends.
  void BeforeSave();
  //! Inside a save of the layer: learns how it ends (once per save).
  void WatchSave();
  //! Forgets every move (the layer's edits were cancelled).
  void Clear() {
    entries_.clear();
    entryOf_.clear();
  }

  explicit TTransitionJournal(const Ref<ILayer>& layer) : layer_(layer) {}

 private:
  //! The save rolled back: codes back, history rows withdrawn.
  void Withdraw() noexcept;
  //! The entry of the row of `id`, nil when the journal holds none.
  TEntry* Find(const Variant& id);

  WeakRef<ILayer> layer_;
  std::vector<TEntry> entries_;
  // Each entry's index by the text of its ID: an action records thousands of moves.
  std::unordered_map<std::string, size_t> entryOf_;
  bool watching_ = false;  // told how the running save ends
};

namespace Utransitionhistory {
//! The login of the current user from the users service; empty without the service.
std::string CurrentLogin();
//! The layer of a document's record; nil for a document that is no layer record.
Ref<ILayer> LayerOfDocument(const Ref<IStatefulDocument>& document);
}  // namespace Utransitionhistory
