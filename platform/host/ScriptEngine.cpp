#include "platform/host/ScriptEngineModule.h"
#include "platform/host/ScriptExecutor.h"

#include <pybind11/embed.h>

#include <dlfcn.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "platform/com/AutoObject.h"
#include "platform/com/ClassFactory.h"
#include "platform/core/CallDepth.h"
#include "platform/core/Collections.h"
#include "platform/core/ObjectFactory.h"
#include "platform/core/Text.h"
#include "platform/events/Logging.h"
#include "platform/host/HostSystem.h"
#include "platform/host/ScriptLibrary.h"
#include "platform/host/SettingsRegistry.h"
#include "platform/host/Variables.h"

namespace py = pybind11;

namespace {

// ---- Python faces of host objects ----------------------------------------------------------

//! A host variables object as Python sees it.
struct PyVariables {
  Ref<IVariables> vars;
};

//! Any other host object: carried through the script unchanged. An object of a script type
//! (typed) answers the names its type declares in the script libraries, then the late-bound
//! names of its automation face; a typed object without a target is the empty object of its
//! type.
struct PyHostObject {
  Ref<IInterface> ref;
  bool typed = false;
  TScriptTypeKey type;
};

//! A script library as the global of its name.
struct PyLibrary {
  const TLoadedScriptLibrary* library = nullptr;
};

//! A library that could not be made: every use raises naming it.
struct PyMissingLibrary {
  std::string name;
  std::string reason;
};

//! A member of a script library bound to its target (nil for a root function or an empty
//! object): called, or indexed to read and assign.
struct PyLibMember {
  Ref<IInterface> target;
  const TLoadedScriptLibrary* library = nullptr;
  const TScriptType* type = nullptr;
  const TScriptMember* member = nullptr;
};

//! A script type of a library: calling it casts an object to the type.
struct PyTypeCast {
  TScriptTypeKey type;
};

//! Walks a collection or an iterator for Python's for.
struct PyCollectionIterator {
  Ref<IIterator> items;
  Ref<IStringIterator> strings;
};

//! An automation error value (means "no handler" where the system passes one).
struct PyErrorValue {
  int32_t code = 0;
};

//! A member of an automation object that takes arguments: a method (called) or an indexed
//! property (called, or indexed with [] to read and write).
struct PyMember {
  Ref<IDispatch> object;
  std::string name;
};

//! A by-reference argument of a late-bound call: the callee may write `value`.
struct PyByRef {
  py::object value;
};

py::object ToPython(const Variant& v);
Variant FromPython(py::handle o);

//! The script libraries of the process: made on the first run, kept for the process (the
//! libraries hold no state of their own) and unloaded at its end (EngineShutdown).
struct TLibraryState {
  TScriptLibrarySet set;
  //! The libraries that could not be made: name and reason.
  std::vector<std::pair<std::string, std::string>> missing;
  bool made = false;
};

//! Never freed: script objects keep pointers to the declarations, and a thread a script left
//! running may hold one while the program ends.
TLibraryState& Libraries() {
  static auto* state = new TLibraryState;
  return *state;
}

//! Set once the libraries are unloaded: every call from a script into the system is refused.
std::atomic<bool> librariesUnloaded{false};
constexpr const char* kLibrariesUnloaded = "библиотека выгружена";

//! quillon.Error: the failure of a call into the system (a RuntimeError).
PyObject* scriptError = nullptr;

[[noreturn]] void RaiseScriptCallError(const std::string& message) {
  PyErr_SetString(scriptError ? scriptError : PyExc_RuntimeError, message.c_str());
  throw py::error_already_set();
}

// ---- Threads a script started ------------------------------------------------------------

//! The Python threads whose script has ended while they still ran (guarded by the interpreter
//! lock). Never freed: such a thread may still run while the process exits.
std::set<unsigned long>& EndedScriptThreads() {
  static auto* ended = new std::set<unsigned long>;
  return *ended;
}

//! The threads inside a run, each with its count of nested runs (guarded by the interpreter
//! lock): a thread that runs a script of its own is never taken for one a script started.
std::map<unsigned long, int>& ThreadsInRuns() {
  static auto* running = new std::map<unsigned long, int>;
  return *running;
}

//! Refuses a call from a script into the system once the libraries are unloaded, and from a
//! thread whose script has ended: what it would use (the script libraries, the layers manager)
//! can end with the script or the process.
void RefuseCallIntoSystem() {
  if (librariesUnloaded.load(std::memory_order_acquire)) RaiseScriptCallError(kLibrariesUnloaded);
  const std::set<unsigned long>& ended = EndedScriptThreads();
  if (!ended.empty() && ended.contains(PyThread_get_thread_ident()))
    RaiseScriptCallError(
        "Скрипт, запустивший этот поток, завершён: поток больше не обращается к системе");
}

//! The identifiers of the interpreter's threads (the interpreter lock held).
std::set<unsigned long> PythonThreads() {
  std::set<unsigned long> ids;
  for (PyThreadState* t = PyInterpreterState_ThreadHead(PyInterpreterState_Get()); t;
       t = PyThreadState_Next(t))
    ids.insert(t->thread_id);
  return ids;
}

//! How long the end of a script waits for the threads it started.
constexpr std::chrono::milliseconds kScriptThreadWait{3000};

//! For the life of one run: the threads that run started and that still run when it ends are
//! waited for (at most kScriptThreadWait in all); those still running then are refused any
//! further call into the system.
class TScriptThreadScope {
 public:
  TScriptThreadScope() : self_(PyThread_get_thread_ident()), before_(PythonThreads()) {
    ++ThreadsInRuns()[self_];
    // A thread that has ended since it was refused may have left its identifier to a new one.
    std::set<unsigned long>& ended = EndedScriptThreads();
    std::erase_if(ended, [&](unsigned long id) { return !before_.contains(id) || id == self_; });
  }
  ~TScriptThreadScope() {
    if (--ThreadsInRuns()[self_] == 0) ThreadsInRuns().erase(self_);
    const auto deadline = std::chrono::steady_clock::now() + kScriptThreadWait;
    for (;;) {
      std::set<unsigned long> started;
      for (unsigned long id : PythonThreads())
        if (!before_.contains(id) && !ThreadsInRuns().contains(id)) started.insert(id);
      if (started.empty()) return;
      if (std::chrono::steady_clock::now() >= deadline) {
        EndedScriptThreads().insert(started.begin(), started.end());
        return;
      }
      // The threads need the interpreter lock to end.
      py::gil_scoped_release release;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  TScriptThreadScope(const TScriptThreadScope&) = delete;
  TScriptThreadScope& operator=(const TScriptThreadScope&) = delete;

 private:
  unsigned long self_;
  std::set<unsigned long> before_;
};

//! An object of a script type (nil: the empty object of the type).
py::object TypedObject(const Ref<IInterface>& ref, TScriptTypeKey type) {
  return py::cast(PyHostObject{ref, true, type});
}

//! What the bridge takes from the interpreter, taken once when it starts: scripts may replace
//! builtins or modules' members, and neither the bridge nor the next script may see that.
struct TEngine {
  py::object compile;            //!< builtins.compile
  py::object exec;               //!< builtins.exec
  py::dict builtins;             //!< the builtins as they were before any script ran
  py::object datetime;           //!< datetime.datetime
  py::object date;               //!< datetime.date
  py::object time;               //!< datetime.time
  py::object timedelta;          //!< datetime.timedelta
  py::object decimal;            //!< decimal.Decimal
  py::object dateBase;           //!< datetime(1899, 12, 30): day 0 of the system's dates
  py::object setprofile;         //!< sys.setprofile
  py::object stdoutFlush;        //!< flushes sys.stdout as it was at start
  py::object signal;             //!< signal.signal
  py::object defaultIntHandler;  //!< signal.default_int_handler
  py::object signalDefault;      //!< signal.SIG_DFL
  py::module_ threading;         //!< the threading module, which ends the threads at exit
  bool ours = false;             //!< whether the process's interpreter was started here
};

//! The engine, made by EnsureInterpreter (never freed: the interpreter lives until exit).
TEngine* engine = nullptr;

py::object DateTimeBase() {
  return engine->dateBase;
}

py::object ToPython(const Variant& v) {
  const auto& raw = v.Raw();
  switch (raw.index()) {
    case 0:
    case 1:
      return py::none();
    case 2:
      return py::bool_(std::get<bool>(raw));
    case 3:
      return py::int_(std::get<int32_t>(raw));
    case 4:
      return py::int_(std::get<int64_t>(raw));
    case 5:
      return py::float_(std::get<double>(raw));
    case 6:
      return engine->decimal(std::get<TCurrency>(raw).Scaled).attr("scaleb")(-4);
    case 7:
      return DateTimeBase() + engine->timedelta(py::arg("days") = std::get<TDateTime>(raw).Value);
    case 8: {
      const std::string& s = std::get<std::string>(raw);
      // surrogateescape keeps malformed bytes, so the text comes back exactly as it went in.
      PyObject* u =
          PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "surrogateescape");
      if (!u) throw py::error_already_set();
      return py::reinterpret_steal<py::object>(u);
    }
    case 9: {
      const Ref<IInterface>& itf = std::get<Ref<IInterface>>(raw);
      if (!itf) return py::none();
      RefuseCallIntoSystem();
      if (auto vars = Supports<IVariables>(itf)) return py::cast(PyVariables{vars});
      TScriptTypeKey type;
      if (Libraries().made && Libraries().set.MostDerivedType(itf, type))
        return TypedObject(itf, type);
      return py::cast(PyHostObject{itf, false, {}});
    }
    case 10:
      return py::cast(PyErrorValue{std::get<TVarErrorCode>(raw).Code});
    default: {
      const TVariantArray& a = v.Array();
      py::list list;
      for (const Variant& item : a.Items) list.append(ToPython(item));
      return list;
    }
  }
}

std::string PyText(py::handle o) {
  // Well-formed text: the interpreter's own UTF-8 form, kept with the string.
  Py_ssize_t size = 0;
  if (const char* utf8 = PyUnicode_AsUTF8AndSize(o.ptr(), &size))
    return std::string(utf8, static_cast<size_t>(size));
  PyErr_Clear();
  PyObject* b = PyUnicode_AsEncodedString(o.ptr(), "utf-8", "surrogateescape");
  if (!b) throw py::error_already_set();
  py::bytes bytes = py::reinterpret_steal<py::bytes>(b);
  return std::string(bytes);
}

//! The lists and dicts being handed to the system on this thread, outermost first, each with
//! the entry converted next. A value that holds itself would be converted without end, and one
//! nested deeper than the limit would end the C stack: both are refused naming the path.
struct TValueStep {
  PyObject* object;
  std::string entry;
};
thread_local std::vector<TValueStep> valuePath;
constexpr size_t kValueDepthLimit = 256;

class TValuePathGuard {
 public:
  explicit TValuePathGuard(py::handle o) {
    for (const TValueStep& step : valuePath)
      if (step.object == o.ptr())
        throw py::value_error("значение содержит само себя по пути " + Path() +
                              ": значение с циклом нельзя передать в систему");
    if (valuePath.size() >= kValueDepthLimit)
      throw py::value_error("значение вложено глубже " + std::to_string(kValueDepthLimit) +
                            " уровней: его нельзя передать в систему");
    valuePath.push_back({o.ptr(), {}});
  }
  ~TValuePathGuard() { valuePath.pop_back(); }
  TValuePathGuard(const TValuePathGuard&) = delete;
  TValuePathGuard& operator=(const TValuePathGuard&) = delete;

