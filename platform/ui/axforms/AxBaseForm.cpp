/*
 * Registers form classes so that a host can create them by class identifier or by name, and passes
 * the project's calls on to each form's hooks. Register sets up both routes, and both create the
 * form through Make, which stores its class information and counts it with the server; the
 * destructor takes that count back. The creation callbacks and the factory hold the server weakly,
 * while a living form holds it strongly.
 */
#include "platform/ui/axforms/AxBaseForm.h"

#include "platform/com/InterfaceQuery.h"
#include "platform/core/Exceptions.h"
#include "platform/ui/ControlClasses.h"

// ---- The server --------------------------------------------------------------------------------

std::string TaxComServerObject::ThreadingModelName(int model) {
  // Every number outside 0 to 2 reads as "Both", not just 3.
  switch (model) {
    case 0:
      return "Single";
    case 1:
      return "Apartment";
    case 2:
      return "Free";
    default:
      return "Both";
  }
}

// The factories and threading models are parallel vectors, so each change must touch both at the
// same index. A factory with a known class identifier takes over the old one's place, and the list
// does not grow.
void TaxComServerObject::AddFactory(const Ref<TComObjectFactory>& factory, int threadingModel) {
  for (size_t i = 0; i < factories_.size(); ++i)
    if (factories_[i]->ClassID() == factory->ClassID()) {
      factories_[i] = factory;
      threading_[i] = threadingModel;
      return;
    }
  factories_.push_back(factory);
  threading_.push_back(threadingModel);
}

std::string TaxComServerObject::ThreadingModelOf(const TGUID& classID) const {
  for (size_t i = 0; i < factories_.size(); ++i)
    if (factories_[i]->ClassID() == classID) return ThreadingModelName(threading_[i]);
  return {};
}

Ref<TComObjectFactory> TaxComServerObject::FindFactory(const TGUID& classID) const {
  for (const Ref<TComObjectFactory>& factory : factories_)
    if (factory->ClassID() == classID) return factory;
  return nullptr;
}

TaxFormFactory::TaxFormFactory(const TAxInfo& info, std::string progID, TCreator creator,
                               const Ref<TaxComServerObject>& server)
    : TComObjectFactory(info.ClassID, std::move(progID), info.Description, std::move(creator)),
      server_(server) {}

void TaxFormFactory::LockServer(bool lock) {
  // Lock gives a strong reference that keeps the server alive for the length of the call.
  if (Ref<TaxComServerObject> server = server_.Lock()) server->LockServer(lock);
}

// ---- The form ----------------------------------------------------------------------------------

TaxBaseForm::TaxBaseForm(QWidget* parent) : TDecoratedProjectSection(parent) {}

// Balances the count taken in Make; a form built directly has no server and is not counted. The
// member reference keeps the server alive until this has run.
TaxBaseForm::~TaxBaseForm() {
  if (server_) server_->ObjectDestroyed();
}

// The information and server are set after the maker returns, so a form's constructor cannot rely
// on AxInfo yet.
TaxBaseForm* TaxBaseForm::Make(const TAxInfo& info, const TMaker& maker,
                               const Ref<TaxComServerObject>& server) {
  TaxBaseForm* form = maker();
  form->info_ = info;
  form->server_ = server;
  if (server) server->ObjectCreated();
  return form;
}

void TaxBaseForm::RegisterControlClass(const TAxInfo& info, TMaker maker,
                                       const Ref<TaxComServerObject>& server) {
  if (!Ucontrolclasses::RegisterControlClass(
          info.ClassName,
          [info, maker, weak = WeakRef<TaxComServerObject>(server)](QObject* owner,
                                                                    QWidget* parent) -> QWidget* {
            TaxBaseForm* form = Make(info, maker, weak.Lock());
            Ucontrolclasses::InitControl(form, owner, parent);
            return form;
          }))
    throw EBaseException("TaxBaseForm", "Класс формы уже зарегистрирован: " + info.ClassName,
                         "Register");
}

Ref<TComObjectFactory> TaxBaseForm::Register(const TAxInfo& info, TMaker maker,
                                             const Ref<TaxComServerObject>& server,
                                             int threadingModel) {
  // This comes first because it throws on a name already taken; no factory has been stored by
  // then.
  RegisterControlClass(info, maker, server);
  Ucomobj::RegisterInterface<IClassFactory>();
  Ucomobj::RegisterInterface<IProjectItem>();
  auto factory = MakeRef<TaxFormFactory>(
      info, server->ProgIDOf(info.ClassName),
      TComObjectFactory::TCreator([info, maker, weak = WeakRef<TaxComServerObject>(server)] {
        Ref<TProjectSectionItem> face = TProjectSection::Face(Make(info, maker, weak.Lock()));
        return Ref<IInterface>(static_cast<IProjectItem*>(face.get()));
      }),
      server);
  server->AddFactory(factory, threadingModel);
  Ucomobj::RegisterClassFactory(factory);
  return factory;
}

bool TaxBaseForm::CanAction(int code, const Variant& param) {
  if (code == paInterfaceName || code == paCanClose) return static_cast<bool>(Project());
  return TDecoratedProjectSection::CanAction(code, param);
}

Variant TaxBaseForm::ExecAction(int code, const Variant& param) {
  if (code == paInterfaceName) {
    // An empty parameter clears the name given earlier.
    interfaceName_ = param.IsClear() ? std::string() : param.AsString();
    return true;
  }
  if (code == paCanClose) return CanCloseText();
  return TDecoratedProjectSection::ExecAction(code, param);
}

Variant TaxBaseForm::FormDoPrimary(const Variant&) {
  return true;
}

// The section is initialised before the hook runs, so a form's own set-up can build on it.
// DoActivate keeps the same order.
void TaxBaseForm::DoInit(const Variant& param) {
  TDecoratedProjectSection::DoInit(param);
  FormInitializeItf();
}

// The reverse of DoInit: the form lets go of its objects while the section is still intact.
// DoDeactivate likewise runs the hook first.
void TaxBaseForm::DoDone(const Variant& param) {
  CloseConnections();
  TDecoratedProjectSection::DoDone(param);
}

void TaxBaseForm::DoActivate(const Variant& param) {
  TDecoratedProjectSection::DoActivate(param);
  FormActivateInterface();
}

void TaxBaseForm::DoDeactivate(const Variant& param) {
  FormDeactivate();
  TDecoratedProjectSection::DoDeactivate(param);
}

// The inherited action is not called; the hook's result is the whole answer.
Variant TaxBaseForm::DoPrimary(const Variant& param) {
  return FormDoPrimary(param);
}
