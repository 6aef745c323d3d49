/*
 * Builds schemas of side pictures from definition records and answers which image and hint a
 * picture shows for a grid. The factory turns a schema record into a TSidePictures, whose pictures
 * get their images and, per question, their index from connected event handlers. A picture answers
 * with an index into its own images; the schema shifts it by the picture's offset into one
 * combined collection. The controllers at the end are such handlers or attach schemas to grids,
 * and they pass results by named parameters. Handlers may finalize a picture or schema in the
 * middle of a question, so both put off dropping what the question still uses.
 */
#include "views/SidePictures.h"

#include <algorithm>
#include <chrono>
#include <ctime>

#include "controllers/ControllerConnections.h"
#include "controllers/ControllerFactory.h"
#include "controllers/ObjectBinds.h"
#include "controllers/ObjectCache.h"
#include "layer-model/LayersEntityManager.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ObjectHandles.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/ControllerDelegate.h"
#include "platform/events/LayerInterfaces.h"
#include "views/PictureColumns.h"
#include "views/PictureResources.h"
#include "views/ViewTypes.h"

namespace Usidepictureviews {

// Gives the local date as a yyyymmdd number. tm_year counts from 1900 and tm_mon from 0, so 5
// March 2024 (124, 2, 5) gives 20240000 + 300 + 5 = 20240305.
int TodayNumber() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
}

// Brings a date column to the same yyyymmdd form as TodayNumber, so that the two compare as plain
// integers. Null gives 0, which is below any real date; a caller that must tell "no date" apart
// checks IsNull first.
int DateNumber(const TField& field) {
  if (field.IsNull()) return 0;
  if (field.DataType() == ftDate || field.DataType() == ftDateTime) {
    int year = 0, month = 0, day = 0;
    DecodeDate(field.AsDateTime(), year, month, day);
    return year * 10000 + month * 100 + day;
  }
  // A column of another type is taken to hold yyyymmdd already; the number is neither converted
  // nor checked.
  return field.AsInteger();
}

namespace {

//! A collection given as an interface or as a handle of one; nil for anything else.
Ref<IPictureCollection> CollectionOf(const Variant& value) {
  if (value.IsInterface()) return Supports<IPictureCollection>(value.AsInterface());
  // A number counts as a handle only if it is nonzero and still registered as live, so a stale or
  // arbitrary number gives nil instead of being resolved.
  if (value.IsOrdinal() && value.AsInt64() != 0 && ObjectHandles::IsLive(value.AsInt64()))
    return Supports<IPictureCollection>(ObjectHandles::Resolve(value.AsInt64()));
  return nullptr;
}

// Turns a parameter of the wrong type into an error that names both the controller and the
// parameter, so callers can use the result without a nil check.
Ref<ISidePicturesSchema> SchemaParam(const std::string& controller, const Ref<IParamValues>& params,
                                     const char* name) {
  Ref<ISidePicturesSchema> schema = params->Get_AsItf<ISidePicturesSchema>(name);
  if (!schema)
    throw EBaseException(controller,
                         std::string("Параметр ") + name + " не является схемой боковых картинок",
                         "Perform");
  return schema;
}

Ref<ISidePicture> PictureParam(const std::string& controller, const Ref<IParamValues>& params) {
  Ref<ISidePicture> picture = params->Get_AsItf<ISidePicture>("БоковаяКартинка");
  if (!picture)
    throw EBaseException(controller, "Параметр БоковаяКартинка не является боковой картинкой",
                         "Perform");
  return picture;
}

//! The active data set of the grid "Грид" (nil when there is none or it is closed).
Ref<TStaticSet> GridData(const Ref<IParamValues>& params) {
  // A missing grid, a grid without a data set and a closed set all come out as nil, which leaves
  // the callers a single case to test before they read fields.
  Ref<ICoolGrid> grid = CoolGridOf(params->Get_Value("Грид"));
  Ref<TStaticSet> data = grid ? grid->GetDataSet() : nullptr;
  return data && data->Active() ? data : nullptr;
}

Ref<IObject> AsObject(const Ref<IInterface>& value) {
  return Supports<IObject>(value);
}

}  // namespace

