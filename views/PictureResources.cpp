/*
 * Turns bitmap values of the settings registry into picture collections and serves them by path. A
 * request splits the path into a list node and a collection name, reads the list on first use, and
 * has the list find and load the collection. Results are kept at each stage: the factory holds the
 * lists, a list its collection objects, and a collection its decoded pictures and the PNG bytes
 * made from them. Registration must come before PictureCollection is called, since that goes
 * through the root object factory.
 */
#include "views/PictureResources.h"

#include "layer-model/CommonUtils.h"
#include "layer-model/ProjectUtils.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/Text.h"
#include "platform/host/SettingsRegistry.h"

namespace {

// Letter case is ignored, so a bitmap stored under one of these names in another spelling is not
// taken as a picture.
bool IsSizeOrComment(const std::string& name) {
  return Text::SameText(name, "Высота") || Text::SameText(name, "Ширина") ||
         Text::SameText(name, "Комментарий");
}

//! The settings registry's node at a path from its root.
Ref<IRegistryNode> OpenNode(const std::string& path) {
  Ref<IRegistry> registry =
      Ucommonutils::CheckSupports<IRegistry>(Uprojectutils::GetHostApplication(), "IRegistry");
  Ref<IRegistryNode> root = registry->GetRootNode();
  if (!root)
    throw EBaseException("TPictureResourceFactory", "Нет доступа к реестру настроек", "GetChild");
  // An empty path means the root itself, which is where a collection name without a list part
  // leads.
  return path.empty() ? root : root->GetNode(path);
}

}  // namespace

// ---- Resources ---------------------------------------------------------------------------------

TCustomResource::TCustomResource(Ref<IRegistryNode> node)
    : node_(std::move(node)), name_(node_ ? node_->GetName() : std::string()) {}

void TPictureResource::Load() {
  const Ref<IRegistryNode>& node = Node();
  // A size is an integer value; one stored as anything else (a bitmap under the name spelled in
  // another case) leaves the default.
  auto sizeOf = [&node](const char* name) {
    Ref<IRegistryEntry> value = node->HasValue(name) ? node->GetValue(name) : nullptr;
    // A node with an integer "Ширина" of 24 and no "Высота" gives pictures of 24 by 16.
    return value && value->GetKind() == rekInteger ? static_cast<int>(value->GetInteger())
                                                   : Upictureresources::kDefaultPictureSide;
  };
  width_ = sizeOf("Ширина");
  height_ = sizeOf("Высота");
  // Filled aside and moved into the members at the end, so a reload does not mix old and new
  // entries. A name is added together with its picture, which keeps their indexes equal.
  std::vector<std::string> names;
  std::vector<Ubitmap::TPicture> pictures;
  const int count = node->GetValueCount();
  for (int i = 0; i < count; ++i) {
    Ref<IRegistryEntry> value = node->GetValueByIndex(i);
    const std::string name = value->GetName();
    if (IsSizeOrComment(name) || value->GetKind() != rekData) continue;
    Ubitmap::TPicture picture;
    try {
      picture = Ubitmap::DecodeBitmap(value->GetData());
    } catch (const std::exception&) {
      // One undecodable value discards the whole collection, including pictures of an earlier
      // load; with loaded_ false, the next Find reads the node again.
      names_.clear();
      pictures_.clear();
      encoded_.clear();
      loaded_ = false;
      throw EBaseException(
          ClassName(), "Ошибка чтения картинки \"" + name + ". Возможно ее размер не корректен\"",
          "Load");
    }
    // A width of 0 switches fitting off, whatever the height, and pictures keep their own sizes.
    if ((picture.Width != width_ || picture.Height != height_) && width_ != 0) {
      // Cut or padded to the collection's size; a picture that cannot be fitted is skipped.
      try {
        picture = Ubitmap::FitPicture(picture, width_, height_);
      } catch (const std::exception&) {
        continue;
      }
    }
    names.push_back(name);
    pictures.push_back(std::move(picture));
  }
  names_ = std::move(names);
  pictures_ = std::move(pictures);
  // An empty entry means not encoded yet; PNG bytes of a previous load are dropped here.
  encoded_.assign(pictures_.size(), std::string());
  loaded_ = true;
}

