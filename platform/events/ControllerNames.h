#pragma once
// The registered names of controllers that lower floors create by name while the class that
// registers the name lives on a higher floor: the class declares its RegisteredName as the name
// here, so that the name is spelled once and both floors read the same one. Names a floor can
// read from the registering class itself are not repeated here.

namespace Ucontrollernames {

//! The controller that compiles and evaluates call conditions (layer-controllers).
inline constexpr const char* kCompileCallCondition =
    "Платформа.Системные.СкомпилироватьУсловиеВызова";
//! The controller that shows a warning to the user (layer-forms).
inline constexpr const char* kShowWarning = "Платформа.Подсказки.ПоказатьПредупреждение";
//! The controller that applies the block extensions to a layer (layer-controllers).
inline constexpr const char* kApplyExtensionsToLayer =
    "Платформа.ДескрипторыБлоков.ПрименитьРасширенияКСлою";
//! The controller that narrows a layer by the user's restrictions (layer-runtime/solver).
inline constexpr const char* kApplyRestrictionFilter =
    "Платформа.Слои.ФормированиеДанных.ПрименитьФильтрПоОграничениям";
//! The controller that switches cascade updates on for a layer (layer-controllers).
inline constexpr const char* kCascadeUpdateOn = "Платформа.Слои.КаскадноеОбновление_Включить";
//! The controller that orders layers by their references (layer-controllers).
inline constexpr const char* kSortLayersByDependency =
    "Платформа.Слои.СортировкаСлоевПоЗависимостям";
//! The controller that adds the rights parameters of a layer (workflow).
inline constexpr const char* kAddLayerRightsParams =
    "Платформа.Слои.Права.ДобавитьПараметрыДляСлоя";
//! The controller that raises the error it is given (layer-controllers).
inline constexpr const char* kRaiseError = "Платформа.ВызватьОшибку";
//! The controller that fills the generalized classifier codes of a layer (layer-controllers).
inline constexpr const char* kComputeGeneralizedCodes =
    "Платформа.Слои.ФормированиеДанных.ВычислитьОбобщенныеКодыКлассификаторов";
//! The controller that pumps the fields of a stored reference book (layer-controllers).
inline constexpr const char* kPumpStoredHandbookFields =
    "Платформа.Слои.ФормированиеДанных.ЗакачатьПоляХранимогоСправочника";
//! The controller that fills positional codes (layer-controllers).
inline constexpr const char* kGeneratePositionalCode = "Платформа.ГенерироватьПозиционныйКод";
//! The controller that sets up the history detail of a reference book (handbooks).
inline constexpr const char* kHistoryDetailInit = "НСИ.История.ИнициализацияДетали";
//! The controller that updates natural keys from a layer's data (handbooks).
inline constexpr const char* kUpdateNaturalKeysByLayerData =
    "НСИ.ОбновитьНатуральныеКлючиПоДаннымСлоя";
//! The controller that the copy handlers of a detail's grid (layer-forms).
inline constexpr const char* kDetailCopyHandlers =
    "Платформа.Представление.Грид.ОбработчикиКопированияДетали";
//! The controller that presses or releases a tool button (views/ui).
inline constexpr const char* kPressToolButton =
    "Платформа.Представления.ПанельИнструментов.Кнопка.НажатьКнопку";
//! The controller that connects the aspects of an interface (views/ui).
inline constexpr const char* kConnectAspects = "Платформа.Интерфейсы.ПодключитьАспекты";
//! The controller that creates an interface by its name (views/ui).
inline constexpr const char* kCreateInterfaceByName =
    "Платформа.Интерфейсы.СоздатьИнтерфейсПоИмени";
//! The controller that shows a form modally (views/ui).
inline constexpr const char* kShowFormModal =
    "Платформа.Интерфейсы.МодальнаяФорма.ПоказатьФормуМодально";
//! The controller that sets a modal form's result (views/ui).
inline constexpr const char* kSetModalResult =
    "Платформа.Интерфейсы.МодальнаяФорма.УстановитьМодальныйРезультат";
//! The controller that connects the side pictures of the document editor (views/ui).
inline constexpr const char* kConnectSidePictures =
    "Платформа.Интерфейсы.РедакторДокументов.ПодключитьБоковыеКартинки";
//! The controller that places a view into a composite view (views/ui).
inline constexpr const char* kPlaceView = "Платформа.Представления.ПоместитьПредставление";
//! The controller that binds a view to its model (views/ui).
inline constexpr const char* kConnectViewToModel = "Платформа.Представления.СвязатьСМоделью";
//! The controller that finalizes a view (views/ui).
inline constexpr const char* kFinalizeView = "Платформа.ФинализироватьПредставление";
//! The controller that detaches a grid from its data (views/ui).
inline constexpr const char* kDetachGridFromData = "Платформа.Представления.Грид.ОтвязатьОтДанных";
//! The controller that builds and shows an extended pop-up menu (views/ui).
inline constexpr const char* kShowExtendedMenu =
    "Платформа.Представления.Меню.СоздатьИПоказатьМенюРасширенное";

}  // namespace Ucontrollernames