// Creates one bind between a view, a schema and a picture, stores it in the cache under `key` and
// connects it. `byFactory` chooses where the bind comes from: the object factory, or a bind
// definition looked up by name. Either way a bind that can't be made ends in an exception, before
// the cache is touched.
void BindPicture(const Ref<IInterface>& view, const Ref<ISidePicturesSchema>& schema,
                 const Ref<ISidePicture>& picture, const Ref<IInterface>& cacheObject,
                 const std::string& key, bool byFactory) {
  // Checked first, so that no bind is created when there is nowhere to keep it.
  Ref<IObjectCache> cache = Supports<IObjectCache>(cacheObject);
  if (!cache) throw EBaseException("TSidePictures", "Параметр Кэш не является кэшем", "Perform");
  Ref<IObjectsBind> bind;
  if (byFactory) {
    try {
      Uglobalvars::ObjectFactory()->CreateObjectGetItf<IObjectsBind>(
          std::string(Uobjectbinds::kFactoryCaption) + "." + kBindName, bind);
    } catch (const std::exception&) {
      // A failure inside the factory is reduced to nil here, so that it and a factory that yields
      // nothing end in the same error below.
      bind = nullptr;
    }
    if (!bind)
      throw EBaseException("TShowNewPictureOnAppendInSchema",
                           std::string("Не удалось создать связь ") + kBindName, "Perform");
  } else {
    // Without an entity manager the definition stays nil and is reported just like a name that
    // isn't in the list.
    Ref<IObjectsBindDef> def;
    if (Ref<ILayersEntityManager> manager = Uentitymanager::SystemEntityManager())
      manager->GetEntityList(Uobjectbinds::kBindsAlias)->FindByKey("Имя", Variant(kBindName), def);
    if (!def)
      throw EBaseException("TAfterInitInterfaceController",
                           std::string("Не удалось найти связь ") + kBindName, "Perform");
    bind = Ref<IObjectsBind>(TStdObjectsBind::Create(def));
  }
  // The local reference ends with this function, so the cache entry is what it leaves behind to
  // hold the bind.
  cache->Put(key, Variant(Ref<IInterface>(bind)), true);
  bind->Set_Obj("Объект", AsObject(view));
  bind->Set_Obj("БоковыеКартинки", AsObject(Ref<IInterface>(schema)));
  bind->Set_Obj("БоковаяКартинка", AsObject(Ref<IInterface>(picture)));
  // Connect comes last, when the three named objects it is to work with have been set.
  bind->Connect();
}

namespace {
// Never destroyed: the window library empties it as it unloads, which at exit may come after the
// statics of this library have ended; the object it holds lives in that library and ends there.
Ref<ISidePictureGrids>& InstalledGrids() {
  static auto* grids = new Ref<ISidePictureGrids>;
  return *grids;
}
}  // namespace

// Installs the grid service and hands back the one it replaces, so that a caller can put it back
// later. Passing nil uninstalls the service; the controllers that use it then do nothing with
// grids.
Ref<ISidePictureGrids> SetSidePictureGrids(Ref<ISidePictureGrids> grids) {
  Ref<ISidePictureGrids> previous = std::move(InstalledGrids());
  InstalledGrids() = std::move(grids);
  return previous;
}

Ref<ISidePictureGrids> SidePictureGrids() {
  return InstalledGrids();
}

}  // namespace Usidepictureviews

using namespace Usidepictureviews;

// ---- Definitions -------------------------------------------------------------------------------

Ref<IList> TSidePictureDef::HandlerConnections() {
  // The selected list is kept between calls and selected again only when there is none yet or the
  // related list reports a refresh.
  if (!handlers_ || IsRelatedListRefreshed(Ulayerdefs::kHandlerConnectionsAlias))
    handlers_ =
        SelectRelated(Ulayerdefs::kHandlerConnectionsAlias, "ИДЗаголовка", FieldAsString("ИД"));
  return handlers_;
}

void TSidePictureDef::DoFinalize() {
  handlers_ = nullptr;
  TRecordAdapter::DoFinalize();
}