  //! Names the entry converted next ("[2]", "['ключ']").
  void Entry(std::string entry) { valuePath.back().entry = std::move(entry); }

 private:
  static std::string Path() {
    std::string path;
    for (const TValueStep& step : valuePath) path += step.entry;
    return path;
  }
};

Variant FromPython(py::handle o) {
  if (o.is_none()) return Variant::Null();
  if (py::isinstance<py::bool_>(o)) return Variant(o.cast<bool>());
  if (py::isinstance<py::int_>(o)) {
    int overflow = 0;
    long long n = PyLong_AsLongLongAndOverflow(o.ptr(), &overflow);
    if (overflow) throw py::value_error("целое число вне 64 разрядов: " + std::string(py::str(o)));
    if (n >= INT32_MIN && n <= INT32_MAX) return Variant(static_cast<int>(n));
    return Variant(n);
  }
  if (py::isinstance<py::float_>(o)) return Variant(o.cast<double>());
  if (py::isinstance<py::str>(o)) return Variant(PyText(o));
  if (py::isinstance<py::bytes>(o)) return Variant(std::string(o.cast<py::bytes>()));
  if (py::isinstance<PyVariables>(o)) return Variant(o.cast<PyVariables&>().vars);
  if (py::isinstance<PyHostObject>(o)) return Variant(o.cast<PyHostObject&>().ref);
  if (py::isinstance<PyErrorValue>(o)) return Variant(TVarErrorCode{o.cast<PyErrorValue&>().code});
  if (py::isinstance(o, engine->decimal)) {
    py::object scaled = o.attr("scaleb")(4).attr("to_integral_value")();
    return Variant(TCurrency{py::int_(scaled).cast<int64_t>()});
  }
  if (py::isinstance(o, engine->datetime)) {
    py::object days =
        (py::reinterpret_borrow<py::object>(o).attr("replace")(py::arg("tzinfo") = py::none()) -
         DateTimeBase()) /
        engine->timedelta(py::arg("days") = 1);
    return Variant(TDateTime{days.cast<double>()});
  }
  if (py::isinstance(o, engine->date)) {
    py::object dt = engine->datetime.attr("combine")(o, engine->time());
    return FromPython(dt);
  }
  if (py::isinstance<py::list>(o) || py::isinstance<py::tuple>(o)) {
    TValuePathGuard guard(o);
    std::vector<Variant> items;
    for (py::handle item : o) {
      guard.Entry("[" + std::to_string(items.size()) + "]");
      items.push_back(FromPython(item));
    }
    return Variant::ArrayOf(std::move(items));
  }
  if (py::isinstance<py::dict>(o)) {
    TValuePathGuard guard(o);
    Ref<IVariables> vars = CoVariables::Create();
    for (auto [key, value] : o.cast<py::dict>()) {
      const std::string name = PyText(py::str(key));
      guard.Entry("[" + PyText(py::repr(key)) + "]");
      vars->SetValue(name, FromPython(value));
    }
    return Variant(vars);
  }
  throw py::type_error("значение типа " + std::string(py::str(o.get_type().attr("__name__"))) +
                       " нельзя передать в систему");
}

// ---- Late binding of automation objects --------------------------------------------------------

//! Calls a member by name with Python arguments; by-reference arguments get the values the
//! callee wrote. Unknown names raise AttributeError naming the member.
py::object InvokeMember(const Ref<IDispatch>& object, const std::string& name, uint16_t flags,
                        const std::vector<py::handle>& args) {
  RefuseCallIntoSystem();
  TDispID id = DISPID_UNKNOWN;
  if (Failed(object->GetIDsOfNames(name, id)))
    throw py::attribute_error("Неизвестное имя члена объекта автоматизации: " + name);
  std::vector<Variant> storage(args.size());
  TDispParams params;
  for (size_t i = 0; i < args.size(); ++i) {
    if (py::isinstance<PyByRef>(args[i])) {
      storage[i] = FromPython(args[i].cast<PyByRef&>().value);
      params.Args.push_back(TDispArg::ByRef(storage[i]));
    } else {
      params.Args.emplace_back(FromPython(args[i]));
    }
  }
  Variant result;
  Ucomerr::ClearErrorInfo();
  Ucomerr::OleCheck(object->Invoke(id, flags, params, &result));
  for (size_t i = 0; i < args.size(); ++i)
    if (py::isinstance<PyByRef>(args[i])) args[i].cast<PyByRef&>().value = ToPython(storage[i]);
  return ToPython(result);
}

//! Whether a member name is a property read without arguments, as the object's dispatch table
//! says (objects without a table: when a read without arguments succeeds).
bool IsPlainProperty(const Ref<IDispatch>& object, const std::string& name) {
  auto* automation = dynamic_cast<TAutoObject*>(object.get());
  if (!automation) return false;
  const TDispID id = automation->DispatchTable().FindDispID(name);
  const TDispMember* member = automation->DispatchTable().FindMember(id, DISPATCH_PROPERTYGET);
  return member && member->MinArgs == 0 && (member->Kinds & DISPATCH_PROPERTYGET);
}

py::object GetLateBound(PyHostObject& self, const std::string& name) {
  if (name.starts_with("__")) throw py::attribute_error(name);
  Ref<IDispatch> object = Supports<IDispatch>(self.ref);
  if (!object) {
    if (self.typed)
      throw py::attribute_error("Неизвестный член \"" + name + "\" объекта типа " +
                                Libraries().set.QualifiedName(self.type));
    throw py::attribute_error(name);
  }
  TDispID id = DISPID_UNKNOWN;
  if (Failed(object->GetIDsOfNames(name, id)))
    throw py::attribute_error("Неизвестное имя члена объекта автоматизации: " + name);
  if (IsPlainProperty(object, name)) return InvokeMember(object, name, DISPATCH_PROPERTYGET, {});
  return py::cast(PyMember{object, name});
}

//! The full name of a member for messages: "Library.Type.Member" ("Library.Member" at the root).
std::string MemberTitle(const PyLibMember& m) {
  std::string title = m.library->Name;
  if (!m.type->Name.empty()) title += "." + m.type->Name;
  return title + "." + m.member->Name;
}

//! The script value of a member's result: a result declared with a script type takes it (an
//! empty one is the empty object of the type); one declared 0, 4, 5 or 6 takes the most
//! derived type the object answers; plain values pass unchanged.
py::object ScriptResult(const Variant& value, const PyLibMember& m) {
  TScriptTypeKey declared;
  if (Libraries().set.ResolveTypeRef(m.library->Id, m.member->TypeRef, declared)) {
    if (value.IsClear()) return TypedObject(nullptr, declared);
    if (value.IsInterface()) return TypedObject(value.AsInterface(), declared);
  }
  return ToPython(value);
}

//! Calls (or assigns, with `value`) a library member with Python arguments: the count is
//! checked against the declared counts; a failure raises quillon.Error with its message, a
//! member the library does not handle raises naming library, type and member.
py::object CallLibraryMember(const PyLibMember& m, const std::vector<py::handle>& args,
                             const Variant* value) {
  RefuseCallIntoSystem();
  const int count = static_cast<int>(args.size());
  const int required = m.member->IsMethod ? m.member->Required() : 0;
  const int total = m.member->IsMethod ? m.member->Total() : 0;
  if (count < required || count > total)
    throw py::type_error(MemberTitle(m) + ": неверное число аргументов " + std::to_string(count) +
                         " (обязательных " + std::to_string(required) + ", всего " +
                         std::to_string(total) + ")");
  std::vector<Variant> values;
  values.reserve(args.size());
  for (py::handle arg : args) values.push_back(FromPython(arg));
  Ref<TScriptCallContext> context =
      MakeRef<TScriptCallContext>(m.target, std::move(values), value ? *value : Variant());
  // The call holds the library object itself: unloading the set does not end it under the call.
  const Ref<IABLLibrary> library = m.library->Library;
  if (!library) RaiseScriptCallError(kLibrariesUnloaded);
  int16_t handled = 0;
  Ucomerr::ClearErrorInfo();
  HRESULT hr = value ? library->AssignMember(Ref<IABLCallContext>(context), m.member->Number,
                                             m.type->Id, static_cast<uint16_t>(count), handled)
                     : library->CallMember(Ref<IABLCallContext>(context), m.member->Number,
                                           m.type->Id, static_cast<uint16_t>(count), handled);
  if (Failed(hr)) {
    std::optional<TErrorInfo> info = Ucomerr::TakeErrorInfo();
    RaiseScriptCallError(info ? info->Description : Ucomerr::CodeMessage(hr));
  }
  if (!handled)
    RaiseScriptCallError("Библиотека " + m.library->Name + " не обработала член " + m.member->Name +
                         " типа " +
                         (m.type->Name.empty() ? std::string("(корень)") : m.type->Name));
  return value ? py::none() : ScriptResult(context->Result(), m);
}

//! Whether a member reads as an attribute: a property, or an assignable method without
//! parameters.
bool IsAttribute(const TScriptMember& member) {
  return !member.IsMethod || (member.Assignable() && member.Total() == 0);
}

py::object GetMember(PyHostObject& self, const std::string& name) {
  RefuseCallIntoSystem();
  if (self.typed && !name.starts_with("__"))
    if (TBoundMember bound = Libraries().set.FindMember(self.type, name)) {
      PyLibMember m{self.ref, bound.Library, bound.Type, bound.Member};
      if (IsAttribute(*bound.Member)) return CallLibraryMember(m, {}, nullptr);
      return py::cast(std::move(m));
    }
  return GetLateBound(self, name);
}

void SetMember(PyHostObject& self, const std::string& name, py::handle value) {
  RefuseCallIntoSystem();
  if (self.typed)
    if (TBoundMember bound = Libraries().set.FindMember(self.type, name)) {
      PyLibMember m{self.ref, bound.Library, bound.Type, bound.Member};
      if (!bound.Member->Assignable() || !IsAttribute(*bound.Member))
        throw py::attribute_error(MemberTitle(m) + ": член не присваивается");
      Variant v = FromPython(value);
      CallLibraryMember(m, {}, &v);
      return;
    }
  Ref<IDispatch> object = Supports<IDispatch>(self.ref);
  if (!object) throw py::attribute_error(name);
  InvokeMember(object, name, DISPATCH_PROPERTYPUT, {value});
}

//! The arguments an index stands for: a tuple gives several.
std::vector<py::handle> IndexArgs(py::handle index) {
  std::vector<py::handle> out;
  if (py::isinstance<py::tuple>(index))
    for (py::handle item : index) out.push_back(item);
  else
    out.push_back(index);
  return out;
}

py::object LibraryAttribute(PyLibrary& self, const std::string& name) {
  if (name.starts_with("__")) throw py::attribute_error(name);
  RefuseCallIntoSystem();
  const TScriptLibrarySet& set = Libraries().set;
  if (TBoundMember bound = set.FindRootMember(*self.library, name)) {
    PyLibMember m{nullptr, bound.Library, bound.Type, bound.Member};
    if (IsAttribute(*bound.Member)) return CallLibraryMember(m, {}, nullptr);
    return py::cast(std::move(m));
  }
  if (const TScriptType* type = set.FindTypeByName(*self.library, name))
    return py::cast(PyTypeCast{{self.library->Id, type->Id}});
  const std::string key = Uscriptlibs::BindingKey(name);
  for (const TScriptConstant& constant : self.library->Declarations.Constants)
    if (Uscriptlibs::BindingKey(constant.Name) == key) return ToPython(constant.Value);
  throw py::attribute_error("В библиотеке " + self.library->Name + " нет члена \"" + name + "\"");
}

//! Whether an attribute name is Python's own ("__x"); `text` receives the name.
bool IsSpecialName(py::handle name, std::string& text) {
  Py_ssize_t size = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(name.ptr(), &size);
  if (!utf8) throw py::error_already_set();
  text.assign(utf8, static_cast<size_t>(size));
  return text.starts_with("__");
}

//! Python's own lookup of an attribute.
py::object GenericAttribute(py::handle self, py::handle name) {
  PyObject* value = PyObject_GenericGetAttr(self.ptr(), name.ptr());
  if (!value) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(value);
}

//! Every attribute of a host object: Python's own names as Python finds them, the others as
//! the object's script type and automation face answer them (looked up first, so that no
//! failed lookup is paid for on each access).
py::object GetAttribute(py::handle self, py::handle name) {
  std::string text;
  if (IsSpecialName(name, text)) return GenericAttribute(self, name);
  return GetMember(self.cast<PyHostObject&>(), text);
}

py::object NextOf(PyCollectionIterator& self) {
  RefuseCallIntoSystem();
  if (self.strings) {
    if (!self.strings->HasNext()) throw py::stop_iteration();
    return ToPython(Variant(self.strings->Next()));
  }
  if (!self.items || !self.items->HasNext()) throw py::stop_iteration();
  return ToPython(Variant(self.items->Next()));
}

PyCollectionIterator IterateObject(PyHostObject& self) {
  if (Ref<ICollection> items = Supports<ICollection>(self.ref)) return {items->Iterator(), nullptr};
  if (Ref<IIterator> items = Supports<IIterator>(self.ref)) return {items, nullptr};
  if (Ref<IStringIterator> strings = Supports<IStringIterator>(self.ref)) return {nullptr, strings};
  throw py::type_error("объект не является коллекцией");
}

std::string ObjectRepr(PyHostObject& self) {
  if (!self.typed) return "<quillon.Object>";
  RefuseCallIntoSystem();
  return "<quillon.Object " + Libraries().set.QualifiedName(self.type) +
         (self.ref ? std::string(">") : std::string(" (пусто)>"));
}

}  // namespace

// The built-in module "quillon". Not registered by a static object: the engine is loaded with
// its plug-in, possibly into a process whose interpreter runs already; EnsureInterpreter adds it
// to the interpreter's table before starting one, or makes it for an interpreter it finds.
static py::module_::module_def quillonModuleDef;
static void InitQuillonModule(py::module_& m);
static PyObject* MakeQuillonModule() {
  auto m = py::module_::create_extension_module("quillon", nullptr, &quillonModuleDef);
  try {
    InitQuillonModule(m);
    return m.ptr();
  }
  PYBIND11_CATCH_INIT_EXCEPTIONS
}

static void InitQuillonModule(py::module_& m) {
  m.doc() = "Host objects handed to scripts";

  py::class_<PyVariables>(m, "Variables")
      .def(py::init([]() { return PyVariables{CoVariables::Create()}; }))
      .def(
          "get",
          [](PyVariables& self, const std::string& name, py::object def) {
            if (!self.vars->Exists(name)) return def;
            return ToPython(self.vars->GetValue(name));
          },
          py::arg("name"), py::arg("default") = py::none())
      .def("set", [](PyVariables& self, const std::string& name,
                     py::handle value) { self.vars->SetValue(name, FromPython(value)); })
      .def("exists",
           [](PyVariables& self, const std::string& name) { return self.vars->Exists(name); })
      .def("delete",
           [](PyVariables& self, const std::string& name) { return self.vars->Delete(name); })
      .def("clear", [](PyVariables& self) { self.vars->Clear(); })
      .def("count", [](PyVariables& self) { return self.vars->Count(); })
      .def("names",
           [](PyVariables& self) {
             py::list out;
             for (int i = 0; i < self.vars->Count(); ++i)
               out.append(ToPython(self.vars->GetName(i)));
             return out;
           })
      .def("__len__", [](PyVariables& self) { return self.vars->Count(); })
      .def("__contains__",
           [](PyVariables& self, const std::string& name) { return self.vars->Exists(name); })
      .def("__getitem__",
           [](PyVariables& self, const std::string& name) {
             return ToPython(self.vars->GetValue(name));
           })
      .def("__setitem__", [](PyVariables& self, const std::string& name,
                             py::handle value) { self.vars->SetValue(name, FromPython(value)); })
      .def("__delitem__",
           [](PyVariables& self, const std::string& name) {
             if (!self.vars->Delete(name)) throw py::key_error(name);
           })
      .def("__getattr__",
           [](PyVariables& self, const std::string& name) {
             if (name.starts_with("__")) throw py::attribute_error(name);
             return ToPython(self.vars->GetValue(name));
           })
      .def("__setattr__", [](PyVariables& self, const std::string& name,
                             py::handle value) { self.vars->SetValue(name, FromPython(value)); })
      .def("__eq__",
           [](PyVariables& self, py::handle other) {
             return py::isinstance<PyVariables>(other) &&
                    other.cast<PyVariables&>().vars == self.vars;
           })
      .def("__repr__", [](PyVariables& self) {
        std::string out = "Variables(";
        for (int i = 0; i < self.vars->Count(); ++i) {
          if (i) out += ", ";
          out += self.vars->GetName(i) + "=" +
                 std::string(py::repr(ToPython(self.vars->GetValueByIndex(i))));
        }
        return out + ")";
      });

  py::class_<PyHostObject>(m, "Object")
      .def("__getattribute__", &GetAttribute)
      .def("__setattr__", &SetMember)
      .def("__eq__",
           [](PyHostObject& self, py::handle other) {
             if (other.is_none()) return !self.ref;
             return py::isinstance<PyHostObject>(other) &&
                    other.cast<PyHostObject&>().ref == self.ref;
           })
      .def("__bool__", [](PyHostObject& self) { return static_cast<bool>(self.ref); })
      .def("__iter__", &IterateObject)
      .def("__repr__", &ObjectRepr);

  py::class_<PyCollectionIterator>(m, "Iterator")
      .def("__iter__", [](py::object self) { return self; })
      .def("__next__", &NextOf);

  py::class_<PyLibrary>(m, "Library")
      .def("__getattribute__",
           [](py::handle self, py::handle name) -> py::object {
             std::string text;
             if (IsSpecialName(name, text)) return GenericAttribute(self, name);
             return LibraryAttribute(self.cast<PyLibrary&>(), text);
           })
      .def("__repr__",
           [](PyLibrary& self) { return "<quillon.Library " + self.library->Name + ">"; });

  py::class_<PyMissingLibrary>(m, "MissingLibrary")
      .def("__getattr__",
           [](PyMissingLibrary& self, const std::string& name) -> py::object {
             if (name.starts_with("__")) throw py::attribute_error(name);
             RaiseScriptCallError("Библиотека скриптов " + self.name +
                                  " не создана: " + self.reason);
           })
      .def("__bool__", [](PyMissingLibrary&) { return false; })
      .def("__repr__",
           [](PyMissingLibrary& self) { return "<quillon.MissingLibrary " + self.name + ">"; });

  py::class_<PyLibMember>(m, "LibraryMember")
      .def("__call__",
           [](PyLibMember& self, py::args args) {
             std::vector<py::handle> items(args.begin(), args.end());
             return CallLibraryMember(self, items, nullptr);
           })
      .def("__getitem__",
           [](PyLibMember& self, py::handle index) {
             return CallLibraryMember(self, IndexArgs(index), nullptr);
           })
      .def("__setitem__",
           [](PyLibMember& self, py::handle index, py::handle value) {
             if (!self.member->Assignable())
               throw py::attribute_error(MemberTitle(self) + ": член не присваивается");
             Variant v = FromPython(value);
             CallLibraryMember(self, IndexArgs(index), &v);
           })
      .def("__repr__",
           [](PyLibMember& self) { return "<quillon.LibraryMember " + MemberTitle(self) + ">"; });

  py::class_<PyTypeCast>(m, "ScriptType")
      .def("__call__",
           [](PyTypeCast& self, py::handle object) {
             if (object.is_none()) return TypedObject(nullptr, self.type);
             if (!py::isinstance<PyHostObject>(object))
               throw py::type_error("к типу " + Libraries().set.QualifiedName(self.type) +
                                    " приводится только объект системы");
             return TypedObject(object.cast<PyHostObject&>().ref, self.type);
           })
      .def("__repr__", [](PyTypeCast& self) {
        return "<quillon.ScriptType " + Libraries().set.QualifiedName(self.type) + ">";
      });

  py::class_<PyMember>(m, "Member")
      .def("__call__",
           [](PyMember& self, py::args args) {
             std::vector<py::handle> items(args.begin(), args.end());
             return InvokeMember(self.object, self.name, DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                                 items);
           })
      .def("__getitem__",
           [](PyMember& self, py::handle index) {
             return InvokeMember(self.object, self.name, DISPATCH_PROPERTYGET, {index});
           })
      .def("__setitem__",
           [](PyMember& self, py::handle index, py::handle value) {
             InvokeMember(self.object, self.name, DISPATCH_PROPERTYPUT, {index, value});
           })
      .def("__repr__", [](PyMember& self) { return "<quillon.Member " + self.name + ">"; });

  py::class_<PyByRef>(m, "ByRef")
      .def(py::init([](py::object value) { return PyByRef{std::move(value)}; }),
           py::arg("value") = py::none())
      .def_readwrite("value", &PyByRef::value)
      .def("__repr__",
           [](PyByRef& self) { return "ByRef(" + std::string(py::repr(self.value)) + ")"; });

  m.def("layers_manager", []() -> py::object {
    RefuseCallIntoSystem();
    Ref<IDispatch> facade =
        Uscriptengine::LayersManagerSource() ? Uscriptengine::LayersManagerSource()() : nullptr;
    if (!facade) return py::none();
    return py::cast(PyHostObject{Ref<IInterface>(facade), false, {}});
  });
  // A line for the process log, not for the user: the items as print() would join them.
  m.def("log", [](py::args items) {
    RefuseCallIntoSystem();
    std::string line;
    for (py::handle item : items) {
      if (!line.empty()) line += ' ';
      line += py::str(item).cast<std::string>();
    }
    Ulogging::Log(line);
  });
  m.def("create_object", [](const std::string& progID) {
    return py::cast(PyHostObject{Ref<IInterface>(Ucomobj::CreateOleObject(progID)), false, {}});
  });

  py::class_<PyErrorValue>(m, "ErrorValue")
      .def(py::init([](int32_t code) { return PyErrorValue{code}; }))
      .def_readonly("code", &PyErrorValue::code)
      .def("__repr__",
           [](PyErrorValue& self) { return "ErrorValue(" + std::to_string(self.code) + ")"; });

  // The system's exceptions reach scripts as quillon.Error (a RuntimeError) with the system's
  // message.
  scriptError = PyErr_NewException("quillon.Error", PyExc_RuntimeError, nullptr);
  m.attr("Error") = py::reinterpret_borrow<py::object>(scriptError);
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const EBaseException& e) {
      PyErr_SetString(scriptError, e.what());
    }
  });
}

