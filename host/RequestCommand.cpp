#include "host/RequestCommand.h"

#include <iostream>

#include "handbooks/requests/RequestLoading.h"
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

}  // namespace

const char* Usage() {
  return "  request [--database ПУТЬ] show N        справочник заявки N с её изменениями: статус\n"
         "                                          и сообщение контроля каждой записи\n";
}

int RunRequestCommand(const std::vector<std::string>& args) {
  try {
    std::vector<std::string> rest;
    Ulayercommands::StartCommandSystem(args, rest);
    if (rest.size() != 2 || rest[0] != "show")
      return Ulayercommands::Fail("укажите: request show НОМЕР_ЗАЯВКИ");
    int number = 0;
    try {
      size_t used = 0;
      number = std::stoi(rest[1], &used);
      if (used != rest[1].size()) throw std::invalid_argument(rest[1]);
    } catch (const std::exception&) {
      return Ulayercommands::Fail("номер заявки \"" + rest[1] + "\" не число");
    }
    TLayersManager* manager = GetLayersManager();
    Ref<ILayer> header = manager->CreateLayer(Variant(std::string(Urequestmodel::kHeaderAlias)));
    Ref<IVariables> context = CoVariables::Create();
    context->SetValue("$Layer.НомерЗаявки", Variant(number));
    auto* runtime = dynamic_cast<TLayer*>(header.get());
    runtime->Open(Ref<IInterface>(context), false);
    TStaticSet& headers = *header->GetData();
    if (headers.IsEmpty()) return Ulayercommands::Fail("заявка " + rest[1] + " не найдена");
    Ref<ILayer> handbook = header->GetDetail(Urequestmodel::kEditorDetail, 0, false);
    Ucontrollersitf::CreateController(Urequestloading::TLoadModifedHandBook::RegisteredName)
        ->Perform(TParamValues::Create({{"Слой", Ref<IInterface>(handbook)}}));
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