// Collects the pictures whose "СсылкаНаСхему" holds this schema's "ИД". The order matters beyond
// display: the factory adds the pictures in it, and that fixes their offsets in the combined
// images. No related list gives an empty result, and entries of another class are skipped.
std::vector<Ref<TSidePictureDef>> TSidePictureSchemaDef::Pictures() {
  Ref<IList> related = SelectRelated(kPicturesAlias, "СсылкаНаСхему", FieldAsString("ИД"));
  std::vector<Ref<TSidePictureDef>> pictures;
  for (int i = 0; related && i < related->Size(); ++i)
    if (auto* def = dynamic_cast<TSidePictureDef*>(related->Get(i).get()))
      pictures.push_back(Ref<TSidePictureDef>(def));
  // A stable sort keeps pictures of equal position in list order: positions 2, 1, 1 for A, B, C
  // give B, C, A.
  std::stable_sort(pictures.begin(), pictures.end(),
                   [](const Ref<TSidePictureDef>& a, const Ref<TSidePictureDef>& b) {
                     return a->Position() < b->Position();
                   });
  return pictures;
}

void TSidePictureSchemaDefList::BindColumns(const std::string& alias) {
  TIDIndexedLayerEntityList::BindColumns(alias);
  RequiredColumn("Название");
}

// These columns are what the schema relies on: the link selects its pictures, the position orders
// them and the name becomes the picture's name.
void TSidePictureDefList::BindColumns(const std::string& alias) {
  TIDIndexedLayerEntityList::BindColumns(alias);
  for (const char* name : {"Название", "Позиция", "СсылкаНаСхему"}) RequiredColumn(name);
}

// ---- Combined pictures -------------------------------------------------------------------------

void TCombinedPictures::Append(const Ref<IPictureCollection>& pictures) {
  // Nil is dropped here, which is why the loops over parts_ can call each part without a check.
  if (pictures) parts_.push_back(pictures);
}

// The parts are asked afresh on each call; no total is stored.
int TCombinedPictures::PictureCount() {
  int count = 0;
  for (const Ref<IPictureCollection>& part : parts_) count += part->PictureCount();
  return count;
}

// Finds the part that holds a combined index, and the index within that part, by subtracting the
// counts of the parts before it. With parts of 3 and 2 pictures, index 4 is not below 3, becomes
// 1, and is picture 1 of the second part. Empty parts are passed over, and a negative or too large
// index throws.
std::pair<IPictureCollection*, int> TCombinedPictures::Locate(int index) {
  if (index >= 0)
    for (const Ref<IPictureCollection>& part : parts_) {
      const int count = part->PictureCount();
      if (index < count) return {part.get(), index};
      index -= count;
    }
  throw EIndexOutOfBoundsException(ClassName(), index);
}

std::string TCombinedPictures::PictureName(int index) {
  auto [part, at] = Locate(index);
  return part->PictureName(at);
}

std::string TCombinedPictures::PictureData(int index) {
  auto [part, at] = Locate(index);
  return part->PictureData(at);
}

// The first part that has pictures sets the width for the whole collection; an empty part has no
// say. If no part has any, the interface's default applies.
int TCombinedPictures::PictureWidth() {
  for (const Ref<IPictureCollection>& part : parts_)
    if (part->PictureCount() > 0) return part->PictureWidth();
  return IPictureCollection::PictureWidth();
}

// Follows the same rule as the width, so both sizes come from the same part.
int TCombinedPictures::PictureHeight() {
  for (const Ref<IPictureCollection>& part : parts_)
    if (part->PictureCount() > 0) return part->PictureHeight();
  return IPictureCollection::PictureHeight();
}

// ---- A side picture ----------------------------------------------------------------------------

TSidePicture::TSidePicture(std::string name, Ref<IPictureCollection> images)
    : name_(std::move(name)),
      images_(images ? std::move(images) : Ref<IPictureCollection>(MakeRef<TCombinedPictures>())) {}

// Makes a picture from its record. The handlers are connected before the images event fires, since
// one of them is to supply the collection in "Результат". If none does, or the answer isn't a
// collection, the picture keeps the empty one its constructor made.
Ref<TSidePicture> TSidePicture::FromDef(const Ref<TSidePictureDef>& def) {
  auto picture = MakeRef<TSidePicture>(def->Name(), nullptr);
  Ucontrollerconnections::ConnectControllers(Ref<IInterface>(Ref<IConnectionPoints>(picture)),
                                             nullptr, def->HandlerConnections(), false, "",
                                             picture->connections_);
  Ref<IParamValues> params(MakeRef<TParamValues>());
  picture->FireEvent(kGetImagesEvent, params);
  // The collection answered is shared: the picture holds it counted, whoever else holds it.
  if (params->Exists("Результат"))
    if (Ref<IPictureCollection> images = CollectionOf(params->Get_Value("Результат")))
      picture->images_ = images;
  return picture;
}

