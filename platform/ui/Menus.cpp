#include "platform/ui/Menus.h"

#include <QBuffer>
#include <QMenu>
#include <QPixmap>
#include <map>

#include "platform/controls/CoolGridFace.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Text.h"
#include "platform/host/ModalHost.h"

using Ucontrolclasses::FromUtf8;
using Ucontrolclasses::ToUtf8;

// ---- TImageList --------------------------------------------------------------------------------

namespace {
//! The live image lists by handle (the UI runs on one thread).
std::map<qlonglong, QPointer<TImageList>>& LiveImageLists() {
  static std::map<qlonglong, QPointer<TImageList>> lists;
  return lists;
}
qlonglong nextImageListHandle = 0;
int nextMenuCommand = 0;
}  // namespace

TImageList::TImageList(QObject* owner) : QObject(owner), handle_(++nextImageListHandle) {
  LiveImageLists()[handle_] = this;
}

TImageList::~TImageList() {
  LiveImageLists().erase(handle_);
}

TImageList* TImageList::FromHandle(qlonglong handle) {
  auto found = LiveImageLists().find(handle);
  return found == LiveImageLists().end() ? nullptr : found->second.data();
}

int TImageList::Add(const QIcon& icon) {
  icons_.push_back(QIcon(icon.pixmap(width_, height_)));
  return Count() - 1;
}

int TImageList::AddFromData(const std::string& bytes) {
  QPixmap picture;
  if (!picture.loadFromData(reinterpret_cast<const uchar*>(bytes.data()),
                            static_cast<uint>(bytes.size())))
    throw EBaseException("TImageList", "Данные не являются картинкой", "AddFromData");
  return Add(QIcon(picture));
}

int TImageList::AddCollection(const Ref<IPictureCollection>& pictures) {
  const int first = Count();
  for (int i = 0; pictures && i < pictures->PictureCount(); ++i)
    AddFromData(pictures->PictureData(i));
  return first;
}

TImageList* TImageList::FromCollection(const Ref<IPictureCollection>& pictures, QObject* owner) {
  auto* list = new TImageList(owner);
  if (pictures) {
    list->SetWidth(pictures->PictureWidth());
    list->SetHeight(pictures->PictureHeight());
  }
  list->AddCollection(pictures);
  return list;
}

namespace {
//! The pictures of an image list, as consumers of collections read them.
class TImageListPictures : public TInterfacedObject, public IPictureCollection {
 public:
  explicit TImageListPictures(TImageList* list) : list_(list) {}
  int PictureCount() override { return list_ ? list_->Count() : 0; }
  std::string PictureName(int index) override { return std::to_string(index); }
  std::string PictureData(int index) override {
    if (!list_ || index < 0 || index >= list_->Count())
      throw EIndexOutOfBoundsException("TImageList", index);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    list_->Icon(index).pixmap(list_->Width(), list_->Height()).save(&buffer, "PNG");
    return bytes.toStdString();
  }
  int PictureWidth() override { return list_ ? list_->Width() : 16; }
  int PictureHeight() override { return list_ ? list_->Height() : 16; }

 private:
  QPointer<TImageList> list_;
};
}  // namespace

Ref<IPictureCollection> TImageList::AsCollection() {
  return MakeRef<TImageListPictures>(this);
}

QIcon TImageList::Icon(int index) const {
  if (index < 0 || index >= Count()) return QIcon();
  return icons_[static_cast<size_t>(index)];
}

// ---- TMenuItem ---------------------------------------------------------------------------------

TMenuItem::TMenuItem(QObject* owner) : QObject(owner), command_(++nextMenuCommand) {}

TMenuItem::~TMenuItem() {
  // The subitems go with the item's children, after its own members: they must not call back.
  for (const QPointer<TMenuItem>& item : items_)
    if (!item.isNull()) disconnect(item.data(), &QObject::destroyed, this, nullptr);
}

void TMenuItem::SetCaption(const QString& caption) {
  caption_ = caption;
}

TMenuItem* TMenuItem::Items(int index) const {
  if (index < 0 || index >= Count())
    throw EBaseException("TMenuItem", "Нет пункта меню с индексом " + std::to_string(index),
                         "Items");
  return items_[static_cast<size_t>(index)].data();
}