namespace {

void EngineShutdown();

void EnsureInterpreter() {
  static std::once_flag once;
  std::call_once(once, [] {
    // One interpreter for the life of the process, never finalized: extension modules and
    // objects scripts keep alive cannot be unloaded safely. Signal handlers stay the host's
    // (a run lends SIGINT to the script, see TInterruptScope).
    // A process that runs Python already (a host embedding the system) keeps its interpreter:
    // the scripts run in it, and it stays as its owner configured it.
    const bool ours = !Py_IsInitialized();
    if (ours) {
      // The engine's plug-in was loaded with local symbols, and libpython with it: the
      // interpreter's own extension modules (datetime's, decimal's) resolve its names from the
      // process's global ones, so it joins them.
      Dl_info python{};
      if (dladdr(reinterpret_cast<const void*>(&Py_InitializeEx), &python) && python.dli_fname)
        dlopen(python.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_GLOBAL);
      if (PyImport_AppendInittab("quillon", &MakeQuillonModule) == -1)
        throw EBaseException("TScriptExecutor", "Не удалось запустить Python: модуль quillon");
      // UTF-8 mode: names and texts are UTF-8 whatever the process locale.
      PyPreConfig pre;
      PyPreConfig_InitIsolatedConfig(&pre);
      pre.utf8_mode = 1;
      PyStatus status = Py_PreInitialize(&pre);
      if (PyStatus_Exception(status))
        throw EBaseException("TScriptExecutor", std::string("Не удалось запустить Python: ") +
                                                    (status.err_msg ? status.err_msg : ""));
      py::initialize_interpreter(false);
    }
    {
      py::gil_scoped_acquire gil;
      // Everything the bridge needs is taken now, before any script could replace it.
      auto* e = new TEngine;
      py::module_ builtins = py::module_::import("builtins");
      e->compile = builtins.attr("compile");
      e->exec = builtins.attr("exec");
      e->builtins = py::reinterpret_borrow<py::dict>(builtins.attr("__dict__")).attr("copy")();
      py::module_ datetime = py::module_::import("datetime");
      e->datetime = datetime.attr("datetime");
      e->date = datetime.attr("date");
      e->time = datetime.attr("time");
      e->timedelta = datetime.attr("timedelta");
      e->decimal = py::module_::import("decimal").attr("Decimal");
      e->dateBase = e->datetime(1899, 12, 30);
      py::module_ sys = py::module_::import("sys");
      e->setprofile = sys.attr("setprofile");
      e->stdoutFlush = sys.attr("stdout").attr("flush");
      py::module_ signal = py::module_::import("signal");
      e->signal = signal.attr("signal");
      e->defaultIntHandler = signal.attr("default_int_handler");
      e->signalDefault = signal.attr("SIG_DFL");
      e->threading = py::module_::import("threading");
      e->ours = ours;
      // The host object types and the error translation. An interpreter started before the
      // engine was loaded does not know its built-in module: the module is made here.
      if (!ours && !sys.attr("modules").contains("quillon")) {
        PyObject* module = MakeQuillonModule();
        if (!module) throw py::error_already_set();
        sys.attr("modules")["quillon"] = py::reinterpret_steal<py::object>(module);
      }
      py::module_::import("quillon");
      engine = e;
    }
    // Release the interpreter lock: every run takes it, from whatever thread calls. A host's
    // interpreter is left as it was.
    if (ours) PyEval_SaveThread();
    // The threads scripts started end before the program's objects do (a program may also call
    // Shutdown itself earlier, as quillon does).
    if (ours) std::atexit([] { EngineShutdown(); });
  });
}

//! While the outermost run of a thread lives, SIGINT raises KeyboardInterrupt in the script
//! instead of ending the host; the host's own disposition of SIGINT comes back afterwards.
//! Only the interpreter's main thread can take signals: elsewhere the scope does nothing.
class TInterruptScope {
 public:
  TInterruptScope() {
    if (depth_++ > 0) return;
    if (sigaction(SIGINT, nullptr, &saved_) != 0) return;
    try {
      engine->signal(SIGINT, engine->defaultIntHandler);
      installed_ = true;
    } catch (const py::error_already_set&) {
      // Not the interpreter's main thread: the script runs without interruption.
    }
  }
  ~TInterruptScope() {
    --depth_;
    if (!installed_) return;
    try {
      engine->signal(SIGINT, engine->signalDefault);
    } catch (const py::error_already_set&) {
    }
    sigaction(SIGINT, &saved_, nullptr);
  }
  TInterruptScope(const TInterruptScope&) = delete;
  TInterruptScope& operator=(const TInterruptScope&) = delete;