// Holds a reference to itself during the question, because a handler may drop the last outside
// one. Answer doesn't do this and leaves it to its caller.
bool TSidePicture::GetImageIndexAndHint(const Variant& grid, int& index, std::string& hint) {
  const Ref<TSidePicture> self(this);
  return Answer(grid, index, hint);
}

// Reuses one parameter set and one delegate slot between questions, as grids ask often. The caller
// must keep the picture alive until this returns.
bool TSidePicture::Answer(const Variant& grid, int& index, std::string& hint) {
  // A handler asking this picture again while it answers gets a set and a slot of its own.
  if (asking_) {
    const Ref<TParamValues> values = MakeRef<TParamValues>();
    TDelegateSlot slot;
    return Ask(Ref<IParamValues>(values), *values, slot, grid, index, hint);
  }
  // A set a handler still holds is its own: the question gets a fresh one then.
  if (!indexValues_ || indexValues_->RefCount() > 1) {
    const Ref<TParamValues> values = MakeRef<TParamValues>();
    indexParams_ = Ref<IParamValues>(values);
    // Both members refer to the same set: indexParams_ is the reference that keeps it alive,
    // indexValues_ gives access by its class. They are therefore set and dropped together, and a
    // RefCount above 1 means that somebody else holds the set too.
    indexValues_ = values.get();
  } else {
    // Emptied so that an index or hint from the last question can't pass for an answer to this
    // one.
    indexValues_->Clear();
  }
  // The members hold the set and the delegate through the question: while asking_ is set nothing
  // replaces or drops them (DoFinalize only empties the set), so the firing needs no hold of its
  // own.
  asking_ = true;
  // Ends the question on return and on an exception alike; without that, one failing handler would
  // leave asking_ set for good. If the picture was finalized meanwhile, this also does the
  // dropping that DoFinalize left undone.
  struct TDone {
    TSidePicture& picture;
    ~TDone() {
      picture.asking_ = false;
      if (picture.Finalized()) {
        picture.indexParams_ = nullptr;
        picture.indexValues_ = nullptr;
        picture.indexSlot_ = {};
      }
    }
  } done{*this};
  return Ask(indexParams_, *indexValues_, indexSlot_, grid, index, hint);
}

// Fires the index event and reads the answer from the same set. The result is false when no
// handler wrote "Индекс", and then `index` and `hint` stay as they were.
bool TSidePicture::Ask(const Ref<IParamValues>& params, TParamValues& values, TDelegateSlot& slot,
                       const Variant& grid, int& index, std::string& hint) {
  // A grid asks every picture record by record: the names are made once.
  static const std::string kEvent = kGetIndexEvent, kGrid = "Грид", kIndex = "Индекс",
                           kHint = "Хинт";
  values.Set_Value(kGrid, grid);
  FireEventHeld(kEvent, params, slot);
  const Variant* answer = values.Find(kIndex);
  if (!answer) return false;
  // An index that is present but clear still counts as an answer and means 0; only an absent one
  // means there is no picture.
  index = answer->IsClear() ? 0 : answer->AsInteger();
  Variant* text = values.Find(kHint);
  if (!text) {
    hint.clear();
    return true;
  }
  // A set nobody else holds is emptied before the next question: its text moves out.
  std::string* held = values.RefCount() == 1 ? text->TextIf() : nullptr;
  // Moving is right only with a sole holder, as it guts the stored text. A question asked within
  // another has two references to its set, the local one and the parameter, so its text is copied.
  // A value that isn't text is converted.
  hint = held ? std::move(*held) : VarToStr(*text);
  return true;
}

Ref<IList> TSidePicture::EnumConnectionPoints() {
  Ref<IList> list = TEventedObject::EnumConnectionPoints();
  list->Add(ConnectionPointRecord(kGetIndexEvent));
  list->Add(ConnectionPointRecord(kGetImagesEvent));
  return list;
}