TMenuItem* TMenuItem::Add(const QString& caption) {
  auto* item = new TMenuItem(this);
  item->SetCaption(caption);
  items_.emplace_back(item);
  return item;
}

void TMenuItem::Add(TMenuItem* item) {
  item->setParent(this);
  items_.emplace_back(item);
  // An item freed elsewhere leaves the list.
  connect(item, &QObject::destroyed, this, [this] {
    std::erase_if(items_, [](const QPointer<TMenuItem>& p) { return p.isNull(); });
  });
}

void TMenuItem::Delete(int index) {
  TMenuItem* item = Items(index);
  items_.erase(items_.begin() + index);
  delete item;
}

void TMenuItem::Clear() {
  while (Count() > 0) Delete(Count() - 1);
}

namespace {
std::string PlainCaption(const QString& caption) {
  QString plain = caption;
  plain.remove('&');
  return ToUtf8(plain);
}
}  // namespace

TMenuItem* TMenuItem::Find(const QString& caption) const {
  for (const QPointer<TMenuItem>& item : items_) {
    if (!item) continue;
    if (Text::SameText(PlainCaption(item->Caption()), PlainCaption(caption))) return item;
    if (TMenuItem* found = item->Find(caption)) return found;
  }
  return nullptr;
}

void TMenuItem::SetChecked(bool on) {
  checked_ = on;
  if (!on || !radioItem_) return;
  if (TMenuItem* parent = ParentItem())
    for (int i = 0; i < parent->Count(); ++i)
      if (TMenuItem* other = parent->Items(i);
          other != this && other->radioItem_ && other->groupIndex_ == groupIndex_)
        other->checked_ = false;
}

TMenuItem* TMenuItem::FindCommand(int command) {
  if (command_ == command) return this;
  for (const QPointer<TMenuItem>& item : items_)
    if (item)
      if (TMenuItem* found = item->FindCommand(command)) return found;
  return nullptr;
}

void TMenuItem::Click() {
  if (!enabled_ || IsLine()) return;
  if (OnClick) OnClick(this);
}

// ---- Menu lines --------------------------------------------------------------------------------

namespace {
void CollectLines(TMenuItem* root, int depth, std::vector<std::string>& lines,
                  std::vector<TMenuItem*>& items) {
  for (int i = 0; i < root->Count(); ++i) {
    TMenuItem* item = root->Items(i);
    if (!item->Visible()) continue;
    lines.push_back(std::string(static_cast<size_t>(depth) * 2, ' ') +
                    (item->IsLine() ? std::string("-") : PlainCaption(item->Caption())));
    items.push_back(item);
    CollectLines(item, depth + 1, lines, items);
  }
}

void FillFrom(QWidget* menu, TMenuItem* root, TImageList* images, int& position) {
  for (int i = 0; i < root->Count(); ++i) {
    TMenuItem* item = root->Items(i);
    if (!item->Visible()) continue;
    const int line = position++;
    if (item->IsLine()) {
      if (auto* m = qobject_cast<QMenu*>(menu)) m->addSeparator();
      continue;
    }
    if (item->Count() > 0) {
      auto* sub = new QMenu(item->Caption(), menu);
      if (images) sub->setIcon(images->Icon(item->ImageIndex()));
      FillFrom(sub, item, images, position);
      if (auto* m = qobject_cast<QMenu*>(menu)) m->addMenu(sub);
      if (auto* bar = qobject_cast<QMenuBar*>(menu)) bar->addMenu(sub);
      continue;
    }
    auto* action = new QAction(item->Caption(), menu);
    action->setData(line);
    action->setEnabled(item->Enabled());
    action->setCheckable(item->Checked());
    action->setChecked(item->Checked());
    action->setToolTip(item->Hint());
    if (images) action->setIcon(images->Icon(item->ImageIndex()));
    menu->addAction(action);
  }
}
}  // namespace

std::vector<std::string> Umenus::MenuLines(TMenuItem* root, std::vector<TMenuItem*>& items) {
  std::vector<std::string> lines;
  items.clear();
  if (root) CollectLines(root, 0, lines, items);
  return lines;
}

void Umenus::FillQMenu(QWidget* menu, TMenuItem* root, TImageList* images) {
  int position = 0;
  FillFrom(menu, root, images, position);
}

// ---- TMainMenu ---------------------------------------------------------------------------------