 private:
  static inline int depth_ = 0;  // guarded by the interpreter lock
  struct sigaction saved_ {};
  bool installed_ = false;
};

//! The line of `display` where the exception `e` arose (0 when not known). Read from the
//! traceback's own fields: nothing here may depend on what a script did to modules or builtins.
int FailureLine(py::error_already_set& e, const std::string& display) {
  try {
    if (e.matches(PyExc_SyntaxError)) {
      py::object lineno = e.value().attr("lineno");
      return lineno.is_none() ? 0 : lineno.cast<int>();
    }
    int line = 0;
    for (py::object tb = e.trace(); tb && !tb.is_none(); tb = tb.attr("tb_next"))
      if (PyText(tb.attr("tb_frame").attr("f_code").attr("co_filename")) == display)
        line = tb.attr("tb_lineno").cast<int>();
    return line;
  } catch (const py::error_already_set&) {
    return 0;
  } catch (const py::cast_error&) {
    return 0;
  }
}

[[noreturn]] void RaiseScriptError(py::error_already_set& e, const std::string& display) {
  int line = FailureLine(e, display);
  std::string kind = PyText(e.type().attr("__name__"));
  std::string text;
  if (e.matches(PyExc_SyntaxError) && py::hasattr(e.value(), "msg"))
    text = PyText(py::str(e.value().attr("msg")));
  else
    text = PyText(py::str(e.value()));
  // Calls nested too deep: the message names the chain already and passes on unchanged, so that
  // it is reported once and not once more by every script it crosses.
  if (Ucalldepth::IsDepthMessage(text)) throw ECallDepthError(text);
  std::string message = "Ошибка в скрипте \"" + display + "\"";
  if (line > 0) message += ", строка " + std::to_string(line);
  message += ": " + kind;
  if (!text.empty()) message += ": " + text;
  throw EScriptError(display, line, message);
}

//! The names of the libraries to make: the host's setting, else the ini file's section
//! "Scripts" key "Libraries" (comma text), else the nine of the system.
std::vector<std::string> LibraryNames() {
  if (Uscriptengine::LibraryNamesSetting()) return *Uscriptengine::LibraryNamesSetting();
  std::unique_ptr<TIniFile> ini = Uhostsystem::OpenExeIniFile();
  if (ini && ini->ValueExists("Scripts", "Libraries")) {
    std::vector<std::string> names;
    for (const std::string& item :
         Text::CommaTextSplit(ini->ReadString("Scripts", "Libraries", "")))
      if (!Text::Trim(item).empty()) names.push_back(Text::Trim(item));
    return names;
  }
  std::vector<std::string> names;
  for (const auto& [name, classID] : Uscriptlibs::DefaultLibraries()) names.push_back(name);
  return names;
}

//! Makes the libraries once: each by its class identifier ("Name" of the nine, or
//! "Name={class identifier}"), its declarations recorded. Those that cannot be made are
//! reported once, in one line naming each, and their names raise when a script uses them.
void EnsureLibraries() {
  TLibraryState& state = Libraries();
  if (state.made) return;
  state.made = true;
  for (const std::string& item : LibraryNames()) {
    std::string name = item, guidText;
    Text::SplitNameValue(item, name, guidText);
    name = Text::Trim(name);
    std::string reason;
    try {
      TGUID classID;
      bool known = false;
      if (!guidText.empty()) {
        classID = TGUID::Parse(Text::Trim(guidText));
        known = true;
      } else {
        for (const auto& [defaultName, id] : Uscriptlibs::DefaultLibraries())
          if (Text::SameText(defaultName, name)) {
            classID = id;
            known = true;
          }
      }
      if (!known) throw EBaseException("класс библиотеки не известен");
      state.set.Add(Uscriptlibs::LoadLibrary(name, classID));
      continue;
    } catch (const EOleException& e) {
      reason = e.ErrorCode() == Ucomerr::REGDB_E_CLASSNOTREG ? "класс не зарегистрирован"
                                                             : std::string(e.what());
    } catch (const std::exception& e) {
      reason = e.what();
    }
    state.missing.emplace_back(name, reason);
  }
  if (state.missing.empty()) return;
  // One line: the libraries grouped by reason.
  std::vector<std::pair<std::string, std::vector<std::string>>> byReason;
  for (const auto& missing : state.missing) {
    const std::string& reason = missing.second;
    auto it = std::find_if(byReason.begin(), byReason.end(),
                           [&](const auto& group) { return group.first == reason; });
    if (it == byReason.end()) it = byReason.insert(byReason.end(), {reason, {}});
    it->second.push_back(missing.first);
  }
  std::string line = "Библиотеки скриптов не созданы:";
  for (size_t i = 0; i < byReason.size(); ++i) {
    line += (i ? "; " : " ");
    for (size_t j = 0; j < byReason[i].second.size(); ++j)
      line += (j ? ", " : "") + byReason[i].second[j];
    line += " (" + byReason[i].first + ")";
  }
  ObjectFactoryLog::Write(line);
}

//! Ends the threads scripts started as the interpreter's own shutdown does: the hooks the
//! threading module keeps for it run (thread pools tell their workers to stop), then every
//! non-daemon thread is joined. One still running after kScriptThreadWait is stopped (SystemExit
//! raised in it) and waited for once more; one that outlives that too is left as a daemon
//! thread is. A thread already refused when its script ended had its wait then and is stopped at
//! once. The interpreter lock is held.
void EndScriptThreads() {
  const py::module_& threading = engine->threading;
  try {
    // The module's private list: the interpreter's shutdown calls it before joining the threads.
    if (py::hasattr(threading, "_threading_atexits")) {
      py::list hooks(threading.attr("_threading_atexits"));
      for (size_t i = hooks.size(); i-- > 0;) hooks[i]();
    }
  } catch (const py::error_already_set&) {
    // A failing hook keeps no thread from being joined.
  }
  auto running = [&] {
    std::vector<py::object> left;
    const py::object current = threading.attr("current_thread")();
    const py::object main = threading.attr("main_thread")();
    for (py::handle thread : threading.attr("enumerate")())
      if (!thread.is(current) && !thread.is(main) && !thread.attr("daemon").cast<bool>() &&
          thread.attr("is_alive")().cast<bool>())
        left.push_back(py::reinterpret_borrow<py::object>(thread));
    return left;
  };
  auto stop = [](const py::object& thread) {
    PyThreadState_SetAsyncExc(thread.attr("ident").cast<unsigned long>(), PyExc_SystemExit);
  };
  for (const py::object& thread : running())
    if (EndedScriptThreads().contains(thread.attr("ident").cast<unsigned long>())) stop(thread);
  for (int round = 0; round < 2; ++round) {
    const auto deadline = std::chrono::steady_clock::now() + kScriptThreadWait;
    for (;;) {
      std::vector<py::object> left = running();
      if (left.empty()) return;
      const std::chrono::duration<double> rest = deadline - std::chrono::steady_clock::now();
      if (rest.count() <= 0) {
        if (round == 0)
          for (const py::object& thread : left) stop(thread);
        break;
      }
      // join releases the interpreter lock while it waits.
      left.front().attr("join")(rest.count());
    }
  }
}

}  // namespace