// Supplies delegates for the two events that EnumConnectionPoints adds; any other name goes to the
// base class. An event added to one of the two methods needs its counterpart in the other.
Ref<IControllerDelegate> TSidePicture::CreateDelegateForEvent(const std::string& eventName) {
  if (Text::SameText(eventName, kGetIndexEvent))
    return MakeRef<TDirectControllerDelegate>(kGetIndexEvent, 4);
  if (Text::SameText(eventName, kGetImagesEvent))
    return MakeRef<TDirectControllerDelegate>(kGetImagesEvent, 3);
  return TEventedObject::CreateDelegateForEvent(eventName);
}

void TSidePicture::DoFinalize() {
  // The handlers are disconnected first, before the state they work with is taken apart.
  Ucontrollerconnections::DisconnectControllers(connections_, false, "");
  connections_ = nullptr;
  // Finalized by a handler of its own question: the set is emptied, and it and the slot are
  // dropped when the question ends.
  if (indexValues_) indexValues_->Clear();
  if (!asking_) {
    indexParams_ = nullptr;
    indexValues_ = nullptr;
    indexSlot_ = {};
  }
  images_ = nullptr;
  TEventedObject::DoFinalize();
}

// ---- A schema ----------------------------------------------------------------------------------

TSidePictures::TSidePictures() : combined_(MakeRef<TCombinedPictures>()) {}

// Compares names exactly, case included, and returns the first match if several pictures share a
// name.
Ref<ISidePicture> TSidePictures::FindByName(const std::string& name) {
  for (const Ref<ISidePicture>& picture : pictures_)
    if (picture->GetName() == name) return picture;
  return nullptr;
}

Ref<ISidePicture> TSidePictures::ByIndex(int index) {
  if (index < 0 || index >= PictureCount()) throw EIndexOutOfBoundsException(ClassName(), index);
  return pictures_[static_cast<size_t>(index)];
}

// Adds a picture's images behind those already combined and then announces it. pictures_, own_ and
// offsets_ run in parallel, one entry per picture at the same position. Nil is ignored without an
// event.
void TSidePictures::AddPicture(const Ref<ISidePicture>& picture) {
  if (!picture) return;
  // Read before Append, so it is the index of the picture's first image. With 3 base images and a
  // first picture of 2, the offsets are 3 and, for the next picture, 5.
  offsets_.push_back(combined_->PictureCount());
  combined_->Append(picture->GetImages());
  pictures_.push_back(picture);
  // Null for a picture of another class; such a picture is asked through its interface.
  own_.push_back(dynamic_cast<TSidePicture*>(picture.get()));
  // Fires only after the lists are complete, so a handler already finds the new picture as the
  // last one in the schema.
  FireEvent(kAddedEvent,
            TParamValues::Create(
                {{"БоковыеКартинки", Variant(Ref<IInterface>(Ref<ISidePicturesSchema>(this)))},
                 {"БоковаяКартинка", Variant(Ref<IInterface>(picture))}}));
}

// Asks one picture and translates its answer into an index of the combined images. A picture that
// isn't in this schema, nil included, throws; a picture without an answer gives false.
bool TSidePictures::GetGlobalImageIndexAndHint(const Variant& grid,
                                               const Ref<ISidePicture>& picture, int& index,
                                               std::string& hint) {
  // The same face of the same object: its address (no identity cast per question).
  auto at = std::find_if(pictures_.begin(), pictures_.end(),
                         [&](const Ref<ISidePicture>& p) { return p.get() == picture.get(); });
  if (!picture || at == pictures_.end())
    throw EBaseException(ClassName(), "Передана некорректная коллекция боковых картинок",
                         "GetGlobalImageIndexAndHint");
  const auto position = static_cast<size_t>(at - pictures_.begin());
  const int offset = offsets_[position];
  // pictures_ holds the picture until the question ends (the asker's reference may be one a
  // handler drops, DoFinalize leaves the pictures to the end of the last question).
  struct TAsking {
    TSidePictures& schema;
    ~TAsking() {
      // Questions can nest, so only the end of the outermost one carries out a drop that
      // DoFinalize put off.
      if (--schema.asking_ == 0 && schema.dropPending_) schema.DropPictures();
    }
  };
  ++asking_;
  TAsking asking{*this};
  TSidePicture* own = own_[position];
  // Our own class is called through Answer, without the extra self-reference, since pictures_
  // already holds the picture.
  if (!(own ? own->Answer(grid, index, hint) : picture->GetImageIndexAndHint(grid, index, hint)))
    return false;
  // With offset 5, the picture's own image 1 becomes 6 in the combined collection.
  index += offset;
  return true;
}

