// The link editor "Редактор ссылок" without widgets: a layer's links to other layers, read from and
// written into its fields description. A link is a row of the description (a reference, detail or
// dynamic-detail field, or a free link: a field whose formula names a layer); the fields it brings
// along are the rows whose "ГлавноеПолеИД" points to it, and its filter is text in the link row.
// The model edits a working copy of the description through two data sets, the links and the
// field matching of the current link, which the dialog's grids show; it reacts to their posts,
// deletes and scrolls itself, so a test drives it through the same sets a grid edits. On save it
// writes the working copy's changes back into the caller's data set.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "platform/core/HookHandle.h"
#include "platform/core/Interface.h"
#include "platform/core/Variant.h"

class TStaticSet;
class TField;
class ILayer;
class TLayersManager;

namespace Ulinkeditor {

//! The caption of the dialog and of its two grids.
inline constexpr const char* kCaption = "Редактор ссылок";
inline constexpr const char* kLinksCaption = "Ссылки";
inline constexpr const char* kFieldsCaption = "Поля в связи";

//! The link kinds, by the index a links row stores.
enum TLinkKind : int {
  lkObject = 0,
  lkDetailElement = 1,
  lkDetailObject = 2,
  lkDynamicElement = 3,
  lkDynamicObject = 4,
  lkFree = 5,
  lkOwner = 6,
};
//! The captions of the link kinds, in index order (the pick list of the links grid).
const std::vector<std::string>& LinkKindCaptions();

//! The matching kinds of a fields row.
enum TMatchKind : int { mkKey = 0, mkDereference = 1, mkFilter = 2 };
//! Their captions, in index order ("Ключ", "Разыменовка", "Фильтр").
const std::vector<std::string>& MatchKindCaptions();

//! The caption a kind column shows for a stored index: the caption of a known index, the number
//! of an index beyond the list, nothing for an empty one.
std::string KindText(const std::vector<std::string>& captions, const Variant& index);

//! One item of a link's filter: Source=Target, or a bare Source.
struct TFilterItem {
  std::string Source;
  std::string Target;
  bool operator==(const TFilterItem&) const = default;
};
//! Reads a filter text: every ";" taken as ",", the items read as comma text; empty items are
//! left out.
std::vector<TFilterItem> ReadFilter(const std::string& text);
//! Writes filter items as comma text, joined with ";" for an object link and "," otherwise.
std::string WriteFilter(const std::vector<TFilterItem>& items, bool objectLink);

//! The messages the editor shows.
inline constexpr const char* kWrongReferenceInclusion = "Неправильный тип включения у записи слоя ";
inline constexpr const char* kWrongDetailInclusion = "Неправильный тип включения у детализации ";
inline constexpr const char* kDeleteDependents = "Удалить существующие подчинённые поля?";
inline constexpr const char* kLayerCreationFailed = "Ошибка при создании слоя ";
inline constexpr const char* kRowNotFound = "Не найдена запись с ID ";
//! The question of a field bound to another link: "Для поля " + name + kOtherMain (+ "?" when a
//! fields row is posted).
inline constexpr const char* kOtherMain = " уже задано другое главное поле. Заменить";

//! The links and their matching over a working copy of one fields description.
class TLinkEditorModel : public TInterfacedObject {
 public:
  TLinkEditorModel();
  ~TLinkEditorModel() override;
  TLinkEditorModel(const TLinkEditorModel&) = delete;
  TLinkEditorModel& operator=(const TLinkEditorModel&) = delete;

  //! Loads the links of the layer's data set (a fields description): the working copy is
  //! filled anew (built at the first load), the grids' sets are emptied and filled, the counter
  //! of new identifiers starts at 1, and the matching of the first link is shown. A reference
  //! or detail row of an unknown inclusion kind warns and is listed without kind.
  void Load(const Ref<ILayer>& layer);
  //! Drops the layer and the linked layer (the dialog does it when it closes).
  void Close();

  //! The links: "LinkName", "LinkType", "Alias", "Filter", "ID".
  TStaticSet& Links() { return *links_; }
  //! The field matching of the current link: "ID", "MatchType", "TargetField", "Source".
  TStaticSet& Fields() { return *fields_; }
  //! The two sets as a grid holds them.
  const Ref<TStaticSet>& LinksSet() const { return links_; }
  const Ref<TStaticSet>& FieldsSet() const { return fields_; }
  //! The working copy: the caller's columns, "$edtLinkType" and "NewID", cached updates.
  TStaticSet& Work() { return *work_; }

  //! The pick lists: every layer alias (read once per model), the source fields of the linked
  //! layer, the fields of the current layer that are no links.
  const std::vector<std::string>& Aliases();
  const std::vector<std::string>& SourceNames() const { return sources_; }
  const std::vector<std::string>& TargetNames() const { return targets_; }
  //! The alias of the linked layer of the current link ("" without one).
  const std::string& LinkedAlias() const { return linkedAlias_; }

  //! Shows the matching of the current link (the links set calls it when its cursor moves).
  void ShowMatching();
  //! Writes the current link row into the working copy (the links set calls it after a post).
  void WriteLink();
  //! Adds the default dependent fields of the current link from the linked layer's natural key.
  void AddDefaultFields();
  //! Whether the fields row of a free link names the link itself (its target is not editable).
  bool IsFreeLinkSelfRow();
  //! Writes the working copy's changes into the caller's data set; raises the first error (the
  //! rows written before it stay written). Nothing when the working copy has no changes.
  void Save();

  //! Cancels an edit the caller's set has pending (after a failed save).
  void CancelCallerEdit();

  //! A new identifier for a row: -1, -2, ...
  int NextID() { return -(counter_++); }

 private:
  static void OnLinksScroll(void* self, TStaticSet& set);
  static void OnLinksNewRecord(void* self, TStaticSet& set);
  static void OnLinksBefore(void* self, TStaticSet& set, int code);
  static void OnLinksAfter(void* self, TStaticSet& set, int code);
  static void OnFieldsBefore(void* self, TStaticSet& set, int code);
  static void OnFieldsAfter(void* self, TStaticSet& set, int code);
  static void OnTargetChange(void* self, TField& field);
  static void OnSourceChange(void* self, TField& field);

  TLayersManager* Manager() const;
  void CreateLinked(const std::string& alias);
  void FillPickLists();
  void DeleteLink();
  void DeleteDependents();
  //! Binds the current-layer field `target` to the current link for the current fields row;
  //! false when the user kept the field with its other link.
  bool Bind(const std::string& target, const char* questionEnd);
  //! A field bound before and now let go: deleted when made since the load, else released.
  void ReleaseField(const Variant& id);
  void TakeSourceAttributes(const Variant& id, const std::string& source);
  void FieldPosting();
  void FieldPosted();
  void AddSourceField(const std::string& source);

  Ref<TStaticSet> work_;
  Ref<TStaticSet> links_;
  Ref<TStaticSet> fields_;
  Ref<ILayer> layer_;
  Ref<ILayer> linked_;
  std::string linkedAlias_;
  std::vector<std::string> aliases_;
  bool aliasesRead_ = false;
  std::vector<std::string> sources_;
  std::vector<std::string> targets_;
  int counter_ = 1;
  bool loading_ = false;
  //! While the model fills the grids' sets itself: their hooks do nothing.
  int filling_ = 0;
  std::vector<THookHandle> hooks_;
};

}  // namespace Ulinkeditor