namespace {

void EngineUnloadLibraries() {
  if (!engine) {
    librariesUnloaded = true;
    return;
  }
  py::gil_scoped_acquire gil;
  if (librariesUnloaded) return;
  try {
    if (engine->ours) EndScriptThreads();
  } catch (const py::error_already_set&) {
    // The threads are left as they are; the libraries are unloaded all the same.
  }
  librariesUnloaded.store(true, std::memory_order_release);
  Libraries().set.Unload();
}

void EngineShutdown() {
  EngineUnloadLibraries();
  // A daemon thread may still run: the interpreter lock stays with the ending program, so such
  // a thread stops at its next turn, as the interpreter's own finalisation stops it, and reaches
  // nothing the program's end frees. A host's own interpreter is left to its owner.
  if (engine && engine->ours) PyGILState_Ensure();
}

Variant EngineRunText(const std::string& text, const std::string& display, Variant& arguments,
                      int runMode, const std::string& procedure,
                      std::vector<std::string>* debugLog) {
  EnsureInterpreter();
  py::gil_scoped_acquire gil;
  if (!Text::IsValidUtf8(text))
    throw EScriptError(display, 0,
                       "Ошибка в скрипте \"" + display + "\": текст скрипта не в кодировке UTF-8");
  bool debug = (runMode & 0x300) == 0x300;
  int low = arguments.IsArray() ? arguments.ArrayLowBound() : 0;
  try {
    // Each script has globals and builtins of its own, both fresh: what one script defines or
    // replaces at its top level is gone for the next.
    py::dict globals;
    globals["__builtins__"] = engine->builtins.attr("copy")();
    globals["__name__"] = "__quillon_script__";
    // The libraries come first: the arguments take the script types of their objects.
    EnsureLibraries();
    py::list args;
    if (arguments.IsArray())
      for (const Variant& a : arguments.Array().Items) args.append(ToPython(a));
    else if (!arguments.IsEmpty())
      args.append(ToPython(arguments));
    globals["args"] = args;
    globals["result"] = py::none();
    // Each script library is the global of its name.
    for (const auto& library : Libraries().set.Libraries())
      globals[py::str(library->Name)] = py::cast(PyLibrary{library.get()});
    for (const auto& [name, reason] : Libraries().missing)
      globals[py::str(name)] = py::cast(PyMissingLibrary{name, reason});
    globals["run_mode"] = runMode;
    globals["debug"] = debug;

    py::object code = engine->compile(ToPython(Variant(text)), ToPython(Variant(display)), "exec");
    if (debug && debugLog) {
      debugLog->push_back("Отладка: запуск \"" + display + "\"");
      engine->setprofile(
          py::cpp_function([debugLog, display](py::handle frame, py::handle event, py::handle) {
            if (PyText(event) != "call") return;
            py::object code = frame.attr("f_code");
            if (PyText(code.attr("co_filename")) != display) return;
            std::string name = PyText(code.attr("co_name"));
            if (name == "<module>") return;
            debugLog->push_back("Отладка: вызов " + name + ", строка " +
                                std::to_string(frame.attr("f_lineno").cast<int>()));
          }));
    }
    struct AfterRun {
      bool profiling;
      ~AfterRun() {
        try {
          if (profiling) engine->setprofile(py::none());
          // What the script printed goes out before the host writes anything more.
          engine->stdoutFlush();
        } catch (const py::error_already_set&) {
        }
      }
    } afterRun{debug && debugLog};

    // The threads the script starts are waited for when it ends (its results read first).
    TScriptThreadScope threads;
    TInterruptScope interrupt;
    engine->exec(code, globals);
    py::object result = globals["result"];
    if (!procedure.empty()) {
      py::object proc = globals.contains(procedure.c_str())
                            ? py::reinterpret_borrow<py::object>(globals[procedure.c_str()])
                            : py::none();
      if (!PyCallable_Check(proc.ptr()))
        throw EScriptError(
            display, 0,
            "Ошибка в скрипте \"" + display + "\": процедура \"" + procedure + "\" не найдена");
      py::object current = globals["args"];
      result = proc(*current);
    }
    // The script may have changed its argument list (or bound a new one): read it back.
    py::object back = globals["args"];
    if (py::isinstance<py::list>(back) || py::isinstance<py::tuple>(back)) {
      std::vector<Variant> items;
      for (py::handle item : back) items.push_back(FromPython(item));
      arguments = Variant::ArrayOf(std::move(items), low);
    }
    return FromPython(result);
  } catch (py::error_already_set& e) {
    RaiseScriptError(e, display);
  } catch (const py::builtin_exception& e) {
    // A value the script handed back that the system cannot take.
    throw EScriptError(display, 0, "Ошибка в скрипте \"" + display + "\": " + e.what());
  }
}

const TScriptLibrarySet& EngineScriptLibraries() {
  EnsureInterpreter();
  py::gil_scoped_acquire gil;
  EnsureLibraries();
  return Libraries().set;
}

std::vector<std::string> EngineMissingLibraries() {
  std::vector<std::string> names;
  for (const auto& [name, reason] : Libraries().missing) names.push_back(name);
  return names;
}

const Uscriptengine::TEngineModule kEngineModule{
    Uscriptengine::kModuleVersion, EngineRunText,         EngineScriptLibraries,
    EngineMissingLibraries,        EngineUnloadLibraries, EngineShutdown};

}  // namespace

extern "C" __attribute__((visibility("default"))) const Uscriptengine::TEngineModule*
QuillonScriptEngine() {
  return &kEngineModule;
}