// The base images stand before those of the pictures, so replacing them moves every offset and the
// whole collection is rebuilt. Going from 3 base images to 5 moves the first picture from offset 3
// to 5. Nil is allowed, and the pictures then start at 0. Picture order doesn't change, so own_
// stays valid.
void TSidePictures::SetBaseImages(const Ref<IPictureCollection>& images) {
  base_ = images;
  combined_->Clear();
  offsets_.clear();
  combined_->Append(images);
  for (const Ref<ISidePicture>& picture : pictures_) {
    offsets_.push_back(combined_->PictureCount());
    combined_->Append(picture->GetImages());
  }
}

// Exposes each picture as a property under its name; an unknown name gives a nil interface, not an
// error.
Variant TSidePictures::Get_PropValue(const std::string& name) {
  Ref<ISidePicture> picture = FindByName(name);
  return picture ? Variant(Ref<IInterface>(picture)) : Variant::NilInterface();
}

Ref<IList> TSidePictures::EnumProps() {
  Ref<IList> list = TEventedObject::EnumProps();
  Ref<IList> pictures = MakeRef<TArrayList>();
  for (const Ref<ISidePicture>& picture : pictures_) pictures->Add(Ref<IInterface>(picture));
  list->Add(
      Ref<IInterface>(Uviewtypes::PropRecord("Элементы", 12, Variant(Ref<IInterface>(pictures)))));
  return list;
}

Ref<IList> TSidePictures::EnumConnectionPoints() {
  Ref<IList> list = TEventedObject::EnumConnectionPoints();
  list->Add(ConnectionPointRecord(kAddedEvent));
  return list;
}

Ref<IControllerDelegate> TSidePictures::CreateDelegateForEvent(const std::string& eventName) {
  if (Text::SameText(eventName, kAddedEvent))
    return MakeRef<TDirectControllerDelegate>(kAddedEvent, 2);
  return TEventedObject::CreateDelegateForEvent(eventName);
}

// own_ holds plain pointers that are good only as long as pictures_ holds the pictures, so the
// lists are emptied together.
void TSidePictures::DropPictures() {
  dropPending_ = false;
  pictures_.clear();
  own_.clear();
  offsets_.clear();
}

// While a question runs, its picture must outlive the handler that finalized the schema. The lists
// are then only marked, and TAsking drops them when asking_ is back at 0.
void TSidePictures::DoFinalize() {
  if (asking_ == 0)
    DropPictures();
  else
    dropPending_ = true;
  base_ = nullptr;
  TEventedObject::DoFinalize();
}

// ---- The factory -------------------------------------------------------------------------------

TSidePicturesFactory::TSidePicturesFactory()
    : TDescriptionLayerFactory(kFactoryCaption, kSchemasAlias, "Название") {}

// Builds a schema from its record, adding the pictures in the order Pictures() gives. A record of
// another class throws.
Ref<IInterface> TSidePicturesFactory::MakeObject(const Ref<IEntity>& record) {
  auto* def = dynamic_cast<TSidePictureSchemaDef*>(record.get());
  if (!def) throw EInvalidCast();
  auto schema = MakeRef<TSidePictures>();
  for (const Ref<TSidePictureDef>& pictureDef : def->Pictures())
    schema->AddPicture(Ref<ISidePicture>(TSidePicture::FromDef(pictureDef)));
  const Ref<IInterface> object = Ref<IInterface>(Ref<ISidePicturesSchema>(schema));
  // Built once: later requests of the name get the same schema.
  RegisterClass(def->Name(), Ref<IObjectFactory>(MakeRef<TSingletoneBasedFactory>(object)));
  return object;
}

void TSidePicturesFactory::NoRecord(const std::string&) {
  throw EBaseException(ClassName(), "Не удалось найти схему боковых картинок", "GetChild");
}

