// Import controllers made from import schemes: the controller of a scheme is a generated Python
// script controller that runs the controllers of the scheme's document parities in order inside
// one unit of work; the controller of a parity is prepared with its description and an empty
// script to be written by hand. Both are ordinary script controllers of the controller registry:
// a description row of kind 2 and a script element under "%root%\Объекты\Контроллеры\".
#pragma once

#include <string>
#include <vector>

#include "platform/core/BaseObject.h"
#include "platform/core/ObjectFactory.h"
#include "platform/events/Controller.h"

class IImportSchemeDef;

namespace Uimportgeneration {

//! The controller of a scheme or parity name: the name followed by "Контроллер".
std::string ControllerName(const std::string& name);
//! The settings folder of a controller's script: "%root%\Объекты\Контроллеры" followed by the
//! dotted name without its last segment, each "." a "\" ("%root%" not expanded).
std::string ScriptFolder(const std::string& controllerName);
//! The last segment of a dotted name (the whole name without a ".").
std::string LastNameSegment(const std::string& name);
//! `text` as a Python string literal in double quotes: backslashes, quotes and every control
//! character escaped, so that the literal means exactly the text.
std::string PythonStringLiteral(const std::string& text);

//! The Python script of a scheme's controller over the controller names of its parities, in
//! their order (lines end with LF).
std::string BuildSchemeScript(const std::string& controllerName,
                              const std::vector<std::string>& parityControllers);
//! The same over a scheme's record (its parities in "Порядок" order).
std::string BuildSchemeScript(const Ref<IImportSchemeDef>& scheme);

//! Registers the two generators in "System.Controllers".
void RegisterImportControllers();
//! What RegisterImportControllers registers.
TRegisteredNames ImportControllersNames();

}  // namespace Uimportgeneration

//! "Платформа.Импорт.СгенерироватьКонтроллерИмпортаДляСхемы": the scheme on which the layer
//! "СлойСхемИмпорта" stands gets its controller: the description row (once), the script element
//! and the generated script, which replaces any earlier text. The scheme is looked up first:
//! unless exactly one scheme has the name, "Схема под названием " + name + " не найдена" is
//! raised and nothing is written. The text is also answered in "ТекстСкрипта".
class TGenerateImport4Scheme : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TGenerateImport4Scheme, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Импорт.СгенерироватьКонтроллерИмпортаДляСхемы";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Импорт.СгенерироватьКонтроллерИмпортаДляСоответствия": the document parity on
//! which "СлойСоответствий" stands gets the description row of its controller (once) and its
//! script element; an existing element keeps its text, a new one is an empty script. Unless
//! exactly one parity has the name, "Соотвествие под названием " + name + " не найденo" is raised
//! and nothing is written.
class TGenerateImport4Parity : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TGenerateImport4Parity, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Импорт.СгенерироватьКонтроллерИмпортаДляСоответствия";
  void Perform(const Ref<IParamValues>& params) override;
};
