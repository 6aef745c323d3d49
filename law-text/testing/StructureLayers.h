// Test support: the layers of a bill's text in a test database as the system declares them. A
// text layer ("ИД", "ИмяСтилевойТаблицы", the blobs "СвойстваДокумента" and "ШапкаДокумента")
// whose detail "Структура" is the structure layer of its rows ("ИДТекста" = "ИД"), the layers of
// style sheets, styles and settings with one sheet, and rows stored through a save of the layer,
// as the editor stores them.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "law-text/TextDocumentsItf.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/testing/TestProject.h"

namespace Ulawtexttesting {

//! A stored body (FF FE, UTF-16) of paragraphs, each of runs (text, bold); with
//! `preserveSpace`, each "w:t" carries xml:space="preserve" as other tools write it.
std::string BodyBytes(const std::vector<std::vector<std::pair<std::string, bool>>>& paragraphs,
                      bool preserveSpace = false);

//! The "ИДТипаЭлемента" the rows of a type get: "Статья" 1, "Часть" 2, "Пункт" 3, "Абзац" 4,
//! "Сноска" 5 (a style counted through the whole text), 0 for others.
int TypeId(const std::string& type);

//! A structure row: its "ИД" is its place from 1, its key follows the order of the rows.
struct TRowSpec {
  TRowSpec(std::string type, int number = 1, std::string body = "", int parent = 0,
           std::string caption = "", bool locked = false)
      : Type(std::move(type)),
        Number(number),
        Body(std::move(body)),
        Parent(parent),
        Caption(std::move(caption)),
        Locked(locked) {}
  std::string Type;
  int Number = 1;
  std::string Body;     //!< "" for none
  int Parent = 0;       //!< "ИД" of the parent row, 0 for a top-level row (stored as null)
  std::string Caption;  //!< "ИмяЭлемента"
  bool Locked;          //!< the row's record lock ("LockFlag") set
  std::string Key;      //!< "ПорядокЭлемента"; "" for a key in the order of the rows
};

//! The layers manager over the test database with the layers of a bill's text, and the element
//! types with their nesting rules (as the demo has them: articles at the top level, parts under
//! articles, points under parts, paragraphs under all three).
class TStructureLayersFixture : public TLayersManagerFixture {
 protected:
  //! The style layers once per program, a new structure layer and text layer per case.
  void SetUp() override;
  //! A structure layer of the alias (and a text layer over it) become the layers of the case.
  void AddStructureLayer(const std::string& alias);
  //! The layer opened from the database (the structure layer when `layerId` is 0).
  Ref<TLayer> Open(int layerId = 0);
  //! Stores the structure rows of text 1 through a save of the layer and opens it again.
  Ref<TLayer> Stored(const std::vector<TRowSpec>& rows);
  //! Stores text 1 of the style sheet `styleSheetName` through a save and opens the text layer
  //! again on it.
  Ref<TLayer> StoredText(const std::string& styleSheetName);
  //! The stored bodies by "ИД".
  std::map<int, std::string> StoredBodies();
  //! {"Слой": the layer, "ДокументВорд": the document when given}.
  static Ref<IParamValues> Params(const Ref<TLayer>& layer, const Ref<IDocument>& document);
  //! The handles of the rows, in data-set order.
  static std::vector<int64_t> Handles(TLayer& layer);

  int LayerId = 0;
  int TextLayerId = 0;
  int StyleSheet = 0;
};

}  // namespace Ulawtexttesting
