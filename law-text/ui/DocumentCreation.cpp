/*
 * Builds what the editor of a bill shows from rows of a layer's data set. One controller makes the
 * document from a template path checked by TemplatePath, hands it on through the parameters, then
 * loads its stored parts. Another walks the detail rows once, recursing to turn parent ids into
 * tree nodes, and relies on each row being followed by its subtree. The last only repaints the
 * tree.
 */
#include "law-text/ui/DocumentCreation.h"

#include <QTreeWidgetItem>

#include "law-text/ScrivelEditor.h"
#include "law-text/WordDocuments.h"
#include "layer-model/ProjectUtils.h"
#include "platform/core/Exceptions.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/LayerInterfaces.h"
#include "platform/host/HostInterfaces.h"
#include "platform/ui/ExtControls.h"
#include "platform/ui/FramerControl.h"
#include "views/ui/SlotEventWrappers.h"

namespace Udocumentcreation {

std::string TemplatePath(const std::string& name) {
  // Checked before the configurator is looked up, so a bad name raises its own error even when no
  // configurator exists. The ".." test also rejects names such as "a..b".
  if (name.empty() || name.front() == '.' || name.find('/') != std::string::npos ||
      name.find('\\') != std::string::npos || name.find("..") != std::string::npos)
    throw EBaseException("Недопустимое имя стилевой таблицы: " + name);
  Ref<IUnkConfigurator> configurator =
      Supports<IUnkConfigurator>(Uprojectutils::GetHostApplication());
  if (!configurator)
    throw EBaseException("GetTemplatesPath: Не могу получить интерфейс IUnkConfigurator!");
  return configurator->GetTemplatesPath() + "/ШаблоныВорда/" + name + ".xml";
}

namespace {

std::string Caption(TStaticSet& data) {
  return Uscriveleditor::FormatItemCaption(data.FieldByName("ИмяТипаЭлемента")->AsString(),
                                           data.FieldByName("НомерЭлемента")->AsLargeInt(),
                                           data.FieldByName("НомерПодпункта")->AsLargeInt(),
                                           data.FieldByName("ИмяЭлемента")->AsString());
}

//! Adds the rows under `parentId` from the current one on, while they are its children.
void FillLevel(TTreeView& tree, TStaticSet& data, QTreeWidgetItem* parentNode, int64_t parentId) {
  // The recursive calls share the data set's cursor, and these field pointers follow it from row
  // to row. With rows (id 1, parent null), (2, parent 1), (3, parent null), row 2 goes under 1,
  // then row 3 ends both inner levels and is added at the root, since a null parent counts as 0.
  TField* parent = data.FieldByName("ИДЗаглавногоЭлемента");
  TField* id = data.FieldByName("ИД");
  while (!data.Eof() && (parent->IsNull() ? 0 : parent->AsLargeInt()) == parentId) {
    QTreeWidgetItem* node = tree.AddNode(parentNode, QString::fromStdString(Caption(data)),
                                         static_cast<qlonglong>(data.GetBookmark()));
    // Read before Next, which moves the cursor and with it the value behind the field.
    const int64_t ownId = id->AsLargeInt();
    data.Next();
    FillLevel(tree, data, node, ownId);
  }
}

}  // namespace

void FillStructureTree(TTreeView& tree, TStaticSet& data) {
  tree.clear();
  const uint8_t kinds = data.GetUpdateRecordTypes();
  // Leaves deleted rows out of the walk; the previous kinds must be put back on both the normal
  // and the exception path.
  data.SetUpdateRecordTypes(rtModified | rtInserted | rtUnmodified);
  try {
    data.First();
    FillLevel(tree, data, nullptr, 0);
  } catch (...) {
    data.SetUpdateRecordTypes(kinds);
    throw;
  }
  data.SetUpdateRecordTypes(kinds);
  tree.expandAll();
}

}  // namespace Udocumentcreation

void TCreateWordDocument::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Браузер", "Слой"});
  auto& frame = Uviewsupport::ViewControlParam<TFramerControl>(params, "Браузер");
  TStaticSet& data =
      Uscriveleditor::LayerData(Uscriveleditor::LayerParam(params), "TCreateWordDocument.Perform");
  const std::string path =
      Udocumentcreation::TemplatePath(data.FieldByName("ИмяСтилевойТаблицы")->AsString());
  Ref<TWordDocument> document = MakeRef<TWordDocument>(frame.DocumentFrame(), path);
  // Set before the stored parts load, so if either load throws, the parameter already holds the
  // document.
  params->Set_AsItf(Uworddocuments::kDocumentParam,
                    Ref<IInterface>(static_cast<IDocument*>(document.get())));
  // Only null skips the load; an empty but non-null value is still passed on.
  if (TField* properties = data.FieldByName("СвойстваДокумента"); !properties->IsNull())
    document->GetProperties()->LoadFromStream(Uscriveleditor::BytesStream(properties->AsString()));
  if (TField* header = data.FieldByName("ШапкаДокумента"); !header->IsNull())
    document->LoadHeaderFromStream(Uscriveleditor::BytesStream(header->AsString()));
}

void TDocTreeViewCreateElements::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Дерево", "Слой"});
  auto& tree = Uviewsupport::ViewControlParam<TTreeView>(params, "Дерево");
  Ref<ILayer> layer = Uscriveleditor::LayerParam(params);
  // Checked here because the next line calls through the layer.
  if (!layer) throw EInvalidCast();
  Ref<ILayer> structure = layer->GetDetail("Структура", 0, false);
  Udocumentcreation::FillStructureTree(
      tree, Uscriveleditor::LayerData(structure, "TDocTreeViewCreateElements.Perform"));
}

void TDocTreeViewUpdate::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Дерево"});
  // Qt schedules the repaint of the viewport, where the items are drawn; nodes and captions are
  // not rebuilt from the rows.
  Uviewsupport::ViewControlParam<TTreeView>(params, "Дерево").viewport()->update();
}
