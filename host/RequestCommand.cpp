#include "host/RequestCommand.h"

#include <iostream>

#include "handbooks/requests/RequestLoading.h"
#include "handbooks/requests/RequestRecording.h"
#include "host/LayerCommands.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Controller.h"
#include "platform/host/Variables.h"
#include "platform/sql/QueryManager.h"

namespace Urequestcommand {

namespace {

std::string StatusText(int status) {
  switch (status) {
    case Urequestmodel::csDeleted:
      return "удалена";
    case Urequestmodel::csModified:
      return "изменена";
    case Urequestmodel::csInserted:
      return "добавлена";
    case Urequestmodel::csDetailsChanged:
      return "изменены строки детали";
    case Urequestmodel::csNoSource:
      return "нет исходной записи";
    default:
      return "без изменений";
  }
}

std::string Text(TStaticSet& data, const std::string& name) {
  TField* field = data.FindField(name);
  return field && !field->IsNull() ? field->AsString() : std::string();
}

//! The request number of a command-line text; false (after the message) when it is none.
bool ParseNumber(const std::string& text, int& number) {
  try {
    size_t used = 0;
    number = std::stoi(text, &used);
    if (used != text.size()) throw std::invalid_argument(text);
  } catch (const std::exception&) {
    Ulayercommands::Fail("номер заявки \"" + text + "\" не число");
    return false;
  }
  return true;
}

//! The header of request `number`, open (empty when there is none).
Ref<ILayer> OpenHeader(int number) {
  TLayersManager* manager = GetLayersManager();
  Ref<ILayer> header = manager->CreateLayer(Variant(std::string(Urequestmodel::kHeaderAlias)));
  Ref<IVariables> context = CoVariables::Create();
  context->SetValue("$Layer.НомерЗаявки", Variant(number));
  dynamic_cast<TLayer*>(header.get())->Open(Ref<IInterface>(context), false);
  return header;
}

//! The book of the request as its detail "Редактор", with the request's changes merged in.
Ref<ILayer> OpenBook(const Ref<ILayer>& header) {
  Ref<ILayer> handbook = header->GetDetail(Urequestmodel::kEditorDetail, 0, false);
  Ucontrollersitf::CreateController(Urequestloading::TLoadModifedHandBook::RegisteredName)
      ->Perform(TParamValues::Create({{"Слой", Ref<IInterface>(handbook)}}));
  return handbook;
}

//! "request edit": edits one record of the request's book, saves and prints the stored change
//! of the record with its field changes.
int RunEdit(int number, const std::vector<std::string>& args) {
  bool insert = false, remove = false;
  std::string key;
  std::vector<std::pair<std::string, std::string>> values;
  for (const std::string& arg : args) {
    if (arg == "--new") {
      insert = true;
    } else if (arg == "--delete") {
      remove = true;
    } else if (const size_t eq = arg.find('='); eq != std::string::npos && eq > 0) {
      values.emplace_back(arg.substr(0, eq), arg.substr(eq + 1));
    } else if (key.empty()) {
      key = arg;
    } else {
      return Ulayercommands::Fail("лишний аргумент \"" + arg + "\"");
    }
  }
  if (insert == !key.empty() || (insert && remove) || (remove && !values.empty()) ||
      (!remove && values.empty()))
    return Ulayercommands::Fail(
        "укажите: request edit НОМЕР_ЗАЯВКИ КЛЮЧ ПОЛЕ=ЗНАЧЕНИЕ..., request edit НОМЕР_ЗАЯВКИ "
        "--new ПОЛЕ=ЗНАЧЕНИЕ... или request edit НОМЕР_ЗАЯВКИ КЛЮЧ --delete");
  Ref<ILayer> header = OpenHeader(number);
  TStaticSet& headers = *header->GetData();
  if (headers.IsEmpty())
    return Ulayercommands::Fail("заявка " + std::to_string(number) + " не найдена");
  Ref<ILayer> book = OpenBook(header);
  Urequestrecording::ConnectRequestRecording(book);
  TStaticSet& data = *book->GetData();
  if (!insert) {
    // The key as stored, or a code whose stored key is its quoted text.
    const bool found = data.Locate("NaturalKey", Variant(key)) ||
                       data.Locate("NaturalKey", Variant("\"" + key + "\""));
    if (!found)
      return Ulayercommands::Fail("в справочнике заявки нет записи с ключом \"" + key + "\"");
  }
  if (remove) {
    data.Delete();
  } else {
    if (insert)
      data.Append();
    else
      data.Edit();
    for (const auto& [name, value] : values) {
      TField* field = data.FindField(name);
      if (!field) {
        data.Cancel();
        return Ulayercommands::Fail("в справочнике нет поля \"" + name + "\"");
      }
      if (value.empty())
        field->Clear();
      else
        field->SetAsString(value);
    }
    data.Post();
  }
  const TRecordHandle edited = data.GetBookmark();
  dynamic_cast<TLayer*>(book.get())->Save();
  if (!remove && edited && data.BookmarkValid(edited)) data.GotoBookmark(edited);
  const std::string stored =
      remove ? (key.front() == '"' ? key : "\"" + key + "\"") : Text(data, "NaturalKey");

  // What the database now holds for the record.
  Ref<ILayer> changes, fields;
  Urequestloading::LoadRequestsChanges(
      {Urequestmodel::TNCIRequestID(headers.FindField("FacialAccCls")
                                        ? headers.FieldByName("FacialAccCls")->Value()
                                        : Variant::Null(),
                                    number)},
      Urequestloading::ltBoth, nullptr, fields, changes);
  TStaticSet& changeRows = *changes->GetData();
  TStaticSet& fieldRows = *fields->GetData();
  int printed = 0;
  for (changeRows.First(); !changeRows.Eof(); changeRows.Next()) {
    if (Text(changeRows, "НатуральныйКлюч") != stored) continue;
    ++printed;
    TField* status = changeRows.FindField("СтатусИД");
    std::cout << "Изменение " << Text(changeRows, "Алиас") << " " << stored << ": "
              << StatusText(status && !status->IsNull() ? status->AsInteger() : 0) << "\n";
    for (fieldRows.First(); !fieldRows.Eof(); fieldRows.Next())
      if (Text(fieldRows, "НатуральныйКлюч") == stored &&
          Text(fieldRows, "Алиас") == Text(changeRows, "Алиас"))
        std::cout << "  \"" << Text(fieldRows, "ИмяПоля")
                  << "\": " << Text(fieldRows, "СтароеЗначение") << " -> "
                  << Text(fieldRows, "Значение") << "\n";
  }
  if (printed == 0) std::cout << "Изменений записи " << stored << " в заявке нет\n";
  return 0;
}

}  // namespace

const char* Usage() {
  return "  request [--database ПУТЬ] show N        справочник заявки N с её изменениями: статус\n"
         "                                          и сообщение контроля каждой записи\n"
         "  request [--database ПУТЬ] edit N КЛЮЧ ПОЛЕ=ЗНАЧЕНИЕ...\n"
         "  request [--database ПУТЬ] edit N --new ПОЛЕ=ЗНАЧЕНИЕ...\n"
         "  request [--database ПУТЬ] edit N КЛЮЧ --delete\n"
         "                                          правка записи справочника в заявке N:\n"
         "                                          сохраняется как изменение заявки, которое\n"
         "                                          и печатается\n";
}

int RunRequestCommand(const std::vector<std::string>& args) {
  try {
    std::vector<std::string> rest;
    Ulayercommands::StartCommandSystem(args, rest);
    if (rest.size() >= 3 && rest[0] == "edit") {
      int number = 0;
      if (!ParseNumber(rest[1], number)) return 1;
      return RunEdit(number, std::vector<std::string>(rest.begin() + 2, rest.end()));
    }
    if (rest.size() != 2 || rest[0] != "show")
      return Ulayercommands::Fail(
          "укажите: request show НОМЕР_ЗАЯВКИ или request edit НОМЕР_ЗАЯВКИ ...");
    int number = 0;
    if (!ParseNumber(rest[1], number)) return 1;
    Ref<ILayer> header = OpenHeader(number);
    TStaticSet& headers = *header->GetData();
    if (headers.IsEmpty()) return Ulayercommands::Fail("заявка " + rest[1] + " не найдена");
    Ref<ILayer> handbook = OpenBook(header);
    TStaticSet& data = *handbook->GetData();
    std::vector<std::string> fields;
    Ref<ILayerFieldsDescription> described = handbook->GetDescription()->GetFieldsDescription();
    for (described->First(); !described->Eof(); described->Next())
      if (described->FieldRole() == 1 || described->FieldRole() == 2)
        fields.push_back(described->FieldName());
    std::cout << "Заявка " << number << ": " << Text(headers, "АлиасСлоя") << "\n";
    for (data.First(); !data.Eof(); data.Next()) {
      TField* status = data.FindField("UpdateStatus");
      std::cout << "  [" << StatusText(status && !status->IsNull() ? status->AsInteger() : 0)
                << "]";
      for (const std::string& name : fields) std::cout << " " << name << "=" << Text(data, name);
      const std::string message = Text(data, "ControlMessage");
      if (!message.empty()) std::cout << " | " << message;
      std::cout << "\n";
    }
    std::cout << "строк: " << data.RecordCount() << "\n";
    return 0;
  } catch (const std::exception& e) {
    return Ulayercommands::Fail(e.what());
  }
}

}  // namespace Urequestcommand