// ---- Controllers -------------------------------------------------------------------------------

namespace Usidepictureviews {

// The parameters are checked even when no grid service is installed, so a wrong call fails the
// same way with and without windows.
void TAfterInitInterfaceController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"БоковыеКартинки", "Грид"});
  Ref<ISidePicturesSchema> schema = SchemaParam(ClassName(), params, "БоковыеКартинки");
  // Without windows there is no grid to show the pictures.
  if (Ref<ISidePictureGrids> grids = SidePictureGrids()) grids->Attach(ClassName(), schema, params);
}

void TBeforeDisconnectSidePictures::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"БоковыеКартинки", "Грид"});
  if (Ref<ISidePictureGrids> grids = SidePictureGrids()) grids->Detach(ClassName(), params);
}

// Answers in "Результат", the parameter TSidePicture::FromDef reads after it fires the images
// event.
void TGetPicturesFromRegister::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"ПутьВРеестре"});
  Ref<IPictureCollection> pictures =
      Upictureresources::PictureCollection(params->Get_AsString("ПутьВРеестре"));
  params->Set_Value("Результат", Variant(Ref<IInterface>(pictures)));
}

void TGetImageIndexController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"БоковаяКартинка", "БоковыеКартинки"});
  Ref<ISidePicturesSchema> schema = SchemaParam(ClassName(), params, "БоковыеКартинки");
  int index = -1;
  std::string hint;
  // The outputs are written only for a real answer; an absent "Индекс" tells the asker that there
  // is no picture, so the starting -1 never gets out.
  if (schema->GetGlobalImageIndexAndHint(params->Get_Value("Грид"),
                                         PictureParam(ClassName(), params), index, hint)) {
    params->Set_AsInteger("Индекс", index);
    params->Set_AsString("Хинт", hint);
  }
}

// Binds the picture just added. AddPicture fires its event after the push, so PictureCount() - 1
// is then the new picture's position: the third picture gets the key "SidePicturesBind2", and each
// addition has a key of its own.
void TShowNewPictureOnAppendInSchema::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params,
                                       {"БоковыеКартинки", "БоковаяКартинка", "Грид", "Кэш"});
  Ref<ISidePicturesSchema> schema = SchemaParam(ClassName(), params, "БоковыеКартинки");
  const Variant view = params->Get_Value("Грид");
  BindPicture(view.IsInterface() ? view.AsInterface() : nullptr, schema,
              PictureParam(ClassName(), params), params->Get_AsItf<IInterface>("Кэш"),
              "SidePicturesBind" + std::to_string(schema->PictureCount() - 1), true);
}

void TAddSidePictureToSchema::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Схема", "Картинки"});
  Ref<ISidePicturesSchema> schema = SchemaParam(ClassName(), params, "Схема");
  Ref<ISidePicturesSchema> added = SchemaParam(ClassName(), params, "Картинки");
  // The count is fixed before the loop. If both parameters are the same schema, each addition
  // makes it longer, and a count read anew each time would never be reached.
  const int count = added->PictureCount();
  for (int i = 0; i < count; ++i) schema->AddPicture(added->ByIndex(i));
}

void TGetImageIndexByDate::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой"});
  Ref<ILayer> layer = params->Get_AsItf<ILayer>("Слой");
  if (!layer) throw EBaseException(ClassName(), "Параметр Слой не является слоем", "Perform");
  Ref<TStaticSet> data = layer->GetData();
  if (!data || !data->Active() || data->IsEmpty()) return;
  // Gives nil both when the parameter naming the field is absent and when the set has no such
  // field, so each of the two date columns is optional.
  auto fieldOf = [&](const char* name) -> TField* {
    return params->Exists(name) ? data->FindField(params->Get_AsString(name)) : nullptr;
  };
  TField* accepted = fieldOf("ПолеДатаПринятия");
  TField* rejected = fieldOf("ПолеДатаОтклонения");
  // Acceptance is tested first and wins when both dates are filled. With neither filled nothing is
  // written, which means no picture.
  if (accepted && !accepted->IsNull()) {
    params->Set_AsInteger("Индекс", 1);
    params->Set_AsString("Хинт", "Документ принят");
  } else if (rejected && !rejected->IsNull()) {
    params->Set_AsInteger("Индекс", 0);
    params->Set_AsString("Хинт", "Документ отклонен");
  }
}