TMainMenu::TMainMenu(QWidget* parent) : QMenuBar(parent), items_(new TMenuItem(this)) {
  connect(this, &QMenuBar::triggered, this, [this](QAction* action) {
    std::vector<TMenuItem*> items;
    Umenus::MenuLines(items_, items);
    int line = action->data().toInt();
    if (line >= 0 && line < static_cast<int>(items.size())) {
      try {
        items[static_cast<size_t>(line)]->Click();
      } catch (const std::exception& error) {
        Ucontrolclasses::ShowException(error);
      }
    }
  });
}

qlonglong TMainMenu::ImagesAddress() const {
  return static_cast<qlonglong>(reinterpret_cast<intptr_t>(images_.data()));
}

void TMainMenu::SetImagesAddress(qlonglong address) {
  auto* object = reinterpret_cast<QObject*>(static_cast<intptr_t>(address));
  if (object && !qobject_cast<TImageList*>(object))
    throw EBaseException("TMainMenu", "Нужен TImageList", "SetImages");
  images_ = qobject_cast<TImageList*>(object);
}

bool TMainMenu::DispatchCommand(int command) {
  TMenuItem* item = items_->FindCommand(command);
  if (!item || item == items_) return false;
  item->Click();
  return true;
}

void TMainMenu::Rebuild() {
  clear();
  Umenus::FillQMenu(this, items_, images_.data());
}

// ---- TPopupMenu --------------------------------------------------------------------------------

TPopupMenu::TPopupMenu(QObject* owner) : QObject(owner), items_(new TMenuItem(this)) {}

qlonglong TPopupMenu::ImagesAddress() const {
  return static_cast<qlonglong>(reinterpret_cast<intptr_t>(images_.data()));
}

void TPopupMenu::SetImagesAddress(qlonglong address) {
  auto* object = reinterpret_cast<QObject*>(static_cast<intptr_t>(address));
  if (object && !qobject_cast<TImageList*>(object))
    throw EBaseException("TPopupMenu", "Нужен TImageList", "SetImages");
  images_ = qobject_cast<TImageList*>(object);
}

namespace {
class TPopupMenuFace : public TInterfacedObject, public IPopupMenuFace {
 public:
  explicit TPopupMenuFace(TPopupMenu* menu) : menu_(menu) {}
  void Popup(int x, int y) override {
    if (!menu_) throw EControlGone("TPopupMenu", "Меню уже закрыто", "Popup");
    menu_->Popup(x, y);
  }
  bool Alive() override { return !menu_.isNull(); }
  void SetCommand(const std::string& caption, std::function<void()> action) override {
    if (!menu_) throw EControlGone("TPopupMenu", "Меню уже закрыто", "SetCommand");
    const QString text = FromUtf8(caption);
    TMenuItem* item = menu_->Items()->Find(text);
    if (!item) item = menu_->Items()->Add(text);
    item->OnClick = [action = std::move(action)](QObject*) { action(); };
  }

 private:
  QPointer<TPopupMenu> menu_;
};
}  // namespace

Ref<IPopupMenuFace> TPopupMenu::Face() {
  if (!face_) face_ = MakeRef<TPopupMenuFace>(this);
  return face_;
}

TMenuItem* TPopupMenu::Popup(int x, int y) {
  if (OnPopup) OnPopup(this);
  std::vector<TMenuItem*> items;
  std::vector<std::string> lines = Umenus::MenuLines(items_, items);
  if (lines.empty()) return nullptr;
  TModalRequest request;
  request.Kind = TModalKind::PopupMenu;
  request.Items = lines;
  for (size_t i = 0; i < lines.size(); ++i) request.Text += (i ? "\n" : "") + lines[i];
  request.X = x;
  request.Y = y;
  // The Qt host shows the very items (pictures, checks): it finds the menu through the form slot.
  request.Form = nullptr;
  int choice = Umodalhost::GetModalHost()->Execute(request);
  if (choice < 0 || choice >= static_cast<int>(items.size())) return nullptr;
  TMenuItem* chosen = items[static_cast<size_t>(choice)];
  // A submenu or a separator is no command; a disabled item is not run.
  if (chosen->Count() > 0 || chosen->IsLine() || !chosen->Enabled()) return nullptr;
  chosen->Click();
  return chosen;
}
