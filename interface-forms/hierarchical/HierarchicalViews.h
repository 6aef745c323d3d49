// What the hierarchical form does with its views, without widgets: the interface's structure and
// descriptions read from the settings, the system fields and columns it adds to every view, the
// control-result columns, new records (link fields and defaults) and the record before it is
// posted. The form calls these with its own data sets and column templates.
#pragma once

#include <string>
#include <vector>

#include "interface-forms/hierarchical/ViewInfo.h"
#include "platform/host/HostInterfaces.h"

namespace Uhierarchical {

//! The settings path of configured interfaces and the value of the structure.
inline constexpr const char* kInterfacesPath = "Бюджет\\Объекты\\Интерфейсы";
inline constexpr const char* kStructValueName = "СтруктураИнтерфейса";
//! The most details an interface may have (the form's pages).
inline constexpr int kMaxDetails = 8;

//! The node at `path` of the project's settings; raises EInterfaceError "Невозможно получить
//! IRegistry" when the project has no settings.
Ref<IRegistryNode> SettingsNode(const Ref<IInterface>& project, const std::string& path);
//! Reads the structure (value `valueName` under `path`) into the data set, indexed on "ID";
//! raises "Невозможно получить описание интерфейса из удаленного реестра! " + path without it.
void LoadStructure(const Ref<IInterface>& project, const std::string& path,
                   const std::string& valueName, TStaticSet& structure);
//! The text of a description; raises "Невозможно получить описание интерфейса из удаленного
//! реестра!" without it.
std::string ReadDescription(const Ref<IInterface>& project, const std::string& path,
                            const std::string& name);
//! The document type of an interface: the integer "ТипДокумента" of `path`\`guid`, 0 without it.
int DocumentType(const Ref<IInterface>& project, const std::string& path, const std::string& guid);
//! Refuses more details than the form has pages: "Интерфейс <name>: больше восьми детализаций не
//! поддерживается".
void CheckDetailCount(const std::string& interfaceName, int details);

//! Kinds of system fields: a string of a size, an integer, a small integer, a boolean, a date
//! and time.
enum TSystemFieldKind {
  sfString = 0,
  sfInteger = 1,
  sfSmallInt = 2,
  sfBoolean = 3,
  sfDateTime = 4
};
//! The field of that name, created when the view's data set has none (closed set).
TField* SystemField(TSingleViewInfo& view, const std::string& name, TSystemFieldKind kind, int size,
                    const std::string& label);
//! A column for the field among the view's templates unless one exists: title from the field's
//! label, component name grid name + field name, optionally first, the width, optionally not
//! editable; "RejectCls" and "RejectCause" get option 0x20 and are not shown. Answers the column
//! (the existing one).
TGridColumn& SystemColumn(TSingleViewInfo& view, const std::string& field, bool first, int width,
                          bool editable);
//! The caption's system fields and columns ("DocStateName" first when the form controls document
//! states), then its audit fields.
void AddCaptionSystemFields(TSingleViewInfo& view, bool stateControl);
//! The audit fields of a view, their columns and the expanded column "AUTO_AUTORIZATION" over
//! them.
void AddAuditFields(TSingleViewInfo& view);
//! The control-result columns, not shown until a control reports: "ControlResult" (an integer)
//! and "ControlMessage" ("Результат бюджетного контроля").
void AddControlResultColumns(TSingleViewInfo& view);

//! Fills the defaults of a kind into the view's current record (fields that exist and are null):
//! from the caption ("Caption": the last master, "GeneralCaption": the first) or the plain value
//! where the field's column starts a new cell empty. Raises "TaxHierarchical.FillDefaultValues:
//! недопустимый параметр в описании" for another source or a view without masters, and
//! "TaxHierarchical.FillDefaultValues: поле "<name>" в заголовке не найдено".
void FillDefaultValues(TSingleViewInfo& view, TDefaultKind kind);
//! A new record of a view: its detail link fields take the caption's master link fields as text,
//! then the "Init" defaults; nothing while records are pasted.
void InitNewRecord(TSingleViewInfo& view, TStaticSet* caption, bool pasting);
//! Before a record is posted: a pasted new record loses its fields not to paste and is initialised
//! as a new record; then the "Post" defaults and every linked field's BeforePost.
void BeforePost(TSingleViewInfo& view, TStaticSet* caption, bool pasting, bool inserting);

}  // namespace Uhierarchical
