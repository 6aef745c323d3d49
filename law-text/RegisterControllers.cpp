/*
 * Holds the list that ties each controller name to a module and a creating function, and enters
 * the listed controllers into the shared factory. RegisterControllers walks the list from top to
 * bottom, picks the rows of the module it was called for and calls their creating functions.
 * Nothing is created when the list itself is built, because its rows hold only function addresses
 * and texts. The rows with a null function keep their place and number in the list but are passed
 * over.
 */
#include "law-text/RegisterControllers.h"

#include "law-text/ItemStyles.h"
#include "law-text/LinkInsertion.h"
#include "law-text/Numbering.h"
#include "law-text/TextOutput.h"
#include "law-text/TextRangeControllers.h"
#include "law-text/WordDocuments.h"
#include "platform/core/GlobalVars.h"

namespace Uregistercontrollers {

namespace {

// Gives each class a plain function of one common signature, so that its address fits the Create
// pointer of a row. A class used here must have a constructor that needs no arguments and must
// convert to IController; otherwise the table does not compile.
template <class T>
Ref<IController> Make() {
  // A new object at each call: nothing is cached here, so sharing one instance is up to the code
  // that registers it.
  return MakeRef<T>();
}

// Short names that keep each row of the table on one line. The unnamed namespace confines them to
// this source.
constexpr TModule C = TModule::Core;
constexpr TModule U = TModule::Ui;

}  // namespace

// The table is a local static, so it is built at the first call and not while the library loads,
// and the returned reference stays valid until the program ends. To make a further class
// available, put Make of that class in place of nullptr in its row and include its header above.
// The place of a row in the list, not its Number, decides when it is registered, so the two have
// to be kept in step by hand.
const std::vector<TControllerRow>& ControllerTable() {
  // clang-format off
  static const std::vector<TControllerRow> table = {
      {1, "Закон.ТекстыДокументов.СтруктураДокумента.Заполнение", "TDocTreeViewCreateElements", U, nullptr},
      {2, "Закон.ТекстыДокументов.СтруктураДокумента.ВставкаЭлемента", "TDocTreeInsertNewItem", U, nullptr},
      {3, "Закон.ТекстыДокументов.СтруктураДокумента.ВыборУзла", "TSelectTreeItem", U, nullptr},
      {4, "Закон.ТекстыДокументов.СтруктураДокумента.ЗапросНаРедактирование", "TTreeEditingCheck", U, nullptr},
      {5, "Закон.ТекстыДокументов.СтруктураДокумента.РедактироватьЗаголовок", "TTreeDblClickForEditCaption", U, nullptr},
      {6, "Закон.ТекстыДокументов.СтруктураДокумента.ФорматированиеТекстаУзла", "TTreeItemDrawSetCaption", U, nullptr},
      {7, "Закон.ТекстыДокументов.СтруктураДокумента.ИзменениеЗаголовка", "TTreeItemEditedSetCaption", U, nullptr},
      {8, "Закон.ТекстыДокументов.СтруктураДокумента.УдалениеУзла", "TDeleteTextNodeFromLayer", U, nullptr},
      {9, "Закон.ТекстыДокументов.СтруктураДокумента.ОбновлениеДерева", "TDocTreeViewUpdate", U, nullptr},
      {10, "Закон.ТекстыДокументов.СтруктураДокумента.РазвернутьДерево", "TTreeViewExpand", U, nullptr},
      {11, "Закон.ТекстыДокументов.СтруктураДокумента.СвернутьДерево", "TTreeViewUnExpand", U, nullptr},
      {12, "Закон.ТекстыДокументов.Редактор.СоздатьДокумент", "TCreateWordDocument", U, nullptr},
      {13, "Закон.ТекстыДокументов.Редактор.ВывестиТекст", "TBuildTextInFramer", C, Make<TBuildTextInFramer>},
      {14, "Закон.ТекстыДокументов.Редактор.СохранитьТекстТекущейОбласти", "TSaveTextToLayer", C, Make<TSaveTextToLayer>},
      {15, "Закон.ТекстыДокументов.Редактор.УстановитьТекущуюОбласть", "TSetCurrentTextRangeEditing", C, Make<TSetCurrentTextRangeEditing>},
      {16, "Закон.ТекстыДокументов.Редактор.ВставитьОбластьТекста", "TInsertTextRange", C, Make<TInsertTextRange>},
      {17, "Закон.ТекстыДокументов.Редактор.УдалитьОбластьТекста", "TRemoveTextRange", C, Make<TRemoveTextRange>},
      {18, "Закон.ТекстыДокументов.Редактор.ОчиститьТемпДиректорию", "TClearWordTemp", C, Make<TClearWordTemp>},
      {19, "Закон.ТекстыДокументов.Редактор.СоздатьКурсор", "TCreateTextCursor", C, Make<TCreateTextCursor>},
      {20, "Закон.ТекстыДокументов.Редактор.ИнициализироватьКурсор", "TInitTextCursor", C, Make<TInitTextCursor>},
      {21, "Закон.ТекстыДокументов.Редактор.ВставитьСумму", "TInsertSummInDocument", C, nullptr},
      {22, "Закон.ТекстыДокументов.Редактор.ВставитьСсылкуВТекст", "TCreateLink", C, Make<TCreateLink>},
      {23, "Закон.ТекстыДокументов.Редактор.ВставитьНумерациюЕслиЕеНет", "TInsertNumberingIfNotExist", C, Make<TInsertNumberingIfNotExist>},
      {24, "Закон.ТекстыДокументов.Редактор.ПересчитатьСуммы", "TCalcSummInDocument", C, nullptr},
      {25, "Закон.ТекстыДокументов.Редактор.ПоказатьИменаСумм", "TShowSumNameInDocument", C, nullptr},
      {26, "Закон.ТекстыДокументов.Редактор.НачатьОбновлениеДокумента", "TBeginUpdateDocument", C, Make<TBeginUpdateDocument>},
      {27, "Закон.ТекстыДокументов.Редактор.ЗакончитьОбновлениеДокумента", "TEndUpdateDocument", C, Make<TEndUpdateDocument>},
      {28, "Закон.ТекстыДокументов.Редактор.ЗафиксироватьИзменениеТекста", "TFictiveEditingDataController", C, Make<TFictiveEditingDataController>},
      {29, "Закон.ТекстыДокументов.СтруктураДокумента.ИзменениеСтиля", "TChangeItemStyle", U, nullptr},
      {30, "Закон.ТекстыДокументов.СтруктураДокумента.ПрименениеСтиля", "TApplyNewItemStyle", C, Make<TApplyNewItemStyle>},
      {31, "Закон.ТекстыДокументов.СтруктураДокумента.ИзменениеНомера", "TApplyNewItemNum", C, Make<TApplyNewItemNum>},
      {32, "Закон.ТекстыДокументов.СтруктураДокумента.СобытиеНаПеретаскивание", "TOnDragOverEv", U, nullptr},
      {33, "Закон.ТекстыДокументов.СтруктураДокумента.СобытиеНаПарковку", "TOnDragDropEv", U, nullptr},
      {34, "Закон.ТекстыДокументов.СтруктураДокумента.ЗадатьПозициюВДереве", "TSetTreePosition", U, nullptr},
      {35, "Закон.ТекстыДокументов.Редактор.ПересчитатьНумерацию", "TRecountItems", C, Make<TRecountItems>},
      {36, "Закон.ТекстыДокументов.Редактор.ПересчитатьВсюНумерацию", "TRecountAllItems", C, Make<TRecountAllItems>},
      {37, "Закон.ТекстыДокументов.Редактор.ПересчитатьВсеСсылки", "TUpdateLinks", C, nullptr},
      {38, "Закон.ТекстыДокументов.Редактор.СохранитьСвойстваДокумента", "TSaveDocProperties", C, Make<TSaveDocProperties>},
      {39, "Закон.ТекстыДокументов.Редактор.СгенерироватьИмяСсылки", "TCreateLinkName", C, nullptr},
      {40, "Закон.ТекстыДокументов.Редактор.ПоказатьДиалогВставкиСсылки", "TShowInsertLinkDialog", U, nullptr},
      {41, "Закон.ТекстыДокументов.Редактор.ВставитьСсылкуЕслиМожно", "TInsertLinkIfCan", C, nullptr},
      {42, "РеестрПоправок.ТекстыДокументов.Редактор.Поправки.ПроверитьЗаписьПоправки", "TCheckOperationRecordForScrivel", C, nullptr},
      {43, "Закон.ТекстыДокументов.Редактор.ПроверитьЗаписьЗаголовка", "TCheckScrivelCaptionRecord", C, nullptr},
      {44, "Закон.ТекстыДокументов.Редактор.РедактироватьПоправкиМодально", "TShowScrivelEditorForModification", C, nullptr},
      {45, "РеестрПоправок.ТекстыДокументов.Редактор.Поправки.СформироватьСписокПоправок", "TFillChangesListController", C, nullptr},
      {46, "РеестрПоправок.ТекстыДокументов.Редактор.Поправки.ЗаполнитьЧекЛист", "TFormCheckListByStringListController", U, nullptr},
      {47, "РеестрПоправок.ТекстыДокументов.Редактор.Поправки.НаИзменениеФлажка", "TOnClickCheckController", U, nullptr},
      {48, "РеестрПоправок.ТекстыДокументов.Редактор.Поправки.ПолучитьСлойСПоправками", "TGenerateLayerWithModifications", C, nullptr},
      {49, "РеестрПоправок.ТекстыДокументов.Редактор.Поправки.ПолучитьСписокПоправок", "TGetChangesIDList", U, nullptr},
      {50, "РеестрПоправок.ТекстыДокументов.Редактор.Поправки.ПроверитьПоправкиНаПересечение", "TCheckChangesIntersect", C, nullptr},
      {51, "Закон.ТекстыДокументов.ПеревестиВНовыйФормат", "TTransFormDocStructure", C, nullptr},
      {52, "Закон.ТекстыДокументов.ЭкспортВХМЛ", "TWordDocSaveToXMLController", C, nullptr},
      {53, "РеестрПоправок.ТекстыДокументов.СформироватьТекстЗаконаОПоправках", "TGenerateModificationsLaw", C, nullptr},
      {54, "РеестрПоправок.ТекстыДокументов.ПолучитьИдЗаконаИПоправок", "TCallGenerateModificationsLaw", C, nullptr},
      {55, "РеестрПоправок.ПоправкиКЗакону.КонтроллерБлокировкиВставкиАбзаца", "TLockInsertParagraph", C, Make<TLockInsertParagraph>},
      {56, "Закон.ТекстыДокументов.Редактор.СброситьСтилиДокумента", "TResetDocStyles", C, Make<TResetDocStyles>},
  };
  // clang-format on
  return table;
}

// One object serves all the calls made under its name, so whatever a controller keeps in its
// members lasts from one call to the next; the busy flag of TApplyNewItemNum depends on this. No
// record is kept of earlier calls: calling this again for the same module would create a second
// set of objects and register them under the same names.
void RegisterControllers(TModule module) {
  // The controllers' factory is reached through the global one and used at once, so the global
  // factories must be set up before a module calls this.
  Ref<IDynamicObjectFactory> controllers =
      Uglobalvars::ChildFactory(Ucontrollersitf::ControllersFactoryName);
  Ref<IClassRegistrator> registrator = controllers->Registrator();
  // Built must be asked before Create is called, as a null function pointer cannot be called. For
  // the Core module, row 12 is left out because it belongs to Ui, row 13 is created and
  // registered, and row 21 is left out because its Create is null. Name is the key that callers
  // have to use; ClassName and Number play no part in the registration.
  for (const TControllerRow& row : ControllerTable())
    if (row.Module == module && row.Built()) registrator->RegisterInstance(row.Name, row.Create());
}

}  // namespace Uregistercontrollers