void TGetImageIndexByDateOpen::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Грид"});
  Ref<TStaticSet> data = GridData(params);
  if (!data || data->IsEmpty()) return;
  TField* open = data->FindField("DateOpen");
  TField* close = data->FindField("DateClose");
  if (!open || !close) return;
  // Dates compare as yyyymmdd whether the columns hold dates or such numbers.
  const int today = TodayNumber();
  // The opening day itself already counts as in force: with today 20240305, an opening date of
  // 20240305 gives no picture and 20240306 does.
  if (!open->IsNull() && DateNumber(*open) > today) {
    params->Set_AsInteger("Индекс", 0);
    params->Set_AsString("Хинт", "Значение классификатора еще не вступило в действие");
  }
  // The closing day already counts as closed. This test comes second and overwrites the hint
  // above, so a record that is both not yet open and closed is shown as closed.
  if (!close->IsNull() && DateNumber(*close) <= today) {
    params->Set_AsInteger("Индекс", 0);
    params->Set_AsString("Хинт", "Значение классификатора закрыто");
  }
}

void TGetImageIndexForFileAttach::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Грид"});
  Ref<TStaticSet> data = GridData(params);
  if (!data || data->IsEmpty()) return;
  TField* files = data->FindField("AttachedFiles");
  // Null and 0 both mean no files, and then no index is written and no picture shows.
  if (files && !files->IsNull() && files->AsInteger() > 0) {
    params->Set_AsInteger("Индекс", 0);
    params->Set_AsString("Хинт", "Документ имеет прикрепленные файлы");
  }
}

// ---- Registration ------------------------------------------------------------------------------

namespace {
// Registration and SidePicturesNames both read this list, so a controller added here is registered
// and reported together.
std::vector<Ucontrollerfactory::TControllerRow> ControllerRows() {
  using Ucontrollerfactory::Row;
  return {Row<TAfterInitInterfaceController>(),
          Row<TGetPicturesFromRegister>(),
          Row<TGetImageIndexController>(),
          Row<TBeforeDisconnectSidePictures>(),
          Row<TShowNewPictureOnAppendInSchema>(),
          Row<TAddSidePictureToSchema>(),
          Row<TGetImageIndexByDate>(),
          Row<TGetImageIndexByDateOpen>(),
          Row<TGetImageIndexForFileAttach>()};
}
const std::vector<Uentitymanager::TEntityListRow>& ListRows() {
  static const std::vector<Uentitymanager::TEntityListRow> rows = {
      Uentitymanager::ListRow<TSidePictureSchemaDefList>(kSchemasAlias),
      Uentitymanager::ListRow<TSidePictureDefList>(kPicturesAlias),
  };
  return rows;
}
}  // namespace

// Besides the factory, the entity lists and the controllers, this installs the function through
// which Usidepictures can create a TSidePicture from a name and images.
void RegisterSidePictures() {
  Ref<IDynamicObjectFactoryEx> root = Uglobalvars::ObjectFactory();
  root->RegisterChild(kFactoryName, Ref<IObjectFactory>(MakeRef<TSidePicturesFactory>()));
  root->SetChildCaption(kFactoryName, kFactoryCaption);
  Uentitymanager::RegisterEntityLists(ListRows());
  Ucontrollerfactory::RegisterRows(ControllerRows());
  Usidepictures::SetSidePictureMaker(
      [](const std::string& name, Ref<IPictureCollection> images) -> Ref<ISidePicture> {
        return Ref<ISidePicture>(MakeRef<TSidePicture>(name, std::move(images)));
      });
}

// Starts with the factory's own name, then takes the rest from the same rows that
// RegisterSidePictures registers.
TRegisteredNames SidePicturesNames() {
  TRegisteredNames names{{"", kFactoryName}};
  for (const TRegisteredName& name : Uentitymanager::NamesOf(ListRows())) names.push_back(name);
  for (const TRegisteredName& name : Ucontrollerfactory::NamesOf(ControllerRows()))
    names.push_back(name);
  return names;
}

}  // namespace Usidepictureviews