std::string TPictureResource::PictureName(int index) {
  if (index < 0 || index >= PictureCount()) throw EIndexOutOfBoundsException(ClassName(), index);
  return names_[index];
}

std::string TPictureResource::PictureData(int index) {
  if (index < 0 || index >= PictureCount()) throw EIndexOutOfBoundsException(ClassName(), index);
  if (encoded_[index].empty()) encoded_[index] = Ubitmap::EncodePng(pictures_[index]);
  return encoded_[index];
}

int TPictureResource::IndexOfPicture(const std::string& name) {
  // The first match wins where names differ only in letter case.
  for (size_t i = 0; i < names_.size(); ++i)
    if (Text::SameText(names_[i], name)) return static_cast<int>(i);
  return -1;
}

const Ubitmap::TPicture& TPictureResource::Picture(int index) const {
  if (index < 0 || index >= static_cast<int>(pictures_.size()))
    throw EIndexOutOfBoundsException(ClassName(), index);
  return pictures_[index];
}

void TPicturesListResource::Load() {
  collections_.clear();
  for (const std::string& name : Node()->ChildNameList())
    collections_.push_back(MakeRef<TPictureResource>(Node()->GetNode(name)));
}

Ref<TPictureResource> TPicturesListResource::Find(const std::string& name) {
  for (const Ref<TPictureResource>& collection : collections_)
    if (Text::SameText(collection->Name(), name)) {
      if (!collection->Loaded()) collection->Load();
      return collection;
    }
  return nullptr;
}

// ---- The factory -------------------------------------------------------------------------------

Ref<IObjectFactory> TPictureResourceFactory::GetChild(const std::string& name) {
  if (Ref<IObjectFactory> registered = FindChild(name)) return registered;
  const std::string path = Uprojectutils::ExpandRootMacro(name);
  // The split is at the last backslash: "А\Б\В" gives the list "А\Б" and the collection "В".
  // Without a backslash the collection is sought among the root's children.
  const size_t last = path.rfind('\\');
  const std::string listPath = last == std::string::npos ? std::string() : path.substr(0, last);
  const std::string collectionName = last == std::string::npos ? path : path.substr(last + 1);
  Ref<TPicturesListResource>& list = lists_[listPath];
  // The slot is filled after Load succeeds, so a list whose reading raised an error is tried again
  // on the next request.
  if (!list) {
    Ref<TPicturesListResource> made = MakeRef<TPicturesListResource>(OpenNode(listPath));
    made->Load();
    list = made;
  }
  Ref<TPictureResource> collection = list->Find(collectionName);
  if (!collection) {
    // A picture set the database names that the user's settings lack: said with what loads it.
    const std::string missing = Usettingsregistry::MissingDatabaseNodeMessage(path);
    throw EBaseException(
        missing.empty() ? "В реестре не найдены ресурсы картинок по пути: " + listPath : missing);
  }
  // The wrapper is new on each such call but holds the one shared collection, so PNG bytes already
  // made are reused.
  return Ref<IObjectFactory>(
      MakeRef<TSingletoneBasedFactory>(Ref<IInterface>(Ref<IPictureCollection>(collection))));
}

void TPictureResourceFactory::DoFinalize() {
  // Drops the factory's hold on the lists before the base class finalizes; a collection still
  // referenced elsewhere lives on.
  lists_.clear();
  TDynamicObjectFactory::DoFinalize();
}

// ---- Registration and consumers ----------------------------------------------------------------

namespace Upictureresources {

void RegisterPictureLists() {
  Ref<IDynamicObjectFactoryEx> root = Uglobalvars::ObjectFactory();
  // The child is registered first because its caption is then set by name; PictureCollection puts
  // that caption before the path.
  root->RegisterChild(kPictureListsFactoryName,
                      Ref<IObjectFactory>(MakeRef<TPictureResourceFactory>()));
  root->SetChildCaption(kPictureListsFactoryName, kPictureListsCaption);
}

TRegisteredNames PictureListsNames() {
  return {{"", kPictureListsFactoryName}};
}

Ref<IPictureCollection> PictureCollection(const std::string& path) {
  Ref<IPictureCollection> pictures;
  Uglobalvars::ObjectFactory()->CreateObjectGetItf<IPictureCollection>(
      std::string(kPictureListsCaption) + "." + path, pictures);
  return pictures;
}

}  // namespace Upictureresources
